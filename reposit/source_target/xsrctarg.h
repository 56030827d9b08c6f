#pragma once
// XML-schema tables: the bridge between a repository table (groups and fields of an XML source,
// target or mid-stream transformation) and the XML table of its schema (groups of columns bound
// to schema nodes). The schema texts and the table document are kept in the table's XML
// information; buildTable rebuilds the XML table from them and the fields, copyToRepTable writes
// an edited XML table back into fields, groups, keys and records.
//
// Also the table adapter, which makes a schema from tables that are not XML.

#include <cstdint>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"

class TRepositoryBase;
class TRepTable;
class TRepSource;
class TRepTarget;
class TTableGroup;
class TTableField;
class TSourceField;
class TTargetField;
class TRepXMLInfo;
struct TRuntimeClass;

// The schema adapter of a table bridge, loaded from the stored texts.
using TXMLRepositAdapter = TXMLAdapter;

class TXMLRepTable : public TXMLTable {
  public:
    // Datatype texts of a field.
    static const QvUString COMPLEX_TYPE;
    static const QvUString SIMPLE_TYPE;
    static const QvUString LIST_TYPE;
    static const QvUString UNION_TYPE;

    // repository: not owned.
    explicit TXMLRepTable(TRepositoryBase* repository);
    TXMLRepTable(const TXMLRepTable&) = default;
    TXMLRepTable& operator=(const TXMLRepTable&) = default;
    ~TXMLRepTable() override = default;

    void removeGroup(TXMLGroup& group) override;

    // ---- slots of the bridge ----
    // initializeAdapter, then (with adapter as the table's adapter) buildTable. 1, or 0.
    [[nodiscard]] virtual int copyFromRepTable(TXMLAdapter* adapter);
    // Flags: 1 schemas, 2 table document, groups and fields. 1, or 0 when ids could not be
    // assigned.
    [[nodiscard]] virtual int copyToRepTable(uint32_t flags);
    [[nodiscard]] virtual int synchronize(TXMLAdapter* adapter);
    [[nodiscard]] virtual int initializeAdapter(TXMLAdapter* adapter);
    // Created objects belong to the repository table.
    virtual TTableGroup* createTableGroup(TXMLGroup* group) = 0;
    virtual TTableField* createTableField(TXMLColumn* column) = 0;
    virtual TRepXMLInfo* createTableInfo() = 0;
    virtual void resetAllFields() = 0;
    virtual void addTableField(TTableField* field, TTableField* previous) = 0;
    virtual TRepTable* getRepTable() const = 0;
    virtual QvUString getXMLMap(TTableField* field) const = 0;
    virtual TRepXMLInfo* getTableInfo() = 0;
    virtual TTableField* getFirstField() const = 0;
    virtual TTableField* getSibling(TTableField* field, unsigned* index) const = 0;
    virtual int isPrimaryKeyField(TTableField* field) const;
    virtual int isForeignKeyField(TTableField* field) const;
    virtual int isGeneratedKeyField(TTableField* field) const;
    virtual int isNullField(TTableField* field) const;
    virtual int isCustomField(TTableField* field) const;
    virtual int isReferenceField(TTableField* field) const = 0;
    virtual uint32_t getReferencedPrimaryKeyFieldId(TTableField* field) const;
    virtual uint32_t getReferencedReferenceFieldId(TTableField* field) const = 0;
    virtual uint32_t getGroupId(TTableField* field) const;
    [[nodiscard]] virtual int getNativeDatatype(TTableField* field, unsigned& id) const;
    virtual void setRepTable(TRepTable* table) = 0;
    virtual void setDatatype(TTableField* field, const QvUString& xsdType) = 0;
    virtual void setXMLMap(TTableField* field, const QvUString& map) = 0;
    virtual void setXMLDatatype(TTableField* field, const QvUString& text) = 0;
    virtual void setFieldType(TTableField* field, uint32_t bits);
    virtual void setPrimaryKeyField(TTableField* field, int on);
    virtual void setForeignKeyField(TTableField* field, int on);
    virtual void setGeneratedKeyField(TTableField* field, int on);
    virtual void setNullField(TTableField* field, int on);
    virtual void setReferenceField(TTableField* field, int on) = 0;
    virtual void setReferencedPrimaryKeyId(TTableField* field, uint32_t id);
    virtual void setReferencedReferenceId(TTableField* field, uint32_t id) = 0;
    virtual void setGroupId(TTableField* field, uint32_t id);

