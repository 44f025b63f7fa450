#pragma once
// Speech programs write WAV files of every kind; the encoder reads one kind. This turns the
// first into the second, streaming, so a whole book's WAV never sits in memory.

#include <filesystem>

/// Rewrites the WAV file at in as a 44-byte-header, 16-bit PCM, one-channel WAV file at out.
/// Taken: RIFF WAVE files with any chunks around "fmt " and "data", integer PCM of 8, 16, 24 or
/// 32 bits or IEEE float of 32 or 64 bits (plain or in the extensible format), any number of
/// channels (mixed down to one), at 8000 to 192000 Hz (the rate is kept). A data chunk that claims
/// more than the file holds is read as far as the file goes. Refused (false, nothing left at out):
/// compressed formats (A-law, mu-law, ADPCM, ...), other rates, no sample at all, anything that is
/// not such a WAV file, and a result too large for a WAV file.
bool ConvertWav(const std::filesystem::path& in, const std::filesystem::path& out);
