#pragma once
// The "SAPI4" engine: speech with Flite voices, spoken by the speech helper process.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "WideText.h"

class CancelToken;

/// Speaks text into a PCM WAV file; returns only when the file is complete (true) or the job
/// failed (false). An unknown voice name (exact, case-sensitive match) fails. When cancel is
/// given, Cancel() ends the speech at once and the call returns false. Any thread, concurrently.
bool Sapi4SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                      const std::filesystem::path& wavPath, CancelToken* cancel = nullptr);

/// Speaks text aloud in the background and returns at once; a new preview of this engine cuts
/// the previous one short. Failures (no audio device, unknown voice) pass silently. Any thread.
void Sapi4Preview(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text);

/// The voice names of this engine, the program's order. Quick; any thread.
std::vector<WideText> ListSapi4Voices();
