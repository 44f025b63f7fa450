#pragma once
// The "SAPI5" voice list, shared by the client (EnumerateVoices) and the speech helper (which
// finds the voice to speak with by the same name), so that both always agree on the names.

#include <string>
#include <utility>
#include <vector>

struct EspeakVoice {
    std::string name;       ///< as espeak-ng reports it, made unique by a " (2)", " (3)" suffix
    std::string identifier; ///< espeak-ng's voice file, which selects exactly this voice
    std::vector<std::pair<int, std::string>> languages; ///< (priority, language tag), best first
};

/// espeak-ng's voices in its own order, names made unique in that order (so the names do not
/// depend on the user's locale). Any thread; serialised, espeak-ng keeps the list in globals.
std::vector<EspeakVoice> ListEspeakVoices();

/// How well a voice speaking these languages ((priority, lower-case tag) pairs) fits a language,
/// lower first: (0, p) speaks the territory's variant ("en-us"), (1, p) the language itself
/// ("ru"), (2, p) some other variant of it ("ru-lv"), where p is the voice's priority for that
/// tag; (3, 0) another language. language and territory are lower case ("en", "us"). Any thread.
std::pair<int, int> LanguageRank(const std::vector<std::pair<int, std::string>>& languages,
                                 const std::string& language, const std::string& territory);

/// The voices of the language first (the territory's variant, then the language itself, then
/// its other variants, each by espeak-ng's priority), then the rest in the order given.
/// language and territory are lower case ("en", "us"); an empty language keeps the order.
std::vector<EspeakVoice> OrderEspeakVoices(std::vector<EspeakVoice> voices, const std::string& language,
                                           const std::string& territory);

/// The user's locale as (language, territory), from LC_ALL, LC_MESSAGES or LANG, the first that
/// is set; "C", "POSIX" and no locale give English, espeak-ng's own default language.
std::pair<std::string, std::string> UserLocaleLanguage();

/// ListEspeakVoices ordered for the user's locale: the first voice speaks the user's language.
std::vector<EspeakVoice> ListEspeakVoicesForUser();
