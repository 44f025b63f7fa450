// Plain text decoding: the encoding decision and every decoder, in a UTF-8 and a legacy locale.
#include <cstdlib>
#include <string_view>

#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the locale, so both roads of the 8-bit decoding are fuzzed.
    static const char* const kLocales[] = {"en_US.UTF-8", "ru_RU.CP1251", "ja_JP.EUC-JP", "C"};
    setenv("LANG", kLocales[size == 0 ? 0 : data[0] % 4], 1);
    DecodeTextBytes(bytes);
    DecodeUtf16Be(bytes);
    IsValidUtf8(bytes);
    return 0;
}
