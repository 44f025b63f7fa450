#pragma once
// How the bytes of a plain text file become wide text: the encoding decision and the three
// decoders (UTF-16LE, UTF-8 with signature, an 8-bit code page told from the bytes).

#include <string>
#include <string_view>

#include "WideText.h"

/// True when the bytes are UTF-16LE text: an even-length buffer starting with FF FE, or one
/// whose content is plainly UTF-16LE (see the rule in the source). Never for an odd length, and
/// never for 8-bit or UTF-8 text, which holds no zero bytes. Any thread.
bool LooksLikeUtf16Le(std::string_view bytes);

/// The language and charset of the user's locale, as the first non-empty one of LC_ALL,
/// LC_CTYPE and LANG names it ("ru_RU.UTF-8" gives "ru" and "UTF-8"): the language lower-cased,
/// the charset as written and empty when the variable names none. Any thread that does not race
/// with setenv.
struct LocaleCharset {
    std::string language;
    std::string charset;
    /// Unset, "C" and "POSIX" count as UTF-8 with no language.
    bool isUtf8 = false;
};
LocaleCharset UserLocaleCharset();

/// The Windows code page that holds the 8-bit texts written in this language ("CP1251" for
/// "ru"); "CP1252" for any language not in the table. Any thread.
std::string LegacyCodePage(std::string_view language);

/// Little-endian 16-bit units; a leading U+FEFF is dropped, an odd last byte ignored. Any thread.
WideText DecodeUtf16Le(std::string_view bytes);
/// The same for big-endian units. Any thread.
WideText DecodeUtf16Be(std::string_view bytes);

/// Decodes with iconv from the named charset. Bytes the charset does not define become one
/// U+FFFD each and the rest is kept. False (and nothing decoded) when iconv does not know the
/// charset. Any thread.
bool DecodeCharset(std::string_view bytes, const char* charset, WideText& text);

/// The bytes read as 8-bit text: UTF-8 when they are valid UTF-8, else the code page ICU's
/// charset detector tells from them; where it cannot tell or ties, the system's code page: the
/// locale's charset, in a UTF-8 locale (or none) the language's legacy code page. Any thread
/// that does not race with setenv.
WideText DecodeSystemCodePage(std::string_view bytes);

/// The whole decision of the plain text reader: a byte-order mark decides (FF FE UTF-16LE,
/// FE FF UTF-16BE, EF BB BF UTF-8), else UTF-16LE when the bytes look like it, else the system
/// code page. Any thread that does not race with setenv.
WideText DecodeTextBytes(std::string_view bytes);
