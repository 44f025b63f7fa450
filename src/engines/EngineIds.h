#pragma once
// The ids of the two built-in engines, as voice labels, settings files, store files and the speech
// helper's --engine option spell them. Stored on disk, so they never change. Free of the program's
// other headers, so that the speech helper can include it.

/// The engine that speaks with espeak-ng voices.
constexpr char kEspeakEngineId[] = "SAPI5";
/// The engine that speaks with Flite voices.
constexpr char kFliteEngineId[] = "SAPI4";
