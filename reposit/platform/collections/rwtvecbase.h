#pragma once
// Storage shared by the ordered and sorted vectors: a std::vector with the collection classes'
// checked access. Not used directly.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "reposit/platform/collections/rwbounds.h"

namespace rwdetail {

// Capacity a vector gets when none is asked for, and the one a cleared vector shrinks back to.
inline constexpr size_t kDefaultCapacity = 64;

template <class E>
class VectorStore {
  public:
    using value_type = E;
    using const_iterator = typename std::vector<E>::const_iterator;

    size_t entries() const { return m_v.size(); }
    size_t length() const { return m_v.size(); }
    bool isEmpty() const { return m_v.empty(); }

    const E& operator[](size_t i) const { return at(i); }
    const E& operator()(size_t i) const { return at(i); }
    const E& at(size_t i) const {
        checkIndex(i, m_v.size());
        return m_v[i];
    }
    const E& first() const { return at(0); }
    const E& last() const {
        checkIndex(0, m_v.size());
        return m_v.back();
    }

    E removeAt(size_t i) {
        checkIndex(i, m_v.size());
        E e = std::move(m_v[i]);
        m_v.erase(m_v.begin() + static_cast<std::ptrdiff_t>(i));
        return e;
    }
    E removeFirst() { return removeAt(0); }
    E removeLast() {
        checkIndex(0, m_v.size());
        E e = std::move(m_v.back());
        m_v.pop_back();
        return e;
    }

    // Forgets every element; a vector that had grown large gives its memory back.
    void clear() {
        if (m_v.capacity() > kDefaultCapacity) {
            std::vector<E> fresh;
            m_v.swap(fresh);
        } else {
            m_v.clear();
        }
    }

    const_iterator begin() const { return m_v.begin(); }
    const_iterator end() const { return m_v.end(); }
    const E* data() const { return m_v.data(); }

  protected:
    // The capacity is a hint. Up to the default it is not taken up front: objects hold many vectors
    // that stay empty or short, and reserving for each cost most of the time of building and
    // copying them. A larger one comes from a caller that knows how many elements will come.
    explicit VectorStore(size_t capacity) {
        if (capacity > kDefaultCapacity) m_v.reserve(capacity);
    }
    VectorStore(const VectorStore&) = default;
    VectorStore(VectorStore&&) noexcept = default;
    VectorStore& operator=(const VectorStore&) = default;
    VectorStore& operator=(VectorStore&&) noexcept = default;
    ~VectorStore() = default;

    template <class Pred>
    size_t indexIf(Pred pred) const {
        auto it = std::find_if(m_v.begin(), m_v.end(), pred);
        return it == m_v.end() ? RW_NPOS : static_cast<size_t>(it - m_v.begin());
    }
    template <class Pred>
    size_t removeAllIf(Pred pred) {
        return static_cast<size_t>(std::erase_if(m_v, pred));
    }
    void insertBefore(size_t i, E e) {
        m_v.insert(m_v.begin() + static_cast<std::ptrdiff_t>(i), std::move(e));
    }

    std::vector<E> m_v;
};

// Pointer elements compare by their pointees; a null element equals only a null probe.
template <class T>
bool pointeesEqual(const T* element, const T* probe) {
    if (element == nullptr || probe == nullptr) return element == probe;
    return *element == *probe;
}

// Search of the value vectors: by the element's own operator== (addresses, for a value vector
// of pointers).
template <class T>
class ValueStore : public VectorStore<T> {
  public:
    // Position of the first element equal to a, or RW_NPOS.
    size_t index(const T& a) const {
        return this->indexIf([&a](const T& e) { return e == a; });
    }
    bool contains(const T& a) const { return index(a) != RW_NPOS; }
    // Copies the first element equal to a into out; false when there is none.
    bool find(const T& a, T& out) const {
        size_t i = index(a);
        if (i == RW_NPOS) return false;
        out = this->m_v[i];
        return true;
    }
    // Removes the first element equal to a.
    [[nodiscard]] bool remove(const T& a) {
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

  protected:
    using VectorStore<T>::VectorStore;
};

// Search of the pointer vectors: by the pointee's operator==.
template <class T>
class PointerStore : public VectorStore<T*> {
  public:
    // Position of the first element whose pointee equals *a, or RW_NPOS.
    size_t index(const T* a) const {
        return this->indexIf([a](const T* e) { return pointeesEqual(e, a); });
    }
    bool contains(const T* a) const { return index(a) != RW_NPOS; }
    // The first element whose pointee equals *a, or null.
    T* find(const T* a) const {
        size_t i = index(a);
        return i == RW_NPOS ? nullptr : this->m_v[i];
    }
    // Takes the first element whose pointee equals *a out of the vector and returns it (null when
    // there is none); the caller decides its fate.
    T* remove(const T* a) {
        size_t i = index(a);
        return i == RW_NPOS ? nullptr : this->removeAt(i);
    }
    // Takes out every element whose pointee equals *a, deleting nothing.
    size_t removeAll(const T* a) {
        return this->removeAllIf([a](const T* e) { return pointeesEqual(e, a); });
    }
    // Deletes every pointee, then empties the vector.
    void clearAndDestroy() {
        for (T* p : this->m_v) delete p;
        this->clear();
    }

  protected:
    using VectorStore<T*>::VectorStore;
};

}  // namespace rwdetail
