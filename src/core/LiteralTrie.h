#pragma once
// A trie of code-point strings for dictionaries of hundreds of thousands of words: every edge is
// one entry of a single open-addressing table, so a word costs a few bytes per character and the
// trie builds in time linear in the words' length.

#include <cstdint>
#include <string_view>
#include <vector>

class LiteralTrie {
public:
    static constexpr uint32_t kRoot = 0;
    static constexpr uint32_t kNone = UINT32_MAX;

    /// Room for words of `totalChars` code points in all; adding more still works (the table grows).
    explicit LiteralTrie(size_t totalChars = 0);

    /// Adds the word and returns the node where it ends (the root for an empty word).
    uint32_t Add(std::u32string_view word);

    /// The node reached from `node` along `c`, or kNone.
    uint32_t Child(uint32_t node, char32_t c) const
    {
        if (c > kMaxChar) return kNone;
        const uint64_t key = Key(node, c);
        for (size_t slot = Slot(key);; slot = slot + 1 == m_keys.size() ? 0 : slot + 1) {
            if (m_keys[slot] == key) return m_children[slot];
            if (m_keys[slot] == kEmpty) return kNone;
        }
    }

    /// Number of nodes, the root included; node ids run from 0 to this minus one.
    uint32_t NodeCount() const { return m_nodes; }

private:
    static constexpr char32_t kMaxChar = 0x1FFFFF;
    static constexpr uint64_t kEmpty = UINT64_MAX;

    static uint64_t Key(uint32_t node, char32_t c) { return (static_cast<uint64_t>(node) << 21) | c; }
    size_t Slot(uint64_t key) const
    {
        const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>((static_cast<unsigned __int128>(mixed) * m_keys.size()) >> 64);
    }
    void Reserve(size_t edges);

    std::vector<uint64_t> m_keys;     // parent node and character, or kEmpty
    std::vector<uint32_t> m_children; // the child node of each used slot
    size_t m_edges = 0;
    uint32_t m_nodes = 1;
};
