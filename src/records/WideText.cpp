/*
 * Converts between the pipeline's UTF-16 text and UTF-8. All UTF-8 reading goes through
 * DecodeUtf8, which walks the bytes and hands each piece to a sink. The writers fill UTF-16 into
 * room sized beforehand, the check sink keeps nothing, and the strict writer stops at the first
 * bad subpart. ToUtf8 does the encoding in the other direction. The rest are small helpers over
 * UTF-16 code units: widening ASCII, one-line values, cutting by characters, and names.
 */
#include "WideText.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The thresholds pick the shortest form. U+00E9 is below 0x800 and becomes 0xC3 0xA9:
// 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
void AppendCodePointAsUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The one UTF-8 decoder. Hands the sink each run of eight ASCII bytes (Ascii8), each other code
// point (CodePoint) and each maximal ill-formed subpart (IllFormed, which says whether to go on).
// True when the bytes were well-formed.
template <class Sink>
bool DecodeUtf8(std::string_view bytes, Sink& sink)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool wellFormed = true;
    size_t i = 0;
    while (i < n) {
        // Books are tens of megabytes of mostly ASCII: eight bytes at a time while it lasts.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            // A byte with its high bit set anywhere in the eight ends the fast path; that byte is
            // then handled one at a time below.
            if (word & 0x8080808080808080ull) break;
            sink.Ascii8(s + i);
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            sink.CodePoint(b);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // Lead bytes 0x80..0xC1 and 0xF5..0xFF leave len at 0. The loop below then does not run, j
        // stays 1, and that single byte counts as one ill-formed subpart.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            // Narrowing the second byte's range refuses overlong forms (after E0, F0), surrogates
            // (after ED) and anything above U+10FFFF (after F4).
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const unsigned char c = s[i + j];
            if (c < (j == 1 ? lo : 0x80) || c > (j == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // A subpart cut short by a bad byte or by the end of the input is consumed up to, but not
        // including, that byte. So E2 82 41 yields one U+FFFD and then 'A'.
        if (j == len) {
            sink.CodePoint(cp);
        } else {
            wellFormed = false;
            if (!sink.IllFormed()) return false;
        }
        i += j;
    }
    return wellFormed;
}

// Writes UTF-16 into room made beforehand: never more units than there are bytes.
struct Utf16Writer {
    char16_t* out;
    void Ascii8(const unsigned char* s)
    {
        for (size_t k = 0; k < 8; ++k) out[k] = s[k];
        out += 8;
    }
    void CodePoint(char32_t cp)
    {
        // Above the BMP a surrogate pair is written. For U+1F600, 0xF600>>10 gives 0x3D and the
        // low ten bits give 0x200, so the pair is D83D DE00.
        if (cp < 0x10000) {
            *out++ = static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    bool IllFormed()
    {
        *out++ = static_cast<char16_t>(kReplacement);
        return true;
    }
};

// The same, giving up at the first ill-formed subpart.
struct StrictUtf16Writer : Utf16Writer {
    // DecodeUtf8 is a template and calls IllFormed on the sink's own type, so this hides the
    // base's version without any virtual call.
    bool IllFormed() { return false; }
};

struct Utf8Check {
    void Ascii8(const unsigned char*) {}
    void CodePoint(char32_t) {}
    bool IllFormed() { return false; }
};

template <class Writer>
bool AppendDecoded(WideText& out, std::string_view bytes)
{
    const size_t start = out.size();
    // Room for one unit per byte covers the worst case: no sequence or ill-formed subpart yields
    // more units than it has bytes. The second resize then trims to what was actually written.
    out.resize(start + bytes.size());
    Writer writer{{out.data() + start}};
    const bool wellFormed = DecodeUtf8(bytes, writer);
    out.resize(static_cast<size_t>(writer.out - out.data()));
    return wellFormed;
}

} // namespace

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Only a high surrogate followed by a low one forms a pair. D83D DE00 gives 0x10000 +
        // (0x3D<<10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendCodePointAsUtf8(out, c);
    }
    return out;
}

WideText FromUtf8(std::string_view text)
{
    WideText out;
    AppendFromUtf8(out, text);
    return out;
}

void AppendFromUtf8(WideText& out, std::string_view text)
{
    AppendDecoded<Utf16Writer>(out, text);
}

bool FromStrictUtf8(std::string_view bytes, WideText& text)
{
    text.clear();
    // The strict writer has already written units before the bad byte, so the text is emptied
    // again on failure.
    if (AppendDecoded<StrictUtf16Writer>(text, bytes)) return true;
    text.clear();
    return false;
}

bool IsValidUtf8(std::string_view bytes)
{
    Utf8Check check;
    return DecodeUtf8(bytes, check);
}

std::filesystem::path ToPath(std::u16string_view text)
{
    return std::filesystem::path(ToUtf8(text));
}

WideText FromPath(const std::filesystem::path& path)
{
    // On this platform native() is the path's raw bytes, so bytes that are not UTF-8 become U+FFFD
    // rather than failing.
    return FromUtf8(path.native());
}

WideText ToWide(unsigned long long value)
{
    return Widen(std::to_string(value));
}

WideText Widen(std::string_view ascii)
{
    WideText out;
    out.reserve(ascii.size());
    for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

WideText OneLineValue(std::u16string_view text)
{
    WideText line(text);
    for (char16_t& c : line) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) c = u' ';
    }
    return line;
}

WideText FirstCharacters(std::u16string_view text, size_t count)
{
    size_t at = 0;
    // A high surrogate without a low one after it counts as one character alone. With count 1,
    // D83D DE00 'x' stops at position 2.
    for (size_t characters = 0; at < text.size() && characters < count; ++characters) {
        const bool pair = text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() &&
                          text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        at += pair ? 2 : 1;
    }
    return WideText(text.substr(0, at));
}

bool IsRefusedNameCharacter(char16_t c)
{
    switch (c) {
    case u'"': case u'\'': case u'*': case u'/': case u':':
    case u'<': case u'>': case u'?': case u'\\': case u'|':
        return true;
    default:
        return false;
    }
}
