#pragma once
// The template object: a versioned object of a type that has no class of its own, defined by its
// type, identity, name and a tree of typed attributes copied from the object-type registry.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepObjectAttr;

class TRepTemplateObject : public TRepositObject {
    QV_DECLARE_SERIAL(TRepTemplateObject)

  public:
    static constexpr uint32_t kGeneralObjectType = 35;

    TRepTemplateObject() = default;
    // Copies the base part, ids, type, texts and version state; the version properties and the
    // attribute tree are copied deep, never shared.
    TRepTemplateObject(const TRepTemplateObject& other);
    TRepTemplateObject& operator=(const TRepTemplateObject& other);
    ~TRepTemplateObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    QvUString getObjectTypeName() const override { return QvUString(u"template object"); }
    QvUString getDispName() const override { return m_name; }
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    void setVersionNumber(uint32_t version, int flag) override;
    uint32_t getVersionNumber(int) const override { return m_versionNumber; }
    uint32_t getIsVisible(int) const override { return m_isVisible; }
    void setIsVisible(uint32_t visibility, int) override { m_isVisible = visibility; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    void setUTCLastSavedTime(uint32_t time, int) override { m_utcLastSaved = time; }
    uint32_t getUTCRefTime(int) const override { return m_utcRefTime; }
    void setUTCRefTime(uint32_t time, int) override { m_utcRefTime = time; }
    TRepVersionProps* getVersionProps(int) const override { return m_versionProps; }
    int isObjectVersioned() const override { return 1; }

    // ---- new virtual operations ----
    // Takes a copy of the attribute tree of the object's type from the repository's registry.
    virtual void setAttributes();
    // Sets the value text of attribute (or, when null, of the attribute with that id in the
    // object's tree); -1 when there is no such attribute.
    [[nodiscard]] virtual int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                              uint32_t attributeId, TRepObjectAttr* secondAttribute);
    [[nodiscard]] virtual int validateAtts(TRepObjectAttr* attribute, zostream* log, QvUString& message,
                                           const QvUChar* a, uint32_t b, const QvUChar* c);

    void setObjectId(uint32_t id) { m_objectId = id; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getSecondText() const { return m_secondText; }
    void setSecondText(const QvUString& text) { m_secondText = text; }
    uint32_t getFurtherValue() const { return m_furtherValue; }
    void setFurtherValue(uint32_t value) { m_furtherValue = value; }
    // The object's own attribute tree (not owned by the caller); null until set.
    TRepObjectAttr* getAttributes() const { return m_attributes; }
    // Takes ownership of props, deleting the version properties held before.
    void setVersionProps(TRepVersionProps* props);

  private:
    friend struct TRepTemplateObjectFields;
    void copyData(const TRepTemplateObject& other);

    uint32_t m_subjectId = 0;
    uint32_t m_objectId = 0;
    uint32_t m_objectType = kGeneralObjectType;
    QvUString m_name;
    QvUString m_secondText;  // stored, copied and archived; not interpreted here
    uint32_t m_versionNumber = 0;
    uint32_t m_furtherValue = 0;  // stored, copied and archived; not interpreted here
    uint32_t m_utcLastSaved = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned
    TRepObjectAttr* m_attributes = nullptr;      // owned
};
