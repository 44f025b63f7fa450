// A pronunciation dictionary loaded from the input and applied, whole, to a text: the first half
// of the input is the dictionary, the second the text (UTF-16LE).
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "PreprocessorRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    const size_t half = size / 2;
    std::vector<PreprocessorRule> rules;
    LoadRules(file.Write(data, half), rules);
    WideText text;
    for (size_t i = half; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (text.empty()) text = u"Mr. Smith paid $5 on 2024-01-02, page 3.";
    ApplyRules(rules, text);
    return 0;
}
