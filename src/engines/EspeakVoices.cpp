/*
 * Lists espeak-ng's voices, decodes each voice's language list and orders the voices for the
 * user's locale. ListEspeakVoices reads espeak-ng's globals under a function-local mutex and sets
 * its data path once. UserLocaleLanguage reads the environment, LanguageRank scores one voice
 * against that locale, and OrderEspeakVoices stable-sorts by the score. ListEspeakVoicesForUser
 * chains the three.
 */
#include "EspeakVoices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// espeak_VOICE::languages: pairs of a priority byte and a zero-terminated tag, ended by a zero byte.
std::vector<std::pair<int, std::string>> ReadLanguages(const char* languages)
{
    std::vector<std::pair<int, std::string>> result;
    if (!languages) return result;
    while (*languages) {
        // The priority byte is read unsigned so values above 127 stay positive; the tag follows,
        // and its terminator is skipped.
        const int priority = static_cast<unsigned char>(*languages++);
        std::string tag(languages);
        languages += tag.size() + 1;
        result.emplace_back(priority, Lower(tag));
    }
    return result;
}

} // namespace

std::pair<int, int> LanguageRank(const std::vector<std::pair<int, std::string>>& languages,
                                 const std::string& language, const std::string& territory)
{
    // For example, with tags (5, "en-gb") and (2, "en"), language "en" and territory "us": "en-gb"
    // is level 2 and "en" is level 1, so the result is (1, 2).
    std::pair<int, int> best{3, 0};
    for (const auto& [priority, tag] : languages) {
        int level = 3;
        if (!territory.empty() && tag == language + "-" + territory) level = 0;
        else if (tag == language) level = 1;
        else if (tag.rfind(language + "-", 0) == 0) level = 2;
        if (level < 3 && std::make_pair(level, priority) < best) best = {level, priority};
    }
    return best;
}

std::vector<EspeakVoice> ListEspeakVoices()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static bool pathSet = false;
    if (!pathSet) {
        // Set once, under the lock, before the first listing.
        espeak_ng_InitializePath(nullptr);
        pathSet = true;
    }
    std::vector<EspeakVoice> result;
    std::map<std::string, int> seen;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (; voices && *voices; ++voices) {
        const espeak_VOICE* v = *voices;
        if (!v->name || !v->identifier) continue;
        EspeakVoice voice{v->name, v->identifier, ReadLanguages(v->languages)};
        // Names are counted in espeak-ng's order: a second "English" becomes "English (2)" and a
        // third "English (3)".
        const int n = ++seen[voice.name];
        if (n > 1) voice.name += " (" + std::to_string(n) + ")";
        result.push_back(std::move(voice));
    }
    return result;
}

std::vector<EspeakVoice> OrderEspeakVoices(std::vector<EspeakVoice> voices, const std::string& language,
                                           const std::string& territory)
{
    if (language.empty()) return voices;
    std::stable_sort(voices.begin(), voices.end(), [&](const EspeakVoice& a, const EspeakVoice& b) {
        const auto ra = LanguageRank(a.languages, language, territory);
        const auto rb = LanguageRank(b.languages, language, territory);
        // Voices of other languages all rank (3, 0) and so keep espeak-ng's order.
        return ra < rb;
    });
    return voices;
}

std::pair<std::string, std::string> UserLocaleLanguage()
{
    std::string locale;
    // The first variable that is set and not empty wins, so LC_ALL overrides LC_MESSAGES, which
    // overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // Drops the codeset and modifier: "en_US.UTF-8" becomes "en_US", which then gives ("en",
    // "us").
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {"en", ""};
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos) return {Lower(locale), ""};
    return {Lower(locale.substr(0, underscore)), Lower(locale.substr(underscore + 1))};
}

std::vector<EspeakVoice> ListEspeakVoicesForUser()
{
    const auto [language, territory] = UserLocaleLanguage();
    return OrderEspeakVoices(ListEspeakVoices(), language, territory);
}
