#pragma once
// Attribute categories: the groups (memory sizes, files and directories) under which clients show
// the attributes of configurable objects. The category number doubles as its bit in an
// attribute's category set.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"

template <class T>
struct QvField;

// One row of the exported category table.
struct RepositCategories {
    uint32_t categoryId;
    const char* categoryName;
    uint32_t descriptionMsgId;
};

// Two categories, then a row of zeros (null name) that ends the table.
extern const RepositCategories g_categories[];

class TRepAttrCategory : public TRepositObject {
    QV_DECLARE_SERIAL(TRepAttrCategory)

  public:
    TRepAttrCategory() = default;
    TRepAttrCategory(uint32_t id, const QvUString& name, const QvUString& description)
        : m_id(id), m_name(name), m_description(description) {}
    TRepAttrCategory(const TRepAttrCategory&) = default;
    TRepAttrCategory& operator=(const TRepAttrCategory&) = default;
    ~TRepAttrCategory() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same class and same number; the texts do not count.
    int operator==(const TRepositObject& other) const override;
    // Same class with a larger number.
    int operator<(const TRepositObject& other) const override;

    uint32_t getId() const { return m_id; }
    QvUString getName() const { return m_name; }
    QvUString getDescription() const { return m_description; }

  private:
    static const QvField<TRepAttrCategory> s_fields[];
    uint32_t m_id = 0;
    QvUString m_name;
    QvUString m_description;
};
