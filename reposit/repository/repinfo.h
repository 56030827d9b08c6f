#pragma once
// One record of a repository's registry of the repositories it knows: how to reach each member
// of its domain. The password travels and is stored only in its encoded form.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepCacheId;
class TRepAgentCache;

enum : unsigned short { CLASSID_TRepositoryInfo = 140 };

class TRepositoryInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TRepositoryInfo)

  public:
    TRepositoryInfo();
    // The copy has its own copy of the cache identity: sharing one would free it twice.
    TRepositoryInfo(const TRepositoryInfo& other);
    TRepositoryInfo& operator=(const TRepositoryInfo& other);
    // Wipes the encoded password and frees the cache identity.
    ~TRepositoryInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // Same repository id and the same name ignoring case.
    int operator==(const TRepositObject& other) const override;

    void reset();
    // Copies the repository's thirteen values; the password is stored encoded. 0, or -1 (password
    // left empty) when the password cannot be encoded, for instance without a host key.
    [[nodiscard]] int setRepositInfo(const TRepositoryBase* repository);

    uint32_t m_repositoryId = 0;
    int32_t m_repositoryType = 0;
    QvUString m_connectInfo1;
    QvUString m_connectInfo2;
    QvUString m_repositoryName;
    QvUString m_connectInfo4;
    QvUString m_password;  // encoded
    QvUString m_connectInfo6;
    QvUString m_connectInfo7;
    uint32_t m_databaseType = 0;
    uint32_t m_databaseParam = 0;
    QvUString m_serverHost;
    uint16_t m_serverPort = 0;

  private:
    void copyFrom(const TRepositoryInfo& other);
    TRepCacheId* m_cacheId = nullptr;  // owned
    int m_raCached = 0;
    static const TObjConvert* s_pObjConvArray;
};
