#pragma once
// The table model shared by sources, targets and transformations. Only the members the XML
// readers call are here so far.

#include <cstdint>

#include "reposit/dbtypes/tdbtype.h"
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

// The base of source and target definitions. It keeps what the database-type registry says of
// the definition's type, subtype and side, so that the capability questions need the registry
// only once.
class TRepSourceTarget : public TRepTable {
  public:
    // Status marks of an attribute node that the registry's widget attributes set (the fourth
    // is the node's used mark).
    enum : int { kMarkReadOnly = 2, kMarkDisabled = 3, kMarkHidden = 4 };

    TRepSourceTarget() = default;
    // The cached widget attributes are the registry's; a copy borrows the same ones.
    TRepSourceTarget(const TRepSourceTarget&) = default;
    TRepSourceTarget& operator=(const TRepSourceTarget&) = default;
    ~TRepSourceTarget() override = default;

    // 1 for a source, 2 for a target.
    virtual unsigned getNRTSSrcType() const = 0;
    virtual uint32_t getDbType() const = 0;
    virtual uint32_t getDbSubType() const = 0;

    // Fills the cache from the repository's registry unless it is filled and force is 0.
    void initNRTSFlags(int force);
    // Forgets the cache; a definition whose type, subtype or side changes calls it.
    void resetNRTSFlags();

    uint32_t getNRTSHasFlags() const { return m_nrtsHas; }
    uint32_t getNRTSInfoFlags() const { return m_nrtsInfo; }
    uint32_t getNRTSEditFlags() const { return m_nrtsEdit; }
    const TRepWidgetAttrList& getNRTSWidgetAttrs() const { return m_nrtsWidgetAttrs; }
    int isNRTSFlagsInitialized() const { return m_nrtsInitialized; }

  private:
    uint32_t m_nrtsHas = 0;
    uint32_t m_nrtsInfo = 0;
    uint32_t m_nrtsEdit = 0;
    TRepWidgetAttrList m_nrtsWidgetAttrs;  // borrowed from the registry
    int m_nrtsInitialized = 0;
};
