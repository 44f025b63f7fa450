#pragma once
// The samples fake-speech speaks, in every format it writes: a tenth of a second at 16 kHz of a
// saw wave that reaches both ends of the 16-bit range, every value exact in float and 24 bits.

#include <cstdint>
#include <vector>

inline std::vector<int16_t> KnownSamples()
{
    std::vector<int16_t> samples;
    for (int i = 0; i < 1600; ++i) samples.push_back(static_cast<int16_t>(-32768 + (i * 331) % 65536));
    return samples;
}
