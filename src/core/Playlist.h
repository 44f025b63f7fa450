#pragma once
// The playlist of a finished book: its MP3 files in order, with their lengths and titles, so
// that a player opens the book as one list.

#include <cstdint>
#include <filesystem>

#include "WideText.h"

/// Writes (or rewrites) "<title>.m3u8" in the book folder: UTF-8, "#EXTM3U", then for each of
/// the count numbered MP3 files that is there, in order, "#EXTINF:" with its length in seconds
/// and its title tag, and its name relative to the folder. False when it cannot be written (a
/// half-written list is removed) or no file is there to list. Any thread.
bool WritePlaylist(const std::filesystem::path& bookFolder, const WideText& title, int32_t count);
