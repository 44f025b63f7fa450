#pragma once
// Where a fragment's MP3 lands: output folder / "<title>_<key>" / "0001.mp3".

#include <cstdint>
#include <filesystem>

#include "WideText.h"

/// The book folder name "<title>_<key>", made valid on Linux: '/' and the control characters
/// (NUL, tab, newline, escape, ...) become blanks, and a
/// name longer than the file system allows is shortened (at a character boundary, keeping the
/// "_<key>" suffix) so that the book still converts. Any thread.
std::string BookFolderName(const WideText& title, uint32_t key);

/// "<title>.m3u8", the book's playlist in its folder, made valid as BookFolderName is. Any thread.
std::string PlaylistFileName(const WideText& title);

/// "0001.mp3" for index 0; at least four digits, five from the ten-thousandth fragment on.
std::string FragmentFileName(int32_t index);

/// output folder / book folder / file name. Any thread.
std::filesystem::path FragmentOutputPath(const std::filesystem::path& outputFolder, const WideText& title,
                                         uint32_t key, int32_t index);
