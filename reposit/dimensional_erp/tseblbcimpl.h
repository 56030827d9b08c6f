#pragma once
// The business-component metadata a source may carry: the joins of the component's table, the
// links between components, the multi-value links, and per source field the multi-value links
// that fill it. The source owns one info, which owns four lists of these; the info travels with
// its source in the archive, in the export document and in copies.
//
// Ownership: an info owns every element of its lists. A relation borrows its field from the
// source that holds the info; only a field an archive brought along with a relation read on its
// own is kept by the relation, until the relation goes.

#include <cstdint>
#include <memory>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class QvArchive;
class TDeepCopy;
class TImportContext;
class TRepSource;
class TSourceField;
class TXMLExportContext;
class TXMLNode;

// A join from the component's table to another table. Joins compare by the foreign-key table.
class TRepSEBLJoin : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSEBLJoin)

  public:
    TRepSEBLJoin() = default;
    TRepSEBLJoin(const TRepSEBLJoin&) = default;
    TRepSEBLJoin& operator=(const TRepSEBLJoin&) = default;
    ~TRepSEBLJoin() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The copy engine's copy carries every member, as deepCopy does.
    void bitwiseCopy(const TRepositObject* source) override;

    using TRepositObject::operator==;
    using TRepositObject::operator<;
    // Foreign-key tables exactly equal; ordered by code unit.
    virtual int operator==(const TRepSEBLJoin& other) const;
    virtual int operator<(const TRepSEBLJoin& other) const;

    void reset();
    // A new join (the caller's) with every member of this one and a fresh object part.
    TRepSEBLJoin* deepCopy() const;

    QvUString m_name;
    QvUString m_pkTable;
    QvUString m_fkTable;
    int32_t m_outerJoin = 0;
    QvUString m_srcCol;
    QvUString m_destCol;

  private:
    static const QvField<TRepSEBLJoin> s_fields[];
};

// The multi-value links that feed one source field, by id within the same info (0 for none).
class TRepSEBLMVLinkRel : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSEBLMVLinkRel)

  public:
    TRepSEBLMVLinkRel() = default;
    // A copy borrows the field; a field this relation keeps stays with it.
    TRepSEBLMVLinkRel(const TRepSEBLMVLinkRel& other);
    TRepSEBLMVLinkRel& operator=(const TRepSEBLMVLinkRel& other);
    ~TRepSEBLMVLinkRel() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and fields of the same id; a relation without a field equals none.
    int operator==(const TRepositObject& other) const override;
    // A relation that already has a field keeps it; a new one takes the other's, so that the
    // source taking the copy can rebind it by name.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void reset();
    // A new relation (the caller's) pointing to the same field, with a fresh object part.
    TRepSEBLMVLinkRel* deepCopy() const;

    TSourceField* getField() const { return m_field; }
    // Borrows field.
    void setField(TSourceField* field) { m_field = field; }

    uint32_t m_srcMVLinkId = 0;
    uint32_t m_destMVLinkId = 0;

  private:
    static const QvField<TRepSEBLMVLinkRel> s_fields[];
    friend struct TSEBLFieldOps;

    TSourceField* m_field = nullptr;       // borrowed
    std::unique_ptr<TObject> m_keptField;  // a field the archive brought along with this relation
};

// A multi-value link; its id is unique within the info that holds it.
class TRepSEBLMVLink : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSEBLMVLink)

  public:
    TRepSEBLMVLink() = default;
    TRepSEBLMVLink(const TRepSEBLMVLink&) = default;
    TRepSEBLMVLink& operator=(const TRepSEBLMVLink&) = default;
    ~TRepSEBLMVLink() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and the same id.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void reset();
    TRepSEBLMVLink* deepCopy() const;

    QvUString m_bcName;
    QvUString m_name;
    uint32_t m_id = 0;
    QvUString m_destLink;
    QvUString m_destBC;
    QvUString m_srcField;
    QvUString m_primaryId;

  private:
    static const QvField<TRepSEBLMVLink> s_fields[];
};

// A link between a parent and a child business component.
class TRepSEBLLink : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSEBLLink)

  public:
    TRepSEBLLink() = default;
    TRepSEBLLink(const TRepSEBLLink&) = default;
    TRepSEBLLink& operator=(const TRepSEBLLink&) = default;
    ~TRepSEBLLink() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and exactly equal names.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void reset();
    TRepSEBLLink* deepCopy() const;

    QvUString m_name;
    QvUString m_parentBC;
    QvUString m_childBC;
    QvUString m_destBCBaseTable;
    QvUString m_srcCol;
    QvUString m_destCol;
    QvUString m_interChildCol;
    QvUString m_interParentCol;
    QvUString m_interTable;
    QvUString m_primaryId;

  private:
    static const QvField<TRepSEBLLink> s_fields[];
};

// The business-component metadata of one source.
class TRepSEBLInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSEBLInfo)

  public:
    TRepSEBLInfo();
    // The lists are owned: an info is copied with deepCopy or the copy engine, never by sharing.
    TRepSEBLInfo(const TRepSEBLInfo&) = delete;
    TRepSEBLInfo& operator=(const TRepSEBLInfo&) = delete;
    ~TRepSEBLInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // SEBLSRCINFO under parent (the export context's parent object is the source); 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // Binds the relations to the fields of the source that is the context's current object, in
    // pass 8 only.
    void onPostCreate(int phase, TImportContext* context) override;
    // Carries the highest id, then copies every element through the copy engine.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The object part and the highest id; never the lists.
    void bitwiseCopy(const TRepositObject* source) override;

    // A new info (the caller's) with the highest id and a deepCopy of every element. Its
    // relations still point to the fields this info's source holds: updateMVLinks rebinds them.
    TRepSEBLInfo* deepCopy() const;
    // Binds each relation that has a field to source's field of the same name, or to none.
    void updateMVLinks(TRepSource* source);

    uint32_t getHighestMVLinkId() const { return m_highestMVLinkId; }
    // The largest id among the multi-value links, 0 without any.
    void setHighestMVLinkId();
    uint32_t nextMVLinkId() { return ++m_highestMVLinkId; }
    int isEmpty() const;

    // Null when none (kept by the info).
    TRepSEBLMVLinkRel* getMVLinkRel(uint32_t fieldId) const;
    TRepSEBLMVLink* getMVLink(uint32_t id) const;
    // Empty when no link has the id.
    QvUString getMVLinkName(uint32_t id) const;
    // Exact name comparison.
    TRepSEBLLink* getLink(const QvUString& name) const;

    // Owned.
    RWTPtrOrderedVector<TRepSEBLJoin> m_joins;
    RWTPtrOrderedVector<TRepSEBLMVLinkRel> m_mvLinkRels;
    RWTPtrOrderedVector<TRepSEBLMVLink> m_mvLinks;
    RWTPtrOrderedVector<TRepSEBLLink> m_links;

  private:
    static const QvField<TRepSEBLInfo> s_fields[];

    uint32_t m_highestMVLinkId = 0;
    // The ids of the multi-value links by name (the last of a name counts) while elements are
    // read, so that relations find their links without a walk per relation.
    struct ImportIndex;
    std::unique_ptr<ImportIndex> m_importIndex;
};
