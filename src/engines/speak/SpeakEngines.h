#pragma once
// The helper's two engines and its WAV player. Each returns the process exit status: 0 when the
// job is complete.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WavWriter;

/// A piece of the text, spoken on its own, and the silence after it.
struct SpeechPiece {
    std::string text; ///< UTF-8, spoken as plain text (never as markup)
    int silenceMs = 0;
};

#include "SpeechTiming.h"

struct SpeakJob {
    std::string voice;
    int rate = 0;
    int pitch = 0;
    std::string text;    ///< UTF-8, spoken as plain text (never as markup): every piece's, joined
    std::vector<SpeechPiece> pieces;
    std::string wavPath; ///< empty: speak aloud
    /// Filled with the marks of this one synthesis when not null: text offsets in bytes of text,
    /// samples counted from this job's first; a caller that speaks several pieces into one WAV
    /// adds their offsets.
    SpeechTiming* timing = nullptr;
};

/// The pieces of the helper's input: cut where a break is written (the byte 0x1E, milliseconds in
/// decimal, the byte 0x1F), each break's silence after the piece before it.
std::vector<SpeechPiece> ReadPieces(const std::string& input);

/// Says one piece: its text, where it starts in the job's text (bytes) and the frame of the WAV
/// its first sample goes to, so that its marks can be placed in the whole. False: it failed.
using SpeakPiece = std::function<bool(const std::string& text, uint32_t textBase, uint64_t frameBase)>;

/// Speaks the job's pieces into writer one after another, each followed by its silence;
/// sampleRate gives the rate the silence is counted in. False as soon as speaking or writing fails.
bool SpeakPieces(const SpeakJob& job, WavWriter& writer, int channels, const SpeakPiece& speak,
                 const std::function<int()>& sampleRate);

int ListEspeak();
int SpeakWithEspeak(const SpeakJob& job);
int ListFlite();
int SpeakWithFlite(const SpeakJob& job);

/// Plays a 16-bit PCM WAV file (44-byte header, one or two channels), given whole, aloud.
int PlayWav(const std::string& wav);

/// Prints "parlavox-speak: message" on standard error and returns the failure status 1.
int Fail(const std::string& message);
