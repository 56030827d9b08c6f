#pragma once
// The small elements of an ERP source qualifier's program flow besides its entries and function
// instances: program variables, the output ports that expose variables (or fields of structure
// variables) as ports of the qualifier's transformation, and named code blocks. Each carries the
// instance id of the ERP source qualifier it belongs to.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class QvArchive;

enum : unsigned short {
    CLASSID_TRepSAPOutputPort = 297,
    CLASSID_TRepSAPVariable = 298,
    CLASSID_TRepSAPCodeBlock = 299,
};

class TRepSAPVariable : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPVariable)

  public:
    TRepSAPVariable() = default;
    TRepSAPVariable(const TRepSAPVariable&) = default;
    TRepSAPVariable& operator=(const TRepSAPVariable&) = default;
    ~TRepSAPVariable() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and names equal ignoring case.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void reset();
    void copy(TRepSAPVariable* target) const;

    QvUString m_name;
    uint32_t m_subtype = 0;  // 1 structure, 2 structure field, 3 ABAP type; other values none
    QvUString m_definition;
    uint32_t m_datatype = 0;  // native datatype of the SAP database type
    uint32_t m_precision = 0;
    uint32_t m_scale = 0;
    QvUString m_defaultValue;
    int m_isOutputPort = 0;
    uint32_t m_dsqInstanceId = 0;

  private:
    static const QvField<TRepSAPVariable> s_fields[];
};

class TRepSAPOutputPort : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPOutputPort)

  public:
    TRepSAPOutputPort() = default;
    TRepSAPOutputPort(const TRepSAPOutputPort&) = default;
    TRepSAPOutputPort& operator=(const TRepSAPOutputPort&) = default;
    ~TRepSAPOutputPort() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and field id; a smaller field id orders first.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void reset();
    void copy(TRepSAPOutputPort* target) const;

    uint32_t m_fieldId = 0;          // the qualifier's port; 0 while unbound
    QvUString m_structureFieldName;  // empty for a variable port
    QvUString m_variableName;
    uint32_t m_dsqInstanceId = 0;

  private:
    static const QvField<TRepSAPOutputPort> s_fields[];
};

class TRepSAPCodeBlock : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPCodeBlock)

  public:
    TRepSAPCodeBlock() = default;
    TRepSAPCodeBlock(const TRepSAPCodeBlock&) = default;
    TRepSAPCodeBlock& operator=(const TRepSAPCodeBlock&) = default;
    ~TRepSAPCodeBlock() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and exactly equal names.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void reset();
    void copy(TRepSAPCodeBlock* target) const;

    QvUString m_name;
    uint32_t m_id = 0;  // the id of its CODEBLOCK flow entry
    QvUString m_description;
    QvUString m_code;
    uint32_t m_dsqInstanceId = 0;

  private:
    static const QvField<TRepSAPCodeBlock> s_fields[];
};
