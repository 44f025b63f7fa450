#pragma once
// The helper's two engines and its WAV player. Each returns the process exit status: 0 when the
// job is complete.

#include <string>

#include "SpeechTiming.h"

struct SpeakJob {
    std::string voice;
    int rate = 0;
    int pitch = 0;
    std::string text;    ///< UTF-8, spoken as plain text (never as markup)
    std::string wavPath; ///< empty: speak aloud
    /// Filled with the marks of this one synthesis when not null: text offsets in bytes of text,
    /// samples counted from this job's first; a caller that speaks several pieces into one WAV
    /// adds their offsets.
    SpeechTiming* timing = nullptr;
};

int ListEspeak();
int SpeakWithEspeak(const SpeakJob& job);
int ListFlite();
int SpeakWithFlite(const SpeakJob& job);

/// Plays a 16-bit PCM WAV file (44-byte header, one or two channels), given whole, aloud.
int PlayWav(const std::string& wav);

/// Prints "parlavox-speak: message" on standard error and returns the failure status 1.
int Fail(const std::string& message);
