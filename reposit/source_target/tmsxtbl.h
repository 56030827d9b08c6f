#pragma once
// Mid-stream XML tables: the XML-schema table bridge for a custom transformation that parses
// XML arriving in a port into rows (the reader) or makes XML from rows (the writer). Its fields
// are the transformation's ports; what sources and targets keep in members of their fields is
// kept in port attributes, and the XML information lives in the transformation's metadata
// extension "XMLInfo".

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/xsrctarg.h"

class TRepTable;
class TTableField;
class TWidgetField;
class TRepWidget;

// The port-attribute conventions of the mid-stream ports.
class TMidXMLHelper {
  public:
    // Port attributes.
    enum eAttribute : uint32_t {
        eOptionBits = 0,
        eXMLMap = 1,
        eForeignKeyRef = 2,
        eReferenceRef = 3,
        eNativeDatatype = 4,
    };
    // Option bits (attribute 0).
    enum : uint32_t {
        OPT_GENERATED_KEY = 1,
        OPT_PRIMARY_KEY = 2,
        OPT_FOREIGN_KEY = 4,
        OPT_REFERENCE = 8,
        OPT_NULL = 0x10,
        OPT_DATA = 0x20,
        OPT_PASS_THRU = 0x40,
    };
    static const uint32_t customDataFieldType;      // 32
    static const uint32_t customPassThruFieldType;  // 64
    static const QvUString customDataFieldMap;      // "$DataField"
    static const QvUString customPassThruFieldMap;  // "$PassThru"

    TMidXMLHelper& operator=(const TMidXMLHelper&) = default;

    // port must be a TWidgetField.
    static QvUString getFieldAttribute(TTableField* port, uint32_t attrId);
    static void setIntFieldAttr(TTableField* port, uint32_t attrId, int value);
    // An empty text is reported and reads as 0.
    static int getIntFieldAttr(TTableField* port, uint32_t attrId);
    static void setBoolFieldAttr(TTableField* port, uint32_t bit, int on);
    static int getBoolFieldAttr(TTableField* port, uint32_t bit);
    static void setDataField(TTableField* port, int on) { setBoolFieldAttr(port, OPT_DATA, on); }
    static int isDataField(TTableField* port) { return getBoolFieldAttr(port, OPT_DATA); }
    static void setPassThruField(TTableField* port, int on) { setBoolFieldAttr(port, OPT_PASS_THRU, on); }
    static int isIOField(TTableField* port) { return getBoolFieldAttr(port, OPT_PASS_THRU); }
    // Look-ups along the port chain; a miss is reported (empty name, id 0).
    static QvUString getFieldNameFromID(TRepTable* table, uint32_t id);
    static uint32_t getFieldIDFromName(TRepTable* table, const QvUString& name);
    // The first group, by id from 1 to the group count, that holds a data or pass-through port.
    static TTableGroup* getCustomGroup(TRepWidget* transformation);
    // Appends the reference ports, over the live groups, whose attribute 3 names port.
    static void findAllRefFields(TRepTable* table, TTableField* port, RWTValOrderedVector<TTableField*>& out);
};

class TXMLMGEPRepTable : public TXMLRepTable {
  public:
    explicit TXMLMGEPRepTable(TRepositoryBase* repository) : TXMLRepTable(repository) {}
    TXMLMGEPRepTable(const TXMLMGEPRepTable&) = default;
    TXMLMGEPRepTable& operator=(const TXMLMGEPRepTable&) = default;
    ~TXMLMGEPRepTable() override = default;

