#pragma once
// A last-in, first-out stack over a vector; the capacity given at construction is a hint.

#include <cstddef>
#include <vector>

#include "reposit/platform/collections/rwtvecbase.h"

template <class T>
class RWTStack {
  public:
    // The capacity is a hint, taken up front only above the default (see VectorStore).
    explicit RWTStack(size_t capacity = rwdetail::kDefaultCapacity) {
        if (capacity > rwdetail::kDefaultCapacity) m_v.reserve(capacity);
    }

    void push(const T& a) { m_v.push_back(a); }
    // Removes and returns the top element; an empty stack throws RWBoundsErr.
    T pop() {
        rwdetail::checkIndex(0, m_v.size());
        T e = std::move(m_v.back());
        m_v.pop_back();
        return e;
    }
    const T& top() const {
        rwdetail::checkIndex(0, m_v.size());
        return m_v.back();
    }

    size_t entries() const { return m_v.size(); }
    bool isEmpty() const { return m_v.empty(); }
    void clear() { m_v.clear(); }

  private:
    std::vector<T> m_v;
};
