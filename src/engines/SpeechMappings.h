#pragma once
// How the settings' rate and pitch (-10..+10, 0 normal) become each engine's own values. The
// helper applies them; they live here so that the README, the tests and the helper agree.

#include <cstdint>

/// "SAPI5" (espeak-ng) words per minute: 175 x 3^(rate/10), so +10 is three times and -10 one
/// third of the normal rate, raised to espeak-ng's minimum of 80. espeak-ng speeds up beyond its
/// nominal 450 wpm with its own time-stretching, so the top of the scale (525) is not clamped.
int EspeakWordsPerMinute(int32_t rate);
/// "SAPI5" (espeak-ng) pitch on its 0..100 scale: 50 + 5 x pitch.
int EspeakPitch(int32_t pitch);

/// "SAPI4" (Flite) words per minute: (rate + 10) / 20 x 120 + 70, truncated (70..190).
int FliteWordsPerMinute(int32_t rate);
/// "SAPI4" (Flite) mean pitch in Hz: (pitch + 10) / 20 x 110 + 80, truncated (80..190).
int FlitePitchHz(int32_t pitch);
/// Flite's duration stretch for a rate: its normal rate (rate 0, 130 wpm) over the wanted rate.
float FliteDurationStretch(int32_t rate);
