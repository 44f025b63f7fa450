// Pronunciation dictionaries, small and large.
//
// Small: a dictionary of the kind users keep (abbreviations, numbers, typography) on one 20 KB
// fragment, three ways: Boost's wregex over a UTF-32 wstring (the reference), Boost's ICU u32regex
// over the UTF-16 text through its converting iterators, and ApplyRules as built.
//
// Large: a generated stress dictionary of 200,000 Cyrillic word rules (three in four "\bслово\b",
// the rest plain "слово", each with a stressed format "сл+ово") on a 10 KB Russian fragment made
// of its words: loading and applying against the old way, every line compiled as a u32regex and
// run one after another, measured in this run on a sample of the lines and scaled up; then a
// 2,000,000-rule file, loaded and applied.
//
// Times are processor time. Usage: bench_apply_rules [--no-2m]

#include <boost/regex.hpp>
#include <boost/regex/icu.hpp>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <locale>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "PreprocessorRules.h"

namespace {

// A dictionary of the kind users keep: abbreviations, numbers, typography, Russian and English.
const std::vector<std::pair<std::u16string, std::u16string>> kDictionary = {
    {u"Mr\\.", u"Mister"},
    {u"Dr\\.", u"Doctor"},
    {u"\\bт\\.\\s?е\\.", u"то есть"},
    {u"\\bи т\\.\\s?д\\.", u"и так далее"},
    {u"(\\d+)\\s?%", u"$1 процентов"},
    {u"[«»]", u"\""},
    {u"—", u", "},
    {u"\\bг\\.", u"год"},
    {u"(?i)\\bвв\\.", u"века"},
    {u"\\b([А-Я])\\.\\s?([А-Я])\\.", u"$1 $2"},
    {u"&", u" and "},
    {u"\\.\\.\\.", u"."},
    {u"\\s{2,}", u" "},
    {u"(\\w+)-(\\w+)", u"$1 $2"},
    {u"\\bXIX\\b", u"девятнадцатый"},
    {u"\\bXX\\b", u"двадцатый"},
};

// Processor time of this process, which runs on one thread: other work on a shared machine does
// not inflate it as it does wall-clock time.
double CpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(double since) { return CpuNow() - since; }

double BestSeconds(const std::function<void()>& run, int rounds)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double start = CpuNow();
        run();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// Resident and peak resident memory, in MB; the peak can be started afresh.
double StatusMb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024.0;
    }
    return 0;
}
double ResidentMb() { return StatusMb("VmRSS"); }
double PeakMb() { return StatusMb("VmHWM"); }
void RestartPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::wstring ToWstring(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::u16string FromWstring(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::filesystem::path WriteDictionary(const std::filesystem::path& path, const std::vector<std::u16string>& lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes = "\xFF\xFE";
    for (const auto& line : lines) {
        for (char16_t c : line + u"\r\n") {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        if (bytes.size() > (1 << 20)) {
            out << bytes;
            bytes.clear();
        }
    }
    out << bytes;
    return path;
}

int SmallDictionary(const std::filesystem::path& folder)
{
    const std::u16string sentence =
        u"Mr. Smith met Dr. Brown in 1999 — at 50% of the time, т. е. «вечером». "
        u"Иван Петрович сказал: и т.д. в XIX вв. ";
    std::u16string fragment;
    while (fragment.size() < 20480) fragment += sentence;
    fragment.resize(20480);

    // wregex needs a Unicode-aware locale, or \w and (?i) would not know Cyrillic letters.
    std::locale unicode = std::locale::classic();
    try {
        unicode = std::locale("C.UTF-8");
    } catch (const std::exception&) {
    }
    std::vector<std::pair<boost::wregex, std::wstring>> wideRules;
    std::vector<std::pair<boost::u32regex, std::u16string>> utf16Rules;
    std::vector<std::u16string> lines;
    for (const auto& [pattern, format] : kDictionary) {
        boost::wregex wide;
        wide.imbue(unicode);
        wide.assign(ToWstring(pattern));
        wideRules.emplace_back(wide, ToWstring(format));
        utf16Rules.emplace_back(boost::make_u32regex(pattern), format);
        lines.push_back(pattern + u"=" + format);
    }
    std::vector<PreprocessorRule> rules;
    LoadRules(WriteDictionary(folder / "small", lines), rules);

    std::u16string outWide, outUtf16, outBuilt;
    const auto wregexRun = [&] {
        std::wstring text = ToWstring(fragment);
        for (const auto& [re, format] : wideRules) text = boost::regex_replace(text, re, format);
        outWide = FromWstring(text);
    };
    const auto utf16Run = [&] {
        std::u16string text = fragment;
        for (const auto& [re, format] : utf16Rules) text = boost::u32regex_replace(text, re, format);
        outUtf16 = text;
    };
    const auto builtRun = [&] {
        outBuilt = fragment;
        ApplyRules(rules, outBuilt);
    };

    const int rounds = 30;
    double wide = 1e30, utf16 = 1e30, built = 1e30;
    // Interleaved, so that a busy machine slows all three alike.
    for (int i = 0; i < 3; ++i) {
        wide = std::min(wide, BestSeconds(wregexRun, rounds / 3));
        utf16 = std::min(utf16, BestSeconds(utf16Run, rounds / 3));
        built = std::min(built, BestSeconds(builtRun, rounds / 3));
    }
    if (outWide != outUtf16 || outWide != outBuilt) {
        std::printf("the three ways disagree on the rewritten text\n");
        return 1;
    }
    std::printf("small dictionary: fragment %zu units, %zu rules, best of %d rounds\n", fragment.size(), rules.size(),
                rounds);
    std::printf("  wregex over UTF-32 (reference)    %8.3f ms  1.00\n", wide * 1e3);
    std::printf("  u32regex over UTF-16 iterators    %8.3f ms  %.2f\n", utf16 * 1e3, utf16 / wide);
    std::printf("  ApplyRules                        %8.3f ms  %.2f\n", built * 1e3, built / wide);
    return 0;
}

// Made-up Russian-looking words, each once, with a stressed form ("+" before the stressed vowel).
struct Words {
    std::vector<std::u16string> plain;
    std::vector<std::u16string> stressed;
};

Words MakeWords(size_t count, std::mt19937& random)
{
    static const std::u16string consonants = u"бвгджзклмнпрстфхцчшщ";
    static const std::u16string vowels = u"аеиоуыэюяё";
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    Words words;
    std::unordered_set<std::u16string> seen;
    while (words.plain.size() < count) {
        std::u16string word, stressed;
        const size_t syllables = 1 + pick(count > 500000 ? 5 : 4);
        const size_t stress = pick(syllables);
        for (size_t s = 0; s < syllables; ++s) {
            const char16_t c = consonants[pick(consonants.size())];
            const char16_t v = vowels[pick(vowels.size())];
            word += c;
            word += v;
            stressed += c;
            if (s == stress) stressed += u'+';
            stressed += v;
            if (pick(3) == 0) {
                const char16_t end = consonants[pick(consonants.size())];
                word += end;
                stressed += end;
            }
        }
        if (!seen.insert(word).second) continue;
        words.plain.push_back(word);
        words.stressed.push_back(stressed);
    }
    return words;
}

// Three in four rules whole words ("\bслово\b=сл+ово"), the rest plain ("слово=сл+ово").
std::vector<std::u16string> StressLines(const Words& words)
{
    std::vector<std::u16string> lines;
    lines.reserve(words.plain.size());
    for (size_t i = 0; i < words.plain.size(); ++i) {
        if (i % 4 == 3) lines.push_back(words.plain[i] + u"=" + words.stressed[i]);
        else lines.push_back(u"\\b" + words.plain[i] + u"\\b=" + words.stressed[i]);
    }
    return lines;
}

// Sentences of the dictionary's words, with a few it does not hold, numbers and punctuation.
std::u16string MakeFragment(const Words& words, size_t units, std::mt19937& random)
{
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    const Words others = MakeWords(200, random);
    std::u16string text;
    while (text.size() < units) {
        const size_t length = 5 + pick(10);
        for (size_t w = 0; w < length; ++w) {
            const size_t roll = pick(20);
            if (roll < 17) text += words.plain[pick(words.plain.size())];
            else if (roll < 19) text += others.plain[pick(others.plain.size())];
            else text += ToWide(pick(2000));
            text += w + 1 == length ? u". " : pick(6) == 0 ? u", " : u" ";
        }
    }
    text.resize(units);
    return text;
}

int LargeDictionary(const std::filesystem::path& folder, bool twoMillion)
{
    std::mt19937 random(19);
    const Words words = MakeWords(200000, random);
    const std::vector<std::u16string> lines = StressLines(words);
    const std::filesystem::path file = WriteDictionary(folder / "stress", lines);
    const std::u16string fragment = MakeFragment(words, 10240, random);
    std::printf("\nstress dictionary: %zu rules (%.1f MB file), fragment %zu units\n", lines.size(),
                std::filesystem::file_size(file) / 1048576.0, fragment.size());

    // Built: load, then apply.
    RestartPeak();
    double baseline = ResidentMb();
    auto start = CpuNow();
    std::vector<PreprocessorRule> rules;
    LoadRules(file, rules);
    const double load = Seconds(start);
    std::u16string built;
    const double apply = BestSeconds(
        [&] {
            built = fragment;
            ApplyRules(rules, built);
        },
        10);
    const double memory = PeakMb() - baseline;
    size_t changed = 0;
    for (size_t i = 0; i < built.size(); ++i) changed += built[i] == u'+';

    // The old way: every line a compiled u32regex, run one after another. On all 200,000 lines it
    // takes minutes, so it runs on one line in kSample, and its times and memory are scaled up;
    // ApplyRules runs on the same sample and must agree with it.
    constexpr size_t kSample = 40;
    rules.clear();
    rules.shrink_to_fit();
    std::vector<std::u16string> sample;
    for (size_t i = 0; i < lines.size(); i += kSample) sample.push_back(lines[i]);
    std::u16string sampleBuilt = fragment;
    LoadRules(WriteDictionary(folder / "sample", sample), rules);
    ApplyRules(rules, sampleBuilt);
    rules.clear();
    rules.shrink_to_fit();

    RestartPeak();
    baseline = ResidentMb();
    start = CpuNow();
    std::vector<std::pair<boost::u32regex, std::u32string>> old;
    old.reserve(sample.size());
    for (const std::u16string& line : sample) {
        const size_t eq = line.find(u'=');
        const std::u32string pattern(line.begin(), line.begin() + eq); // all BMP: units are code points
        old.emplace_back(boost::make_u32regex(pattern.begin(), pattern.end(), boost::regex::perl),
                         std::u32string(line.begin() + eq + 1, line.end()));
    }
    const double oldLoad = Seconds(start) * kSample;
    start = CpuNow();
    std::u32string work(fragment.begin(), fragment.end());
    for (const auto& [re, format] : old) work = boost::u32regex_replace(work, re, format);
    const double oldApply = Seconds(start) * kSample;
    const double oldMemory = (PeakMb() - baseline) * kSample;
    if (std::u16string(work.begin(), work.end()) != sampleBuilt) {
        std::printf("ApplyRules and the one-by-one way disagree on the rewritten text\n");
        return 1;
    }
    old.clear();
    old.shrink_to_fit();

    std::printf("  %-40s %10s %12s %10s\n", "", "load", "apply", "memory");
    std::printf("  %-40s %8.2f s %9.1f ms %7.0f MB\n", "every line a u32regex (reference, scaled)", oldLoad,
                oldApply * 1e3, oldMemory);
    std::printf("  %-40s %8.2f s %9.1f ms %7.0f MB   (%zu stress marks set)\n", "LoadRules, ApplyRules", load,
                apply * 1e3, memory, changed);
    std::printf("  %-40s %8.3f   %9.4f   %8.3f\n", "ratio to the reference", load / oldLoad, apply / oldApply,
                memory / oldMemory);
    std::printf("  goals: load < 2 s, apply < 50 ms, memory < 300 MB\n");

    if (!twoMillion) return 0;
    {
        const Words many = MakeWords(2000000, random);
        const std::filesystem::path bigFile = WriteDictionary(folder / "stress2m", StressLines(many));
        const std::u16string bigFragment = MakeFragment(many, 10240, random);
        RestartPeak();
        baseline = ResidentMb();
        start = CpuNow();
        LoadRules(bigFile, rules);
        const double bigLoad = Seconds(start);
        const double bigApply = BestSeconds(
            [&] {
                built = bigFragment;
                ApplyRules(rules, built);
            },
            5);
        std::printf("\nstress dictionary: %zu rules (%.1f MB file), fragment %zu units\n", rules.size(),
                    std::filesystem::file_size(bigFile) / 1048576.0, bigFragment.size());
        std::printf("  LoadRules %.2f s, ApplyRules %.1f ms, memory %.0f MB (goals: load < 20 s, memory < 2048 MB)\n",
                    bigLoad, bigApply * 1e3, PeakMb() - baseline);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool twoMillion = !(argc > 1 && std::strcmp(argv[1], "--no-2m") == 0);
    char name[] = "/tmp/parlavox-bench-XXXXXX";
    if (!mkdtemp(name)) return 1;
    const std::filesystem::path folder(name);
    int status = SmallDictionary(folder);
    if (status == 0) status = LargeDictionary(folder, twoMillion);
    std::filesystem::remove_all(folder);
    return status;
}
