#include "Sapi5Engine.h"

#include "EspeakVoices.h"
#include "SpeechHelper.h"

bool Sapi5SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                      const std::filesystem::path& wavPath, CancelToken* cancel)
{
    return SpeakToFileWithHelper(SpeechEngine::Sapi5, voiceName, rate, pitch, text, wavPath, cancel);
}

void Sapi5Preview(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text)
{
    StartPreviewWithHelper(SpeechEngine::Sapi5, voiceName, rate, pitch, text);
}

std::vector<WideText> ListSapi5Voices()
{
    // Listing in process (it reads espeak-ng's voice files, no synthesis) is several times
    // quicker than starting the helper with --list, and the GUI thread waits for it.
    std::vector<WideText> names;
    for (const EspeakVoice& voice : ListEspeakVoicesForUser()) names.push_back(FromUtf8(voice.name));
    return names;
}
