#pragma once
// The transformation kinds. Each sets its widget type and registers under its class id; their
// rules, attributes and ports come with each kind.

#include "reposit/transformations/twidget.h"

class TLoaderMapping;
class TRepSource;
class TSourceField;

// Each kind writes a block of its own behind the transformation's; a kind whose block has no
// fields yet writes it empty, so that readers of later forms find it.
#define REPOSIT_WIDGET_KIND_ARCHIVE               \
    void serialize(QvArchive& ar) const override; \
    void deserialize(QvArchive& ar, TObject* parent) override;

// The rules every simple kind gives. Attributes are found by their number within the kind; a
// missing tree or attribute is reported, and then changeAttribute answers -1 and the others 0.
// changeAttribute answers 0 (value stored) or the number of the message that refused it.

#define REPOSIT_WIDGET_KIND_RULES                                                                            \
    void bitwiseCopy(const TRepositObject* source) override;                                                 \
    int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, int mode, \
                     const QvUChar* prefix) override;                                                        \
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, int flag)  \
        override;                                                                                            \
    int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,                    \
                        TRepObjectAttr* root) override;                                                      \
    int getTracingLevel() const override;

// External Procedure (widget type 8).
class TExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TExternalProcWidget() { m_objectType = 8; }
    ~TExternalProcWidget() override = default;
};

// Source Qualifier (widget type 3).
class TDataSrcQualWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataSrcQualWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TDataSrcQualWidget() { m_objectType = 3; }
    ~TDataSrcQualWidget() override = default;

    // With force 0 nothing happens (0); otherwise the ports are generated again (1).
    int updatePortsIfNeeded(TWidgetInstance* instance, int force) override;
};

// Update Strategy (widget type 4).
class TDataDrivenWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataDrivenWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TDataDrivenWidget() { m_objectType = 4; }
    ~TDataDrivenWidget() override = default;

    // 1 when rejected rows are forwarded.
    int forwardRejectedRows() const override;
};

// Expression (widget type 5).
class TExpressionWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExpressionWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TExpressionWidget() { m_objectType = 5; }
    ~TExpressionWidget() override = default;
};

// Stored Procedure (widget type 6).
class TSPWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSPWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TSPWidget() { m_objectType = 6; }
    ~TSPWidget() override = default;
};

// Sequence (widget type 7).
class TSeqWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSeqWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TSeqWidget() { m_objectType = 7; }
    ~TSeqWidget() override = default;

    int isObjectCachable() const override { return 1; }
    int isInputAllowed() const override { return 0; }
    int isOutputAllowed() const override { return 1; }
    // With flag kKeepCurrentValue the current value outlives the replacement.
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    static constexpr uint32_t kKeepCurrentValue = 0x1000000;
};

// Aggregator (widget type 9).
class TAggregateWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TAggregateWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TAggregateWidget() { m_objectType = 9; }
    ~TAggregateWidget() override = default;
};

// Filter (widget type 10).
class TFilterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TFilterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TFilterWidget() { m_objectType = 10; }
    ~TFilterWidget() override = default;
};

// Lookup Procedure (widget type 11).
class TLookupWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TLookupWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TLookupWidget() { m_objectType = 11; }
    ~TLookupWidget() override = default;
};

// Joiner (widget type 12).
class TJoinerWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TJoinerWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TJoinerWidget() { m_objectType = 12; }
    ~TJoinerWidget() override = default;
};

// Normalizer (widget type 14). An ordinary normalizer owns its record layout (a source with its
// database definition); a VSAM one follows the associated source it refers to.
class TNormalWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TNormalWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TNormalWidget() { m_objectType = 14; }
    // The layout is owned: copies are made through the deep copy only.
    TNormalWidget(const TNormalWidget&) = delete;
    TNormalWidget& operator=(const TNormalWidget&) = delete;
    ~TNormalWidget() override;

    // The kind's own archive block (the layout and the field-id counter).
    void writeKindBlock(QvArchive& ar) const;
    void readKindBlock(QvArchive& ar);

    int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    void onPostCreate(int phase, TImportContext* context) override;

    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void changeReposit(TRepositoryBase* repository) override;
    int assignIds(TCacheManager* cacheManager) override;
    int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    void setShortSkirtsIds() override;

    int isGeneratedDSQ() const override { return isVSAM(); }
    TRepTable* getAssociatedSource() const override;
    // Only a VSAM normalizer takes another source: the layout of an ordinary one is its own.
    void setAssociatedSource(TRepTable* source) override;
    // The layout the ports are bound to, whichever form.
    TRepTable* getPortBindingSource() const override;
    int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int updatePortsIfNeeded(TWidgetInstance* instance, int force) override;
    // 1 when ports were generated, 0 without a layout (the ports stay as they were).
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;
    int canBeReusable() override;

    int isVSAM() const { return m_assocSourceId != 0 ? 1 : 0; }
    uint32_t nextNormFieldId() { return ++m_highestNormFieldId; }
    // The counter becomes the highest live field id of the layout (from field; null: the whole).
    void setHighestNormFieldId(TSourceField* field);
    // Fields from field on without an id get the next ones; 0.
    int assignNormFieldIds(TSourceField* field);
    // A VSAM normalizer's ports follow the copied source's field ids; 1.
    int fixNormalizerFieldIdsProperty(TDeepCopy* copyEngine);
    TRepSource* getNormSource() const { return m_normSource; }
    // Takes source as the ordinary normalizer's own layout, freeing the one held.
    void setNormSource(TRepSource* source);
    uint32_t getHighestNormFieldId() const { return m_highestNormFieldId; }
    // The layout's fields before a save: each once, each valid for the layout. 1, or 0 with the
    // reason on the log (a field met twice also in error).
    int validateLayout(zostream* log, QvUString* error);

  private:
    // Frees an owned layout (through its database definition when it has one).
    void freeOwnedSource();

    TRepSource* m_normSource = nullptr;  // owned when ordinary; a VSAM normalizer's is not
    uint32_t m_highestNormFieldId = 0;
};

