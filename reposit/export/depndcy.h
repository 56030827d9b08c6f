#pragma once
// The answer to "which objects use this one": one entry per dependent object, as the repository
// fills it, carried in reply messages from the server to the client.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositObject;
template <class T>
struct QvField;

class TDependencyObj : public TObject {
    QV_DECLARE_SERIAL(TDependencyObj)

  public:
    TDependencyObj() = default;
    // Entries live in one list each; nothing copies them.
    TDependencyObj(const TDependencyObj&) = delete;
    TDependencyObj& operator=(const TDependencyObj&) = delete;
    ~TDependencyObj() override;

    // Takes id, folder, version, type and display name from object (not null), kind and flag as
    // given; the two further texts become empty.
    void set(TRepositObject* object, uint32_t kind, int flag);
    // 1 when object has the entry's id, folder, version and type; name and kind do not count.
    int equals(TRepositObject* object) const;
    // Every number equal and the three texts equal ignoring case.
    int operator==(const TDependencyObj& other) const;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getKind() const { return m_kind; }
    void setKind(uint32_t kind) { m_kind = kind; }
    uint32_t getObjectId() const { return m_objectId; }
    void setObjectId(uint32_t id) { m_objectId = id; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    void setVersionNumber(uint32_t version) { m_versionNumber = version; }
    uint32_t getFolderId() const { return m_folderId; }
    void setFolderId(uint32_t id) { m_folderId = id; }
    uint32_t getObjectType() const { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getSecondText() const { return m_secondText; }
    void setSecondText(const QvUString& text) { m_secondText = text; }
    const QvUString& getThirdText() const { return m_thirdText; }
    void setThirdText(const QvUString& text) { m_thirdText = text; }
    int getFlag() const { return m_flag; }
    // Kept as 0 or 1.
    void setFlag(int flag) { m_flag = flag != 0 ? 1 : 0; }

  private:
    static const QvField<TDependencyObj> s_fields[];
    // What the kind, the texts and the flag mean is the filling repository's business.
    uint32_t m_kind = 0;
    uint32_t m_objectId = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_folderId = 0;
    uint32_t m_objectType = 0;
    QvUString m_name;
    QvUString m_secondText;
    QvUString m_thirdText;
    int m_flag = 0;
};

class TDependencyInfo : public TObject {
    QV_DECLARE_SERIAL(TDependencyInfo)

  public:
    TDependencyInfo() = default;
    // Owns its entries: a copy would free them twice.
    TDependencyInfo(const TDependencyInfo&) = delete;
    TDependencyInfo& operator=(const TDependencyInfo&) = delete;
    ~TDependencyInfo() override;

    // The list owns the entries appended to it.
    RWTPtrOrderedVector<TDependencyObj>& getDependencyList() { return m_list; }
    const RWTPtrOrderedVector<TDependencyObj>& getDependencyList() const { return m_list; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<TDependencyInfo> s_fields[];
    RWTPtrOrderedVector<TDependencyObj> m_list{64};
};
