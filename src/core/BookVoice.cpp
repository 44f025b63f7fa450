/*
 * Chooses the voice a book is spoken by. The book's own voice is used while it is still listed.
 * Otherwise, with language matching, the batch voice is kept if it fits the book's language, then
 * the best-fitting voice of the batch's engine is tried, then any voice. Fits are LanguageRank
 * pairs, compared in order, where lower is better.
 */
#include "BookVoice.h"

#include <algorithm>
#include <utility>

#include "BookLanguage.h"
#include "EspeakVoices.h"

namespace {

// The rank that counts as no fit: only voices ranked below it are chosen.
constexpr std::pair<int, int> kNoFit{3, 0};

const ListedVoice* Find(const std::vector<ListedVoice>& voices, const VoiceDescriptor& voice)
{
    const auto found = std::find_if(voices.begin(), voices.end(),
                                    [&voice](const ListedVoice& listed) { return listed.voice == voice; });
    return found == voices.end() ? nullptr : &*found;
}

} // namespace

VoiceDescriptor AutomaticVoice(const std::string& language, const VoiceDescriptor& batchVoice,
                               const std::vector<ListedVoice>& voices)
{
    if (language.empty() || language == kUnknownLanguage) return batchVoice;
    const ListedVoice* batch = Find(voices, batchVoice);
    // A voice whose languages nobody told (a plug-in's) may well speak the book's: the user's
    // choice stands.
    if (batch == nullptr || batch->languages.empty()) return batchVoice;

    std::string lower = language;
    // Lowercases ASCII letters only, the same under any locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string primary = PrimaryLanguage(lower);
    // What follows the primary part and the one separator after it; empty when the tag is only the
    // primary part.
    const std::string rest = lower.size() > primary.size() ? lower.substr(primary.size() + 1) : std::string();
    if (LanguageRank(batch->languages, primary, rest) != kNoFit) return batchVoice;

    const auto best = [&](bool sameEngine) -> const ListedVoice* {
        const ListedVoice* chosen = nullptr;
        std::pair<int, int> chosenRank = kNoFit;
        for (const ListedVoice& listed : voices) {
            if (sameEngine && listed.voice.engineId != batchVoice.engineId) continue;
            const std::pair<int, int> rank = LanguageRank(listed.languages, primary, rest);
            // A strict < keeps the first listed voice among equal ranks.
            if (rank < chosenRank) {
                chosen = &listed;
                chosenRank = rank;
            }
        }
        return chosen;
    };
    if (const ListedVoice* same = best(true)) return same->voice;
    if (const ListedVoice* any = best(false)) return any->voice;
    // No listed voice fits the language, so the batch voice stands.
    return batchVoice;
}

VoiceDescriptor BookVoice(const BookRecord& book, const VoiceDescriptor& batchVoice, bool matchLanguage,
                          const std::vector<ListedVoice>& voices)
{
    // A voice chosen for the book that is gone (its plug-in removed) is passed over rather than
    // left to fail every fragment.
    if (!book.voice.engineId.empty() && Find(voices, book.voice) != nullptr) return book.voice;
    return matchLanguage ? AutomaticVoice(book.language, batchVoice, voices) : batchVoice;
}
