#pragma once
// Singly linked lists in insertion order: appends at either end, taking from the front (a work
// queue), and searches that compare with T::operator== (the pointees', for pointer lists).

#include <algorithm>
#include <cstddef>
#include <list>

#include "reposit/platform/collections/rwtvecbase.h"

template <class T>
class RWTValSlist {
  public:
    using const_iterator = typename std::list<T>::const_iterator;
    using iterator = typename std::list<T>::iterator;

    bool insert(const T& a) {
        m_l.push_back(a);
        return true;
    }
    void append(const T& a) { m_l.push_back(a); }
    void prepend(const T& a) { m_l.push_front(a); }

    // Removes and returns the first element; an empty list throws RWBoundsErr.
    T get() {
        rwdetail::checkIndex(0, m_l.size());
        T e = std::move(m_l.front());
        m_l.pop_front();
        return e;
    }
    T removeFirst() { return get(); }

    const T& first() const {
        rwdetail::checkIndex(0, m_l.size());
        return m_l.front();
    }
    const T& last() const {
        rwdetail::checkIndex(0, m_l.size());
        return m_l.back();
    }

    bool contains(const T& a) const { return std::find(m_l.begin(), m_l.end(), a) != m_l.end(); }
    // Removes the first element equal to a.
    [[nodiscard]] bool remove(const T& a) {
        auto it = std::find(m_l.begin(), m_l.end(), a);
        if (it == m_l.end()) return false;
        m_l.erase(it);
        return true;
    }
    size_t removeAll(const T& a) { return static_cast<size_t>(std::erase(m_l, a)); }

    size_t entries() const { return m_l.size(); }
    bool isEmpty() const { return m_l.empty(); }
    void clear() { m_l.clear(); }

    const_iterator begin() const { return m_l.begin(); }
    const_iterator end() const { return m_l.end(); }
    iterator begin() { return m_l.begin(); }
    iterator end() { return m_l.end(); }

  private:
    std::list<T> m_l;
};

// A list of pointers to T; it owns nothing unless the holder calls clearAndDestroy.
template <class T>
class RWTPtrSlist {
  public:
    using const_iterator = typename std::list<T*>::const_iterator;

    bool insert(T* a) {
        m_l.push_back(a);
        return true;
    }
    void append(T* a) { m_l.push_back(a); }
    void prepend(T* a) { m_l.push_front(a); }

    // Removes and returns the first element; null when the list is empty.
    T* get() {
        if (m_l.empty()) return nullptr;
        T* e = m_l.front();
        m_l.pop_front();
        return e;
    }
    T* removeFirst() { return get(); }
    // The first or last element; null when the list is empty.
    T* first() const { return m_l.empty() ? nullptr : m_l.front(); }
    T* last() const { return m_l.empty() ? nullptr : m_l.back(); }

    // The first element whose pointee equals *a, or null.
    T* find(const T* a) const {
        auto it = findIt(a);
        return it == m_l.end() ? nullptr : *it;
    }
    bool contains(const T* a) const { return findIt(a) != m_l.end(); }
    // Takes the first element whose pointee equals *a out and returns it, or null.
    T* remove(const T* a) {
        auto it = findIt(a);
        if (it == m_l.end()) return nullptr;
        T* e = *it;
        m_l.erase(it);
        return e;
    }
    size_t removeAll(const T* a) {
        return static_cast<size_t>(
            std::erase_if(m_l, [a](const T* e) { return rwdetail::pointeesEqual(e, a); }));
    }

    size_t entries() const { return m_l.size(); }
    bool isEmpty() const { return m_l.empty(); }
    void clear() { m_l.clear(); }
    void clearAndDestroy() {
        for (T* p : m_l) delete p;
        m_l.clear();
    }

    const_iterator begin() const { return m_l.begin(); }
    const_iterator end() const { return m_l.end(); }

  private:
    const_iterator findIt(const T* a) const {
        return std::find_if(m_l.begin(), m_l.end(),
                            [a](const T* e) { return rwdetail::pointeesEqual(e, a); });
    }

    std::list<T*> m_l;
};
