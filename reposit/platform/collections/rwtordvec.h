#pragma once
// Ordered vectors: elements kept in the order they were put in. Access past the end throws
// RWBoundsErr. The capacity given at construction is a hint.

#include <type_traits>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/collections/rwtvecbase.h"

// A vector of values. Searches compare with T::operator==, so a vector of pointers compares
// addresses.
template <class T>
class RWTValOrderedVector : public rwdetail::ValueStore<T> {
    using Base = rwdetail::ValueStore<T>;

  public:
    using iterator = typename std::vector<T>::iterator;
    using Base::begin;
    using Base::end;
    using Base::operator[];
    using Base::operator();
    using Base::at;
    using Base::data;
    using Base::first;
    using Base::last;

    explicit RWTValOrderedVector(size_t capacity = rwdetail::kDefaultCapacity) : Base(capacity) {}

    bool insert(const T& a) {
        this->m_v.push_back(a);
        return true;
    }
    void append(const T& a) { this->m_v.push_back(a); }
    void prepend(const T& a) { this->insertBefore(0, a); }
    // i may equal entries() (an append); beyond that throws RWBoundsErr.
    void insertAt(size_t i, const T& a) {
        rwdetail::checkIndex(i, this->m_v.size() + 1);
        this->insertBefore(i, a);
    }

    T& operator[](size_t i) { return mutableAt(i); }
    T& operator()(size_t i) { return mutableAt(i); }
    T& at(size_t i) { return mutableAt(i); }
    T& first() { return mutableAt(0); }
    T& last() {
        rwdetail::checkIndex(0, this->m_v.size());
        return this->m_v.back();
    }
    iterator begin() { return this->m_v.begin(); }
    iterator end() { return this->m_v.end(); }
    T* data() { return this->m_v.data(); }

  private:
    T& mutableAt(size_t i) {
        rwdetail::checkIndex(i, this->m_v.size());
        return this->m_v[i];
    }
};

// A vector of pointers to T. Searches compare the pointees with T::operator==. The vector does
// not own its elements unless the holder calls clearAndDestroy.
template <class T>
class RWTPtrOrderedVector : public rwdetail::PointerStore<T> {
    using Base = rwdetail::PointerStore<T>;

  public:
    using iterator = typename std::vector<T*>::iterator;
    using Base::begin;
    using Base::end;
    using Base::operator[];
    using Base::operator();
    using Base::at;
    using Base::data;
    using Base::first;
    using Base::last;

    explicit RWTPtrOrderedVector(size_t capacity = rwdetail::kDefaultCapacity) : Base(capacity) {}

    bool insert(T* a) {
        this->m_v.push_back(a);
        return true;
    }
    void append(T* a) { this->m_v.push_back(a); }
    void prepend(T* a) { this->insertBefore(0, a); }
    void insertAt(size_t i, T* a) {
        rwdetail::checkIndex(i, this->m_v.size() + 1);
        this->insertBefore(i, a);
    }

    T*& operator[](size_t i) { return mutableAt(i); }
    T*& operator()(size_t i) { return mutableAt(i); }
    T*& at(size_t i) { return mutableAt(i); }
    iterator begin() { return this->m_v.begin(); }
    iterator end() { return this->m_v.end(); }

  private:
    T*& mutableAt(size_t i) {
        rwdetail::checkIndex(i, this->m_v.size());
        return this->m_v[i];
    }
};
