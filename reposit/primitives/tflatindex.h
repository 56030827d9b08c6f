#pragma once
// An index of addresses (of objects, say) to small values, in one
// open-addressed array: a look-up is a probe or two in one block of memory and an entry costs no
// allocation of its own, where a node-based hash map scatters its entries over the heap. Copies of
// many thousands of objects consult such indexes several times per object.
//
// The key's value-initialised form (a null address) marks a free slot and is never stored. A
// pointer to a value stays valid until the next insertion or removal.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rpflat {

// Addresses are aligned, so their low bits carry nothing; the multiply spreads the rest over the
// high bits, which the table keeps.
inline uint64_t mixAddress(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull;
}

template <class Key>
struct AddressHash {
    uint64_t operator()(Key key) const { return mixAddress(key); }
};

template <class Key, class Value, class Hash = AddressHash<Key>>
class FlatIndex {
  public:
    size_t size() const { return m_count; }

    // Room for `keys` keys without growing.
    void reserve(size_t keys) {
        size_t slots = m_slots.empty() ? 16 : m_slots.size();
        while (slots < 2 * keys) slots *= 2;
        if (slots != m_slots.size()) rehash(slots);
    }

    Value* find(const Key& key) {
        const size_t at = slotOf(key);
        return at == kNone ? nullptr : &m_slots[at].value;
    }
    const Value* find(const Key& key) const {
        const size_t at = slotOf(key);
        return at == kNone ? nullptr : &m_slots[at].value;
    }
    bool contains(const Key& key) const { return slotOf(key) != kNone; }

    // The key's value, made from `value` when the key was not there (second: whether it was made).
    // A free-slot key is refused with a null value.
    std::pair<Value*, bool> tryEmplace(const Key& key, const Value& value) {
        if (key == Key{}) return {nullptr, false};
        reserve(m_count + 1);
        const size_t mask = m_slots.size() - 1;
        size_t at = home(key);
        for (; !(m_slots[at].key == Key{}); at = (at + 1) & mask)
            if (m_slots[at].key == key) return {&m_slots[at].value, false};
        m_slots[at] = {key, value};
        ++m_count;
        return {&m_slots[at].value, true};
    }

    // Takes the key out; false when it was not there.
    bool erase(const Key& key) {
        size_t hole = slotOf(key);
        if (hole == kNone) return false;
        --m_count;
        // Backward shift: a later key of the run whose home does not lie cyclically in
        // (hole, its slot] moves into the hole, so that no probe for it stops early at a free slot.
        const size_t mask = m_slots.size() - 1;
        for (size_t next = (hole + 1) & mask; !(m_slots[next].key == Key{}); next = (next + 1) & mask) {
            const size_t want = home(m_slots[next].key);
            const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
            if (stays) continue;
            m_slots[hole] = m_slots[next];
            hole = next;
        }
        m_slots[hole] = Slot{};
        return true;
    }

    // Forgets every key and gives the memory back.
    void clear() {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
    }

  private:
    static constexpr size_t kNone = ~size_t{0};
    struct Slot {
        Key key{};
        Value value{};
    };

    size_t home(const Key& key) const {
        return static_cast<size_t>(Hash()(key) >> (64 - std::countr_zero(m_slots.size())));
    }
    size_t slotOf(const Key& key) const {
        if (m_slots.empty() || key == Key{}) return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = home(key);; at = (at + 1) & mask) {
            if (m_slots[at].key == key) return at;
            if (m_slots[at].key == Key{}) return kNone;
        }
    }
    void rehash(size_t slots) {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key == Key{}) continue;
            size_t at = home(slot.key);
            while (!(m_slots[at].key == Key{})) at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;  // a power of two, at most half full
    size_t m_count = 0;
};

}  // namespace rpflat
