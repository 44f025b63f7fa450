#pragma once
// How long a media file plays, as its headers say: for a list of files, not for checking them.

#include <filesystem>

/// The seconds the file's headers declare; -1 when it is no media file the libraries read or
/// declares no length. Reads the headers only. Any thread.
double MediaSeconds(const std::filesystem::path& path);
