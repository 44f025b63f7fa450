/*
 * Keeps every trie edge, keyed by parent node and character, in one linear-probing table that is
 * rebuilt larger once it would pass the 0.7 fill share; Add walks a word, following stored edges
 * and numbering each new node in turn.
 */
#include "LiteralTrie.h"

#include <stdexcept>

namespace {

// Linear probing stays short while at most this share of the slots is used.
constexpr double kFill = 0.7;

} // namespace

LiteralTrie::LiteralTrie(size_t totalChars) { Reserve(totalChars); }

void LiteralTrie::Reserve(size_t edges)
{
    // For 100 edges: 100 / 0.7 = 142, plus 16, gives 158 slots; a table already that large is
    // kept, so the table never shrinks.
    const size_t wanted = static_cast<size_t>(static_cast<double>(edges) / kFill) + 16;
    if (wanted <= m_keys.size()) return;
    std::vector<uint64_t> keys(wanted, kEmpty);
    std::vector<uint32_t> children(wanted);
    // Slot depends on the table size, so every old edge is probed into the new table afresh.
    keys.swap(m_keys);
    children.swap(m_children);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == kEmpty) continue;
        size_t slot = Slot(keys[i]);
        while (m_keys[slot] != kEmpty) slot = slot + 1 == m_keys.size() ? 0 : slot + 1;
        m_keys[slot] = keys[i];
        m_children[slot] = children[i];
    }
}

uint32_t LiteralTrie::Add(std::u32string_view word)
{
    uint32_t node = kRoot;
    for (char32_t c : word) {
        if (c > kMaxChar) throw std::invalid_argument("not a code point");
        // Growing before the insert keeps at least one slot empty, so each probe loop ends.
        if (static_cast<double>(m_edges + 1) > static_cast<double>(m_keys.size()) * kFill) Reserve(m_edges * 2 + 1);
        const uint64_t key = Key(node, c);
        size_t slot = Slot(key);
        while (m_keys[slot] != kEmpty && m_keys[slot] != key) slot = slot + 1 == m_keys.size() ? 0 : slot + 1;
        if (m_keys[slot] == key) {
            node = m_children[slot];
            continue;
        }
        // kNone means "no child", so no node may take that id.
        if (m_nodes == kNone) throw std::length_error("trie too large");
        m_keys[slot] = key;
        m_children[slot] = m_nodes;
        ++m_edges;
        node = m_nodes++;
    }
    return node;
}
