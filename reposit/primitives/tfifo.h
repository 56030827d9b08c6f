#pragma once
// A first-in, first-out queue for breadth-first walks that takes no memory until the first push.
// std::deque allocates its map and a block when it is constructed, and graphs that hold one are
// built by the thousand during copies and fetches, mostly never walked.

#include <cstddef>
#include <vector>

template <class T>
class TFifo {
  public:
    bool empty() const { return m_head == m_items.size(); }
    size_t size() const { return m_items.size() - m_head; }
    void push_back(const T& value) { m_items.push_back(value); }
    const T& front() const { return m_items[m_head]; }
    void pop_front() {
        // A walk pushes each item once, so the vector is reused from its start when the queue drains.
        if (++m_head == m_items.size()) clear();
    }
    // Empties the queue and keeps its storage for the next walk.
    void clear() {
        m_items.clear();
        m_head = 0;
    }

  private:
    std::vector<T> m_items;
    size_t m_head = 0;
};
