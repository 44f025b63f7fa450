#pragma once
// The "SAPI4" voices: Flite's built-in voices, in the order the voice list shows them.

#include <array>

inline constexpr std::array<const char*, 5> kFliteVoiceNames = {"kal", "kal16", "awb", "rms", "slt"};
