#pragma once
// A sequence that grows by insertion at any position, with each entry marked skipped or not.
// Entries are kept in blocks of kBlock to 2 * kBlock - 1; the blocks hang in a balanced tree
// ordered by position (a treap with fixed pseudo-random priorities), each block counting the
// entries and the entries not skipped of its subtree. Reading, inserting and finding the next
// entry not skipped cost a logarithm in the blocks and a shift within one block; a block that
// fills splits in place, so no step walks all blocks, where a plain vector shifts every entry
// behind the position and a flat index over the blocks is rebuilt at each split.
//
// Entry needs a bool member `skipped`, read when the entry is inserted; it must not change while
// the entry is held.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Entry>
class TBlockSequence {
  public:
    size_t entries() const { return m_size; }

    // i < entries().
    const Entry& operator[](size_t i) const {
        // Searches and scans read neighbouring positions: the block read last answers most reads.
        if (m_lastBlock != kNone && i - m_lastFirst < m_blocks[m_lastBlock].entries.size())
            return m_blocks[m_lastBlock].entries[i - m_lastFirst];
        const Place place = locate(i, false, nullptr);
        m_lastBlock = place.block;
        m_lastFirst = place.entriesBefore;
        return m_blocks[place.block].entries[place.rest];
    }

    // pos <= entries(); pos == entries() appends.
    void insertAt(size_t pos, const Entry& entry) {
        if (pos > m_size) pos = m_size;
        m_lastBlock = kNone;
        m_path.clear();
        Place place;
        if (m_root == kNone) {
            m_root = newBlock();
            place.block = m_root;
            m_path.push_back(m_root);
        } else if (pos < m_size) {
            place = locate(pos, false, &m_path);
        } else {
            place = locate(m_size - 1, false, &m_path);
            ++place.rest;
        }
        Block& into = m_blocks[place.block];
        into.entries.insert(into.entries.begin() + static_cast<std::ptrdiff_t>(place.rest), entry);
        const size_t unskipped = entry.skipped ? 0 : 1;
        into.unskipped += unskipped;
        ++m_size;
        for (uint32_t on : m_path) {
            ++m_blocks[on].sizeBelow;
            m_blocks[on].unskippedBelow += unskipped;
        }
        if (m_blocks[place.block].entries.size() >= 2 * kBlock) split(place);
    }

    // The first position from pos on whose entry is not skipped, or entries().
    size_t nextUnskipped(size_t pos) const {
        if (pos >= m_size) return m_size;
        const Place place = locate(pos, false, nullptr);
        const Block& here = m_blocks[place.block];
        for (size_t i = place.rest; i < here.entries.size(); ++i)
            if (!here.entries[i].skipped) return pos + (i - place.rest);
        const size_t before = place.unskippedBefore + here.unskipped;
        if (before >= m_blocks[m_root].unskippedBelow) return m_size;
        const Place next = locate(before, true, nullptr);
        const Block& found = m_blocks[next.block];
        size_t i = 0;
        for (size_t passed = 0; i < found.entries.size(); ++i)
            if (!found.entries[i].skipped && passed++ == next.rest) break;
        return next.entriesBefore + i;
    }

    // Calls f(entry) for every entry in order.
    template <class F>
    void forEach(F&& f) const {
        std::vector<uint32_t> stack;
        uint32_t at = m_root;
        while (at != kNone || !stack.empty()) {
            while (at != kNone) {
                stack.push_back(at);
                at = m_blocks[at].left;
            }
            at = stack.back();
            stack.pop_back();
            for (const Entry& entry : m_blocks[at].entries) f(entry);
            at = m_blocks[at].right;
        }
    }

    // Blocks held, and the height of their tree: for tests that check the tree stays shallow.
    size_t blocks() const { return m_blocks.size(); }
    size_t height() const { return heightOf(m_root); }

  private:
    static constexpr size_t kBlock = 128;
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Block {
        std::vector<Entry> entries;
        size_t unskipped = 0;       // of this block
        size_t sizeBelow = 0;       // entries of this block's subtree
        size_t unskippedBelow = 0;  // entries not skipped of this block's subtree
        uint32_t blocksBelow = 1;   // blocks of this block's subtree
        uint32_t priority = 0;
        uint32_t left = kNone;
        uint32_t right = kNone;
    };

    // Where a counted entry lies: its block, its place among the counted entries of the block, and
    // what the blocks before hold.
    struct Place {
        uint32_t block = kNone;
        size_t rest = 0;
        size_t entriesBefore = 0;
        size_t unskippedBefore = 0;
        uint32_t blocksBefore = 0;
    };

    size_t sizeOf(uint32_t b) const { return b == kNone ? 0 : m_blocks[b].sizeBelow; }
    size_t unskippedOf(uint32_t b) const { return b == kNone ? 0 : m_blocks[b].unskippedBelow; }
    uint32_t blocksOf(uint32_t b) const { return b == kNone ? 0 : m_blocks[b].blocksBelow; }
    size_t heightOf(uint32_t b) const {
        return b == kNone ? 0 : 1 + std::max(heightOf(m_blocks[b].left), heightOf(m_blocks[b].right));
    }

