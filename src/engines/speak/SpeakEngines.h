#pragma once
// The helper's two engines and its WAV player. Each returns the process exit status: 0 when the
// job is complete.

#include <functional>
#include <string>
#include <vector>

class WavWriter;

/// A piece of the text, spoken on its own, and the silence after it.
struct SpeechPiece {
    std::string text; ///< UTF-8, spoken as plain text (never as markup)
    int silenceMs = 0;
};

struct SpeakJob {
    std::string voice;
    int rate = 0;
    int pitch = 0;
    std::string text;    ///< UTF-8, spoken as plain text (never as markup): every piece's, joined
    std::vector<SpeechPiece> pieces;
    std::string wavPath; ///< empty: speak aloud
};

/// The pieces of the helper's input: cut where a break is written (the byte 0x1E, milliseconds in
/// decimal, the byte 0x1F), each break's silence after the piece before it.
std::vector<SpeechPiece> ReadPieces(const std::string& input);

/// Speaks the job's pieces into writer one after another, each followed by its silence: speak
/// says one piece's text (false: it failed), sampleRate gives the rate the silence is counted
/// in. False as soon as speaking or writing fails.
bool SpeakPieces(const SpeakJob& job, WavWriter& writer, int channels, const std::function<bool(const std::string&)>& speak,
                 const std::function<int()>& sampleRate);

int ListEspeak();
int SpeakWithEspeak(const SpeakJob& job);
int ListFlite();
int SpeakWithFlite(const SpeakJob& job);

/// Plays a 16-bit PCM WAV file (44-byte header, one or two channels), given whole, aloud.
int PlayWav(const std::string& wav);

/// Prints "parlavox-speak: message" on standard error and returns the failure status 1.
int Fail(const std::string& message);
