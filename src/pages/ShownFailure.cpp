#include "ShownFailure.h"

#include <wx/intl.h>

#include "ShownVoice.h"
#include "VoiceLabel.h"

namespace {

/// A sentence of the pipeline: the text before the voice's label, the text after it (empty for
/// a sentence without a voice), and the catalog key of its translation, "%s" standing for the voice.
struct Sentence {
    const char* before;
    const char* after;
    const char* key;
};

constexpr Sentence kSentences[] = {
    {"the voice '", "' could not speak the text", wxTRANSLATE("VoiceCouldNotSpeak %s")},
    {"the voice '", "' is not installed", wxTRANSLATE("VoiceNotInstalled %s")},
    {"the voice did not speak", "", wxTRANSLATE("VoiceDidNotSpeak")},
    {"the speech helper failed", "", wxTRANSLATE("SpeechHelperFailed")},
};

} // namespace

wxString ShownFailure(const std::string& failure)
{
    for (const Sentence& sentence : kSentences) {
        const std::string before = sentence.before;
        if (failure.compare(0, before.size(), before) != 0) continue;
        const std::string after = sentence.after;
        if (after.empty()) {
            return wxGetTranslation(sentence.key) + wxString::FromUTF8(failure.substr(before.size()));
        }
        const size_t end = failure.find(after, before.size());
        if (end == std::string::npos) continue;
        const std::string label = failure.substr(before.size(), end - before.size());
        const wxString voice = ShownVoice(VoiceOfLabel(label));
        return wxString::Format(wxGetTranslation(sentence.key), voice.empty() ? wxString::FromUTF8(label) : voice) +
               wxString::FromUTF8(failure.substr(end + after.size()));
    }
    return wxString::FromUTF8(failure);
}
