#pragma once
// A key port a hash-user-keys partitioned session transformation instance hashes its rows by.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/qvfields.h"

class THashKey : public TRepositObject {
    QV_DECLARE_SERIAL(THashKey)

  public:
    THashKey() = default;
    THashKey(const QvUString& name, uint32_t sessionId, uint32_t sessWidgInstId, uint32_t keyIndex)
        : m_keyName(name), m_sessionId(sessionId), m_sessWidgInstId(sessWidgInstId), m_keyIndex(keyIndex) {}
    // Owns nothing.
    THashKey(const THashKey&) = default;
    THashKey& operator=(const THashKey&) = default;
    ~THashKey() override = default;

    // Only the object part and the key's own fields: the repository members are not archived.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    bool operator==(const THashKey& o) const {
        return m_sessWidgInstId == o.m_sessWidgInstId && m_keyName.equalsIgnoreCase(o.m_keyName) != 0;
    }
    bool operator<(const THashKey& o) const { return m_keyIndex < o.m_keyIndex; }

    QvUString getDispName() const override { return m_keyName; }
    const QvUString& getName() const { return m_keyName; }
    // HASHKEY under parent, whose context parent object is the owning instance: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads HASHKEY for the instance that is the context's current object: 1, or 0 refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Key names equal ignoring case.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    // Keeps this key's instance id, so a key copied into an instance stays that instance's.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    QvUString m_keyName;
    uint32_t m_sessionId = 0;
    uint32_t m_sessWidgInstId = 0;
    uint32_t m_keyIndex = 0;
    uint32_t m_groupId = 0;

  private:
    static const QvField<THashKey> s_fields[];
};
