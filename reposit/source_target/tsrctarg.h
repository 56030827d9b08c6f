#pragma once
// The table model shared by sources, targets and transformations. Only the members the XML
// readers call are here so far.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepObjectAttr;
class TRepShortCut;

class TRepTable : public TRepositObject {
  public:
    TRepTable() = default;
    TRepTable(const TRepTable&) = default;
    TRepTable& operator=(const TRepTable&) = default;
    ~TRepTable() override = default;

    // Validates and stores an attribute value for the table: 0 accepted, -1 rejected without a
    // message, otherwise the number of the message that explains the rejection.
    virtual int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                TRepObjectAttr* root);

    // What the folder caches read: names, the creation-information word, the shortcut through
    // which the table is held and whether it is part of a shortcut's contents.
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getBusinessName() const { return m_businessName; }
    void setBusinessName(const QvUString& name) { m_businessName = name; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }
    // Not owned here: the shortcut's holder keeps it alive while the table refers to it.
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    void setShortcutObject(TRepShortCut* shortcut) { m_shortcut = shortcut; }
    int isPartOfShortCut() const { return m_partOfShortCut; }
    void setPartOfShortCut(int part) { m_partOfShortCut = part ? 1 : 0; }
    // Set when a change of the table invalidates the mappings that use it.
    int invalidatesDependents() const { return m_invalidatesDependents; }
    void setInvalidatesDependents(int flag) { m_invalidatesDependents = flag ? 1 : 0; }

  private:
    QvUString m_name;
    QvUString m_businessName;
    uint32_t m_createInfo = 0;
    TRepShortCut* m_shortcut = nullptr;  // not owned
    int m_partOfShortCut = 0;
    int m_invalidatesDependents = 0;
};
