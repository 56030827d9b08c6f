#pragma once
// A mapping or mapplet. Only what the copy passes and the folder caches read so far: its
// identity and names, the objects it uses, its transformation instances, the mapping as stored
// before mapplets were expanded into it and its expanded form, and whether it is a mapplet.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TRepDBD;
class TRepShortCut;

class TLoaderMapping : public TRepositObject {
  public:
    TLoaderMapping() = default;
    TLoaderMapping(const TLoaderMapping&) = default;
    TLoaderMapping& operator=(const TLoaderMapping&) = default;
    ~TLoaderMapping() override = default;

    // The unexpanded mapping is borrowed; may be null.
    TLoaderMapping* getUnexpandedMapping() { return m_unexpandedMapping; }
    void setUnexpandedMapping(TLoaderMapping* mapping) { m_unexpandedMapping = mapping; }
    int isMapplet() const { return m_isMapplet; }
    void setMapplet(int mapplet) { m_isMapplet = mapplet ? 1 : 0; }

    // In instance order; the instances are borrowed here.
    RWTValOrderedVector<TWidgetInstance*> m_widgetInstances{10};

    uint32_t getObjectType() const override { return 21; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // Mappings are the same mapping when they are of one class and have one mapping id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }
    // Not owned here: the shortcut's holder keeps it alive while the mapping refers to it.
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    void setShortcutObject(TRepShortCut* shortcut) { m_shortcut = shortcut; }

    // The expanded form, with mapplets expanded into it; with build set it is built when absent.
    // Building needs the mapping model, which comes with the mappings subsystem: until then a
    // build is reported and gives null. The form is not owned by the mapping: a folder cache that
    // holds the mapping deletes it.
    virtual TLoaderMapping* getExpandedMapping(int build);
    // Links expanded (may be null) as this mapping's expanded form, and this mapping as its origin.
    void setExpandedMapping(TLoaderMapping* expanded);
    // Called on an expanded form: detaches it from its unexpanded mapping, clearing that
    // mapping's link to it.
    virtual void deleteExpandedMapping();
    // Re-links the mapping's instances to the objects they use. Needs the instance and link
    // model: until the mappings subsystem supplies it, a call is reported.
    virtual void setWidgetDependencyPointers();

    // The instance with that instance id, or null; kept by the mapping.
    TWidgetInstance* getWidgetInstance(uint32_t instanceId) const;
    // The instance with that name (ignoring case) and widget type, or null; kept by the mapping.
    TWidgetInstance* findInstanceByName(const QvUString& name, uint32_t widgetType) const;

    // The objects the mapping uses, all borrowed: the caches hold them separately.
    RWTValOrderedVector<TRepDBD*> m_dbdList{8};
    // Sources, targets, transformations and mapplets.
    RWTValOrderedVector<TRepositObject*> m_usedObjects{16};
    RWTValOrderedVector<TRepositObject*> m_referencedObjects{8};
    RWTValOrderedVector<TRepositObject*> m_referencedObjects2{8};

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;

  protected:
    TLoaderMapping* m_unexpandedMapping = nullptr;
    int m_isMapplet = 0;

  private:
    QvUString m_name;
    uint32_t m_createInfo = 0;
    TRepShortCut* m_shortcut = nullptr;           // not owned
    TLoaderMapping* m_expandedMapping = nullptr;  // not owned; see getExpandedMapping
};
