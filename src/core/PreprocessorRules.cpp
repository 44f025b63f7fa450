#include "PreprocessorRules.h"

#include <boost/regex/icu.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <functional>
#include <iterator>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string>
#include <string_view>
#include <cwchar>

#include "LiteralTrie.h"

namespace {

// A dictionary line is read the way a 512-unit line buffer reads it: a longer line arrives as
// several lines, and files written by other versions of the program rely on that cut.
constexpr size_t kLineUnits = 511;

constexpr uint32_t kNone = UINT32_MAX;

// Fewer consecutive literal rules than this are cheaper to run one by one than through a trie.
constexpr uint32_t kRunMin = 4;

// Compiled regexes kept per file (each costs about 4 KB with its ICU collators); the rules past
// this many are compiled afresh for every text, so a huge regex dictionary costs time, not memory.
constexpr size_t kKeptRegexes = 16384;

// Unescaped, these make a pattern a regular expression.
constexpr std::u32string_view kMeta = U".[]{}()\\*+?|^$";
// Escaped, these stand for themselves; other escapes (\w, \<, \`, \1, \x41, ...) mean more.
constexpr std::u32string_view kEscapable = U".[]{}()\\*+?|^$-/,;:!\"%&@~#";

// The regex engine works on code points. A lone surrogate (damaged text) stays a code point of
// its own, so that no text is refused or changed just because it is not well-formed UTF-16.
std::u32string ToCodePoints(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

WideText FromCodePoints(const std::u32string& text)
{
    WideText out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'\uFFFD';
        }
    }
    return out;
}

// Word characters exactly as \b sees them: the regex traits' own "w" class.
bool IsWordChar(char32_t c)
{
    static const boost::icu_regex_traits traits;
    static const auto wordClass = [] {
        const UChar32 w = 'w';
        return traits.lookup_classname(&w, &w + 1);
    }();
    static const std::bitset<0x10000> bmp = [] {
        std::bitset<0x10000> table;
        for (UChar32 c = 0; c < 0x10000; ++c) table[c] = traits.isctype(c, wordClass);
        return table;
    }();
    return c < 0x10000 ? bmp[c] : traits.isctype(static_cast<UChar32>(c), wordClass);
}

bool WordBoundaryAt(const std::u32string& text, size_t pos)
{
    const bool before = pos > 0 && IsWordChar(text[pos - 1]);
    const bool after = pos < text.size() && IsWordChar(text[pos]);
    return before != after;
}

/// The literal a pattern stands for, when it is one: escaped meta-characters, optionally \b at
/// either end, no surrogate halves. Empty when the pattern needs the regex engine.
std::u32string LiteralOf(std::u32string_view pattern, bool& wordStart, bool& wordEnd)
{
    std::u32string literal;
    wordStart = wordEnd = false;
    size_t i = 0;
    if (pattern.size() >= 2 && pattern[0] == U'\\' && pattern[1] == U'b') {
        wordStart = true;
        i = 2;
    }
    while (i < pattern.size()) {
        const char32_t c = pattern[i];
        if (c == U'\\') {
            if (i + 1 == pattern.size()) return {};
            const char32_t escaped = pattern[i + 1];
            if (escaped == U'b' && i + 2 == pattern.size()) {
                wordEnd = true;
                break;
            }
            if (kEscapable.find(escaped) == std::u32string_view::npos) return {};
            literal += escaped;
            i += 2;
            continue;
        }
        if (kMeta.find(c) != std::u32string_view::npos || (c >= 0xD800 && c <= 0xDFFF)) return {};
        literal += c;
        ++i;
    }
    return literal;
}

bool IsPlainFormat(std::u32string_view format)
{
    return format.find_first_of(U"$\\") == std::u32string_view::npos;
}

enum class RuleKind : uint8_t { Literal, Regex };

// Texts live in the file's one character store; a rule keeps where its own are.
struct RuleEntry {
    uint32_t pattern = 0; // literal rules: the literal; regex rules: the pattern as written
    uint32_t patternLength = 0;
    uint32_t format = 0;
    uint32_t formatLength = 0;
    uint32_t run = kNone;   // the literal run the rule belongs to
    uint32_t regex = kNone; // the regex rule's place among the file's regex rules
    RuleKind kind = RuleKind::Literal;
    bool wordStart = false;
    bool wordEnd = false;
};

