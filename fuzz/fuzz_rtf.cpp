// RTF to plain text.
#include <string_view>

#include "RtfToText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The converted text is discarded; only converting arbitrary bytes is exercised.
    RtfToText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