// Router (widget type 15).
class TRouterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRouterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TRouterWidget() { m_objectType = 15; }
    ~TRouterWidget() override = default;
};

// Rank (widget type 26).
class TRankWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRankWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TRankWidget() { m_objectType = 26; }
    ~TRankWidget() override = default;
};

// Mapplet (widget type 44).
class TMappletWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMappletWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TMappletWidget() { m_objectType = 44; }
    ~TMappletWidget() override = default;

    // The mapplet's mapping, or null. Not owned here yet: whoever attaches it keeps it alive.
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }

  private:
    TLoaderMapping* m_mapping = nullptr;  // not owned
};

// Application Source Qualifier (widget type 45).
class TERPDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TERPDSQWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TERPDSQWidget() { m_objectType = 45; }
    ~TERPDSQWidget() override = default;
};

// Input Transformation (widget type 46).
class TInputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TInputWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TInputWidget() { m_objectType = 46; }
    ~TInputWidget() override = default;
};

// Output Transformation (widget type 47).
class TOutputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TOutputWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TOutputWidget() { m_objectType = 47; }
    ~TOutputWidget() override = default;
};

// Advanced External Procedure (widget type 50).
class TActiveExternalProcWidget : public TExternalProcWidget {
    QV_DECLARE_SERIAL(TActiveExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TActiveExternalProcWidget() { m_objectType = 50; }
    ~TActiveExternalProcWidget() override = default;
};

// The members of the source qualifiers generated for one source definition (XML, SDK, MQ): the
// associated source is referred to, never owned.
#define REPOSIT_ASSOCIATED_SOURCE_KIND                                                           \
    REPOSIT_WIDGET_KIND_ARCHIVE                                                                  \
    REPOSIT_WIDGET_KIND_RULES                                                                    \
                                                                                                 \
  public:                                                                                        \
    void writeKindBlock(QvArchive& ar) const;                                                    \
    void readKindBlock(QvArchive& ar);                                                           \
    int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override; \
    int constructUsing(TImportContext* context) override;                                        \
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;      \
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;   \
    void changeReposit(TRepositoryBase* repository) override;                                    \
    void setShortSkirtsIds() override;                                                           \
    int isGeneratedDSQ() const override {                                                        \
        return 1;                                                                                \
    }                                                                                            \
    TRepTable* getAssociatedSource() const override;                                             \
    void setAssociatedSource(TRepTable* source) override;                                        \
                                                                                                 \
  private:                                                                                       \
    TRepSource* m_associatedSource = nullptr; /* not owned */                                    \
                                                                                                 \
  public:

// XML Source Qualifier (widget type 55).
class TXMLDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TXMLDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TXMLDSQWidget();
    ~TXMLDSQWidget() override = default;

    int hasGroups() const override { return 1; }
    // Groups and ports again from the associated source: 1, or 0 without one (nothing changes).
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;

    // The grouped generation the XML and SDK qualifiers share; keyPorts makes generated keys of a
    // source's generated primary keys.
    static int generateGroupedPorts(TRepWidget& widget, TRepSource* source, int keyPorts,
                                    TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                    TWidgetFieldRefList* generated);
};

// MQ Source Qualifier (widget type 56).
class TMQDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMQDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TMQDSQWidget() { m_objectType = 56; }
    ~TMQDSQWidget() override = default;

    TRepositObject* handleElement(TImportContext* context) override;
    int hasFieldAttributes() const override { return 0; }
    // The ports again, one per live field of the associated source, with their message roles.
    void populateFields();
    // Message-id (field property 12) and message-data (30) ports get their port-type bits.
    void assignPortProperties();
};

// Sorter (widget type 80).
class TSorterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSorterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TSorterWidget() { m_objectType = 80; }
    ~TSorterWidget() override = default;

    // While Distinct is on, a new port becomes a key too. 1.
    int onAddPort(TTableField* port) override;
};

// App Multi-Group Source Qualifier (widget type 84): the qualifier of a plug-in source.
class TSDKDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSDKDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TSDKDSQWidget();
    ~TSDKDSQWidget() override = default;

    int hasGroups() const override { return 1; }
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;
    // The associated source's database type and subtype; 0 without one. The table model's
    // constant forms keep answering 0.
    virtual uint32_t getDbType();
    virtual uint32_t getDbSubType();
    using TRepWidget::getDbSubType;
    using TRepWidget::getDbType;
};

// Transaction Control (widget type 92).
class TTransControlWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TTransControlWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TTransControlWidget() { m_objectType = 92; }
    ~TTransControlWidget() override = default;
};

// Custom Transformation (widget type 97).
class TMGExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMGExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TMGExternalProcWidget() { m_objectType = 97; }
    ~TMGExternalProcWidget() override = default;
};
