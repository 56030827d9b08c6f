#pragma once
// The session configuration: a reusable, versioned, named set of session settings held as an
// attribute tree of object type 72. Its attribute rules, name checks, storing, ids, archive form,
// CONFIG element, comparison rows, copies, revert and agent-cache key.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"

class TRepObjectAttr;
class TRepVersionProps;
class TRepCacheId;
class TRepAgentCache;

class TSessionConfig : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TSessionConfig)

  public:
    // The attributes whose rules this class knows.
    enum : uint32_t {
        kAttrLineBufferSize = 5,
        kAttrBlockSize = 6,
        kAttrLogByCount = 102,
        kAttrLogCount = 103,
        kAttrErrorThreshold = 202,
        kAttrRecoveryKind = 209,
        kAttrRecovery1 = 210,
        kAttrRecovery1Extra = 211,
        kAttrRecovery2 = 221,
        kAttrRecovery2Extra = 222,
        kAttrRecoveryShared = 223,
        kAttrRecoveryShared2 = 224,
        kAttrRecoveryShared3 = 225,
    };
    static constexpr uint32_t kObjectType = 72;

    TSessionConfig();
    // A configuration owns its tree, version properties and cache key: copies go through
    // copyObject and createDeepCopy, never member-wise.
    TSessionConfig(const TSessionConfig&) = delete;
    TSessionConfig& operator=(const TSessionConfig&) = delete;
    ~TSessionConfig() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- identity ----
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    // A configuration always stands by itself.
    int isReusable() const override { return 1; }
    int isObjectVersioned() const override { return 1; }
    // Configurations are the same configuration when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }
    int operator<(const TRepositObject& other) const override {
        return m_objectId < other.getObjectId() ? 1 : 0;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    int isDefault() const { return m_isDefault; }
    void setDefault(int isDefault) { m_isDefault = isDefault ? 1 : 0; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }
    void changeReposit(TRepositoryBase* repository) override { m_repository = repository; }
    // Same names and descriptions ignoring case, and identical trees: 1 with identical set.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    // ---- attributes ----
    TRepObjectAttr* getAttributeRoot() const { return m_attributes; }
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributes; }
    uint32_t getNumberOfPartitions() override { return 0; }
    // 1 when every checked attribute of root (null: the own tree) is valid; every check runs.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* unused, uint32_t scope, const QvUChar* prefix) override;
    // 0 taken, a message number when refused (the value unchanged), -1 when there is no such
    // attribute.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    // A copy of object type 72's tree.
    void setAttributes() override;
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }
    // Scope 1, as an imported value; the configuration is marked modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;
    // Marks the configuration new and builds its tree: 1.
    int initNewSessionConfig();
    void changeStatus() override;
    // 1 when text is the server variable that attribute attributeId may hold (case counts).
    static int isValidServerVariable(const QvUString& text, uint32_t attributeId);

    // ---- names (1 acceptable, else 0 with the reason in the error text) ----
    [[nodiscard]] int checkSessConfigName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    [[nodiscard]] int canChangeSessConfigName(const QvUString& name, int checkDuplicates,
                                              TCacheManager* cache);
    int checkReservedWord(const QvUString& name);
    [[nodiscard]] int checkDuplicateSessConfigName(const QvUString& name, TCacheManager* cache);
    // The cache's look-up of a configuration by name; its status.
    [[nodiscard]] virtual int getSessConfigId(const QvUString& name, TCacheManager* cache, uint32_t& id,
                                              uint32_t& version, uint32_t& extra, QvUString* foundName);

    // ---- errors; none is shown before enableErrorDisplay(1) ----
    const QvUString& getError() const { return m_errorText; }
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void clearError() { m_errorText.clear(); }
    void enableErrorDisplay(int enable) { m_displayErrors = enable; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }
    // Sends a non-empty error text to the host as message 205.
    void displayError();

    // ---- version data ----
    void setVersionNumber(uint32_t version, int) override;
    uint32_t getVersionNumber(int) const override { return m_versionNumber; }
    uint32_t getIsVisible(int) const override { return m_isVisible; }
    void setIsVisible(uint32_t visible, int) override { m_isVisible = visible; }
    uint32_t getVersionStatus(int) const override { return m_versionStatus; }
    void setVersionStatus(uint32_t status, int) override { m_versionStatus = status; }
    void setUTCLastSavedTime(uint32_t time, int) override { m_utcLastSaved = time; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    TRepVersionProps* getVersionProps(int) const override { return m_versionProps; }
    void setUTCRefTime(uint32_t time, int) override { m_utcRefTime = time; }
    uint32_t getUTCRefTime(int) const override { return m_utcRefTime; }
    void setLastSaved(const QvUString& lastSaved) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override {
        table = nullptr;
        count = 0;
        return 0;
    }

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    // Made once: a configuration that has a key keeps it.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- persistence and ids ----
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copier, int, int, int) override;
    [[nodiscard]] int setIds(TDeepCopy* copier, uint32_t flags) override;

    // ---- copies and revert ----
    // Every member of source, the tree and version properties as copies of source's; the
    // receiver keeps its cache key and SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;

    // ---- the CONFIG element and comparison ----
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;

    uint32_t m_objectId = 0;   // from "SESSCFGSEQ"
    uint32_t m_subjectId = 0;  // the folder

  private:
    static const QvField<TSessionConfig> s_fields[];
    void copyPlain(const TSessionConfig& source);

    uint32_t m_objectType = kObjectType;
    QvUString m_name;
    QvUString m_description;
    int m_isDefault = 0;
    uint32_t m_createInfo = 0;               // carried through archive and copies
    TRepObjectAttr* m_attributes = nullptr;  // owned, with its siblings and children
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned
    QvUString m_errorText;
    int m_displayErrors = 0;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int m_raCached = 0;
};