// Consecutive literal rules of a file and a trie of their literals. A trie node where literals
// end leads to the first such rule (numbered within the run), which leads to the next.
struct LiteralRun {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t longest = 0;
    LiteralTrie trie;
    std::vector<uint32_t> firstEndingAt; // per trie node
    std::vector<uint32_t> nextSameLiteral; // per rule of the run
};

struct Span {
    size_t begin;
    size_t end;
};

} // namespace

struct RuleDictionary {
    std::u32string chars;
    std::vector<RuleEntry> entries;
    std::vector<LiteralRun> runs;
    size_t regexCount = 0;
    mutable std::mutex regexLock;
    mutable std::vector<std::shared_ptr<const boost::u32regex>> regexes; // the kept ones

    std::u32string_view Pattern(const RuleEntry& e) const { return {chars.data() + e.pattern, e.patternLength}; }
    std::u32string_view Replacement(const RuleEntry& e) const { return {chars.data() + e.format, e.formatLength}; }
};

struct RuleAccess {
    static const RuleDictionary* Dictionary(const PreprocessorRule& rule) { return rule.m_dictionary.get(); }
    static uint32_t Index(const PreprocessorRule& rule) { return rule.m_index; }
    static PreprocessorRule Make(std::shared_ptr<const RuleDictionary> dictionary, uint32_t index)
    {
        return PreprocessorRule(std::move(dictionary), index);
    }
};

namespace {

boost::u32regex Compile(std::u32string_view pattern)
{
    // A pattern ending in a lone backslash is refused outright, with a reason a user can read.
    const size_t kept = pattern.find_last_not_of(U'\\');
    const size_t backslashes = pattern.size() - (kept == std::u32string_view::npos ? 0 : kept + 1);
    if (backslashes % 2 != 0) throw std::invalid_argument("the pattern ends in a lone backslash");
    // Boost's parser peeks at the character after the pattern's end (in a set cut short by a
    // backslash, after "(?-", "(?+" or "(?1"), so it parses, in place, a copy with zeros behind it.
    constexpr size_t kPadding = 8;
    std::vector<UChar32> padded(pattern.begin(), pattern.end());
    padded.resize(pattern.size() + kPadding, 0);
    const UChar32* const begin = padded.data();
    boost::u32regex regex;
    regex.assign(begin, begin + pattern.size(), boost::regex::perl);
    return regex;
}

uint32_t Store(RuleDictionary& dictionary, std::u32string_view text)
{
    const size_t at = dictionary.chars.size();
    if (at + text.size() >= kNone) throw std::length_error("dictionary too large");
    dictionary.chars += text;
    return static_cast<uint32_t>(at);
}

/// Where a line comes from, for the warning about a pattern that does not compile.
struct LineOrigin {
    const std::filesystem::path* file = nullptr;
    uint64_t line = 0; // counted from 1
    std::vector<std::string>* warnings = nullptr;
};

void ParseLine(WideText line, RuleDictionary& dictionary, const LineOrigin& origin)
{
    line.erase(std::remove_if(line.begin(), line.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }),
               line.end());
    if (line.empty() || line[0] == u';') return;
    const size_t eq = line.find(u'=');
    if (eq == WideText::npos) return;

    const std::u32string pattern = ToCodePoints(std::u16string_view(line).substr(0, eq));
    const std::u32string format = ToCodePoints(std::u16string_view(line).substr(eq + 1));
    RuleEntry entry;
    const std::u32string literal = LiteralOf(pattern, entry.wordStart, entry.wordEnd);
    if (!literal.empty() && IsPlainFormat(format)) {
        entry.pattern = Store(dictionary, literal);
        entry.patternLength = static_cast<uint32_t>(literal.size());
    } else {
        std::shared_ptr<const boost::u32regex> compiled;
        try {
            compiled = std::make_shared<const boost::u32regex>(Compile(pattern));
        } catch (const std::exception& e) {
            // A pattern that does not compile is the user's typo in one line; the rest of the
            // dictionary still counts. Only a front end that asked is told.
            if (origin.warnings) {
                origin.warnings->push_back(origin.file->string() + ":" + std::to_string(origin.line) +
                                           ": invalid regular expression skipped (" + e.what() + ")");
            }
            return;
        }
        entry.kind = RuleKind::Regex;
        entry.wordStart = entry.wordEnd = false;
        entry.pattern = Store(dictionary, pattern);
        entry.patternLength = static_cast<uint32_t>(pattern.size());
        entry.regex = static_cast<uint32_t>(dictionary.regexCount++);
        if (dictionary.regexes.size() < kKeptRegexes) dictionary.regexes.push_back(std::move(compiled));
    }
    entry.format = Store(dictionary, format);
    entry.formatLength = static_cast<uint32_t>(format.size());
    dictionary.entries.push_back(entry);
}

