/*
 * Turns an RTF document into UTF-16 text, optionally collecting heading paragraphs and the
 * language most of its characters are in. RtfReader reads one character at a time and keeps a
 * stack of GroupState: each '{' pushes a copy of the enclosing state and each '}' pops it. Control
 * words go first to DestinationWord (font table, style sheet, skipped groups) and otherwise to
 * TextWord. Plain 8-bit bytes wait in a pending run tagged with their code page, and
 * CodePageDecoder turns that run into UTF-16 through iconv when the code page changes or a
 * character is emitted directly. RtfToText calls Read before MajorityLanguage, because the
 * per-language counts are filled while reading.
 */
#include "RtfToText.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BookLanguage.h"

namespace {

// Used as the starting code page for the document and the pending run, and as the fallback when a
// code page's converter cannot be opened.
constexpr int kDefaultCodePage = 1252;
// Appended once for each byte that the multi-byte decoder cannot convert.
constexpr char16_t kReplacement = 0xFFFD;

/// Code page of a font's \fcharset; 0 where the document's code page applies.
int CharsetCodePage(int32_t charset)
{
    // Returning 0 makes CurrentCodePage fall through to the document's code page.
    switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 437;
    default: return 0; // DEFAULT_CHARSET, SYMBOL_CHARSET and unknown ones
    }
}

// Code pages listed here are converted as whole runs through a streaming iconv converter. Every
// other code page is decoded byte by byte through a 256-entry table.
bool IsMultiByte(int codePage)
{
    switch (codePage) {
    case 932: case 936: case 949: case 950: case 1361: case 20932: case 51932: case 54936: case 65001:
        return true;
    default:
        return false;
    }
}

// Gives the iconv name for a code page; for example 28595 gives "ISO-8859-5" and 1251 gives
// "CP1251".
std::string IconvName(int codePage)
{
    switch (codePage) {
    case 65001: return "UTF-8";
    case 10000: return "MACINTOSH";
    case 1361: return "JOHAB";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 51932: return "EUC-JP";
    case 54936: return "GB18030";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

/// Decodes runs of 8-bit text through iconv; one converter per code page, opened on first use.
class CodePageDecoder {
public:
    CodePageDecoder() = default;
    ~CodePageDecoder()
    {
        for (auto& entry : m_multiByte) {
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
        }
    }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Appends the decoded run to out. A multi-byte code page whose converter cannot be opened is
    // decoded with the table for the default code page instead.
    void Decode(int codePage, std::string_view bytes, WideText& out)
    {
        if (IsMultiByte(codePage)) {
            const iconv_t converter = MultiByteConverter(codePage);
            if (converter != reinterpret_cast<iconv_t>(-1)) {
                DecodeMultiByte(converter, bytes, out);
                return;
            }
            codePage = kDefaultCodePage;
        }
        const std::array<char16_t, 256>& table = SingleByteTable(codePage);
        for (unsigned char b : bytes) out += table[b];
    }

private:
    // The target is UTF-16LE, so each output unit is two bytes, low byte first; callers rebuild
    // the units from byte pairs.
    static iconv_t Open(int codePage) { return iconv_open("UTF-16LE", IconvName(codePage).c_str()); }

    // Tables are built once per code page and cached. A non-default code page that iconv cannot
    // open is stored as a copy of the default table, so iconv_open is not tried again for it.
    const std::array<char16_t, 256>& SingleByteTable(int codePage)
    {
        auto found = m_singleByte.find(codePage);
        if (found != m_singleByte.end()) return found->second;
        iconv_t converter = Open(codePage);
        if (converter == reinterpret_cast<iconv_t>(-1) && codePage != kDefaultCodePage) {
            // If even the default code page cannot be opened, the recursive call builds an
            // identity table in which each byte maps to its own value.
            return m_singleByte[codePage] = SingleByteTable(kDefaultCodePage);
        }
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            // Bytes the code page leaves undefined keep their value, as Windows converts them.
            table[b] = static_cast<char16_t>(b);
            if (converter == reinterpret_cast<iconv_t>(-1)) continue;
            char in = static_cast<char>(b);
            unsigned char unit[4] = {};
            char* inPtr = &in;
            char* outPtr = reinterpret_cast<char*>(unit);
            size_t inLeft = 1, outLeft = sizeof unit;
            // Resets the converter's shift state so the previous byte cannot affect how this byte
            // is converted.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            // A byte is only accepted when it yields exactly one UTF-16 unit (two bytes written);
            // a byte that yields nothing or a surrogate pair keeps its own value.
            if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                outLeft == sizeof unit - 2) {
                table[b] = static_cast<char16_t>(unit[0] | (unit[1] << 8));
            }
        }
        if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
        return m_singleByte[codePage] = table;
    }

    // The result is cached even when opening fails (-1), so a failed code page is not retried; the
    // destructor skips those entries.
    iconv_t MultiByteConverter(int codePage)
    {
        auto found = m_multiByte.find(codePage);
        if (found != m_multiByte.end()) return found->second;
        return m_multiByte[codePage] = Open(codePage);
    }

    // Converts in rounds: on E2BIG it drains the output and continues. On any other error it emits
    // U+FFFD, skips one input byte and resets the state, so a lead byte cut off at the end of a
    // run gives one replacement character.
    static void DecodeMultiByte(iconv_t converter, std::string_view bytes, WideText& out)
    {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // Generous room per input byte; if it still runs short, E2BIG makes the loop go round
        // again.
        std::vector<char> buffer(4 * bytes.size() + 8);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            size_t outLeft = buffer.size();
            const size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
            const size_t produced = buffer.size() - outLeft;
            for (size_t i = 0; i + 1 < produced; i += 2) {
                out += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                             (static_cast<unsigned char>(buffer[i + 1]) << 8));
            }
            // Success means all of the remaining input was consumed.
            if (result != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // A byte that starts no character of the code page, or a character cut short.
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }

    // One decoding table per single-byte code page, keyed by code page number.
    std::unordered_map<int, std::array<char16_t, 256>> m_singleByte;
    // One open converter, or the -1 failure value, per multi-byte code page; the destructor closes
    // the open ones.
    std::unordered_map<int, iconv_t> m_multiByte;
};

