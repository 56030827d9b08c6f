#pragma once
// Invalidation references: a record, kept by an invalidated object, of which object made it
// invalid, in which version, when, and why.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class TRepositObject;
class TDeepCopy;

class TInvalidateRef : public TObject {
    QV_DECLARE_SERIAL(TInvalidateRef)

  public:
    TInvalidateRef() = default;
    TInvalidateRef(uint32_t subjectId, uint32_t objectId, uint32_t objectType, uint32_t versionNumber);
    explicit TInvalidateRef(TRepositObject* object);
    TInvalidateRef(const TInvalidateRef&) = default;
    TInvalidateRef& operator=(const TInvalidateRef&) = default;
    ~TInvalidateRef() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same object in the same version. 1 or 0.
    virtual int operator==(const TInvalidateRef& other) const;
    // By subject id, object id, object type, version number, as unsigned numbers. 1 or 0.
    virtual int operator<(const TInvalidateRef& other) const;
    // Same object, whatever the version. 1 or 0.
    virtual int ofSameObject(const TInvalidateRef& other) const;

    // Fills the identity from the invalidating object; the reasons are left as they are.
    void init(TRepositObject* object);
    // A new reference equal to this one, owned by the caller; the arguments are not used.
    TInvalidateRef* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) const;
    // Appends a copy of every reference of source to the empty target, in order; 1.
    static int copyInvalidateRefs(const RWTPtrSortedVector<TInvalidateRef>* source,
                                  RWTPtrSortedVector<TInvalidateRef>* target);

    uint32_t getSubjectId() const { return m_subjectId; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    uint32_t getUTCLastSaved() const { return m_utcLastSaved; }
    uint32_t getFlag() const { return m_flag; }
    const RWTValOrderedVector<QvUString>& getReasons() const { return m_reasons; }

    void setObjectType(uint32_t type) { m_objectType = type; }
    void setVersionNumber(uint32_t version) { m_versionNumber = version; }
    void setUTCLastSaved(uint32_t time) { m_utcLastSaved = time; }
    void setFlag(uint32_t flag) { m_flag = flag; }
    void addReason(const QvUString& reason) { m_reasons.append(reason); }

  private:
    static const QvField<TInvalidateRef> s_fields[];
    uint32_t m_subjectId = 0;
    uint32_t m_objectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_flag = 0;
    RWTValOrderedVector<QvUString> m_reasons{64};
};
