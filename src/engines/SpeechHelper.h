#pragma once
// Runs parlavox-speak, the speech helper process. Each speech job is a child process of its own:
// espeak-ng is not thread-safe, a crashing engine cannot take the program with it, and a stopped
// job ends at once with a signal. The child gets its arguments as a vector (no shell) and the
// text as UTF-8 on its standard input; exit status 0 means the job is complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Failure.h"
#include "Records.h"
#include "SpeechEngine.h"
#include "SpeechTiming.h"
#include "WideText.h"

class CancelToken;

/// parlavox-speak beside the running executable (the folder of /proc/self/exe). Any thread.
std::filesystem::path SpeechHelperPath();

/// Speaks text into a WAV file at wavPath and waits for the helper without a time-out. The child
/// is attached to cancel while it runs, so CancelToken::Cancel ends it at once; a cancelled call
/// fails as cancelled. Done only when the helper completed the file; otherwise the failure says
/// why ("cannot start '/usr/lib/parlavox/parlavox-speak': No such file or directory", the
/// helper's own last line, or the signal that ended it). Any thread, concurrently.
/// The text goes to the helper cut at the breaks (SpeechInput), so that it speaks the pieces apart
/// with the silences between. With timing, the helper also tells where each sentence and word lies
/// (text offsets in UTF-16 units of text, samples counting the silences); a job whose timing
/// cannot be read fails.
Result<> SpeakToFileWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                               const WideText& text, const std::filesystem::path& wavPath, CancelToken* cancel,
                               const std::vector<SpokenBreak>& breaks = {}, SpeechTiming* timing = nullptr);

/// The helper's standard input for text with breaks: UTF-8, each break written as the byte 0x1E,
/// its milliseconds in decimal and the byte 0x1F where it falls; those two bytes in the text
/// itself become blanks. Any thread.
std::string SpeechInput(const WideText& text, const std::vector<SpokenBreak>& breaks);

/// Starts the helper speaking aloud and returns without waiting; ends the preview this engine
/// started last, if it still speaks. Any thread.
void StartPreviewWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                            const WideText& text);

/// Speaks aloud and waits until the speech is over; a failure gives the helper's reason (for
/// instance that there is no audio device). For front ends. Any thread.
Result<> SpeakAloudWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                              const WideText& text);

/// Plays a 16-bit PCM WAV file (44-byte header) aloud in the background and returns once the
/// helper has it all (the file may go then); ends the WAV preview started last, if it still
/// plays. Failures pass silently. Any thread.
void StartWavPreviewWithHelper(const std::filesystem::path& wavPath);

/// Plays a 16-bit PCM WAV file aloud and waits until it is over; a failure gives the helper's
/// reason. For front ends. Any thread.
Result<> PlayWavWithHelper(const std::filesystem::path& wavPath);

/// The voices the helper's --list prints for the engine, in that order (a process per call).
std::vector<WideText> ListVoicesWithHelper(SpeechEngine engine);
