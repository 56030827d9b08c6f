#pragma once
// Value objects that server messages carry: plain numbers, texts, vectors and lists of objects,
// each a serialisable object so that one generic message can hold any payload.

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/tobject.h"

// An empty placeholder.
class QvNULLObject : public TObject {
    QV_DECLARE_SERIAL(QvNULLObject)

  public:
    QvNULLObject() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

class QvUInteger : public TObject {
    QV_DECLARE_SERIAL(QvUInteger)

  public:
    explicit QvUInteger(uint32_t value = 0) : m_value(value) {}
    uint32_t getVal() const { return m_value; }
    void setVal(uint32_t value) { m_value = value; }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<QvUInteger> s_fields[];
    uint32_t m_value;
};

class QvInteger : public TObject {
    QV_DECLARE_SERIAL(QvInteger)

  public:
    explicit QvInteger(int32_t value = 0) : m_value(value) {}
    int32_t getVal() const { return m_value; }
    void setVal(int32_t value) { m_value = value; }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<QvInteger> s_fields[];
    int32_t m_value;
};

class QvUStringObj : public TObject {
    QV_DECLARE_SERIAL(QvUStringObj)

  public:
    QvUStringObj() = default;
    // A null text leaves the value empty.
    explicit QvUStringObj(const QvUChar* text) : m_value(text) {}
    QvUString getVal() const { return m_value; }
    void setVal(const QvUString& value) { m_value = value; }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<QvUStringObj> s_fields[];
    QvUString m_value;
};

// A list of objects. The container is always the holder's; the elements are deleted with it only
// when destroy-on-delete is 1, which a list made by reading always is. Elements the server's agent cache lent out are given back to it.
class QvObjVecObj : public TObject {
    QV_DECLARE_SERIAL(QvObjVecObj)

  public:
    explicit QvObjVecObj(size_t capacity = 64, int destroyOnDelete = 0);
    ~QvObjVecObj() override;
    // Nothing copies a list of objects; a copy would give its elements two owners.
    QvObjVecObj(const QvObjVecObj&) = delete;
    QvObjVecObj& operator=(const QvObjVecObj&) = delete;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void setDestroyOnDelete(int destroyOnDelete) { m_destroyOnDelete = destroyOnDelete; }
    int getDestroyOnDelete() const { return m_destroyOnDelete; }
    // Forgets every element, deleting nothing.
    void clear() { m_elements.clear(); }
    // Deletes every element, then forgets them.
    void clearAndDestroy() { m_elements.clearAndDestroy(); }
    size_t length() const { return m_elements.length(); }
    // Appends obj; the list owns it only under destroy-on-delete.
    void insertObject(TObject* obj) { m_elements.append(obj); }
    // Replaces the element at index, deleting nothing. Out of range throws RWBoundsErr.
    void setObjectAt(size_t index, TObject* obj) { m_elements[index] = obj; }
    TObject* at(size_t index) const { return m_elements[index]; }
    // Takes an element out and hands it to the caller. Out of range throws RWBoundsErr.
    TObject* removeFirstObject() { return m_elements.removeFirst(); }
    TObject* removeObjectAt(size_t index) { return m_elements.removeAt(index); }

  protected:
    RWTValOrderedVector<TObject*> m_elements;
    int m_destroyOnDelete;
};

// The writer's side of a long list sent in pieces: serialize opens the list, the caller writes
// the elements straight into the archive with writeArrayElement, and postserialize closes it with
// the final count. The reader sees a QvObjVecObj.
class QvObjVecObjPart : public QvObjVecObj {
    QV_DECLARE_SERIAL(QvObjVecObjPart)

  public:
    QvObjVecObjPart() = default;
    void serialize(QvArchive& ar) const override;
    void postserialize(QvArchive& ar, uint32_t count);

  private:
    mutable uint32_t m_countPos = 0;
};

// A vector of unsigned numbers, owned when the owns flag is 1.
class QvUIntVector : public TObject {
    QV_DECLARE_SERIAL(QvUIntVector)

  public:
    using Vector = RWTValOrderedVector<uint32_t>;

    explicit QvUIntVector(Vector* vector = nullptr, int ownsVector = 1)
        : m_vector(vector), m_ownsVector(ownsVector) {}
    ~QvUIntVector() override;
    // Nothing copies one; a copy would give the vector two owners.
    QvUIntVector(const QvUIntVector&) = delete;
    QvUIntVector& operator=(const QvUIntVector&) = delete;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    Vector* getVector() const { return m_vector; }
    // Replaces vector and flag; an owned former vector is freed.
    void setVector(Vector* vector, int ownsVector);
    // Hands the vector to the caller and forgets it.
    Vector* removeVector();

  private:
    Vector* m_vector;
    int m_ownsVector;
};

// An 8-bit text, owned when the owns flag is 1 (allocated with new[]).
class QvCharString : public TObject {
    QV_DECLARE_SERIAL(QvCharString)

  public:
    explicit QvCharString(char* value = nullptr, int ownsValue = 1)
        : m_value(value), m_ownsValue(ownsValue) {}
    ~QvCharString() override;
    // Nothing copies one; a copy would give the text two owners.
    QvCharString(const QvCharString&) = delete;
    QvCharString& operator=(const QvCharString&) = delete;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    const char* getVal() const { return m_value; }
    // Replaces text and flag; an owned former text is freed.
    void setVal(char* value, int ownsValue);
    // Hands the text to the caller (free with delete[]) and forgets it.
    char* removeVal();

  private:
    char* m_value;
    int m_ownsValue;
};

// A vector of texts, owned when the owns flag is 1.
class QvUStringVector : public TObject {
    QV_DECLARE_SERIAL(QvUStringVector)

  public:
    using Vector = RWTValOrderedVector<QvUString>;

    explicit QvUStringVector(Vector* vector = nullptr, int ownsVector = 1)
        : m_vector(vector), m_ownsVector(ownsVector) {}
    ~QvUStringVector() override;
    // Copies are deep: the copy owns a vector of its own.
    QvUStringVector(const QvUStringVector& other);
    QvUStringVector& operator=(const QvUStringVector& other);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    Vector* getVector() const { return m_vector; }
    void setVector(Vector* vector, int ownsVector);
    Vector* removeVector();

    // A new holder (owned by the caller) with the same owns flag and a copy of the texts.
    QvUStringVector* createDeepCopy() const;
    // Appends a deep copy of every holder of source to target.
    static void copyStringVector(const RWTPtrOrderedVector<QvUStringVector>* source,
                                 RWTPtrOrderedVector<QvUStringVector>* target);

  private:
    Vector* m_vector;
    int m_ownsVector;
};
