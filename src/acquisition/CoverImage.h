#pragma once
// Cover pictures as readers find them: checked whole before a book keeps one, because each is
// written into every MP3 of its book.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// The most bytes a cover picture may have (it is copied into every MP3 of its book).
constexpr size_t kMaxCoverBytes = 2u << 20;

/// The most pixels a cover picture may declare across and down: a few hundred bytes can claim
/// 50000 x 50000 pixels, which every player that shows the cover would have to make room for.
constexpr uint32_t kMaxCoverSide = 4096;

/// ".jpg" for a whole JPEG picture, ".png" for a whole PNG one, within kMaxCoverBytes and no
/// wider or taller than kMaxCoverSide by the size it declares (a JPEG's frame header, a PNG's
/// header chunk); empty for anything else (cut short, damaged, too large, another kind). Any
/// thread.
std::string CoverExtension(std::string_view image);

/// The most units of Base64 text, white space included, that can still hold a cover within
/// kMaxCoverBytes: twice its encoded length, room for a line break after every character.
constexpr size_t kMaxCoverBase64Units = 2 * 4 * ((kMaxCoverBytes + 2) / 3);

/// The bytes the Base64 text decodes to, told from its length alone (white space and padding
/// passed over), so that a picture too large to keep is never decoded. Any thread.
size_t Base64DecodedSize(std::u16string_view text);

/// Base64 text decoded, white space passed over; empty when it is not Base64. Any thread.
std::string DecodeBase64(std::u16string_view text);

/// The bytes of a picture file, at most kMaxCoverBytes + 1 of them (so that a larger one is
/// seen to be too large); empty when it cannot be read. Any thread.
std::string ReadCoverFile(const std::filesystem::path& path);
