#include "TextDecoding.h"

#include <iconv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianHost = true;
constexpr const char* kHostUtf16 = "UTF-16BE";
#else
constexpr bool kBigEndianHost = false;
constexpr const char* kHostUtf16 = "UTF-16LE";
#endif

// The judgement of a buffer without a byte-order mark rests on its first 64 KiB: enough for a
// clear verdict on any real text, and it keeps the test cheap on books of many megabytes.
constexpr size_t kUtf16SampleBytes = 64 * 1024;

unsigned char ByteAt(std::string_view bytes, size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

char16_t UnitAt(std::string_view bytes, size_t unit)
{
    return static_cast<char16_t>(ByteAt(bytes, 2 * unit) | (ByteAt(bytes, 2 * unit + 1) << 8));
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsUtf8Name(std::string_view charset)
{
    std::string name;
    for (char c : charset) {
        if (c != '-' && c != '_') name += c;
    }
    name = Lower(name);
    return name == "utf8";
}

} // namespace

// The rule for a buffer without a mark. Ordinary 8-bit and UTF-8 text holds no zero bytes,
// while UTF-16LE text almost always holds some characters of U+0001..U+00FF (blanks, line ends,
// digits, punctuation) whose high byte is zero. So the sample is UTF-16LE when
//   - it is well-formed UTF-16 (no U+0000, U+FFFE, U+FFFF, no lone surrogate),
//   - at least one unit lies in U+0001..U+00FF, and
//   - at least 90% of its units lie in U+0000..U+00FF plus one other 256-unit block, that is
//     Latin text, or text of one script (Cyrillic, Greek, Hebrew, ...) with its blanks.
// Text spread over many blocks without any of U+0001..U+00FF (Chinese without a single ASCII
// character, say) is not recognised without its mark.
bool LooksLikeUtf16Le(std::string_view bytes)
{
    const size_t n = bytes.size();
    if (n < 2 || n % 2 != 0) return false;
    if (ByteAt(bytes, 0) == 0xFF && ByteAt(bytes, 1) == 0xFE) return true;

    const size_t allUnits = n / 2;
    const size_t sampleUnits = std::min(n, kUtf16SampleBytes) / 2;
    std::array<size_t, 256> perBlock{};
    size_t counted = 0;
    for (size_t i = 0; i < sampleUnits; ++i, ++counted) {
        const char16_t unit = UnitAt(bytes, i);
        if (unit == 0 || unit == 0xFFFE || unit == 0xFFFF) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= allUnits) return false;
            const char16_t low = UnitAt(bytes, i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            ++i; // the pair counts as one character outside every block
            continue;
        }
        ++perBlock[unit >> 8];
    }
    const size_t latin = perBlock[0];
    if (latin == 0) return false;
    size_t script = 0;
    for (size_t block = 1; block < perBlock.size(); ++block) script = std::max(script, perBlock[block]);
    return (latin + script) * 10 >= counted * 9;
}

// The locale is read from the variables rather than from setlocale, so the answer does not
// depend on which locales are installed, nor on whether the program called setlocale. "C",
// "POSIX" and no locale at all count as UTF-8: on today's systems files are UTF-8 even there,
// and a plain ASCII charset would turn every other byte into U+FFFD.
LocaleCharset UserLocaleCharset()
{
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    LocaleCharset result;
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        result.isUtf8 = true;
        return result;
    }
    // language[_territory][.charset][@modifier]
    result.language = Lower(locale.substr(0, locale.find_first_of("_.@")));
    const size_t dot = locale.find('.');
    if (dot != std::string_view::npos) {
        const size_t at = locale.find('@', dot);
        result.charset = std::string(locale.substr(dot + 1, at == std::string_view::npos ? at : at - dot - 1));
    }
    result.isUtf8 = IsUtf8Name(result.charset);
    return result;
}

std::string LegacyCodePage(std::string_view language)
{
    struct Entry {
        const char* language;
        const char* codePage;
    };
    static const Entry kTable[] = {
        {"ru", "CP1251"}, {"uk", "CP1251"}, {"be", "CP1251"}, {"bg", "CP1251"}, {"sr", "CP1251"},
        {"mk", "CP1251"}, {"pl", "CP1250"}, {"cs", "CP1250"}, {"sk", "CP1250"}, {"hu", "CP1250"},
        {"hr", "CP1250"}, {"sl", "CP1250"}, {"ro", "CP1250"}, {"el", "CP1253"}, {"tr", "CP1254"},
        {"he", "CP1255"}, {"ar", "CP1256"}, {"lt", "CP1257"}, {"lv", "CP1257"}, {"et", "CP1257"},
    };
    const std::string lower = Lower(language);
    for (const Entry& entry : kTable) {
        if (lower == entry.language) return entry.codePage;
    }
    return "CP1252";
}

namespace {

WideText DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    size_t units = bytes.size() / 2;
    WideText text(units, u'\0');
    std::memcpy(text.data(), bytes.data(), units * 2);
    if (bigEndian != kBigEndianHost) {
        for (char16_t& unit : text) unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
    }
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
    return text;
}

} // namespace