void BuildRun(RuleDictionary& dictionary, uint32_t first, uint32_t count)
{
    LiteralRun run;
    run.first = first;
    run.count = count;
    size_t chars = 0;
    for (uint32_t i = first; i < first + count; ++i) chars += dictionary.entries[i].patternLength;
    run.trie = LiteralTrie(chars);
    run.nextSameLiteral.assign(count, kNone);
    std::vector<uint32_t> ends(count);
    for (uint32_t i = 0; i < count; ++i) {
        const RuleEntry& entry = dictionary.entries[first + i];
        ends[i] = run.trie.Add(dictionary.Pattern(entry));
        run.longest = std::max(run.longest, entry.patternLength);
    }
    run.firstEndingAt.assign(run.trie.NodeCount(), kNone);
    for (uint32_t i = count; i-- > 0;) {
        run.nextSameLiteral[i] = run.firstEndingAt[ends[i]];
        run.firstEndingAt[ends[i]] = i;
    }
    const auto index = static_cast<uint32_t>(dictionary.runs.size());
    for (uint32_t i = first; i < first + count; ++i) dictionary.entries[i].run = index;
    dictionary.runs.push_back(std::move(run));
}

void BuildRuns(RuleDictionary& dictionary)
{
    const auto size = static_cast<uint32_t>(dictionary.entries.size());
    for (uint32_t i = 0; i < size;) {
        uint32_t end = i;
        while (end < size && dictionary.entries[end].kind == RuleKind::Literal) ++end;
        if (end - i >= kRunMin) BuildRun(dictionary, i, end - i);
        i = std::max(end, i + 1);
    }
}

