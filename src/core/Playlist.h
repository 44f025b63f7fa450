#pragma once
// The playlist of a finished book: its MP3 files in order, with their lengths and titles, so
// that a player opens the book as one list.

#include <cstdint>
#include <filesystem>

#include "Failure.h"
#include "WideText.h"

/// Writes (or rewrites) "<title>.m3u8" in the book folder: UTF-8, "#EXTM3U", then for each of
/// the count numbered MP3 files that is there, in order, "#EXTINF:" with its length in seconds
/// and its title tag, and its name relative to the folder. Written as every output file is, as a
/// private file renamed onto its name: a link or a FIFO standing there is replaced, never
/// followed or opened. Nothing is written when no file is there to list; a failure when the list
/// cannot be written or the book folder is not a folder itself (a link). Any thread.
Result<> WritePlaylist(const std::filesystem::path& bookFolder, const WideText& title, int32_t count);
