#pragma once
// The XML information of a source or target that describes XML data: a short list of texts (the
// schema, its table view, the adapter description), each with a kind and an optional namespace.
// It travels with its table in the archive and in the XML export.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;

class TXMLMetaInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TXMLMetaInfo)

  public:
    // Kinds; KIND_LEGACY marks an entry made from an old TEXT attribute and is never exported.
    enum : uint32_t { KIND_ADAPTER = 1, KIND_TABLE = 2, KIND_LEGACY = 3, KIND_SCHEMA = 4 };

    TXMLMetaInfo() = default;
    TXMLMetaInfo(const TXMLMetaInfo&) = default;
    TXMLMetaInfo& operator=(const TXMLMetaInfo&) = default;
    ~TXMLMetaInfo() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, kind and namespace (exactly); the texts do not take part.
    int operator==(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t m_kind = KIND_LEGACY;
    QvUString m_namespace;
    QvUString m_text;

  private:
    static const QvField<TXMLMetaInfo> s_fields[];
};

class TRepXMLInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TRepXMLInfo)

  public:
    TRepXMLInfo();
    // Entries and the attached object are owned: copies go through copyObject.
    TRepXMLInfo(const TRepXMLInfo&) = delete;
    TRepXMLInfo& operator=(const TRepXMLInfo&) = delete;
    ~TRepXMLInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // An XMLINFO element with one XMLTEXT per entry not of the legacy kind: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Each TEXT attribute of XMLINFO adds a legacy entry: 1.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // An XMLTEXT child becomes a new entry (returned, owned here); any other element gives null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Deep copies of the source's entries appended; the attached object is not copied. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Entries replaced position by position, extra ones copied, surplus ones dropped. 1, or 0.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The plain members only: entries and attached object stay this object's.
    void bitwiseCopy(const TRepositObject* source) override;

    // Deletes every entry (the list stays) and the attached object; the value becomes 0.
    virtual void reset();
    virtual int validate() { return 1; }
    // 1 when the entries hold an adapter of the current XML version, a table and a schema.
    int isCurrentVersion() const;

    // Never null; owned with its entries.
    RWTPtrOrderedVector<TXMLMetaInfo>* getMetaInfos() const { return m_metaInfos; }
    // Takes entry.
    void addMetaInfo(TXMLMetaInfo* entry) { m_metaInfos->append(entry); }
    TRepositObject* getAttached() const { return m_attached; }
    // Takes object, freeing the one held.
    void setAttached(TRepositObject* object);

    uint32_t m_linkValue = 0;

  private:
    static const QvField<TRepXMLInfo> s_fields[];
    // A new entry of the same kind of class as from, holding from's values; null on failure.
    static TXMLMetaInfo* copyEntry(TXMLMetaInfo* from, uint32_t flags, TDeepCopy* copyEngine);

    RWTPtrOrderedVector<TXMLMetaInfo>* m_metaInfos = nullptr;  // owned, with its entries
    TRepositObject* m_attached = nullptr;                      // owned
};
