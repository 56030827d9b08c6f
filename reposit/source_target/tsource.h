#pragma once
// Source definitions and the database definitions that hold them. Only what the folder caches
// read is here so far: ids, folders, names, the shortcut through which a definition is held and
// the tie between a definition and its source.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tsrctarg.h"

class TRepDBD;
class TRepShortCut;

class TRepSource : public TRepSourceTarget {
  public:
    TRepSource() = default;
    TRepSource(const TRepSource&) = default;
    TRepSource& operator=(const TRepSource&) = default;
    ~TRepSource() override = default;

    uint32_t getObjectType() const override { return 1; }
    unsigned getNRTSSrcType() const override { return 1; }
    uint32_t getDbType() const override { return m_dbType; }
    uint32_t getDbSubType() const override { return m_dbSubType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // Sources are the same source when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }

    // The database definition that holds the source; it owns the source.
    TRepDBD* getDBD() const { return m_dbd; }

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_dbType = 0;
    uint32_t m_dbSubType = 0;

  private:
    friend class TRepDBD;
    TRepDBD* m_dbd = nullptr;  // the owner
};

class TRepDBD : public TRepositObject {
  public:
    TRepDBD() = default;
    // A definition owns its source; copies would free it twice.
    TRepDBD(const TRepDBD&) = delete;
    TRepDBD& operator=(const TRepDBD&) = delete;
    ~TRepDBD() override { delete m_source; }

    uint32_t getObjectType() const override { return 22; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // A definition equals only itself.
    int operator==(const TRepositObject& other) const override { return this == &other ? 1 : 0; }

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    // Not owned here: the shortcut's holder keeps it alive while the definition refers to it.
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    void setShortcutObject(TRepShortCut* shortcut) { m_shortcut = shortcut; }
    int isPartOfShortCut() const { return m_partOfShortCut; }
    void setPartOfShortCut(int part) { m_partOfShortCut = part ? 1 : 0; }

    // The definition's source, which it owns; null before one is set.
    TRepSource* getSource() const { return m_source; }
    // Takes source (which then points back here) in place of the current one, which is deleted.
    void setSource(TRepSource* source) {
        if (source == m_source) return;
        delete m_source;
        m_source = source;
        if (source != nullptr) source->m_dbd = this;
    }

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;

  private:
    QvUString m_name;
    TRepShortCut* m_shortcut = nullptr;  // not owned
    int m_partOfShortCut = 0;
    TRepSource* m_source = nullptr;  // owned
};
