#pragma once
// One metadata extension. As a definition it belongs to a domain and says for which object type,
// database type and template it exists; as a value it is held by one extensible object and its
// value text is that object's value.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/xml/qvxmlelement.h"

class TRepMMDMxtnDomain;

class TRepMMDMetaExt : public TRepositObject {
    QV_DECLARE_SERIAL(TRepMMDMetaExt)

  public:
    enum Datatype : uint32_t { DT_NONE = 0, DT_NUMERIC = 1, DT_STRING = 2, DT_BOOLEAN = 3, DT_XML = 4 };
    enum Flag : uint32_t {
        FL_SHARE_READ = 1,
        FL_SHARE_WRITE = 2,
        FL_CLIENT_VISIBLE = 4,
        FL_CLIENT_EDITABLE = 8,
        FL_NONE_GIVEN = 16,
        FL_USER_DEFINED = FL_CLIENT_VISIBLE | FL_CLIENT_EDITABLE,
    };
    // Codes that validate hands back with its reason.
    enum ValidateCode : uint32_t { VC_NAME = 1, VC_LENGTH = 5, VC_VALUE = 10 };
    // Access kinds of iGetValue.
    enum Access : uint32_t { AC_INTEGER = 1, AC_TEXT = 2 };
    static constexpr uint32_t kMakerVendorId = 1;
    static constexpr uint32_t kUserDomainId = 1;

    TRepMMDMetaExt();
    TRepMMDMetaExt(const TRepMMDMetaExt&) = default;
    TRepMMDMetaExt& operator=(const TRepMMDMetaExt&) = default;
    ~TRepMMDMetaExt() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;
    // One "METADATAEXTENSION" element of an object export; nothing is added when it fails. 0 or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads one "METADATAEXTENSION" element. 1, or 0 with the import marked failed.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Renames the value as import asked (the context's current object is its owner) and
    // validates it.
    void onPostCreate(int phase, TImportContext* context) override;
    // One "MEDEFINITION" element of a plug-in export; nothing is added when it fails. 0 or -1.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads one "MEDEFINITION" element of a plug-in document (attributes in document order) and
    // checks it, domain being the domain it goes into (borrowed). 1, or 0 after writing the
    // failure's message to log (when given).
    [[nodiscard]] int pluginReadElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                        const TRepMMDMxtnDomain* domain, zostream* log);
    // pluginReadElement for the context's element, the context's parent being the domain; a
    // failure marks the import failed. 1 or 0.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Appends one row (object type 89) of five lines: datatype, value, maximum length, reuse and
    // description, beside other's when given (labelled "this/other" when the names differ). 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char side, int flag) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    virtual void reset();

    // 0, or -1 with the reason in err and its code (ValidateCode) in code.
    [[nodiscard]] int validate(QvUString& err, uint32_t& code);
    // A value set on a value an object holds marks that object modified, so that its save writes
    // the value. 0, or -1 with the error set and nothing changed.
    [[nodiscard]] int iSetValue(const QvUString& text);
    [[nodiscard]] int iSetValueInt(int32_t n);
    [[nodiscard]] int iGetValue(QvUString& out, uint32_t access);

    void setError(int msgNumber);
    void setError(const QvUString& text);
    const QvUString& getError() const { return m_errorText; }
    void clearError() { m_errorText.clear(); }
    void enableErrorDisplay(int display) { m_displayErrors = display; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }
    void displayError(const QvUString& text) const;

    static QvUString getDatatypeName(uint32_t datatype);
    static uint32_t getDatatypeByName(const QvUString& name);

    // mode 0 makes a user-defined value; otherwise def (not null) lends its applicability. 0.
    int setReusable(const TRepMMDMetaExt* def, int32_t mode);

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getVendorId() const { return m_vendorId; }
    void setVendorId(uint32_t id) { m_vendorId = id; }
    uint32_t getDomainId() const { return m_domainId; }
    void setDomainId(uint32_t id) { m_domainId = id; }
    uint32_t getDatatype() const { return m_datatype; }
    void setDatatype(uint32_t datatype) { m_datatype = datatype; }
    uint32_t getMaxLength() const { return m_maxLength; }
    void setMaxLength(uint32_t length) { m_maxLength = length; }
    uint32_t getMxObjectType() const { return m_objectType; }
    void setMxObjectType(uint32_t type) { m_objectType = type; }
    int32_t getDbType() const { return m_dbType; }
    void setDbType(int32_t type) { m_dbType = type; }
    uint32_t getTemplateId() const { return m_templateId; }
    void setTemplateId(uint32_t id) { m_templateId = id; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    int32_t getReuseMode() const { return m_reuseMode; }
    int32_t getValueChanged() const { return m_valueChanged; }
    void setValueChanged(int32_t changed) { m_valueChanged = changed; }
    uint32_t getIsReusable() const { return m_isReusable; }
    void setIsReusable(uint32_t reusable) { m_isReusable = reusable; }
    int isUserDefined() const { return m_vendorId == kMakerVendorId && m_domainId == kUserDomainId ? 1 : 0; }

    // The object whose list holds this value (not owned; null for a definition or a loose value).
    // Kept by that object's list; a copy of the value starts without one.
    TRepositObject* getHolder() const { return m_holder.object; }
    void setHolder(TRepositObject* holder) { m_holder.object = holder; }
    // The domain name an import read when the repository has no such domain (not archived).
    const QvUString& getImportedDomainName() const { return m_importedDomainName; }

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    void markHolderChanged();

    static const TObjConvert* s_pObjConvArray;

    QvUString m_name;
    uint32_t m_vendorId = 0;
    uint32_t m_domainId = 0;
    uint32_t m_datatype = 0;
    uint32_t m_maxLength = 0;
    uint32_t m_objectType = 0;
    int32_t m_dbType = -1;
    uint32_t m_templateId = 0;
    QvUString m_description;
    QvUString m_value;
    uint32_t m_flags = 0;
    uint32_t m_reserved = 0;
    int32_t m_reuseMode = 0;
    int32_t m_valueChanged = 0;
    uint32_t m_isReusable = 0;
    QvUString m_errorText;
    int32_t m_displayErrors = 1;
    QvUString m_importedDomainName;
    // A copy or an assignment keeps its own holder: the list that holds a value sets it.
    struct HolderLink {
        TRepositObject* object = nullptr;
        HolderLink() = default;
        HolderLink(const HolderLink&) {}
        HolderLink& operator=(const HolderLink&) { return *this; }
    } m_holder;

    static const QvField<TRepMMDMetaExt> s_fields[];
};
