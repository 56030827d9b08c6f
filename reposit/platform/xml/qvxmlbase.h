#pragma once
// Shared enumerations of the XML layer and the small pointer list its element records use.

#include <cstddef>
#include <memory>
#include <vector>

struct TXMLBaseEnums {
    // How a parse validates. The values follow the parser's own schemes: "auto" validates a
    // document that declares a document type and reads any other without validation, unless the
    // entity handler names the document type every document is read against
    // (TXMLEntityHandler::getDocumentTypeId).
    enum eValidationType { eValNever = 0, eValAlways = 1, eValAuto = 2 };

    // How an entity handler answers: with a location the parser opens itself (a local file
    // path, never a URL), or with the entity's text in a buffer.
    enum eEntityHandlerType { eEntityHandlerLocation = 0, eEntityHandlerBuffer = 1 };

    // What a document model is for: building a tree to write (1) or reading a document (2).
    // Both kinds support every operation; the value is kept for the caller.
    enum eDOMUsage { eDOMGenerate = 1, eDOMDocument = 2 };

    // Severity of a reported parse problem.
    enum eErrorType { eErrWarning = 0, eErrError = 1, eErrFatal = 2 };
};

// An ordered list of heap records that the list owns, read the way the collection classes are
// read (entries, operator[], first, last). clear() forgets the entries but keeps the records,
// so a parser can refill the same list for every element without allocating again.
template <class T>
class TXMLPtrList {
  public:
    TXMLPtrList() = default;
    TXMLPtrList(const TXMLPtrList& other) { *this = other; }
    TXMLPtrList& operator=(const TXMLPtrList& other) {
        if (this != &other) {
            clear();
            for (size_t i = 0; i < other.m_count; ++i) append() = *other.m_items[i];
        }
        return *this;
    }
    TXMLPtrList(TXMLPtrList&&) noexcept = default;
    TXMLPtrList& operator=(TXMLPtrList&&) noexcept = default;

    size_t entries() const { return m_count; }
    size_t length() const { return m_count; }
    int isEmpty() const { return m_count == 0 ? 1 : 0; }
    // Null for a position past the end.
    T* operator[](size_t i) const { return i < m_count ? m_items[i].get() : nullptr; }
    T* at(size_t i) const { return (*this)[i]; }
    T* first() const { return (*this)[0]; }
    T* last() const { return m_count ? m_items[m_count - 1].get() : nullptr; }

    class const_iterator {
      public:
        explicit const_iterator(const std::unique_ptr<T>* p) : m_p(p) {}
        T* operator*() const { return m_p->get(); }
        const_iterator& operator++() {
            ++m_p;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return m_p != o.m_p; }
        bool operator==(const const_iterator& o) const { return m_p == o.m_p; }

      private:
        const std::unique_ptr<T>* m_p;
    };
    const_iterator begin() const { return const_iterator(m_items.data()); }
    const_iterator end() const { return const_iterator(m_items.data() + m_count); }

    // Appends an entry and returns it; a record kept from before a clear() is handed out again
    // as it was left, so the caller sets every field.
    T& append() {
        if (m_count == m_items.size()) m_items.push_back(std::make_unique<T>());
        return *m_items[m_count++];
    }
    void clear() { m_count = 0; }
    void reserve(size_t n) { m_items.reserve(n); }

  private:
    std::vector<std::unique_ptr<T>> m_items;
    size_t m_count = 0;
};
