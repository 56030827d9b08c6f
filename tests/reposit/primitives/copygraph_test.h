/*
 * Lookup objects here answer identity, type and naming queries from plain public fields, so a test
 * sets a field and the copying code reads it back through the virtual getters. A graph is wired by
 * calling depends on a parent, and the recorded edges stay put until a collector asks for
 * dependents, when they are replayed into it in insertion order. Edges are raw pointers, so the
 * pool that made the nodes has to outlive the use of the graph. The repository and cache types
 * answer where an object lives: connector, kind and folder.
 */
#pragma once
// Small object kinds and repositories from which the copy-graph tests and benchmarks build graphs:
// lookup objects whose dependents are a list the test fills, and repositories that name their
// connector and kind.

#include <memory>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tshrtcut.h"
#include "tests/host/refrepository.h"

// Dependency kinds the collector turns into child kinds.
enum : uint32_t { DEP_PART = 1, DEP_INSTANCE = 2, DEP_DEPENDENCY = 0x8000, DEP_GLOBAL_REF = 8192 };

class GraphObject : public TLookupObject {
    QV_DECLARE_SERIAL(GraphObject)

  public:
    GraphObject() = default;
    GraphObject(uint32_t type, uint32_t id, const char16_t* name = u"obj")
        : m_type(type), m_id(id), m_name(name) {}
    // The shortcut record is owned and is null unless makeShortcut ran, which delete accepts. The
    // children in m_deps are not owned and are left alone.
    ~GraphObject() override { delete m_shortcut; }
    // A member-wise copy would share m_shortcut, and both destructors would then delete it.
    GraphObject(const GraphObject&) = delete;
    GraphObject& operator=(const GraphObject&) = delete;

    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getObjectSubType() const override { return m_subType; }
    // The argument is ignored, so one folder answers for whatever value is passed.
    uint32_t getSubjectId(int) const override { return m_folder; }
    int isReusable() const override { return m_reusable; }
    QvUString getDispName() const override { return m_name; }
    QvUString getObjectTypeName() const override { return m_typeName; }
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    // A stand-in object of its own: the operations a lookup entry hands to the object bound to it
    // take the plain object's behaviour here.
    int operator==(const TRepositObject& other) const override { return TRepositObject::operator==(other); }
    int operator<(const TRepositObject& other) const override { return TRepositObject::operator<(other); }
    QvUString getExtraName() const override { return TRepositObject::getExtraName(); }
    int isIdentical(TRepositObject* other, int& identical) override {
        return TRepositObject::isIdentical(other, identical);
    }
    void setModified(int modified) override { TRepositObject::setModified(modified); }
    void onPostCreate(int phase, TImportContext* context) override {
        TRepositObject::onPostCreate(phase, context);
    }
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* engine) override {
        return TRepositObject::createDeepCopy(flags, engine);
    }
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* engine) override {
        return TRepositObject::copyObject(source, flags, engine);
    }
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* engine) override {
        return TRepositObject::replaceObject(source, flags, engine);
    }
    void changeReposit(TRepositoryBase* repository) override { TRepositObject::changeReposit(repository); }
    int countIds(TRepositObject* source, TDeepCopy* engine, int a, int b, int c) override {
        return TRepositObject::countIds(source, engine, a, b, c);
    }
    int setIds(TDeepCopy* engine, uint32_t flags) override { return TRepositObject::setIds(engine, flags); }
    int fixDependencies(TDeepCopy* engine) override { return TRepositObject::fixDependencies(engine); }
    void changeStatus() override { TRepositObject::changeStatus(); }
    int assignIds(TCacheManager* cache) override { return TRepositObject::assignIds(cache); }
    int fixShortcut(TDeepCopy* engine, int flag) override {
        return TRepositObject::fixShortcut(engine, flag);
    }
    int getDependents(TDepedencycollector* collector) override {
        // Both settings are stored before children are added, so a test can check afterwards what
        // the collector asked for; a later collection overwrites them.
        m_sawSkipInstances = collector->isSkipInstances();
        m_sawSkipInstChildren = collector->isSkipInstchildren();
        // m_deps must not grow during this loop, since an append through depends may reallocate
        // the vector being walked.
        for (auto& [child, type] : m_deps) collector->addChild(child, type);
        return 0;
    }

    void depends(TRepositObject* child, uint32_t dependencyType = DEP_PART) {
        // Neither null nor repeated children are filtered: depends(b) followed by depends(b,
        // DEP_INSTANCE) leads to two addChild calls for b, with types 1 and 2.
        m_deps.emplace_back(child, dependencyType);
    }
    // Makes the object one held through a shortcut (the object keeps the record).
    TRepShortCut* makeShortcut() {
        // Created on the first call only, so later calls return the same record and earlier
        // pointers to it stay valid.
        if (!m_shortcut) m_shortcut = new TRepShortCut();
        return m_shortcut;
    }
    // Assigns the inherited field directly, without going through changeReposit.
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

    uint32_t m_type = 0;
    uint32_t m_id = 0;
    uint32_t m_folder = 0;
    uint32_t m_subType = 0;
    int m_reusable = 0;
    QvUString m_name;
    QvUString m_typeName = u"Thing";
    TRepShortCut* m_shortcut = nullptr;
    std::vector<std::pair<TRepositObject*, uint32_t>> m_deps;
    // Stays -1 until getDependents runs, which tells an object that was never asked apart from one
    // that saw a 0 setting.
    int m_sawSkipInstances = -1;
    int m_sawSkipInstChildren = -1;
};

// A repository that names its connector object and its kind (1 global, 2 standalone, 3 local).
class PlaceRepository : public TRefRepository {
  public:
    // Without a connector the repository is its own, so two such repositories report different
    // connectors; passing one pointer to both makes them share it. The kind is set in the body
    // because the field belongs to the base class.
    explicit PlaceRepository(const char16_t* name = u"rep", int kind = 2, void* connector = nullptr)
        : TRefRepository(name), m_connector(connector ? connector : this) {
        m_repositoryType = kind;
    }
    void* getConnectorObject() override { return m_connector; }
    void setKind(int kind) { m_repositoryType = kind; }
    void setFurtherWord(int word) { m_reservedWord29 = word; }
    void setSecondText(const QvUString& text) { m_connectInfo2 = text; }

  private:
    void* m_connector;
};

// One folder of a repository, as a copy client's source or target cache.
class CopyFolderCache : public TCacheManager {
  public:
    CopyFolderCache(TRepositoryBase* repository, unsigned folder)
        : m_repository(repository), m_folder(folder) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    QvUString getFolderName() override { return QvUString(u"folder"); }
    int isConnected() override { return 1; }

  private:
    // Borrowed: the repository must outlive the cache.
    TRepositoryBase* m_repository;
    unsigned m_folder;
};

// Owns the objects of one test.
class ObjectPool {
  public:
    GraphObject* make(uint32_t type, uint32_t id, const char16_t* name = u"obj") {
        m_objects.push_back(std::make_unique<GraphObject>(type, id, name));
        // The pointer stays valid for the pool's lifetime, because growth of the vector moves the
        // owning pointers and not the objects.
        return m_objects.back().get();
    }

  private:
    std::vector<std::unique_ptr<GraphObject>> m_objects;
};
