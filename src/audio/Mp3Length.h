#pragma once
// How long an MP3 file plays.

#include <filesystem>

/// The seconds of audio in the MP3: from its frame count with the encoder's delay and padding
/// taken off where its information frame gives them (as LAME writes them), else as the tag
/// library measures it; -1 when the file is no MP3. Any thread.
double Mp3Seconds(const std::filesystem::path& path);
