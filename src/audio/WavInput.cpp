#include "WavInput.h"

namespace {

uint16_t ReadLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

WavFormat ReadWavFormat(const unsigned char (&header)[kWavHeaderBytes])
{
    return WavFormat{ReadLe16(header + 22), ReadLe32(header + 24), ReadLe16(header + 34)};
}
