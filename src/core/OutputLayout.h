#pragma once
// Where a fragment's file lands: output folder / "<title>_<key>" / "0001.mp3" ("0001.m4a" for a
// book made into an M4B); a book's joined file lands beside its folder: output folder /
// "<title>_<key>.m4b" (".mp3").

#include <cstdint>
#include <filesystem>

#include "Records.h"
#include "WideText.h"

/// The book folder name "<title>_<key>", made valid on Linux and safe to show: '/', the control
/// characters (NUL, tab, newline, escape, the C1 ones) and the bidirectional controls (U+200E/F,
/// U+202A-202E, U+2066-2069, U+061C) become blanks, and a name longer than the file system
/// allows is shortened (at a character boundary, keeping the "_<key>" suffix) so that the book
/// still converts. Any thread.
std::string BookFolderName(const WideText& title, uint32_t key);

/// "<title>.m3u8", the book's playlist in its folder, made valid as BookFolderName is. Any thread.
std::string PlaylistFileName(const WideText& title);

/// "0001.mp3" for index 0; at least four digits, five from the ten-thousandth fragment on;
/// ".m4a" instead for a book made into an M4B.
std::string FragmentFileName(int32_t index, OutputFormat output = OutputFormat::Fragments);

/// output folder / book folder / file name. Any thread.
std::filesystem::path FragmentOutputPath(const std::filesystem::path& outputFolder, const WideText& title,
                                         uint32_t key, int32_t index, OutputFormat output = OutputFormat::Fragments);

/// output folder / "<title>_<key>.m4b" (".mp3"), shortened like the folder name and with room
/// for the private file it is made as; empty for the fragments output. Any thread.
std::filesystem::path JoinedOutputPath(const std::filesystem::path& outputFolder, const WideText& title, uint32_t key,
                                       OutputFormat output);
