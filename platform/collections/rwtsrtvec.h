#pragma once
// Sorted vectors: elements kept in ascending order of a "less" comparison (T::operator< unless
// another is given). An element goes after every element already there that compares equal to
// it (neither is less), so equal elements stay together in the order they were inserted; orders
// that are only partial still give the same layout for the same insertions. Searches compare
// with T::operator== (the pointees', for pointer vectors), looking at every element, because some
// element types define equality on other fields than their order.

#include <functional>
#include <type_traits>

#include "collections/rwfwd.h"
#include "collections/rwtvecbase.h"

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
class RWTValSortedVector : public rwdetail::VectorStore<T> {
    using Base = rwdetail::VectorStore<T>;

  public:
    explicit RWTValSortedVector(size_t capacity = rwdetail::kDefaultCapacity, Less less = Less())
        : Base(capacity), m_less(std::move(less)) {}

    bool insert(const T& a) {
        this->insertBefore(rwdetail::sortedInsertPosition(this->m_v, a, m_less), a);
        return true;
    }

    size_t index(const T& a) const {
        return this->indexIf([&a](const T& e) { return e == a; });
    }
    bool contains(const T& a) const { return index(a) != RW_NPOS; }
    bool find(const T& a, T& out) const {
        size_t i = index(a);
        if (i == RW_NPOS) return false;
        out = this->m_v[i];
        return true;
    }
    bool remove(const T& a) {
        size_t i = index(a);
        if (i == RW_NPOS) return false;
        this->removeAt(i);
        return true;
    }
    size_t removeAll(const T& a) {
        return this->removeAllIf([&a](const T& e) { return e == a; });
    }

    // For a vector of owned pointers: deletes every pointee, then empties the vector.
    void clearAndDestroy() requires std::is_pointer_v<T> {
        for (T p : this->m_v) delete p;
        this->clear();
    }

  private:
    Less m_less;
};

// A sorted vector of pointers to T, ordered by the pointees. Null elements are not allowed.
template <class T, class Less>
class RWTPtrSortedVector : public rwdetail::VectorStore<T*> {
    using Base = rwdetail::VectorStore<T*>;

  public:
    explicit RWTPtrSortedVector(size_t capacity = rwdetail::kDefaultCapacity, Less less = Less())
        : Base(capacity), m_less{std::move(less)} {}

    bool insert(T* a) {
        this->insertBefore(rwdetail::sortedInsertPosition<T*>(this->m_v, a, m_less), a);
        return true;
    }

    size_t index(const T* a) const {
        return this->indexIf([a](const T* e) { return rwdetail::pointeesEqual(e, a); });
    }
    bool contains(const T* a) const { return index(a) != RW_NPOS; }
    T* find(const T* a) const {
        size_t i = index(a);
        return i == RW_NPOS ? nullptr : this->m_v[i];
    }
    // Takes the first element whose pointee equals *a out and returns it, or null.
    T* remove(const T* a) {
        size_t i = index(a);
        return i == RW_NPOS ? nullptr : this->removeAt(i);
    }
    size_t removeAll(const T* a) {
        return this->removeAllIf([a](const T* e) { return rwdetail::pointeesEqual(e, a); });
    }

    // Deletes every pointee, then empties the vector.
    void clearAndDestroy() {
        for (T* p : this->m_v) delete p;
        this->clear();
    }

  private:
    rwdetail::PointeeLess<T, Less> m_less;
};
