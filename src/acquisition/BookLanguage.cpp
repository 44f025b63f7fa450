/*
 * Turns what files say about a book's language (tags, Windows language identifiers) and the book's
 * own text into BCP 47 tags. NormaliseLanguageTag splits a tag with Subtags, checks and recases
 * each part and shortens three-letter codes through kCodes; the categoriser's fingerprint names
 * pass through it as well, by TagOfFingerprint. DetectLanguage samples the text, counts its
 * letters and hands the sample as UTF-8 to the one shared Categoriser, whose mutex lets one
 * classification run at a time. AudioLanguageCode reads kCodes the other way, from a short code to
 * a three-letter one.
 */
#include "BookLanguage.h"

#include <textcat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "WideText.h"

#ifndef TEXTCAT_DATA_DIR
// The folder used when the build names none; the categoriser reads fpdb.conf and its fingerprints
// from it.
#define TEXTCAT_DATA_DIR "/usr/share/libexttextcat"
#endif

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII only, and so independent of the locale: a tag is recased the same way under any locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The three-letter codes (both ISO 639-2 forms) of languages that have a two-letter one, and
/// the two-letter codes ISO withdrew, with the code BCP 47 uses for each.
const std::pair<std::string_view, std::string_view> kCodes[] = {
    {"afr", "af"}, {"alb", "sq"}, {"ara", "ar"}, {"arm", "hy"}, {"aze", "az"}, {"baq", "eu"}, {"bel", "be"},
    {"ben", "bn"}, {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"cat", "ca"}, {"ces", "cs"}, {"chi", "zh"},
    {"cym", "cy"}, {"cze", "cs"}, {"dan", "da"}, {"deu", "de"}, {"dut", "nl"}, {"ell", "el"}, {"eng", "en"},
    {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"fas", "fa"}, {"fin", "fi"}, {"fra", "fr"}, {"fre", "fr"},
    {"geo", "ka"}, {"ger", "de"}, {"gle", "ga"}, {"glg", "gl"}, {"gre", "el"}, {"heb", "he"}, {"hin", "hi"},
    {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"ice", "is"}, {"ind", "id"}, {"isl", "is"}, {"ita", "it"},
    {"jpn", "ja"}, {"kat", "ka"}, {"kaz", "kk"}, {"kor", "ko"}, {"lat", "la"}, {"lav", "lv"}, {"lit", "lt"},
    {"mac", "mk"}, {"may", "ms"}, {"mkd", "mk"}, {"msa", "ms"}, {"nld", "nl"}, {"nno", "nn"}, {"nob", "nb"},
    {"nor", "no"}, {"per", "fa"}, {"pol", "pl"}, {"por", "pt"}, {"ron", "ro"}, {"rum", "ro"}, {"rus", "ru"},
    {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"spa", "es"}, {"sqi", "sq"}, {"srp", "sr"}, {"swa", "sw"},
    {"swe", "sv"}, {"tat", "tt"}, {"tha", "th"}, {"tur", "tr"}, {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"},
    {"vie", "vi"}, {"wel", "cy"}, {"yid", "yi"}, {"zho", "zh"},
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"},
};

// A code not in the table comes back unchanged: "rus" gives "ru", "iw" gives "he", "haw" stays
// "haw".
std::string_view ShortCode(std::string_view code)
{
    const auto found = std::find_if(std::begin(kCodes), std::end(kCodes),
                                    [code](const auto& entry) { return entry.first == code; });
    return found == std::end(kCodes) ? code : found->second;
}

/// The bibliographic forms of the codes above: a track names its language by the other form.
bool IsBibliographicCode(std::string_view code)
{
    // This local list shadows the table of pairs above inside this function.
    static const std::string_view kCodes[] = {"alb", "arm", "baq", "chi", "cze", "dut", "fre", "geo", "ger",
                                              "gre", "ice", "mac", "may", "per", "rum", "slo", "wel"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Always at least one part, the first being the language; separators side by side or at an end
// give empty parts: "en--utf8" gives "en", "", "utf8", and empty text gives one empty part.
std::vector<std::string> Subtags(std::string_view tag)
{
    std::vector<std::string> parts(1);
    for (const char c : tag) {
        if (c == '-' || c == '_') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

/// Texts the categoriser names its fingerprints by ("en--utf8", "zh-CN-utf8", "az-cyrillic-utf8")
/// as language tags.
std::string TagOfFingerprint(std::string_view name)
{
    // "zh-CN-utf8" loses "utf8", splits into "zh", "CN" and an empty part, which is skipped, and
    // comes out "zh-CN"; "az-cyrillic-utf8" comes out "az-Cyrl".
    constexpr std::string_view kSuffix = "utf8";
    if (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
        name.remove_suffix(kSuffix.size());
    }
    std::string tag;
    for (const std::string& part : Subtags(name)) {
        if (part.empty()) continue;
        if (!tag.empty()) tag += '-';
        tag += part == "cyrillic" ? "Cyrl" : part;
    }
    return NormaliseLanguageTag(tag);
}

/// The categoriser with every fingerprint the system has, loaded on first use; null when they
/// are not installed.
class Categoriser {
public:
    static Categoriser& Instance()
    {
        // A function-local static is built once, even with several threads calling, so the
        // fingerprints load on the first DetectLanguage that gets past its letter count.
        static Categoriser instance;
        return instance;
    }

    std::string Classify(const std::string& sample)
    {
        // One textcat handle serves every thread.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handle == nullptr) return std::string(kUnknownLanguage);
        // The buffer belongs to the handle and goes back at the release below; no return between
        // them may skip it.
        candidate_t* candidates = textcat_GetClassifyFullOutput(m_handle);
        if (candidates == nullptr) return std::string(kUnknownLanguage);
        // A count of zero or less leaves the loop idle and the result kUnknownLanguage.
        const int count = textcat_ClassifyFull(m_handle, sample.data(), sample.size(), candidates);
        // Several candidates score within a few percent of each other: a dialect or a small
        // neighbour often comes close to a major language ("sco" to English), and on a close
        // call the language with a two-letter code, the one written in far more books, is
        // taken; otherwise the best.
        std::string chosen(kUnknownLanguage);
        for (int i = 0; i < count; ++i) {
            // A candidate without a name is read as empty, which normalises to kUnknownLanguage
            // and is passed over.
            const std::string tag = TagOfFingerprint(candidates[i].name != nullptr ? candidates[i].name : "");
            if (tag == kUnknownLanguage) continue;
            // Candidates "sco" then "en": "sco" is taken first, then "en" replaces it and ends the
            // search; when no candidate has a two-letter language, the first usable one stands.
            if (chosen == kUnknownLanguage) chosen = tag;
            if (PrimaryLanguage(tag).size() == 2) {
                chosen = tag;
                break;
            }
        }
        textcat_ReleaseClassifyFullOutput(m_handle, candidates);
        return chosen;
    }

    Categoriser(const Categoriser&) = delete;
    Categoriser& operator=(const Categoriser&) = delete;

private:
    Categoriser()
    {
        const std::string folder = std::string(TEXTCAT_DATA_DIR) + "/";
        // When the fingerprints cannot be loaded the handle stays null and every Classify answers
        // kUnknownLanguage.
        m_handle = special_textcat_Init((folder + "fpdb.conf").c_str(), folder.c_str());
        if (m_handle != nullptr) textcat_SetProperty(m_handle, TCPROP_UTF8AWARE, TC_TRUE);
    }
    ~Categoriser()
    {
        if (m_handle != nullptr) textcat_Done(m_handle);
    }

    std::mutex m_mutex;
    void* m_handle = nullptr;
};

// Counts UTF-16 units: a surrogate falls in none of the excluded ranges, so each half of a pair
// counts as a letter.
bool IsLetterUnit(char16_t c)
{
    if (c < 0x80) return IsAsciiLetter(static_cast<char>(c));
    // Outside ASCII: anything but the Latin-1 signs, general punctuation, symbols and spaces.
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c >= 0x2000 && c < 0x2C00) return false;
    if (c >= 0x3000 && c < 0x3040) return false;
    return c != 0xD7 && c != 0xF7 && c != 0xFEFF && c != 0xFFFD;
}

/// Up to length units from about position at, starting after a blank and ending before one
/// where there is one near, so that no word is cut in two, and never between two halves of
/// a surrogate pair.
std::u16string_view Window(std::u16string_view text, size_t at, size_t length)
{
    // How far, in units, a blank is looked for at either edge of a window.
    constexpr size_t kReach = 32;
    size_t start = std::min(at, text.size());
    if (start > 0) {
        // The search begins at start itself: at 700 with a blank at 705 the window starts at 706;
        // with no blank in 32 units it starts mid-word.
        const size_t blank = text.substr(start, kReach).find_first_of(u" \t\r\n");
        if (blank != std::u16string_view::npos) start += blank + 1;
    }
    size_t end = std::min(text.size(), start + length);
    if (end < text.size()) {
        const size_t blank = text.substr(start, end - start).find_last_of(u" \t\r\n");
        // The end moves back to the last blank only if that loses fewer than 32 units: start 706,
        // length 1500, last blank 10 units before the end gives end 2196.
        if (blank != std::u16string_view::npos && end - start - blank < kReach) end = start + blank;
    }
    // A high surrogate as the last unit would split a pair; at the very end of the text nothing
    // follows it, so it is kept.
    if (end > start && end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] < 0xDC00) --end;
    return text.substr(start, end - start);
}

} // namespace

std::string NormaliseLanguageTag(std::string_view tag)
{
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    // Trailing line ends are dropped too, as a tag read from a line of a file may carry them.
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' || tag.back() == '\n')) {
        tag.remove_suffix(1);
    }
    std::vector<std::string> parts = Subtags(tag);
    std::string& language = parts.front();
    // "x", "" and anything longer than eight characters are no language.
    if (language.size() < 2 || language.size() > 8) return std::string(kUnknownLanguage);
    for (char& c : language) {
        if (!IsAsciiLetter(c)) return std::string(kUnknownLanguage);
        c = Lower(c);
    }
    if (language == "und" || language == "unknown") return std::string(kUnknownLanguage);
    // Shortened after lowering, so "RUS" gives "ru".
    language = std::string(ShortCode(language));
    std::string normal = language;
    bool privateUse = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string& part = parts[i];
        if (part.empty() || part.size() > 8) return std::string(kUnknownLanguage);
        for (char& c : part) {
            if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) return std::string(kUnknownLanguage);
            c = Lower(c);
        }
        // After a singleton no subtag is recased beyond lowering: "en-x-abcd" keeps "abcd", where
        // without it "abcd" would become "Abcd".
        if (part.size() == 1) privateUse = true; // a singleton: what follows is an extension
        // Four letters are a script ("latn" to "Latn"); two starting with a letter or three digits
        // are a region ("us" to "US", "419" as is); longer variants stay lower case. "EN_us" thus
        // gives "en-US".
        if (!privateUse && part.size() == 4 && std::all_of(part.begin(), part.end(), IsAsciiLetter)) {
            part[0] = Upper(part[0]);
        } else if (!privateUse && ((part.size() == 2 && IsAsciiLetter(part[0])) ||
                                   (part.size() == 3 && std::all_of(part.begin(), part.end(), IsAsciiDigit)))) {
            for (char& c : part) c = Upper(c);
        }
        normal += '-' + part;
    }
    return normal;
}