WideText DecodeUtf16Le(std::string_view bytes)
{
    return DecodeUtf16(bytes, false);
}

WideText DecodeUtf16Be(std::string_view bytes)
{
    return DecodeUtf16(bytes, true);
}

bool DecodeCharset(std::string_view bytes, const char* charset, WideText& text)
{
    const iconv_t cd = iconv_open(kHostUtf16, charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;

    // One unit per byte is enough for the 8-bit code pages; other charsets grow the text.
    text.assign(bytes.size() + 1, u'\0');
    size_t written = 0;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    for (;;) {
        // With the input used up, one more call writes any shift sequence a stateful charset owes.
        const bool flushing = inLeft == 0;
        char* out = reinterpret_cast<char*>(text.data() + written);
        size_t outLeft = (text.size() - written) * 2;
        const size_t done = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                     : iconv(cd, &in, &inLeft, &out, &outLeft);
        written = text.size() - outLeft / 2;
        if (done != static_cast<size_t>(-1)) {
            if (flushing) break;
        } else if (errno == E2BIG) {
            text.resize(text.size() + text.size() / 2 + 16);
        } else if (!flushing && (errno == EILSEQ || errno == EINVAL)) {
            // A byte the charset does not define, or a sequence cut short at the end.
            if (written == text.size()) text.resize(text.size() + 16);
            text[written++] = kReplacement;
            ++in;
            --inLeft;
        } else {
            break;
        }
    }
    iconv_close(cd);
    text.resize(written);
    return true;
}

namespace {

/// A charset's name as the detector, iconv and locales may each write it ("windows-1251",
/// "CP1251", "cp-1251"), brought to one form: lower case, without separators, "windows" as "cp".
std::string CharsetKey(std::string_view name)
{
    std::string key;
    for (char c : Lower(name)) {
        if (c != '-' && c != '_') key += c;
    }
    if (key.compare(0, 7, "windows") == 0) key = "cp" + key.substr(7);
    if (key == "latin1" || key == "iso88591") key = "iso88591";
    return key;
}

/// The least confidence (of ICU's 0 to 100) at which the detector's verdict on a text stands
/// against the system's code page: below it, a text is too short or too plain to tell.
constexpr int32_t kSureConfidence = 30;

/// The 8-bit charset ICU's detector finds most likely for the bytes, when it is sure enough;
/// the system's code page wins a tie. Empty when the detector cannot tell.
std::string DetectedCharset(std::string_view bytes, const std::string& system)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return {};
    // The detector reads a sample: enough to judge any book, cheap on one of many megabytes.
    constexpr size_t kSampleBytes = 64 * 1024;
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(std::min(bytes.size(), kSampleBytes)), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || matches == nullptr) return {};
    std::string best;
    int32_t bestConfidence = -1, systemConfidence = -1;
    const std::string systemKey = CharsetKey(system);
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode matchStatus = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &matchStatus);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &matchStatus);
        if (U_FAILURE(matchStatus) || name == nullptr) continue;
        const std::string key = CharsetKey(name);
        // Unicode forms were decided before the detector is asked.
        if (key.compare(0, 3, "utf") == 0) continue;
        if (key == systemKey) systemConfidence = std::max(systemConfidence, confidence);
        if (confidence > bestConfidence) {
            bestConfidence = confidence;
            best = name;
        }
    }
    if (bestConfidence < kSureConfidence || systemConfidence >= bestConfidence) return {};
    return best;
}

} // namespace

// The bytes alone decide wherever they can, so that one file gives one text (and one book key)
// whatever the system's language: valid UTF-8 is UTF-8, and else ICU's charset detector names
// the code page. Only where it cannot tell, or ties, does the system's code page decide.
WideText DecodeSystemCodePage(std::string_view bytes)
{
    {
        WideText utf8; // gone before a legacy decoding, which needs as much room again
        if (FromStrictUtf8(bytes, utf8)) return utf8;
    }
    const LocaleCharset locale = UserLocaleCharset();
    WideText text;
    // A UTF-8 locale meeting bytes that are not UTF-8, or a locale that names no charset: the
    // 8-bit texts of the user's language are in its Windows code page.
    std::string system = locale.isUtf8 || locale.charset.empty() ? LegacyCodePage(locale.language) : locale.charset;
    const std::string detected = DetectedCharset(bytes, system);
    if (!detected.empty() && DecodeCharset(bytes, detected.c_str(), text)) return text;
    if (DecodeCharset(bytes, system.c_str(), text)) return text;
    // A charset iconv does not know.
    DecodeCharset(bytes, LegacyCodePage(locale.language).c_str(), text);
    return text;
}

WideText DecodeTextBytes(std::string_view bytes)
{
    // A byte-order mark is trusted: a file cut one byte short is still UTF-16 (the odd byte is
    // dropped), and a mark with nothing after it is an empty text, not "ï»¿" or U+FEFF.
    if (bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16Le(bytes);
    if (bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16Be(bytes);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(bytes.substr(3));
    if (LooksLikeUtf16Le(bytes)) return DecodeUtf16Le(bytes);
    return DecodeSystemCodePage(bytes);
}
