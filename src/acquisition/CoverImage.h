#pragma once
// Cover pictures as readers find them: checked whole before a book keeps one, because each is
// written into every MP3 of its book.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

/// The most bytes a cover picture may have (it is copied into every MP3 of its book).
constexpr size_t kMaxCoverBytes = 2u << 20;

/// ".jpg" for a whole JPEG picture, ".png" for a whole PNG one, within kMaxCoverBytes; empty for
/// anything else (cut short, damaged, too large, another kind). Any thread.
std::string CoverExtension(std::string_view image);

/// Base64 text decoded, white space passed over; empty when it is not Base64. Any thread.
std::string DecodeBase64(std::u16string_view text);

/// The bytes of a picture file, at most kMaxCoverBytes + 1 of them (so that a larger one is
/// seen to be too large); empty when it cannot be read. Any thread.
std::string ReadCoverFile(const std::filesystem::path& path);