std::string PrimaryLanguage(std::string_view tag)
{
    // Everything before the first "-" or "_", the whole tag when there is none; nothing is
    // checked, so "unknown" gives "unknown".
    std::string primary(tag.substr(0, tag.find_first_of("-_")));
    for (char& c : primary) c = Lower(c);
    return primary;
}

std::string LanguageOfLcid(int32_t lcid)
{
    // Where one primary identifier covers languages of their own, the whole identifier decides.
    switch (lcid) {
    // These full identifiers share a primary identifier with another language: 0x0814 would give
    // "nb" and 0x141A "hr" by the table below.
    case 0x0414: return "nb";
    case 0x0814: return "nn";
    case 0x081A: return "sr-Latn";
    case 0x0C1A: return "sr-Cyrl";
    case 0x141A: return "bs";
    case 0x0804: return "zh-CN";
    case 0x0404: return "zh-TW";
    case 0x0416: return "pt-BR";
    case 0x0816: return "pt-PT";
    default: break;
    }
    // The primary language identifiers of Windows, the low ten bits.
    static const std::pair<int, std::string_view> kPrimary[] = {
        {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"},
        {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"},
        {0x0F, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"},
        {0x16, "pt"}, {0x17, "rm"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"},
        {0x1D, "sv"}, {0x1E, "th"}, {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"},
        {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x28, "tg"}, {0x29, "fa"}, {0x2A, "vi"},
        {0x2B, "hy"}, {0x2C, "az"}, {0x2D, "eu"}, {0x2E, "hsb"}, {0x2F, "mk"}, {0x32, "tn"}, {0x34, "xh"},
        {0x35, "zu"}, {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"}, {0x39, "hi"}, {0x3A, "mt"}, {0x3B, "se"},
        {0x3C, "ga"}, {0x3E, "ms"}, {0x3F, "kk"}, {0x40, "ky"}, {0x41, "sw"}, {0x42, "tk"}, {0x43, "uz"},
        {0x44, "tt"}, {0x45, "bn"}, {0x46, "pa"}, {0x47, "gu"}, {0x48, "or"}, {0x49, "ta"}, {0x4A, "te"},
        {0x4B, "kn"}, {0x4C, "ml"}, {0x4D, "as"}, {0x4E, "mr"}, {0x4F, "sa"}, {0x50, "mn"}, {0x51, "bo"},
        {0x52, "cy"}, {0x53, "km"}, {0x54, "lo"}, {0x56, "gl"}, {0x57, "kok"}, {0x5A, "syr"}, {0x5B, "si"},
        {0x5D, "iu"}, {0x5E, "am"}, {0x61, "ne"}, {0x62, "fy"}, {0x63, "ps"}, {0x64, "fil"}, {0x65, "dv"},
        {0x68, "ha"}, {0x6A, "yo"}, {0x6D, "ba"}, {0x6E, "lb"}, {0x6F, "kl"}, {0x70, "ig"}, {0x78, "ii"},
        {0x7E, "br"}, {0x80, "ug"}, {0x81, "mi"}, {0x82, "oc"}, {0x83, "co"}, {0x84, "gsw"}, {0x85, "sah"},
        {0x87, "rw"}, {0x88, "wo"},
    };
    // The sublanguage in the upper bits is dropped: 1049 is 0x0419, giving 0x19, "ru"; 0 matches
    // no entry.
    const int primary = lcid & 0x3FF;
    const auto found = std::find_if(std::begin(kPrimary), std::end(kPrimary),
                                    [primary](const auto& entry) { return entry.first == primary; });
    return found == std::end(kPrimary) ? std::string(kUnknownLanguage) : std::string(found->second);
}

std::string DetectLanguage(std::u16string_view text)
{
    // Three windows around the middle: a book's first and last pages are often a title page,
    // a table of contents or a licence in another language.
    constexpr size_t kWindow = 1500;
    constexpr size_t kMinimumLetters = 40;
    std::u16string sample;
    // Up to 4500 units the whole text is the sample.
    if (text.size() <= 3 * kWindow) {
        sample = text;
    } else {
        // Division comes first: 10,000 units give windows from 3500, 5000 and 6500; the space
        // keeps the last word of one window from joining the first of the next.
        for (const size_t percent : {35, 50, 65}) {
            sample += Window(text, text.size() / 100 * percent, kWindow);
            sample += u' ';
        }
    }
    // Fewer than 40 letter units answer kUnknownLanguage without touching the categoriser.
    if (static_cast<size_t>(std::count_if(sample.begin(), sample.end(), IsLetterUnit)) < kMinimumLetters) {
        return std::string(kUnknownLanguage);
    }
    return Categoriser::Instance().Classify(ToUtf8(sample));
}

std::string AudioLanguageCode(std::string_view tag)
{
    // The primary subtag is lowered, so "EN-us" looks for "en".
    const std::string primary = PrimaryLanguage(tag);
    if (primary == kUnknownLanguage || primary == "und") return {};
    // Any three-letter code is returned as given, a bibliographic one such as "ger" included.
    if (primary.size() == 3 && std::all_of(primary.begin(), primary.end(), IsAsciiLetter)) return primary;
    // The first terminology form in table order wins: "de" gives "deu", "cs" "ces", "he" "heb";
    // the two-letter withdrawn codes fail the size test, and a language such as "rm" with no entry
    // gives empty.
    for (const auto& [code, shortCode] : kCodes) {
        if (shortCode == primary && code.size() == 3 && !IsBibliographicCode(code)) return std::string(code);
    }
    return {};
}

std::string StoredLanguageTag(std::string_view language)
{
    // Empty text counts as unknown too, so the store file never holds an empty language.
    return language == kUnknownLanguage || language.empty() ? "und" : std::string(language);
}
