#pragma once
// A library cut into N disjoint shares for N machines: a book's share follows from its text alone,
// so every book falls in exactly one share whichever machine reads it, in whatever order.

#include <cstdint>
#include <string>
#include <string_view>

#include "Failure.h"

/// Share index of count shares (0 <= index < count); the default is the whole library.
struct BookShare {
    uint32_t index = 0;
    uint32_t count = 1;

    /// Whether the book whose text hashes to textHash (its TextHash, not the key a collision may
    /// have moved) falls in this share. Any thread.
    bool Holds(uint32_t textHash) const;
};

/// Reads "K/N": share K (0-based) of N; the failure's words follow an option's name ("--option
/// takes ..."). Any thread.
Result<BookShare> ParseBookShare(std::string_view text);