    // ---- the two directions ----
    [[nodiscard]] int buildTable();
    [[nodiscard]] int copyToColumn(TXMLColumn* column, TTableField* field);
    void copyToRepField(TTableField* field, TXMLColumn* column);

    const std::vector<uint32_t>& getRemovedColumnIds() const { return m_removedColumnIds; }
    const std::vector<uint32_t>& getRemovedGroupIds() const { return m_removedGroupIds; }
    TRepositoryBase* getRepository() const { return m_repository; }

  protected:
    static void copyToGroup(TXMLGroup* xmlGroup, TTableGroup* group);
    static void copyToRepGroup(TTableGroup* group, TXMLGroup* xmlGroup);

    TRepositoryBase* m_repository = nullptr;  // not owned
    std::vector<uint32_t> m_removedColumnIds;
    std::vector<uint32_t> m_removedGroupIds;
};

class TSrcXMLInfo;
class TTargXMLInfo;

// What tells the source bridge from the target bridge: the classes it makes and binds, the
// attributes that keep a field's XML binding, and the direction of its groups.
struct TXMLSourceSide {
    using Table = TRepSource;
    using Field = TSourceField;
    using Info = TSrcXMLInfo;
    static const unsigned short kFieldClassId;
    static const uint32_t kMapAttr;
    static const uint32_t kTypeAttr;
    static const uint32_t kGroupFlags;
    static const uint32_t kDefinitionType;
};

struct TXMLTargetSide {
    using Table = TRepTarget;
    using Field = TTargetField;
    using Info = TTargXMLInfo;
    static const unsigned short kFieldClassId;
    static const uint32_t kMapAttr;
    static const uint32_t kTypeAttr;
    static const uint32_t kGroupFlags;
    static const uint32_t kDefinitionType;
};

// The bridge of one side; instantiated for the two sides only (in xsrctarg.cpp).
template <class Side>
class TXMLSideRepTable : public TXMLRepTable {
  public:
    using Table = typename Side::Table;
    using Field = typename Side::Field;

    explicit TXMLSideRepTable(TRepositoryBase* repository);
    TXMLSideRepTable(const TXMLSideRepTable&) = default;
    TXMLSideRepTable& operator=(const TXMLSideRepTable&) = default;
    ~TXMLSideRepTable() override = default;

    // Gives the table a flat-file object when it has none, then writes back.
    [[nodiscard]] int copyToRepTable(uint32_t flags) override;
    TTableGroup* createTableGroup(TXMLGroup* group) override;
    TTableField* createTableField(TXMLColumn* column) override;
    TRepXMLInfo* createTableInfo() override;
    void resetAllFields() override;
    void addTableField(TTableField* field, TTableField* previous) override;
    TRepTable* getRepTable() const override;
    QvUString getXMLMap(TTableField* field) const override;
    TRepXMLInfo* getTableInfo() override;
    TTableField* getFirstField() const override;
    TTableField* getSibling(TTableField* field, unsigned* index) const override;
    int isReferenceField(TTableField*) const override { return 0; }
    uint32_t getReferencedReferenceFieldId(TTableField* field) const override;
    [[nodiscard]] int getNativeDatatype(TTableField* field, unsigned& id) const override;
    void setRepTable(TRepTable* table) override;
    void setDatatype(TTableField* field, const QvUString& xsdType) override;
    void setXMLMap(TTableField* field, const QvUString& map) override;
    void setXMLDatatype(TTableField* field, const QvUString& text) override;
    void setReferenceField(TTableField* field, int on) override;
    void setReferencedReferenceId(TTableField* field, uint32_t id) override;

