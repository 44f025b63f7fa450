#pragma once
// FictionBook genre codes ("prose_classic", "sf_space") as the names a listener reads.

#include <string_view>
#include <vector>

#include "WideText.h"

/// The names of the codes, each once, in their order, joined by "; ": in Russian for a book whose
/// language is Russian, in English otherwise. A code the genre list does not hold is kept as it
/// is written; blanks around a code are dropped, and empty codes. Any thread.
WideText Fb2GenreNames(const std::vector<WideText>& codes, std::string_view language);
