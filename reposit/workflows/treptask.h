#pragma once
// The task: the common base of every task kind (commands, e-mails, sessions, worklets,
// workflows, ...). Only what the dependency records and the folder caches read is here so far;
// the task reaches the dependency records through the repository object's virtual operations
// (type, id, folder, version, visibility, reference time, version properties), which each task
// kind supplies.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/tmmdobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepObjectAttr;

// The set of objects just saved, handed to the held tasks so that they follow the changes. The
// objects stay the caller's.
class TUpdateObjectContext {
  public:
    explicit TUpdateObjectContext(const RWTValOrderedVector<TRepositObject*>& objects) : m_objects(objects) {}
    const RWTValOrderedVector<TRepositObject*>& getObjects() const { return m_objects; }

  private:
    RWTValOrderedVector<TRepositObject*> m_objects;  // not owned
};

// A numbered value a task describes by name (an exit code and what it means, for instance).
class TDescriptionValuePair : public TRepositObject {
  public:
    TDescriptionValuePair() = default;
    TDescriptionValuePair(uint32_t key, const QvUString& name) : m_key(key), m_name(name) {}
    TDescriptionValuePair(uint32_t key, const QvUString& name, const QvUString& value)
        : m_key(key), m_name(name), m_value(value) {}
    TDescriptionValuePair(const TDescriptionValuePair&) = default;
    TDescriptionValuePair& operator=(const TDescriptionValuePair&) = default;
    ~TDescriptionValuePair() override = default;

    // Pairs are the same pair when their keys are equal; they sort by key.
    int operator==(const TRepositObject& other) const override {
        const auto* pair = dynamic_cast<const TDescriptionValuePair*>(&other);
        return pair != nullptr && pair->m_key == m_key ? 1 : 0;
    }
    int operator<(const TRepositObject& other) const override {
        const auto* pair = dynamic_cast<const TDescriptionValuePair*>(&other);
        return pair != nullptr && m_key < pair->m_key ? 1 : 0;
    }
    QvUString getDispName() const override { return m_name; }
    uint32_t getKey() const { return m_key; }
    const QvUString& getName() const { return m_name; }
    // The value the name stands for: an assigned expression, an overriding variable.
    const QvUString& getValue() const { return m_value; }

    uint32_t m_key = 0;
    QvUString m_name;
    QvUString m_value;
};

// An attribute tree owned by the object that holds it; a copy of the holder copies the tree.
class TOwnedAttrTree {
  public:
    TOwnedAttrTree() = default;
    TOwnedAttrTree(const TOwnedAttrTree& other);
    TOwnedAttrTree& operator=(const TOwnedAttrTree& other);
    ~TOwnedAttrTree();

    TRepObjectAttr* get() const { return m_root; }
    // Takes root over (may be null), deleting the tree held.
    void reset(TRepObjectAttr* root);

  private:
    TRepObjectAttr* m_root = nullptr;  // owned, with its siblings and children
};

class TRepTask : public TExtensibleObject {
  public:
    TRepTask() = default;
    TRepTask(const TRepTask&) = default;
    TRepTask& operator=(const TRepTask&) = default;
    ~TRepTask() override = default;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    // Cleared when a referenced object is dropped.
    int isValid() const { return m_isValid; }
    void setValid(int valid) { m_isValid = valid; }

    // The task type is the object type.
    uint32_t getObjectType() const override { return m_taskType; }
    uint32_t getObjectId() const override { return m_taskId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    int isReusable() const override { return m_reusable; }
    // The task type: 67 assignment, 70 worklet, 71 workflow, ...
    uint32_t getTaskType() const { return getObjectType(); }
    // The task's attribute tree, null when it has none; owned by the task.
    TRepObjectAttr* getAttributeRoot() const { return m_attributes.get(); }
    // Takes root over, deleting the tree held.
    void setAttributeRoot(TRepObjectAttr* root) { m_attributes.reset(root); }
    // Tasks are the same task when they have one id and one task type.
    int operator==(const TRepositObject& other) const override {
        return other.getObjectId() == getObjectId() && other.getObjectType() == getObjectType() ? 1 : 0;
    }
    QvUString getDispName() const override { return m_name; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }

    // Completes the fetch of the task's contents: 0 on success. The contents of each kind come
    // with the task subsystem; until then a call is reported and fails.
    virtual int deepFetch(unsigned flags);
    // Brings the task in line with the objects just saved: 0 on success. Reported and failing
    // until the task subsystem supplies it.
    virtual int updateObject(const TUpdateObjectContext* context);

    // The workflow or worklet that holds a non-reusable task, and its version.
    uint32_t getParentId() const { return m_parentId; }
    void setParentId(uint32_t id) { m_parentId = id; }
    uint32_t getParentVersion() const { return m_parentVersion; }
    void setParentVersion(uint32_t version) { m_parentVersion = version; }
    // Set when a change of the task invalidates the workflows that hold it.
    int invalidatesDependents() const { return m_invalidatesDependents; }
    void setInvalidatesDependents(int flag) { m_invalidatesDependents = flag ? 1 : 0; }

    // The id and version that the task's children record as their reusable parent: the task's
    // own for a reusable task, its parent's for a non-reusable one.
    uint32_t getReusableParentIdForChildren() const { return m_reusable ? getObjectId() : m_parentId; }
    uint32_t getReusableParentVerNumForChildren() const {
        return m_reusable ? getVersionNumber(0) : m_parentVersion;
    }
    // Hand the parent's identity and reference time down to the task's contents. They need the
    // task kinds' contents: until those come, a call is reported.
    virtual void propagateParentID(uint32_t parentId, uint32_t parentVersion, int flag);
    virtual void propagateRefTime(uint32_t refTime);

    uint32_t m_taskId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_taskType = 0;
    int m_reusable = 0;

  private:
    uint32_t m_parentId = 0;
    uint32_t m_parentVersion = 0;
    int m_invalidatesDependents = 0;
    int m_isValid = 1;
    QvUString m_name;
    uint32_t m_createInfo = 0;
    TOwnedAttrTree m_attributes;
};