enum class Destination : uint8_t { Text, FontTable, StyleSheet, Skipped };

// Copied when a group opens, so nested groups inherit the settings of their parent and lose their
// own changes when they close.
struct GroupState {
    Destination destination = Destination::Text;
    int32_t unicodeSkip = 1;
    int32_t font = -1; // -1: the document's default font
    int32_t style = 0;
    int32_t outline = -1; // the paragraph's own outline level; -1: its style's
    int32_t lcid = -1; // -1: the document's default language
};

// Outline levels in use run from 0 to 8; EndParagraph only turns these into headings.
constexpr int32_t kOutlineLevels = 9; // 0 to 8; 9 is body text

/// Groups whose contents are not part of the visible text, even without a "\*" in front.
bool IsSkippedDestination(std::string_view word)
{
    // Words are matched exactly; a word not in this set only opens a skipped group when it follows
    // "\*".
    static const std::unordered_set<std::string_view> skipped = {
        "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl", "filetbl",
        "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "fldinst", "pntext", "pn", "pntxta", "pntxtb", "listtext", "xe", "tc",
        "nonesttables", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
        "generator", "userprops", "docvar", "private", "pgdsctbl", "falt", "panose", "fname",
        "template", "bkmkstart", "bkmkend", "do", "shppict", "nonshppict", "background",
    };
    return skipped.count(word) != 0;
}

