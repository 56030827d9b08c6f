#pragma once
// Shortcuts: what lets a folder show an object that lives in another folder (local) or another
// repository (global). The object placed in the folder is an ordinary source, target,
// transformation, mapping or mapplet that carries a shortcut; the shortcut records what it
// refers to, its own version data and its key in the agent cache.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepCacheId;
class TRepAgentCache;

class TRepShortCut : public TRepositObject {
    QV_DECLARE_SERIAL(TRepShortCut)

  public:
    // Shortcut-type codes: the kind of the referenced object.
    enum : int32_t { SC_MAPPING = 21, SC_TRANSFORMATION = 23, SC_TARGET = 24, SC_SOURCE = 25, SC_MAPPLET = 44 };
    enum : int32_t { REF_NOT_SET = 0, REF_LOCAL = 1, REF_GLOBAL = 2 };
    static constexpr uint32_t kShortcutObjectType = 20;
    static constexpr uint32_t kUnknownFolder = 0xFFFFFFFF;

    TRepShortCut();
    // Copies every member; the copy has version properties of its own and no cache key.
    TRepShortCut(const TRepShortCut& other);
    // Copies every member but keeps this shortcut's version properties and cache key.
    TRepShortCut& operator=(const TRepShortCut& other);
    ~TRepShortCut() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    uint32_t getObjectType() const override { return kShortcutObjectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getObjectSubType() const override { return m_objectSubType; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void setVersionNumber(uint32_t version, int flag) override;
    uint32_t getVersionNumber(int) const override { return m_versionNumber; }
    void setUTCLastSavedTime(uint32_t time, int) override { m_utcLastSaved = time; }
    TRepVersionProps* getVersionProps(int) const override { return m_versionProps; }
    uint32_t getUTCRefTime(int) const override { return m_utcRefTime; }
    int isObjectVersioned() const override { return 1; }
    // A shortcut's version properties are prepared by initVersionProps; calling this is misuse.
    void fixVersionProps() override;
    void setLastSaved(const QvUString& lastSaved) override;

    int32_t getShortCutType() const { return m_shortcutType; }
    int isLocal() const { return m_referenceType == REF_LOCAL ? 1 : 0; }
    int isGlobal() const { return m_referenceType == REF_GLOBAL ? 1 : 0; }
    uint32_t getIsVisible(int) const override { return m_isVisible; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    void initVersionProps();

    // Public data: the carrying objects and the repository code read and set these directly.
    uint32_t m_objectId = 0;
    int32_t m_shortcutType = 0;
    QvUString m_name;
    uint32_t m_subjectId = 0;
    QvUString m_comments;
    uint32_t m_dbdId = 0;
    QvUString m_refFolderName;
    QvUString m_refRepositoryName;
    uint32_t m_refFolderId = kUnknownFolder;
    int32_t m_referenceType = REF_NOT_SET;
    QvUString m_lastSavedText;
    uint32_t m_objectSubType = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_utcRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned
    uint32_t m_templateId = 0;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int32_t m_raCached = 0;

  private:
    void copyData(const TRepShortCut& other);
};
