#pragma once
// The pairing walk behind the comparers of TDiffNODE, kept apart from the public header.
//
// Each comparer's match rule is an equality of keys: two elements match when they share a key
// (same kind and same value). The second list is indexed by key, each key keeping its elements
// in list order, so "the first element of the second list that the rule accepts and that is not
// yet used" is the smallest unused index over the first element's keys. That is exactly what a
// scan of the second list from its start would find, at n log n cost instead of n squared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

namespace cmpdiff {

constexpr size_t kNone = static_cast<size_t>(-1);

// Up to three keys of one element. The first unit of a key tells its kind, so that a number
// and a name never meet.
struct KeySet {
    std::u16string keys[3];
    int count = 0;

    void add(std::u16string key) {
        if (count < 3) keys[count++] = std::move(key);
    }
    // Names compared without regard to case: folded per code unit, as every case-insensitive
    // compare of the library folds.
    void addFolded(char16_t kind, const QvUString& name) {
        std::u16string key(1, kind);
        key.reserve(name.length() + 1);
        for (QvUChar c : name.view()) key.push_back(qvUFoldCase(c));
        add(std::move(key));
    }
    void addExact(char16_t kind, const QvUString& name) {
        std::u16string key(1, kind);
        key.append(name.view());
        add(std::move(key));
    }
    // One or two numbers.
    void addNumber(char16_t kind, uint64_t a, uint64_t b = 0) {
        std::u16string key(1, kind);
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<char16_t>((a >> (16 * i)) & 0xFFFF));
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<char16_t>((b >> (16 * i)) & 0xFFFF));
        add(std::move(key));
    }
    // A kind word followed by a folded or exact name.
    void addNumberAndName(char16_t kind, uint64_t a, const QvUString& name, bool folded) {
        std::u16string key(1, kind);
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<char16_t>((a >> (16 * i)) & 0xFFFF));
        for (QvUChar c : name.view()) key.push_back(folded ? qvUFoldCase(c) : c);
        add(std::move(key));
    }
};

class GreedyIndex {
  public:
    explicit GreedyIndex(size_t secondCount) : m_taken(secondCount, 0) {}

    // Registers the second list's element at index (calls in index order).
    void addSecond(size_t index, const KeySet& keys) {
        for (int k = 0; k < keys.count; ++k) m_buckets[keys.keys[k]].indexes.push_back(index);
    }
    // The first unused second element sharing a key with keys, now used; kNone when none.
    size_t take(const KeySet& keys) {
        size_t best = kNone;
        for (int k = 0; k < keys.count; ++k) {
            auto it = m_buckets.find(keys.keys[k]);
            if (it == m_buckets.end()) continue;
            Bucket& bucket = it->second;
            while (bucket.next < bucket.indexes.size() && m_taken[bucket.indexes[bucket.next]]) ++bucket.next;
            if (bucket.next < bucket.indexes.size() && bucket.indexes[bucket.next] < best)
                best = bucket.indexes[bucket.next];
        }
        if (best != kNone) m_taken[best] = 1;
        return best;
    }
    bool isTaken(size_t index) const { return m_taken[index] != 0; }

  private:
    struct Bucket {
        std::vector<size_t> indexes;
        size_t next = 0;
    };
    std::unordered_map<std::u16string, Bucket> m_buckets;
    std::vector<char> m_taken;
};

// Removing the used elements, keeping the others in order.
template <class T>
void removeTaken(RWTPtrOrderedVector<T>& list, const GreedyIndex& index) {
    std::vector<T*> kept;
    kept.reserve(list.entries());
    for (size_t i = 0; i < list.entries(); ++i)
        if (!index.isTaken(i)) kept.push_back(list[i]);
    if (kept.size() == list.entries()) return;
    list.clear();
    for (T* element : kept) list.append(element);
}
template <class T>
void removeTaken(RWTValOrderedVector<T>& list, const GreedyIndex& index) {
    std::vector<T> kept;
    kept.reserve(list.entries());
    for (size_t i = 0; i < list.entries(); ++i)
        if (!index.isTaken(i)) kept.push_back(list[i]);
    if (kept.size() == list.entries()) return;
    list.clear();
    for (const T& element : kept) list.append(element);
}
// A sorted vector cannot be refilled without sorting again, so the used ones go one by one.
template <class T, class Less>
void removeTaken(RWTPtrSortedVector<T, Less>& list, const GreedyIndex& index) {
    for (size_t i = list.entries(); i-- > 0;)
        if (index.isTaken(i)) list.removeAt(i);
}

// The pairing walk. secondKeys(element, keys) and firstKeys(element, keys) fill an element's
// keys and answer whether it takes part at all (one that does not is neither paired nor shown).
// onFirst(element, partner or null) runs for each taking-part first element in order, then
// onSecond(element) for each taking-part second element left over, in order. The used second
// elements are removed from the second list.
template <class V1, class V2, class FK, class SK, class OnFirst, class OnSecond>
void walk(V1& first, V2& second, FK firstKeys, SK secondKeys, OnFirst onFirst, OnSecond onSecond) {
    const size_t secondCount = second.entries();
    GreedyIndex index(secondCount);
    std::vector<char> takesPart(secondCount, 0);
    for (size_t j = 0; j < secondCount; ++j) {
        KeySet keys;
        if (!secondKeys(second[j], keys)) continue;
        takesPart[j] = 1;
        index.addSecond(j, keys);
    }
    for (size_t i = 0; i < first.entries(); ++i) {
        auto* element = first[i];
        KeySet keys;
        if (!firstKeys(element, keys)) continue;
        const size_t partner = index.take(keys);
        onFirst(element, partner == kNone ? nullptr : second[partner]);
    }
    for (size_t j = 0; j < secondCount; ++j)
        if (takesPart[j] && !index.isTaken(j)) onSecond(second[j]);
    removeTaken(second, index);
}

}  // namespace cmpdiff
