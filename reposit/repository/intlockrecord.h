/*
 * Carries one lock as plain values: setters or a read from an archive fill the record, getters
 * hand the parts out, and operator== matches records by their key parts. The ids and the text are
 * members, so the defaulted copies need no ownership rules.
 */
#pragma once
// One lock held on one repository object by one connection, as the server's lock manager
// reports it.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/usrthrid.h"

// A declaration is enough because s_fields is only declared here; its definition needs the full
// template.
template <class T>
struct QvField;

enum : unsigned short { CLASSID_RIntLockRecord = 2011 };

class RIntLockRecord : public TObject {
    QV_DECLARE_SERIAL(RIntLockRecord)

  public:
    RIntLockRecord() = default;
    RIntLockRecord(const RIntLockRecord&) = default;
    RIntLockRecord& operator=(const RIntLockRecord&) = default;
    ~RIntLockRecord() override;

    void setObjectID(const RObjectID& objectID) { m_objectID = objectID; }
    // Refers to the member, so it is valid only while the record lives.
    const RObjectID& getObjectID() const { return m_objectID; }
    void setUserThreadID(const RUserThreadID& id) { m_userThreadID = id; }
    const RUserThreadID& getUserThreadID() const { return m_userThreadID; }
    void setLockType(uint32_t lockType) { m_lockType = lockType; }
    uint32_t getLockType() const { return m_lockType; }
    void setText(const QvUString& text) { m_text = text; }
    const QvUString& getText() const { return m_text; }

    // Same holder, same lock type, same object (any version); the texts are not compared.
    int operator==(const RIntLockRecord& other) const {
        // Records for versions 3 and 5 of one object match, since RObjectID's own comparison
        // leaves the version out.
        return m_userThreadID == other.m_userThreadID && m_lockType == other.m_lockType &&
                       m_objectID == other.m_objectID
                   ? 1
                   : 0;
    }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<RIntLockRecord> s_fields[];
    RUserThreadID m_userThreadID;
    uint32_t m_lockType = 0;
    RObjectID m_objectID;
    QvUString m_text;
};
