// Applying a pronunciation dictionary to one 20 KB fragment, three ways: Boost's wregex over a
// UTF-32 wstring (the reference), Boost's ICU u32regex over the UTF-16 text through its
// converting iterators, and ApplyRules as built (u32regex over a UTF-32 copy). Prints the best
// of several rounds for each, and each one's time as a ratio of the reference.

#include <boost/regex.hpp>
#include <boost/regex/icu.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <locale>
#include <string>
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

double BestSeconds(const std::function<void()>& run, int rounds)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main()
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
    std::vector<PreprocessorRule> rules;
    for (const auto& [pattern, format] : kDictionary) {
        boost::wregex wide;
        wide.imbue(unicode);
        wide.assign(ToWstring(pattern));
        wideRules.emplace_back(wide, ToWstring(format));
        utf16Rules.emplace_back(boost::make_u32regex(pattern), format);
        rules.push_back({boost::make_u32regex(pattern), format});
    }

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
    std::printf("fragment %zu units, %zu rules, best of %d rounds\n", fragment.size(), rules.size(), rounds);
    std::printf("wregex over UTF-32 (reference)   %8.3f ms  1.00\n", wide * 1e3);
    std::printf("u32regex over UTF-16 iterators   %8.3f ms  %.2f\n", utf16 * 1e3, utf16 / wide);
    std::printf("ApplyRules (u32regex over UTF-32) %7.3f ms  %.2f\n", built * 1e3, built / wide);
    return 0;
}