    QvUString getCustomColumnMap(uint32_t type) const override;
    uint32_t getCustomColumnType(const QvUString& map) override;
    TTableGroup* createTableGroup(TXMLGroup* group) override;
    TTableField* createTableField(TXMLColumn* column) override;
    // The information is kept, not owned: whoever stores it takes it.
    TRepXMLInfo* createTableInfo() override;
    void resetAllFields() override;
    void addTableField(TTableField* port, TTableField* previous) override;
    TRepTable* getRepTable() const override;
    QvUString getXMLMap(TTableField* port) const override;
    TRepXMLInfo* getTableInfo() override;
    TTableField* getFirstField() const override;
    TTableField* getSibling(TTableField* port, unsigned* index) const override;
    int isPrimaryKeyField(TTableField* port) const override;
    int isForeignKeyField(TTableField* port) const override;
    int isGeneratedKeyField(TTableField* port) const override;
    int isNullField(TTableField* port) const override;
    int isCustomField(TTableField* port) const override;
    int isReferenceField(TTableField* port) const override;
    uint32_t getReferencedPrimaryKeyFieldId(TTableField* port) const override;
    uint32_t getReferencedReferenceFieldId(TTableField* port) const override;
    void setRepTable(TRepTable* table) override;
    void setDatatype(TTableField* port, const QvUString& xsdType) override;
    void setXMLMap(TTableField* port, const QvUString& map) override;
    void setXMLDatatype(TTableField*, const QvUString&) override {}
    void setPrimaryKeyField(TTableField* port, int on) override;
    void setForeignKeyField(TTableField* port, int on) override;
    // On also marks the port type 0x80, which clearing leaves.
    void setGeneratedKeyField(TTableField* port, int on) override;
    void setNullField(TTableField* port, int on) override;
    void setReferenceField(TTableField* port, int on) override;
    void setReferencedPrimaryKeyId(TTableField* port, uint32_t id) override;
    void setReferencedReferenceId(TTableField* port, uint32_t id) override;
    using TXMLRepTable::copyToRepTable;
    using TXMLRepTable::setFieldType;

    // The write-back with schemas and table document, then fixPrecScale on every port. 1, or 0.
    [[nodiscard]] virtual int copyToRepTable();
    virtual void setGroupType(TTableGroup* group, TXMLGroup* xmlGroup) = 0;
    virtual void setFieldType(TTableField* port, TXMLColumn* column) = 0;
    virtual QvUString getCustomGroupName() const = 0;
    virtual QvUString getCustomFieldName() const = 0;
    virtual uint32_t getDomainID() const = 0;
    virtual TXMLGroup* createCustomGroup() = 0;

    // The XML information into, and out of, the "XMLInfo" extension.
    void storeTableInfo();
    void retrieveTableInfo();
    static void fixPrecScale(TTableField* port);

  protected:
    TXMLGroup* makeCustomGroup(uint32_t groupType);
    void setPortType(TTableField* port, TXMLColumn* column, int dataPortType, int passThruPortType, int otherPortType);

    TRepXMLInfo* m_xmlInfo = nullptr;    // not deleted here
    TRepTable* m_transformation = nullptr;  // a TMGExternalProcWidget, not owned
};

class TXMLMGEPRdrRepTable : public TXMLMGEPRepTable {
  public:
    explicit TXMLMGEPRdrRepTable(TRepositoryBase* repository) : TXMLMGEPRepTable(repository) {}
    uint32_t getGroupId(TTableField* port) const override;
    void setGroupType(TTableGroup* group, TXMLGroup* xmlGroup) override;
    void setFieldType(TTableField* port, TXMLColumn* column) override;
    using TXMLMGEPRepTable::setFieldType;
    QvUString getCustomGroupName() const override { return u"DataInput"; }
    QvUString getCustomFieldName() const override { return u"DataInput"; }
    uint32_t getDomainID() const override { return 302001; }
    TXMLGroup* createCustomGroup() override { return makeCustomGroup(1); }
};

class TXMLMGEPWrtRepTable : public TXMLMGEPRepTable {
  public:
    explicit TXMLMGEPWrtRepTable(TRepositoryBase* repository) : TXMLMGEPRepTable(repository) {}
    uint32_t getGroupId(TTableField* port) const override;
    void setGroupType(TTableGroup* group, TXMLGroup* xmlGroup) override;
    void setFieldType(TTableField* port, TXMLColumn* column) override;
    using TXMLMGEPRepTable::setFieldType;
    QvUString getCustomGroupName() const override { return u"DataOutput"; }
    QvUString getCustomFieldName() const override { return u"DataOutput"; }
    uint32_t getDomainID() const override { return 302002; }
    TXMLGroup* createCustomGroup() override { return makeCustomGroup(2); }
};
