#pragma once
// Sorted vectors: elements kept in ascending order of a "less" comparison (T::operator< unless
// another is given). An element goes after every element already there that compares equal to
// it (neither is less), so equal elements stay together in the order they were inserted; orders
// that are only partial still give the same layout for the same insertions. Searches compare
// with T::operator== (the pointees', for pointer vectors), looking at every element, because some
// element types define equality on other fields than their order.

#include <functional>
#include <type_traits>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/collections/rwtvecbase.h"

namespace rwdetail {

// Where a new element goes: binary search for the first element not less than it, then past
// the run of elements equal to it.
template <class E, class Less>
size_t sortedInsertPosition(const std::vector<E>& v, const E& a, const Less& less) {
    auto pos = std::lower_bound(v.begin(), v.end(), a, less);
    pos = std::find_if(pos, v.end(), [&](const E& e) { return less(a, e) || less(e, a); });
    return static_cast<size_t>(pos - v.begin());
}

// Orders pointers by their pointees.
template <class T, class Less>
struct PointeeLess {
    Less less;
    bool operator()(const T* a, const T* b) const { return less(*a, *b); }
};

}  // namespace rwdetail

template <class T, class Less>
class RWTValSortedVector : public rwdetail::ValueStore<T> {
    using Base = rwdetail::ValueStore<T>;

  public:
    explicit RWTValSortedVector(size_t capacity = rwdetail::kDefaultCapacity, Less less = Less())
        : Base(capacity), m_less(std::move(less)) {}

    bool insert(const T& a) {
        this->insertBefore(rwdetail::sortedInsertPosition(this->m_v, a, m_less), a);
        return true;
    }

  private:
    Less m_less;
};

// A sorted vector of pointers to T, ordered by the pointees. Null elements are not allowed.
template <class T, class Less>
class RWTPtrSortedVector : public rwdetail::PointerStore<T> {
    using Base = rwdetail::PointerStore<T>;

  public:
    explicit RWTPtrSortedVector(size_t capacity = rwdetail::kDefaultCapacity, Less less = Less())
        : Base(capacity), m_less{std::move(less)} {}

    bool insert(T* a) {
        this->insertBefore(rwdetail::sortedInsertPosition<T*>(this->m_v, a, m_less), a);
        return true;
    }

  private:
    rwdetail::PointeeLess<T, Less> m_less;
};
