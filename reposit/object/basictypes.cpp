#include "reposit/object/basictypes.h"

#include <new>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/cache/trepcache.h"
#include "reposit/object/objclassids.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"

// Registration order matters to nobody but is kept as the system has it: the part comes last.
QV_IMPLEMENT_SERIAL(QvNULLObject, TObject, CLASSID_QvNULLObject)
QV_IMPLEMENT_SERIAL(QvUInteger, TObject, CLASSID_QvUInteger)
QV_IMPLEMENT_SERIAL(QvInteger, TObject, CLASSID_QvInteger)
QV_IMPLEMENT_SERIAL(QvCharString, TObject, CLASSID_QvCharString)
QV_IMPLEMENT_SERIAL(QvUStringObj, TObject, CLASSID_QvUStringObj)
QV_IMPLEMENT_SERIAL(QvObjVecObj, TObject, CLASSID_QvObjVecObj)
QV_IMPLEMENT_SERIAL(QvUIntVector, TObject, CLASSID_QvUIntVector)
QV_IMPLEMENT_SERIAL(QvUStringVector, TObject, CLASSID_QvUStringVector)
QV_IMPLEMENT_SERIAL_PART(QvObjVecObjPart, QvObjVecObj)

namespace {
enum : short { BASICTYPES_TAG_VALUE = 1 };
}  // namespace

// ---- QvNULLObject ----

void QvNULLObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void QvNULLObject::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    // Hand-written: a block with no fields has no table, and any field in it is reported.
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // A placeholder carries nothing; fields here are passed over like any unknown tag.
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- numbers and texts ----

const QvField<QvUInteger> QvUInteger::s_fields[] = {{BASICTYPES_TAG_VALUE, &QvUInteger::m_value}};

void QvUInteger::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void QvUInteger::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

const QvField<QvInteger> QvInteger::s_fields[] = {{BASICTYPES_TAG_VALUE, &QvInteger::m_value}};

void QvInteger::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void QvInteger::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

const QvField<QvUStringObj> QvUStringObj::s_fields[] = {{BASICTYPES_TAG_VALUE, &QvUStringObj::m_value}};

void QvUStringObj::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void QvUStringObj::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

QvCharString::~QvCharString() {
    if (m_ownsValue) delete[] m_value;
}

void QvCharString::setVal(char* value, int ownsValue) {
    if (m_ownsValue && m_value != value) delete[] m_value;
    m_value = value;
    m_ownsValue = ownsValue;
}

char* QvCharString::removeVal() {
    char* value = m_value;
    m_value = nullptr;
    return value;
}

void QvCharString::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_value) ar.writeCString(BASICTYPES_TAG_VALUE, m_value);
    ar.writeObjectEnd();
}

void QvCharString::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    // Hand-written: the text's ownership flag changes with what is read.
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == BASICTYPES_TAG_VALUE) {
            // A null, or a value of another kind, reads as the tag's absence.
            char* text = ar.readCString();
            if (!text) continue;
            // The text read is always this holder's, whatever it held before.
            setVal(text, 1);
        } else {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- QvObjVecObj ----

QvObjVecObj::QvObjVecObj(size_t capacity, int destroyOnDelete)
    : m_elements(capacity), m_destroyOnDelete(destroyOnDelete) {}

QvObjVecObj::~QvObjVecObj() {
    for (TObject* element : m_elements) {
        if (!element) continue;
        bool handedBack = false;
        // An element the agent cache lent out goes back to it instead of being deleted.
        if (TRepositoryBase::m_bRepCacheON && element->isObjectRACached()) {
            TRepCacheId* key = element->getCacheId();
            if (QVASSERT(key != nullptr)) {
                TRepAgentCache* cache = key->getRepCache();
                QVASSERT(cache != nullptr && cache->releaseObject(element) == 0);
            }
            handedBack = true;
        }
        if (m_destroyOnDelete == 1) {
            // A lent element stays the cache's even when this list was to destroy its elements.
            if (handedBack)
                qvassert(__FILE__, __LINE__);
            else
                delete element;
        }
    }
    m_elements.clear();
}

void QvObjVecObj::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    unsigned int handle =
        ar.writeArrayBegin(BASICTYPES_TAG_VALUE, static_cast<unsigned int>(m_elements.length()));
    for (const TObject* element : m_elements) ar.writeArrayElement(element);
    ar.writeArrayEnd(handle);
    ar.writeObjectEnd();
}

void QvObjVecObj::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // Hand-written: the list's ownership flag changes with what it reads.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag != BASICTYPES_TAG_VALUE) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
            continue;
        }
        // What the list held goes; what it reads is its own, freed once with it.
        if (m_destroyOnDelete == 1) m_elements.clearAndDestroy();
        m_elements.clear();
        m_destroyOnDelete = 1;
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            // Claimed: an element that another holder owns, this list itself or an element
            // named twice fails the read.
            TObject* element = ar.readOwnedObject(nullptr);
            if (!ar.isFailed()) m_elements.append(element);
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

