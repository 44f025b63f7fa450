#include "SpeechMappings.h"

#include <algorithm>
#include <cmath>

namespace {

// The settings page offers -10..+10; anything beyond is held to the ends so that a damaged
// settings file cannot ask an engine for a negative or absurd speed.
int32_t Clamp10(int32_t value) { return std::clamp<int32_t>(value, -10, 10); }

} // namespace

int EspeakWordsPerMinute(int32_t rate)
{
    const double wpm = 175.0 * std::pow(3.0, Clamp10(rate) / 10.0);
    return std::max(80, static_cast<int>(std::lround(wpm)));
}

int EspeakPitch(int32_t pitch) { return 50 + 5 * Clamp10(pitch); }

int FliteWordsPerMinute(int32_t rate)
{
    return static_cast<int>((Clamp10(rate) + 10) / 20.0 * 120.0 + 70.0);
}

int FlitePitchHz(int32_t pitch)
{
    return static_cast<int>((Clamp10(pitch) + 10) / 20.0 * 110.0 + 80.0);
}

float FliteDurationStretch(int32_t rate)
{
    return static_cast<float>(FliteWordsPerMinute(0)) / static_cast<float>(FliteWordsPerMinute(rate));
}
