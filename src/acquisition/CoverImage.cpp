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

/// A PNG's chunks, from its header chunk to its end chunk, each within the bytes.
bool WholePng(std::string_view bytes)
{
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
    size_t at = 8;
    bool first = true;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (first && type != "IHDR") return false;
        first = false;
        if (length > bytes.size() - at - 12) return false;
        at += 12 + length;
        if (type == "IEND") return true;
    }
    return false;
}

/// A JPEG's start of image, a first marker segment, and its end of image (a few bytes of padding
/// after it allowed, as some cameras write).
bool WholeJpeg(std::string_view bytes)
{
    if (bytes.size() < 8 || bytes.substr(0, 3) != "\xFF\xD8\xFF") return false;
    const size_t end = bytes.rfind("\xFF\xD9");
    return end != std::string_view::npos && end + 2 + 16 >= bytes.size();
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
