#pragma once
// Wide text is a sequence of UTF-16 code units everywhere in the pipeline; UTF-8 appears only at
// the file-system and library boundaries, and this is the one place that converts between them.

#include <filesystem>
#include <string>
#include <string_view>

/// Book texts, tags and speech texts: UTF-16 code units; lengths and hashes count these units.
using WideText = std::u16string;

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Any thread.
std::string ToUtf8(std::u16string_view text);

/// UTF-8 to UTF-16; every ill-formed sequence (each maximal ill-formed subpart) becomes one
/// U+FFFD and the rest is kept. Any thread.
WideText FromUtf8(std::string_view text);

/// The same, appended to out: for text that arrives in pieces. Any thread.
void AppendFromUtf8(WideText& out, std::string_view text);

/// UTF-8 to UTF-16 for bytes that must be well-formed: false, and text left empty, when they are
/// not. Any thread.
bool FromStrictUtf8(std::string_view bytes, WideText& text);

/// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing above
/// U+10FFFF). Any thread.
bool IsValidUtf8(std::string_view bytes);

/// A path from wide text (UTF-8 on disk).
std::filesystem::path ToPath(std::u16string_view text);

/// The wide text of a path (its bytes read as UTF-8).
WideText FromPath(const std::filesystem::path& path);

/// Decimal form of an unsigned 32-bit value, as wide text.
WideText ToWide(unsigned long long value);

/// ASCII-only literal helper: widens each byte.
WideText Widen(std::string_view ascii);

/// The text as one line: every control character (U+0000..U+001F, U+007F..U+009F) and the line
/// and paragraph separators become blanks. For tag values, which store-file headers and MP3 tags
/// keep one to a line. Any thread.
WideText OneLineValue(std::u16string_view text);

/// The first count characters of text, a surrogate pair counting as one character and never cut
/// in two; the whole text when it has no more. Any thread.
WideText FirstCharacters(std::u16string_view text, size_t count);

/// Whether c is one of the ten characters a name on disk cannot keep, as other systems refuse
/// them: " ' * / : < > ? \ |. Any thread.
bool IsRefusedNameCharacter(char16_t c);
