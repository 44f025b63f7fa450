#pragma once
// Where a book's text is cut into the fragments that become its MP3 files.

#include <cstdint>
#include <string_view>
#include <vector>

#include "WideText.h"

/// Cuts text into pieces of at least size + 1 units, each cut just after the first full stop
/// (U+002E) at or beyond size units; where there is none within twice the size, just after the
/// last other sentence end (! ? 。 ！ ？ … or a line end) before that reach, else after the last
/// blank, else at the reach. The last piece takes the short tail. Joining the pieces gives the
/// text back unit for unit. size 0 means no cut; an empty text gives no pieces. Any thread.
std::vector<WideText> SplitText(std::u16string_view text, uint32_t size);
