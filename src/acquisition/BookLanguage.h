#pragma once
// The language a book is written in: tags as the files give them made into BCP 47, and the
// language told from the text itself where a file says nothing.

#include <cstdint>
#include <string>
#include <string_view>

/// The language of a book that could not be told.
inline constexpr std::string_view kUnknownLanguage = "unknown";

/// A language tag in BCP 47's usual form: "_" read as "-", the language lower case, a script
/// title case, a region upper case ("EN_us" gives "en-US", "sr-latn" "sr-Latn"); the three-letter
/// codes of the common languages shortened as BCP 47 wants them ("rus" gives "ru"). Empty text,
/// "und", "unknown" and anything that is not a language tag give kUnknownLanguage. Any thread.
std::string NormaliseLanguageTag(std::string_view tag);

/// The language subtag of a tag, lower case ("pt" of "pt-BR"). Any thread.
std::string PrimaryLanguage(std::string_view tag);

/// The language of a Windows language identifier (RTF's \lang and \deflang): "ru" for 1049,
/// kUnknownLanguage for 0, the neutral and "no proofing" identifiers and unknown ones. Any thread.
std::string LanguageOfLcid(int32_t lcid);

/// The language of a text told by its letter n-grams (the system's text categoriser and its
/// fingerprints), from a sample of a few thousand characters around its middle, so that a book
/// of any length costs about a millisecond and a licence or title page at either end does not
/// decide. kUnknownLanguage for a text with too few letters, for one the fingerprints cannot
/// tell apart, and when the fingerprints are not installed. Any thread (serialised inside).
std::string DetectLanguage(std::u16string_view text);

/// The language as an audio file's track and language tag name it: ISO 639-2 in its terminology
/// form ("eng", "deu", "rus"), a three-letter code kept as it is; empty for kUnknownLanguage and
/// for a language without such a code known here. Any thread.
std::string AudioLanguageCode(std::string_view tag);

/// The language as the store file keeps it: the tag, or "und" (BCP 47's "undetermined") for
/// kUnknownLanguage. Any thread.
std::string StoredLanguageTag(std::string_view language);
