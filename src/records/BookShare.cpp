#include "BookShare.h"

#include <charconv>

namespace {

// The hash is mixed before it is divided (the finaliser of MurmurHash3), so that whatever
// regularity TextHash leaves in its low bits, the shares stay even for every N.
uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

bool ReadCount(std::string_view text, uint32_t& value)
{
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

bool BookShare::Holds(uint32_t textHash) const
{
    return count <= 1 || Mix(textHash) % count == index;
}

Result<BookShare> ParseBookShare(std::string_view text)
{
    const size_t slash = text.find('/');
    BookShare read;
    if (slash == std::string_view::npos || !ReadCount(text.substr(0, slash), read.index) ||
        !ReadCount(text.substr(slash + 1), read.count) || read.count == 0 || read.index >= read.count) {
        return Failure("takes K/N, share K of N shares counted from 0 (0/4, 1/4, 2/4 and 3/4 make a whole), not '" +
                       std::string(text) + "'");
    }
    return read;
}
