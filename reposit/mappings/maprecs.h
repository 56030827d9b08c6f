#pragma once
// Small records a mapping holds: the ERP programs generated for it, the records of the mapplets
// expanded into it, and the information object that the XML checks of a mapping read.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TXMLNode;
class TXMLExportContext;
class TImportContext;
class TWidgetInstance;
class TXMLRepTable;

// One ERP program generated for a mapping (SAPPROGRAM).
class TERPProgramInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TERPProgramInfo)

  public:
    enum : uint32_t { PROGRAM_FILE = 0, PROGRAM_STREAM = 1 };

    TERPProgramInfo() = default;
    TERPProgramInfo(const TERPProgramInfo&) = default;
    TERPProgramInfo& operator=(const TERPProgramInfo&) = default;
    ~TERPProgramInfo() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, folder id, mapping id, version number, program type and name.
    int operator==(const TRepositObject& other) const override;
    // Every field; this record keeps its own SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // SAPPROGRAM under parent, handed back through newNode when given. 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // 1, or 0 with the import marked failed when the element names no program.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    int isValid() const { return m_valid; }
    void setValid(int valid) { m_valid = valid; }

    QvUString m_name;
    uint32_t m_folderId = 0;
    uint32_t m_mappingId = 0;
    uint32_t m_programType = PROGRAM_FILE;
    QvUString m_installTime;
    QvUString m_hostName;
    QvUString m_userName;
    QvUString m_clientSpace;
    QvUString m_spareText;
    uint32_t m_versionNumber = 1;
    uint32_t m_firstNumber = 0;
    uint32_t m_secondNumber = 9;
    // Not archived: a program read back is valid until told otherwise.
    int32_t m_valid = 1;

  private:
    static const QvField<TERPProgramInfo> s_fields[];
};

// A mapplet instance that expansion brought into a mapping.
class TMappletInstanceRef : public TObject {
    QV_DECLARE_SERIAL(TMappletInstanceRef)

  public:
    TMappletInstanceRef() = default;
    TMappletInstanceRef(const QvUString& mappletName, uint32_t mappletMappingId, const QvUString& instanceName,
                        uint32_t instanceId)
        : m_mappletName(mappletName),
          m_mappletMappingId(mappletMappingId),
          m_instanceName(instanceName),
          m_instanceId(instanceId) {}
    TMappletInstanceRef(const TMappletInstanceRef&) = default;
    TMappletInstanceRef& operator=(const TMappletInstanceRef&) = default;
    ~TMappletInstanceRef() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Both ids equal.
    int operator==(const TMappletInstanceRef& other) const;
    // By mapplet mapping id, then instance id.
    int operator<(const TMappletInstanceRef& other) const;

    QvUString m_mappletName;
    uint32_t m_mappletMappingId = 0;
    QvUString m_instanceName;
    uint32_t m_instanceId = 0;

  private:
    static const QvField<TMappletInstanceRef> s_fields[];
};

// What an XML check of a mapping knows of the table it checks: an opaque context, and in the
// target form the target instance and its XML table.
class QVXMLMetadataInfo {
  public:
    // context is the checker's; not owned.
    explicit QVXMLMetadataInfo(void* context = nullptr) : m_context(context) {}
    QVXMLMetadataInfo(const QVXMLMetadataInfo&) = default;
    QVXMLMetadataInfo& operator=(const QVXMLMetadataInfo&) = default;
    virtual ~QVXMLMetadataInfo() = default;

    void* getContext() const { return m_context; }
    // None.
    virtual TWidgetInstance* getInstance() const { return nullptr; }
    // None.
    virtual TXMLRepTable* getXMLTable() const { return nullptr; }
    // "Default".
    virtual QvUString getRootElementName() const { return QvUString(u"Default"); }

  private:
    void* m_context;
};

class QVXMLTargetMetadataInfo : public QVXMLMetadataInfo {
  public:
    // instance must be an XML target instance and table its definition's XML table, which is
    // also the context; neither is owned.
    QVXMLTargetMetadataInfo(TXMLRepTable* table, TWidgetInstance* instance);
    TWidgetInstance* getInstance() const override { return m_instance; }
    TXMLRepTable* getXMLTable() const override { return m_table; }
    // The target instance's XML root element.
    QvUString getRootElementName() const override;

  private:
    TXMLRepTable* m_table;
    TWidgetInstance* m_instance;
};
