#include "CoverImage.h"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace {

uint32_t BigEndian32(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

uint16_t BigEndian16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]));
}

bool WithinSides(uint32_t width, uint32_t height)
{
    return width <= kMaxCoverSide && height <= kMaxCoverSide;
}

/// A PNG's chunks, from its header chunk to its end chunk, each within the bytes; its header
/// declares a size within the bound.
bool WholePng(std::string_view bytes)
{
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
    size_t at = 8;
    bool first = true;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (first && (type != "IHDR" || length < 8 || at + 16 > bytes.size() ||
                      !WithinSides(BigEndian32(bytes, at + 8), BigEndian32(bytes, at + 12)))) {
            return false;
        }
        first = false;
        if (length > bytes.size() - at - 12) return false;
        at += 12 + length;
        if (type == "IEND") return true;
    }
    return false;
}

/// False when the marker segments before a JPEG's scan hold a frame header that declares a size
/// beyond the bound. The walk stops at the scan, or where the segments stop making sense: what
/// lies beyond is left to the player, as before the bound.
bool JpegWithinSides(std::string_view bytes)
{
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (uint8_t(bytes[at]) != 0xFF) return true;
        const uint8_t marker = uint8_t(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length of their own
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return true; // the scan or the end: no frame beyond
        const size_t length = BigEndian16(bytes, at + 2);
        if (length < 2) return true;
        // Start of frame: every 0xC0 to 0xCF but the tables (C4, CC) and JPG (C8).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > bytes.size()) return true;
            return WithinSides(BigEndian16(bytes, at + 7), BigEndian16(bytes, at + 5));
        }
        at += 2 + length;
    }
    return true;
}

/// A JPEG's start of image, a first marker segment, and its end of image (a few bytes of padding
/// after it allowed, as some cameras write); its frame header, where there is one, declares a
/// size within the bound.
bool WholeJpeg(std::string_view bytes)
{
    if (bytes.size() < 8 || bytes.substr(0, 3) != "\xFF\xD8\xFF") return false;
    const size_t end = bytes.rfind("\xFF\xD9");
    return end != std::string_view::npos && end + 2 + 16 >= bytes.size() && JpegWithinSides(bytes);
}

int Base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

} // namespace

std::string CoverExtension(std::string_view image)
{
    if (image.size() > kMaxCoverBytes) return {};
    if (WholeJpeg(image)) return ".jpg";
    if (WholePng(image)) return ".png";
    return {};
}

size_t Base64DecodedSize(std::u16string_view text)
{
    size_t digits = 0;
    for (const char16_t c : text) digits += Base64Value(c) >= 0 ? 1 : 0;
    return digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
}

std::string DecodeBase64(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (c == u'=') {
            padded = true;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padded) return {};
        bits = (bits << 6) | uint32_t(value);
        if (++count == 4) {
            out += char(bits >> 16);
            out += char(bits >> 8);
            out += char(bits);
            bits = 0;
            count = 0;
        }
    }
    if (count == 1) return {};
    if (count == 2) out += char(bits >> 4);
    if (count == 3) {
        out += char(bits >> 10);
        out += char(bits >> 2);
    }
    return out;
}

std::string ReadCoverFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {}; // nor a pipe that would hold up the walk
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string bytes(kMaxCoverBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}