    // The rank-th entry (counting only entries not skipped when unskippedOnly); rank is below the
    // count. The blocks passed on the way down are appended to path.
    Place locate(size_t rank, bool unskippedOnly, std::vector<uint32_t>* path) const {
        Place place;
        place.rest = rank;
        uint32_t at = m_root;
        while (at != kNone) {
            if (path) path->push_back(at);
            const Block& block = m_blocks[at];
            const size_t left = unskippedOnly ? unskippedOf(block.left) : sizeOf(block.left);
            if (place.rest < left) {
                at = block.left;
                continue;
            }
            place.rest -= left;
            place.entriesBefore += sizeOf(block.left);
            place.unskippedBefore += unskippedOf(block.left);
            place.blocksBefore += blocksOf(block.left);
            const size_t own = unskippedOnly ? block.unskipped : block.entries.size();
            if (place.rest < own) {
                place.block = at;
                return place;
            }
            place.rest -= own;
            place.entriesBefore += block.entries.size();
            place.unskippedBefore += block.unskipped;
            place.blocksBefore += 1;
            at = block.right;
        }
        return place;
    }

    uint32_t newBlock() {
        // xorshift: fixed priorities keep runs repeatable.
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        m_blocks.emplace_back();
        m_blocks.back().entries.reserve(2 * kBlock);
        m_blocks.back().priority = m_seed;
        return static_cast<uint32_t>(m_blocks.size() - 1);
    }

    void pull(uint32_t b) {
        Block& block = m_blocks[b];
        block.sizeBelow = block.entries.size() + sizeOf(block.left) + sizeOf(block.right);
        block.unskippedBelow = block.unskipped + unskippedOf(block.left) + unskippedOf(block.right);
        block.blocksBelow = 1 + blocksOf(block.left) + blocksOf(block.right);
    }

    // The full block of place keeps its first kBlock entries; the rest go to a new block placed
    // right after it.
    void split(const Place& place) {
        const uint32_t back = newBlock();  // may move the blocks: index them afresh below
        Block& full = m_blocks[place.block];
        Block& moved = m_blocks[back];
        moved.entries.assign(full.entries.begin() + kBlock, full.entries.end());
        for (const Entry& entry : moved.entries) moved.unskipped += entry.skipped ? 0 : 1;
        full.unskipped -= moved.unskipped;
        full.entries.resize(kBlock);
        for (size_t i = m_path.size(); i-- > 0;) pull(m_path[i]);
        pull(back);
        m_root = insertBlock(m_root, place.blocksBefore + 1, back);
    }

    // Places block b so that `before` blocks of the subtree at precede it; the subtree's new root.
    uint32_t insertBlock(uint32_t at, uint32_t before, uint32_t b) {
        if (at == kNone) return b;
        if (m_blocks[b].priority > m_blocks[at].priority) {
            uint32_t left = kNone, right = kNone;
            splitTree(at, before, left, right);
            m_blocks[b].left = left;
            m_blocks[b].right = right;
            pull(b);
            return b;
        }
        const uint32_t leftBlocks = blocksOf(m_blocks[at].left);
        if (before <= leftBlocks) {
            const uint32_t left = insertBlock(m_blocks[at].left, before, b);
            m_blocks[at].left = left;
        } else {
            const uint32_t right = insertBlock(m_blocks[at].right, before - leftBlocks - 1, b);
            m_blocks[at].right = right;
        }
        pull(at);
        return at;
    }

    // Splits the subtree at into its first `blocks` blocks and the rest.
    void splitTree(uint32_t at, uint32_t blocks, uint32_t& left, uint32_t& right) {
        if (at == kNone) {
            left = right = kNone;
            return;
        }
        const uint32_t leftBlocks = blocksOf(m_blocks[at].left);
        if (blocks <= leftBlocks) {
            uint32_t lower = kNone, upper = kNone;
            splitTree(m_blocks[at].left, blocks, lower, upper);
            m_blocks[at].left = upper;
            left = lower;
            right = at;
        } else {
            uint32_t lower = kNone, upper = kNone;
            splitTree(m_blocks[at].right, blocks - leftBlocks - 1, lower, upper);
            m_blocks[at].right = lower;
            left = at;
            right = upper;
        }
        pull(at);
    }

    std::vector<Block> m_blocks;  // in the order made; the tree gives the sequence order
    std::vector<uint32_t> m_path;
    uint32_t m_root = kNone;
    size_t m_size = 0;
    uint32_t m_seed = 0x9E3779B9u;
    // The block operator[] read last and the position of its first entry; forgotten at an insertion.
    mutable uint32_t m_lastBlock = kNone;
    mutable size_t m_lastFirst = 0;
};
