#pragma once
// Chapters as short lines, so that whole lists compare at once and print readably.

#include <string>
#include <vector>

#include "Records.h"

/// Each chapter as "position level title".
inline std::vector<std::string> Described(const std::vector<Chapter>& chapters)
{
    std::vector<std::string> out;
    for (const Chapter& c : chapters) {
        out.push_back(std::to_string(c.position) + " " + std::to_string(c.level) + " " + ToUtf8(c.title));
    }
    return out;
}