/// Where the literal (not empty) next occurs in the text from `from` on, or npos.
size_t Find(const std::u32string& text, std::u32string_view literal, size_t from)
{
    // The C library's wide-character search is vectorised; wchar_t is a code point here too.
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds a code point");
    const auto* const base = reinterpret_cast<const wchar_t*>(text.data());
    const auto first = static_cast<wchar_t>(literal[0]);
    while (from + literal.size() <= text.size()) {
        const wchar_t* hit = std::wmemchr(base + from, first, text.size() - literal.size() + 1 - from);
        if (!hit) break;
        const auto at = static_cast<size_t>(hit - base);
        if (std::equal(literal.begin() + 1, literal.end(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1))
            return at;
        from = at + 1;
    }
    return std::u32string::npos;
}

/// Replaces every match of one literal rule, left to right, as regex_replace would. Appends
/// where the replacements now stand to `spans` when given. Returns whether anything matched.
bool ReplaceLiteral(const RuleDictionary& dictionary, const RuleEntry& entry, std::u32string& text,
                    std::u32string& scratch, std::vector<Span>* spans, size_t limit)
{
    const std::u32string_view literal = dictionary.Pattern(entry);
    const std::u32string_view format = dictionary.Replacement(entry);
    size_t copied = 0;
    bool matched = false;
    for (size_t pos = Find(text, literal, 0); pos != std::u32string::npos;) {
        if ((entry.wordStart && !WordBoundaryAt(text, pos)) ||
            (entry.wordEnd && !WordBoundaryAt(text, pos + literal.size()))) {
            pos = Find(text, literal, pos + 1);
            continue;
        }
        if (!matched) {
            scratch.clear();
            matched = true;
        }
        scratch.append(text, copied, pos - copied);
        const size_t begin = scratch.size();
        scratch.append(format);
        // Past the limit the rule leaves the text as it was.
        if (scratch.size() > limit) return false;
        if (spans) spans->push_back({begin, scratch.size()});
        copied = pos + literal.size();
        pos = Find(text, literal, copied);
    }
    if (!matched) return false;
    scratch.append(text, copied, std::u32string::npos);
    if (scratch.size() > limit) return false;
    text.swap(scratch);
    return true;
}

/// Appends what a regex rule makes to a text, and gives up once the text would pass its limit.
class BoundedAppender {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    BoundedAppender(std::u32string& out, size_t limit) : m_out(&out), m_limit(limit) {}
    /// The regex gives code points as ICU's UChar32.
    BoundedAppender& operator=(int32_t c)
    {
        if (m_out->size() >= m_limit) throw std::length_error("the rule would grow the text past its limit");
        m_out->push_back(static_cast<char32_t>(c));
        return *this;
    }
    BoundedAppender& operator*() { return *this; }
    BoundedAppender& operator++() { return *this; }
    BoundedAppender operator++(int) { return *this; }

private:
    std::u32string* m_out;
    size_t m_limit;
};

void ApplyRegex(const RuleDictionary& dictionary, const RuleEntry& entry, std::u32string& text, size_t limit)
{
    try {
        std::shared_ptr<const boost::u32regex> compiled;
        {
            std::lock_guard<std::mutex> lock(dictionary.regexLock);
            if (entry.regex < dictionary.regexes.size()) compiled = dictionary.regexes[entry.regex];
        }
        if (!compiled) compiled = std::make_shared<const boost::u32regex>(Compile(dictionary.Pattern(entry)));
        const std::u32string format(dictionary.Replacement(entry));
        std::u32string result;
        boost::u32regex_replace(BoundedAppender(result, limit), text.begin(), text.end(), *compiled, format);
        text.swap(result);
    } catch (const std::exception&) {
        // Boost gives up on a pattern whose matching would take practically forever, and the
        // appender on a result past the limit; the rule then leaves the text as it was rather
        // than ending the conversion.
    }
}

/// Runs a literal run's rules in order on the text, but only those that match it: the trie finds
/// them in the text as it comes, and again around every replacement, the only place where a later
/// rule can newly match. The others could not change anything.
void ApplyRun(const RuleDictionary& dictionary, const LiteralRun& run, std::u32string& text,
              std::u32string& scratch, size_t limit)
{
    std::vector<uint8_t> queued(run.count, 0);
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> pending;
    // Queues the rules numbered from `lowest` on that match at a start in [begin, end).
    const auto queueStartingIn = [&](size_t begin, size_t end, uint32_t lowest) {
        for (size_t start = begin; start < end; ++start) {
            uint32_t node = LiteralTrie::kRoot;
            for (size_t at = start; at < text.size(); ++at) {
                node = run.trie.Child(node, text[at]);
                if (node == LiteralTrie::kNone) break;
                for (uint32_t rule = run.firstEndingAt[node]; rule != kNone; rule = run.nextSameLiteral[rule]) {
                    if (rule < lowest || queued[rule]) continue;
                    const RuleEntry& entry = dictionary.entries[run.first + rule];
                    if ((entry.wordStart && !WordBoundaryAt(text, start)) ||
                        (entry.wordEnd && !WordBoundaryAt(text, at + 1)))
                        continue;
                    queued[rule] = 1;
                    pending.push(rule);
                }
            }
        }
    };

    queueStartingIn(0, text.size(), 0);
    std::vector<Span> spans;
    while (!pending.empty()) {
        const uint32_t rule = pending.top();
        pending.pop();
        spans.clear();
        if (!ReplaceLiteral(dictionary, dictionary.entries[run.first + rule], text, scratch, &spans, limit)) continue;
        // A later rule that matches anew overlaps a replacement, crosses the point where a match
        // was deleted, or has one at its side (where \b looks): it starts at most the longest
        // literal before a replacement, and at the latest right after it.
        for (const Span& span : spans) {
            queueStartingIn(span.begin > run.longest ? span.begin - run.longest : 0,
                            std::min(span.end + 1, text.size()), rule + 1);
        }
    }
}

bool WholeRunAt(const std::vector<PreprocessorRule>& rules, size_t at, const RuleDictionary& dictionary,
                const LiteralRun& run)
{
    if (rules.size() - at < run.count) return false;
    for (uint32_t i = 0; i < run.count; ++i) {
        if (RuleAccess::Dictionary(rules[at + i]) != &dictionary || RuleAccess::Index(rules[at + i]) != run.first + i)
            return false;
    }
    return true;
}

} // namespace