// Returns 0 for an ordinary word, which TextWord's if treats as false.
char16_t SpecialCharacter(std::string_view word)
{
    static const std::unordered_map<std::string_view, char16_t> characters = {
        {"par", u'\r'}, {"sect", u'\r'}, {"row", u'\r'}, {"line", 0x000B}, {"tab", u'\t'},
        {"cell", u'\t'}, {"nestcell", u'\t'}, {"emdash", 0x2014}, {"endash", 0x2013},
        {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"bullet", 0x2022}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
        {"zwj", 0x200D}, {"zwnj", 0x200C}, {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
    };
    const auto found = characters.find(word);
    return found == characters.end() ? 0 : found->second;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A single-use parser: it is built on a view of the RTF, Read runs once, and MajorityLanguage is
// asked afterwards.
class RtfReader {
public:
    // m_rtf is a view, so the bytes must stay alive until Read returns. With a null headings
    // pointer, EndParagraph does nothing.
    RtfReader(std::string_view rtf, std::vector<Chapter>* headings) : m_rtf(rtf), m_headings(headings) {}

    WideText Read()
    {
        // The signature check is case-sensitive and looks at the first five bytes only.
        if (m_rtf.substr(0, 5) != "{\\rtf") return {};
        m_groups.emplace_back(); // outside the document's group; reaching it again ends the document
        while (m_pos < m_rtf.size()) {
            const char c = m_rtf[m_pos++];
            if (c == '{') {
                m_fallbackLeft = 0;
                m_destinationMark = false;
                m_groups.push_back(m_groups.back());
                // A group opened directly inside the stylesheet group starts a new style entry.
                // m_styleSheetDepth is the stack size at the stylesheet word, so such entry groups
                // sit one level deeper.
                if (m_groups.back().destination == Destination::StyleSheet && m_groups.size() == m_styleSheetDepth + 1) {
                    m_styleBeingDefined = 0;
                    m_styleName.clear();
                }
            } else if (c == '}') {
                m_fallbackLeft = 0;
                m_destinationMark = false;
                // The style is finished before the pop, while the style number read inside the
                // group is still available.
                if (m_groups.back().destination == Destination::StyleSheet && m_groups.size() == m_styleSheetDepth + 1) {
                    EndStyle();
                }
                m_groups.pop_back();
                // Only the sentinel is left, so the document's group has closed; any bytes after
                // it are ignored.
                if (m_groups.size() == 1) break;
            } else if (c == '\\') {
                ReadControl();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the source carry no meaning.
            } else {
                m_destinationMark = false;
                // Raw bytes become the style name, capped at 64, whether or not they are fallback
                // text.
                if (m_groups.back().destination == Destination::StyleSheet && m_styleName.size() < 64) m_styleName += c;
                if (ConsumeFallback() || !InText()) continue;
                if (c == '\t') {
                    Emit(u'\t');
                } else if (static_cast<unsigned char>(c) >= 0x20) {
                    TextByte(static_cast<unsigned char>(c));
                }
            }
        }
        // Decodes the run still pending when the input ends or the document's group closes.
        FlushBytes();
        // The rich edit control's story always ends with a paragraph mark.
        if (!m_text.empty() && m_text.back() != u'\r') {
            // EndParagraph runs before the CR is added, so the final paragraph can still become a
            // heading.
            EndParagraph();
            m_text += u'\r';
        }
        return std::move(m_text);
    }

private:
    bool InText() const { return m_groups.back().destination == Destination::Text; }

    /// Characters after \uN that stand in for it in readers without Unicode are passed over.
    bool ConsumeFallback()
    {
        if (m_fallbackLeft <= 0) return false;
        --m_fallbackLeft;
        return true;
    }

    void ReadControl()
    {
        if (m_pos >= m_rtf.size()) return;
        if (!IsLetter(m_rtf[m_pos])) {
            // A non-letter after the backslash is a one-character control symbol; a backslash at
            // the very end is ignored.
            ControlSymbol(m_rtf[m_pos++]);
            return;
        }
        const size_t start = m_pos;
        while (m_pos < m_rtf.size() && IsLetter(m_rtf[m_pos])) ++m_pos;
        const std::string_view word = m_rtf.substr(start, m_pos - start);

        bool hasParam = false;
        int64_t param = 0;
        bool negative = false;
        // A '-' only belongs to the number when a digit follows it.
        if (m_pos + 1 < m_rtf.size() && m_rtf[m_pos] == '-' && IsDigit(m_rtf[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_rtf.size() && IsDigit(m_rtf[m_pos])) {
            hasParam = true;
            // Accumulation stops at 11 digits and the value is then clamped: "\fs99999999999"
            // gives INT32_MAX.
            if (param < 10000000000LL) param = param * 10 + (m_rtf[m_pos] - '0');
            ++m_pos;
        }
        param = std::min<int64_t>(param, INT32_MAX);
        if (negative) param = -param;
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == ' ') ++m_pos;
        ControlWord(word, hasParam, static_cast<int32_t>(param));
    }

    void ControlWord(std::string_view word, bool hasParam, int32_t param)
    {
        // The "\*" mark only applies to the control word that comes right after it.
        const bool marked = m_destinationMark;
        m_destinationMark = false;
        if (word == "bin") {
            // Raw binary data follows; it must never be read as text or as control words.
            const size_t length = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
            m_pos += std::min(length, m_rtf.size() - m_pos);
            ConsumeFallback();
            return;
        }
        // A control word inside fallback text counts as one skipped character and is otherwise
        // ignored.
        if (ConsumeFallback()) return;
        if (DestinationWord(word, param, marked)) return;
        TextWord(word, hasParam, param);
    }

    // A word that opens a destination, or stands in one that is not the text; false for others.
    bool DestinationWord(std::string_view word, int32_t param, bool marked)
    {
        GroupState& group = m_groups.back();
        if (group.destination == Destination::Skipped) {
            // {\upr{8-bit text}{\*\ud{Unicode text}}}: the Unicode form is the one kept.
            if (word == "ud") group.destination = Destination::Text;
            return true;
        }
        if (word == "fonttbl") {
            group.destination = Destination::FontTable;
            return true;
        }
        // "\*\stylesheet" is not read as a style sheet; it falls through to the skipped case.
        if (word == "stylesheet" && !marked) {
            group.destination = Destination::StyleSheet;
            m_styleSheetDepth = m_groups.size();
            return true;
        }
        if (group.destination == Destination::StyleSheet) {
            // Starred groups inside the style sheet are skipped. All words in the style sheet are
            // swallowed, so none of them changes the text state.
            if (marked) group.destination = Destination::Skipped;
            if (word == "s") m_styleBeingDefined = param;
            // Set directly, before EndStyle runs, so an explicit \outlinelevel outranks the level
            // taken from a "heading N" name, which EndStyle adds with emplace.
            if (word == "outlinelevel" && param >= 0 && param < kOutlineLevels) m_styleOutline[m_styleBeingDefined] = param;
            return true;
        }
        if (word == "ud") return true;
        if (marked || IsSkippedDestination(word)) {
            group.destination = Destination::Skipped;
            return true;
        }
        if (group.destination == Destination::FontTable) {
            if (word == "f") {
                m_fontBeingDefined = param;
            } else if (word == "fcharset") {
                // \fcharset and \cpg apply to the font most recently named by \f in the table.
                m_fonts[m_fontBeingDefined].charsetCodePage = CharsetCodePage(param);
            } else if (word == "cpg") {
                m_fonts[m_fontBeingDefined].codePage = param > 0 ? param : 0;
            }
            return true;
        }
        // A false result sends the word on to TextWord.
        return false;
    }

    // A word in the text: a character, or a change of font, style, language or code page.
    void TextWord(std::string_view word, bool hasParam, int32_t param)
    {
        GroupState& group = m_groups.back();
        if (const char16_t c = SpecialCharacter(word)) {
            // EndParagraph looks at the text before this CR, while m_paragraphStart still marks
            // where the paragraph began.
            if (word == "par") EndParagraph();
            Emit(c);
        } else if (word == "u") {
            if (!hasParam) return;
            Emit(static_cast<char16_t>(static_cast<uint32_t>(param) & 0xFFFF));
            // The next unicodeSkip characters, hex escapes or control words are the fallback and
            // are dropped.
            m_fallbackLeft = group.unicodeSkip;
        } else if (word == "uc") {
            group.unicodeSkip = std::max<int32_t>(param, 0);
        } else if (word == "f") {
            group.font = param;
        } else if (word == "plain") {
            group.font = -1;
            group.lcid = -1;
        } else if (word == "pard") {
            group.style = 0;
            group.outline = -1;
        } else if (word == "s") {
            group.style = param;
        } else if (word == "outlinelevel") {
            group.outline = param;
        } else if (word == "lang") {
            group.lcid = param;
        } else if (word == "deflang") {
            m_defaultLcid = param;
        } else if (word == "upr") {
            group.destination = Destination::Skipped;
        } else if (word == "ansi") {
            m_documentCodePage = 1252;
        } else if (word == "mac") {
            m_documentCodePage = 10000;
        } else if (word == "pc") {
            m_documentCodePage = 437;
        } else if (word == "pca") {
            m_documentCodePage = 850;
        } else if (word == "ansicpg") {
            // \ansicpg without a positive parameter keeps the current document code page.
            if (param > 0) m_documentCodePage = param;
        } else if (word == "deff") {
            m_defaultFont = param;
        }
    }

    void ControlSymbol(char c)
    {
        if (c == '*') {
            m_destinationMark = true;
            return;
        }
        m_destinationMark = false;
        if (c == '\'') {
            // An escape with fewer than two hex digits (a file cut short) stands for nothing.
            int value = -1;
            // "\'e9" gives the byte 0xE9 in the current code page. A single hex digit is consumed
            // but produces nothing, and a non-hex character after "\'" is left in place.
            if (m_pos < m_rtf.size() && HexValue(m_rtf[m_pos]) >= 0) {
                if (m_pos + 1 < m_rtf.size() && HexValue(m_rtf[m_pos + 1]) >= 0) {
                    value = HexValue(m_rtf[m_pos]) * 16 + HexValue(m_rtf[m_pos + 1]);
                    ++m_pos;
                }
                ++m_pos;
            }
            if (ConsumeFallback() || value < 0 || !InText()) return;
            TextByte(static_cast<unsigned char>(value));
            return;
        }
        if (ConsumeFallback() || !InText()) return;
        switch (c) {
        case '\\': case '{': case '}':
            // Escaped braces and backslashes join the byte run, so they are decoded with the run's
            // code page.
            TextByte(static_cast<unsigned char>(c));
            break;
        case '~': Emit(0x00A0); break;
        case '-': Emit(0x00AD); break;
        case '_': Emit(0x2011); break;
        // A backslash followed by a line end gives a paragraph mark through Emit.
        case '\r': case '\n': Emit(u'\r'); break;
        case '\t': Emit(u'\t'); break;
        default: break;
        }
    }

    // The group's font, or \deff when the group names none; that font's \cpg wins over its
    // charset, then the document's code page applies. For example, a font with \fcharset204 and no
    // \cpg gives 1251.
    int CurrentCodePage() const
    {
        const int32_t font = m_groups.back().font >= 0 ? m_groups.back().font : m_defaultFont;
        const auto found = m_fonts.find(font);
        if (found != m_fonts.end()) {
            if (found->second.codePage > 0) return found->second.codePage;
            if (found->second.charsetCodePage > 0) return found->second.charsetCodePage;
        }
        return m_documentCodePage;
    }

    /// 8-bit text is gathered per code page so that double-byte characters stay whole.
    void TextByte(unsigned char b)
    {
        const int codePage = CurrentCodePage();
        // Flushing when the code page changes keeps each run in a single code page, so a
        // double-byte character is never split across two decodes.
        if (!m_pending.empty() && codePage != m_pendingCodePage) FlushBytes();
        m_pendingCodePage = codePage;
        m_pending += static_cast<char>(b);
        // Counts bytes, not characters, so a double-byte character adds two to its language.
        if (b > 0x20) CountLanguage();
    }

    void FlushBytes()
    {
        if (m_pending.empty()) return;
        m_decoder.Decode(m_pendingCodePage, m_pending, m_text);
        m_pending.clear();
    }

    void Emit(char16_t c)
    {
        // The pending bytes are flushed first so they keep their place before this character.
        FlushBytes();
        m_text += c;
        // Any CR, including the ones from \sect, \row and an escaped line end, starts a new
        // paragraph for heading detection.
        if (c == u'\r') m_paragraphStart = m_text.size();
        if (c > 0x20) CountLanguage();
    }

    /// A style entry of the style sheet ends: one named "heading N" is in outline level N - 1
    /// unless it says otherwise.
    void EndStyle()
    {
        // Takes the name up to ';', lowercased and trimmed: "Heading 2;" becomes "heading 2",
        // which gives outline level 1.
        std::string name;
        for (char c : m_styleName) {
            if (c == ';') break;
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.size() == 9 && name.compare(0, 8, "heading ") == 0 && name[8] >= '1' && name[8] <= '9') {
            m_styleOutline.emplace(m_styleBeingDefined, name[8] - '1');
        }
        m_styleName.clear();
    }

    /// The paragraph being read ends: one in an outline level is a heading.
    void EndParagraph()
    {
        if (m_headings == nullptr) return;
        // Flushes so the paragraph's 8-bit text is already in m_text before the title is taken.
        FlushBytes();
        const GroupState& group = m_groups.back();
        int32_t level = group.outline;
        // Without its own \outlinelevel, the paragraph uses the level of its style, if that style
        // has one.
        if (level < 0) {
            const auto found = m_styleOutline.find(group.style);
            if (found != m_styleOutline.end()) level = found->second;
        }
        // Empty paragraphs and levels outside 0 to 8 give no heading.
        if (level < 0 || level >= kOutlineLevels || m_paragraphStart >= m_text.size()) return;
        size_t start = m_paragraphStart;
        // Leading blanks, tabs and line breaks are skipped, so the chapter position points at the
        // first visible unit.
        while (start < m_text.size() && (m_text[start] == u' ' || m_text[start] == u'\t' || m_text[start] == 0x0B)) {
            ++start;
        }
        if (start == m_text.size()) return;
        // The title runs to the end of the text, which is still the end of this paragraph; level 0
        // becomes chapter level 1.
        m_headings->push_back({static_cast<uint32_t>(start), m_text.substr(start), level + 1});
    }

    /// One more visible character in the language now in force.
    void CountLanguage()
    {
        // The group's \lang wins over \deflang; when neither has been given, nothing is counted.
        const int32_t lcid = m_groups.back().lcid >= 0 ? m_groups.back().lcid : m_defaultLcid;
        if (lcid >= 0) ++m_charactersByLcid[lcid];
    }

public:
    /// The language most characters were written in; empty when no known language was named.
    std::string MajorityLanguage() const
    {
        // Counts are summed per language, because several LCIDs may map to the same language. A
        // tie goes to the name that sorts first: 10 for "en" and 10 for "fr" gives "en".
        std::unordered_map<std::string, size_t> byLanguage;
        for (const auto& [lcid, count] : m_charactersByLcid) {
            const std::string language = LanguageOfLcid(lcid);
            if (language != kUnknownLanguage) byLanguage[language] += count;
        }
        std::string majority;
        size_t most = 0;
        for (const auto& [language, count] : byLanguage) {
            if (count > most || (count == most && language < majority)) {
                majority = language;
                most = count;
            }
        }
        return majority;
    }

private:

    // Code pages from a font-table entry; 0 means not given.
    struct FontCodePage {
        int charsetCodePage = 0;
        int codePage = 0; // from \cpg, which wins over the charset
    };

    std::string_view m_rtf;
    size_t m_pos = 0;
    std::vector<GroupState> m_groups;
    // Set by "\*" and cleared by the next control word, text character or brace.
    bool m_destinationMark = false;
    int32_t m_fallbackLeft = 0;
    int m_documentCodePage = kDefaultCodePage;
    int32_t m_defaultFont = -1;
    int32_t m_defaultLcid = -1;
    // Visible characters counted per LCID, for MajorityLanguage.
    std::unordered_map<int32_t, size_t> m_charactersByLcid;
    int32_t m_fontBeingDefined = -1;
    std::unordered_map<int32_t, FontCodePage> m_fonts;
    // Bytes waiting to be decoded together; all of them are in m_pendingCodePage.
    std::string m_pending;
    int m_pendingCodePage = kDefaultCodePage;
    CodePageDecoder m_decoder;
    WideText m_text;
    std::vector<Chapter>* m_headings;
    size_t m_paragraphStart = 0;
    size_t m_styleSheetDepth = 0; // groups open around the style sheet's own, while it is read
    int32_t m_styleBeingDefined = 0;
    std::string m_styleName;
    // Filled both from \outlinelevel inside a style entry and from "heading N" names.
    std::unordered_map<int32_t, int32_t> m_styleOutline; // style number: outline level
};

} // namespace

// Read must run before MajorityLanguage, which only sums the counts that Read collected.
WideText RtfToText(std::string_view rtf, std::vector<Chapter>* headings, std::string* language)
{
    RtfReader reader(rtf, headings);
    WideText text = reader.Read();
    if (language != nullptr) *language = reader.MajorityLanguage();
    return text;
}
