#pragma once
// A reference that travels through code which must not know the referenced class: the class id
// says what the pointer is, and a typed view accepts only the class it was made for.

class QvRef {
  public:
    QvRef() = default;
    // The reference does not own the object.
    QvRef(int classId, void* object) : m_classId(object ? classId : 0), m_object(object) {}
    QvRef(const QvRef&) = default;
    QvRef& operator=(const QvRef&) = default;
    virtual ~QvRef();

    int getClassId() const { return m_classId; }
    void* get() const { return m_object; }
    int isNull() const { return m_object ? 0 : 1; }
    // 1 when this reference is of the given class.
    virtual int isClass(int classId) const { return (m_object && classId == m_classId) ? 1 : 0; }

    friend bool operator==(const QvRef& a, const QvRef& b) {
        return a.m_classId == b.m_classId && a.m_object == b.m_object;
    }

  private:
    int m_classId = 0;
    void* m_object = nullptr;
};

// A reference of one class: built from any reference, it takes the object only when the source
// answers isClass for ClassId, and is null otherwise.
template <class T, int ClassId>
class QvTypedRef : public QvRef {
  public:
    static constexpr int kClassId = ClassId;
    QvTypedRef() = default;
    explicit QvTypedRef(T* object) : QvRef(ClassId, object) {}
    explicit QvTypedRef(const QvRef& source)
        : QvRef(source.isClass(ClassId) ? QvRef(ClassId, source.get()) : QvRef()) {}

    T* get() const { return static_cast<T*>(QvRef::get()); }
    T* operator->() const { return get(); }
};