bool LoadRules(const std::filesystem::path& file, std::vector<PreprocessorRule>& rules,
               std::vector<std::string>* warnings)
{
    // Opened without blocking and read only when it is a regular file: a FIFO named as a
    // dictionary would otherwise wait for a writer forever, and a device would never end.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;

    auto dictionary = std::make_shared<RuleDictionary>();
    LineOrigin origin{&file, 1, warnings};
    try {
        WideText line;
        std::vector<char> chunk(1 << 16);
        size_t skip = 2; // whatever they hold: they are expected to be the byte-order mark FF FE
        int pending = -1; // the first byte of a unit split between two reads
        for (;;) {
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break; // end of file, or a read error: the lines so far count
            size_t at = 0;
            const auto size = static_cast<size_t>(got);
            for (; skip > 0 && at < size; --skip) ++at;
            for (; at < size; ++at) {
                const auto byte = static_cast<unsigned char>(chunk[at]);
                if (pending < 0) {
                    pending = byte;
                    continue;
                }
                const auto unit = static_cast<char16_t>(pending | (byte << 8));
                pending = -1;
                line += unit;
                if (unit == u'\n' || line.size() == kLineUnits) {
                    ParseLine(std::move(line), *dictionary, origin);
                    line.clear();
                    if (unit == u'\n') ++origin.line;
                }
            }
        }
        // An odd last byte is no unit.
        if (!line.empty()) ParseLine(std::move(line), *dictionary, origin);
    } catch (const std::length_error&) {
        // Gigabytes of rules: the lines read so far still count.
    }
    BuildRuns(*dictionary);

    const auto count = static_cast<uint32_t>(dictionary->entries.size());
    rules.reserve(rules.size() + count);
    for (uint32_t i = 0; i < count; ++i) rules.push_back(RuleAccess::Make(dictionary, i));
    return true;
}

void ApplyRules(const std::vector<PreprocessorRule>& rules, WideText& text)
{
    if (rules.empty()) return;
    std::u32string work = ToCodePoints(text);
    std::u32string scratch;
    const size_t limit = std::max(kRewriteBound, work.size() * 64);
    for (size_t i = 0; i < rules.size();) {
        const RuleDictionary* dictionary = RuleAccess::Dictionary(rules[i]);
        if (!dictionary) {
            ++i;
            continue;
        }
        const RuleEntry& entry = dictionary->entries[RuleAccess::Index(rules[i])];
        if (entry.kind == RuleKind::Regex) {
            ApplyRegex(*dictionary, entry, work, limit);
        } else if (entry.run != kNone && dictionary->runs[entry.run].first == RuleAccess::Index(rules[i]) &&
                   WholeRunAt(rules, i, *dictionary, dictionary->runs[entry.run])) {
            const LiteralRun& run = dictionary->runs[entry.run];
            ApplyRun(*dictionary, run, work, scratch, limit);
            i += run.count;
            continue;
        } else {
            // Also the way for a run the list no longer holds whole, in its order.
            ReplaceLiteral(*dictionary, entry, work, scratch, nullptr, limit);
        }
        ++i;
    }
    text = FromCodePoints(work);
}

void LoadVoiceRules(const std::filesystem::path& preprocessorFolder, const VoiceDescriptor& voice,
                    std::vector<PreprocessorRule>& rules, std::vector<std::string>* warnings)
{
    rules.clear();
    if (warnings) warnings->clear();
    LoadRules(preprocessorFolder / "all", rules, warnings);
    LoadRules(preprocessorFolder / ToPath(voice.engineId) / ToPath(voice.voiceName), rules, warnings);
}

const std::vector<PreprocessorRule>& VoiceRuleLists::RulesFor(const VoiceDescriptor& voice)
{
    for (const auto& [listed, rules] : m_lists) {
        if (listed == voice) return rules;
    }
    auto& [listed, rules] = m_lists.emplace_back(voice, std::vector<PreprocessorRule>());
    std::vector<std::string> warnings;
    LoadVoiceRules(m_folder, listed, rules, &warnings);
    m_warnings.insert(m_warnings.end(), warnings.begin(), warnings.end());
    return rules;
}
