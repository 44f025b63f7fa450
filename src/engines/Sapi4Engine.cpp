/*
 * Gives the Flite engine its calls by passing them to the speech helper as SpeechEngine::Sapi4,
 * and lists its voices from the fixed name table without starting the helper.
 */
#include "Sapi4Engine.h"

#include "FliteVoices.h"
#include "SpeechHelper.h"

bool Sapi4SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                      const std::filesystem::path& wavPath, CancelToken* cancel)
{
    return SpeakToFileWithHelper(SpeechEngine::Sapi4, voiceName, rate, pitch, text, wavPath, cancel);
}

void Sapi4Preview(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text)
{
    StartPreviewWithHelper(SpeechEngine::Sapi4, voiceName, rate, pitch, text);
}

std::vector<WideText> ListSapi4Voices()
{
    std::vector<WideText> names;
    for (const char* name : kFliteVoiceNames) names.push_back(Widen(name));
    return names;
}
