#pragma once
// Records a host keeps while it imports several documents: the register of objects imported per
// folder and folder version, and the description of one object named in an import document with
// the objects it depends on. Nothing in the library fills or reads them.

#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositObject;

// One folder version's entry: its names and the objects imported into it (not owned).
struct ImpFolderInfo_t {
    ImpFolderInfo_t(const QvUString& folderName, const QvUString& folderVersionName);
    ImpFolderInfo_t(const ImpFolderInfo_t&) = default;
    ImpFolderInfo_t& operator=(const ImpFolderInfo_t&) = default;
    ~ImpFolderInfo_t() = default;

    // Equal folder version names (exactly); the folder name is not compared.
    int operator==(const ImpFolderInfo_t& other) const {
        return m_folderVersionName == other.m_folderVersionName;
    }

    QvUString m_folderVersionName;
    QvUString m_folderName;
    RWTValOrderedVector<TRepositObject*> m_objects{64};
};

class TImportedReposit {
  public:
    TImportedReposit() = default;
    ~TImportedReposit();

    // The first entry with both names equal ignoring case (kept by the register), or null.
    ImpFolderInfo_t* getVersionInf(const QvUString& folderName, const QvUString& folderVersionName) const;
    // -1 for a null object; otherwise adds the entry when missing and the object when not yet
    // there (the register does not own it), 0.
    [[nodiscard]] int addObject(const QvUString& folderName, const QvUString& folderVersionName,
                                TRepositObject* object);
    // -1 for a null object or a missing entry; otherwise removes the object when there, 0.
    [[nodiscard]] int removeObject(const QvUString& folderName, const QvUString& folderVersionName,
                                   TRepositObject* object);
    // The first object of that type and name in the entry; sources (type 1) by name and database
    // definition name, mappings (21) skipping mapplets, mapplet transformations (44) through the
    // mapplet that holds them. Null when none.
    TRepositObject* getObject(const QvUString& folderName, const QvUString& folderVersionName, int objectType,
                              const QvUString& objectName, const QvUString& dbdName) const;
    // The first source with that name and database definition name, both ignoring case; null
    // when none.
    TRepositObject* getSource(const QvUString& folderName, const QvUString& folderVersionName,
                              const QvUString& sourceName, const QvUString& dbdName) const;
    // Deletes every entry.
    void clear();
    size_t entries() const { return m_entries.entries(); }

  private:
    // A register owns its entries: a copy starts empty and assignment changes nothing.
    TImportedReposit(const TImportedReposit&) {}
    TImportedReposit& operator=(const TImportedReposit&) { return *this; }

    RWTValOrderedVector<ImpFolderInfo_t*> m_entries{64};  // owned
};

// One object named in an import document. The meaning of the six further texts and the two
// further numbers is the host's; the record stores, copies and compares them.
struct ObjectLookup_t {
    ObjectLookup_t() = default;
    // The seventh text starts empty.
    ObjectLookup_t(const QvUString& name, int elementId, const QvUString& text1, const QvUString& text2,
                   const QvUString& text3, const QvUString& text4, const QvUString& text5,
                   const QvUString& text6);
    // Copies the texts, the element ids and the first further number; the copy has no
    // dependencies and an assigned record keeps its own.
    ObjectLookup_t(const ObjectLookup_t& other);
    ObjectLookup_t& operator=(const ObjectLookup_t& other);
    ~ObjectLookup_t();

    // Texts but the last equal ignoring case, both element ids and the first further number equal.
    int operator==(const ObjectLookup_t& other) const;

    // The list takes the record.
    void addDependency(ObjectLookup_t* dependency);
    RWTPtrOrderedVector<ObjectLookup_t>* getDependencies() const { return m_dependencies.get(); }

    int isSource() const { return isElement(kSource); }
    int isTarget() const { return isElement(kTarget); }
    int isMapping() const { return isElement(kMapping); }
    int isMapplet() const { return isElement(kMapplet); }
    int isTransformation() const { return isElement(kTransformation); }
    int isSession() const { return m_elementId == kSession ? 1 : 0; }
    int isShortcut() const { return m_elementId == kShortcut ? 1 : 0; }

    QvUString m_name;
    QvUString m_texts[7];
    int m_elementId = 0;
    int m_refElementId = 0;  // for a shortcut, the element of the object it refers to
    int m_value1 = 0;
    int m_value2 = 0;

  private:
    static constexpr int kMapping = 39, kMapplet = 41, kSession = 88, kShortcut = 94, kSource = 95,
                         kTarget = 102, kTransformation = 113;
    int isElement(int elementId) const {
        return m_elementId == elementId || (m_elementId == kShortcut && m_refElementId == elementId) ? 1 : 0;
    }
    void copyFrom(const ObjectLookup_t& other);

    struct Destroyer {
        void operator()(RWTPtrOrderedVector<ObjectLookup_t>* list) const {
            list->clearAndDestroy();
            delete list;
        }
    };
    std::unique_ptr<RWTPtrOrderedVector<ObjectLookup_t>, Destroyer> m_dependencies;
};