void QvObjVecObjPart::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    // The array and the block stay open until postserialize knows the count.
    m_countPos = ar.writeArrayBegin(BASICTYPES_TAG_VALUE, 0);
}

void QvObjVecObjPart::postserialize(QvArchive& ar, uint32_t count) {
    ar.patchArrayCount(m_countPos, count);
    ar.writeArrayEnd(m_countPos);
    ar.writeObjectEnd();
}

// ---- QvUIntVector ----

QvUIntVector::~QvUIntVector() {
    if (m_ownsVector) delete m_vector;
}

void QvUIntVector::setVector(Vector* vector, int ownsVector) {
    if (m_ownsVector && m_vector != vector) delete m_vector;
    m_vector = vector;
    m_ownsVector = ownsVector;
}

QvUIntVector::Vector* QvUIntVector::removeVector() {
    Vector* vector = m_vector;
    m_vector = nullptr;
    return vector;
}

void QvUIntVector::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_vector) {
        unsigned int handle =
            ar.writeArrayBegin(BASICTYPES_TAG_VALUE, static_cast<unsigned int>(m_vector->length()));
        for (uint32_t v : *m_vector) ar.writeArrayUInt(v);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

void QvUIntVector::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    // Hand-written: the vector is held through a pointer with an ownership flag.
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == BASICTYPES_TAG_VALUE) {
            // The archive never reports more elements than its bytes can hold.
            const unsigned int n = ar.readArrayCount();
            if (!m_vector) {
                m_vector = new (std::nothrow) Vector(n);
                m_ownsVector = 1;
                // Without a vector the elements are left for the archive to pass over.
                if (!QVASSERT(m_vector != nullptr)) continue;
            }
            for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) m_vector->append(ar.readUInt());
        } else {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- QvUStringVector ----

QvUStringVector::~QvUStringVector() {
    if (m_ownsVector) delete m_vector;
}

QvUStringVector::QvUStringVector(const QvUStringVector& other)
    : TObject(other), m_vector(nullptr), m_ownsVector(1) {
    if (other.m_vector) m_vector = new Vector(*other.m_vector);
}

QvUStringVector& QvUStringVector::operator=(const QvUStringVector& other) {
    if (this == &other) return *this;
    TObject::operator=(other);
    setVector(other.m_vector ? new Vector(*other.m_vector) : nullptr, 1);
    return *this;
}

void QvUStringVector::setVector(Vector* vector, int ownsVector) {
    if (m_ownsVector && m_vector != vector) delete m_vector;
    m_vector = vector;
    m_ownsVector = ownsVector;
}

QvUStringVector::Vector* QvUStringVector::removeVector() {
    Vector* vector = m_vector;
    m_vector = nullptr;
    return vector;
}

QvUStringVector* QvUStringVector::createDeepCopy() const {
    auto* copy = new (std::nothrow) QvUStringVector(nullptr, m_ownsVector);
    if (!QVASSERT(copy != nullptr)) return nullptr;
    if (m_vector) {
        auto* vector = new (std::nothrow) Vector(m_vector->length() ? m_vector->length() : 1);
        if (!QVASSERT(vector != nullptr)) return copy;
        for (const QvUString& s : *m_vector) vector->append(s);
        // The new vector has no other holder: the copy owns it, or nobody would free it.
        copy->setVector(vector, 1);
    }
    return copy;
}

void QvUStringVector::copyStringVector(const RWTPtrOrderedVector<QvUStringVector>* source,
                                       RWTPtrOrderedVector<QvUStringVector>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    // By index over the entries there at the start: source may be target, which grows (and
    // moves its storage) as copies are appended.
    const size_t count = source->entries();
    for (size_t i = 0; i < count; ++i) {
        const QvUStringVector* element = (*source)[i];
        if (!QVASSERT(element != nullptr)) continue;
        QvUStringVector* copy = element->createDeepCopy();
        if (QVASSERT(copy != nullptr)) target->append(copy);
    }
}

void QvUStringVector::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_vector) {
        unsigned int handle =
            ar.writeArrayBegin(BASICTYPES_TAG_VALUE, static_cast<unsigned int>(m_vector->length()));
        for (const QvUString& s : *m_vector) ar.writeArrayElement(s);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

void QvUStringVector::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    // Hand-written: the vector is held through a pointer with an ownership flag.
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == BASICTYPES_TAG_VALUE) {
            const unsigned int n = ar.readArrayCount();
            if (!m_vector) {
                m_vector = new (std::nothrow) Vector(n);
                m_ownsVector = 1;
                // Without a vector the elements are left for the archive to pass over.
                if (!QVASSERT(m_vector != nullptr)) continue;
            }
            for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) m_vector->append(ar.readString());
        } else {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