  protected:
    Table* m_table = nullptr;  // not owned
    TRuntimeClass* m_groupClass = nullptr;
    TRuntimeClass* m_fieldClass = nullptr;
};

extern template class TXMLSideRepTable<TXMLSourceSide>;
extern template class TXMLSideRepTable<TXMLTargetSide>;

class TXMLSourceRepTable : public TXMLSideRepTable<TXMLSourceSide> {
  public:
    explicit TXMLSourceRepTable(TRepositoryBase* repository) : TXMLSideRepTable(repository) {}

    // A source without a database definition gets a new one, which then owns the source: the
    // caller keeps the source's database definition (getDBD) instead of the source.
    [[nodiscard]] int copyToRepTable(uint32_t flags) override;
};

class TXMLTargetRepTable : public TXMLSideRepTable<TXMLTargetSide> {
  public:
    explicit TXMLTargetRepTable(TRepositoryBase* repository) : TXMLSideRepTable(repository) {}

    [[nodiscard]] int copyToRepTable(uint32_t flags) override;
};

// Turns an XML source into an XML target: the target (bound with setRepTable) receives the
// source's schemas, groups and fields.
class TXMLTargetConvertRepTable : public TXMLTargetRepTable {
  public:
    explicit TXMLTargetConvertRepTable(TRepositoryBase* repository) : TXMLTargetRepTable(repository) {}
    TXMLTargetConvertRepTable(const TXMLTargetConvertRepTable&) = default;
    TXMLTargetConvertRepTable& operator=(const TXMLTargetConvertRepTable&) = default;
    ~TXMLTargetConvertRepTable() override = default;

    TRepTable* getRepTable() const override;
    TRepXMLInfo* getTableInfo() override;
    TTableField* getFirstField() const override;
    QvUString getXMLMap(TTableField* field) const override;
    TTableField* getSibling(TTableField* field, unsigned* index) const override;
    // 1, or 0 when the source's schemas do not load or the write-back fails.
    [[nodiscard]] int convertSource(TRepSource* source);

  private:
    TRepSource* m_convertedSource = nullptr;  // not owned
    int m_readingFromSource = 1;
};

class TXMLRepTableHelper {
  public:
    // The C datatype of the column's simple type.
    static unsigned getCType(const TXMLColumn* column, int wideDecimal);
};

// A schema built from relational, flat-file or COBOL definitions.
class TXMLTableAdapter : public TXMLAdapter {
  public:
    TXMLTableAdapter();
    ~TXMLTableAdapter() override = default;

    int getAdapterType() const override { return 256; }
    // tables: sources or targets, not owned. rootName may be null. 1, or 0 for no tables.
    [[nodiscard]] int createTreeStructure(const RWTValOrderedVector<TRepTable*>& tables,
                                          const QvUChar* rootName);
    using TXMLAdapter::createTreeStructure;
    static QvUString getValidElementName(const QvUString& name);

  protected:
    int createTreeTableStructure(const RWTValOrderedVector<TRepTable*>& tables, std::vector<QvUString>& top);
    int createTreeGroupStructure(TRepTable* table, std::vector<QvUString>& top);
    int createTreeVSAMStructure(TRepSource* source, std::vector<QvUString>& top);
    // Declares field (under the complex type of that index, or globally for -1) and returns
    // the element's name.
    QvUString createElementDecl(TSourceField* field, int parent);

  private:
    // The valid form of name, with a decimal suffix while it collides with taken.
    static QvUString uniqueName(const QvUString& name, const std::vector<QvUString>& taken);
    QvUString globalName(const QvUString& name);
    QvUString childName(const QvUString& name, int parent);
    // The element's simple type for a field: a built-in name or a new anonymous type.
    QvUString fieldType(TTableField* field);
    int leafOccurrence(TTableField* field, int cobol) const;

    TRepositoryBase* m_repository = nullptr;  // the first table's; not owned
    std::vector<QvUString> m_globalNames;
};
