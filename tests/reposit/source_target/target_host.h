/*
 * Builds a small in-memory setting in which target tests can predict each id, type lookup and
 * cache answer. A TargetHost comes first, because targets are bound to it and it installs the type
 * registry. Tests then build targets, fields and indexes with the free functions, which leave ids
 * at 0 unless told otherwise, and run the operation under test. TargetCache and RecordingRevert
 * stand in for the managers such an operation consults: the first answers from a map the test
 * fills, the second collects codes and objects. The name lists and the byte round trip turn
 * results into plain values for comparison.
 */
#pragma once
// What the target tests share: a reference repository with a registry that knows two plug-in
// target types, a cache manager that answers business names and name clashes, a revert manager
// that records what it is told, and builders of targets, fields and indexes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dbtypes/nrts_testing.h"

namespace targettest {

// Plug-in target types: A converts to B and back; A has field attributes 7 (a number) and 9 (a
// text), B only 9; A allows key types 256 and 512. B forbids '-' in names and '#' first.
constexpr uint32_t kTypeA = 300001;
constexpr uint32_t kTypeB = 300002;
constexpr uint32_t kTypeC = 300003;  // no field attributes
// Base handed to makeType for the native types of A. B starts 100 higher, so the two plug-in types
// do not share native ids.
constexpr uint32_t kNativeA = 600000;
constexpr uint32_t kNativeB = 600100;

// Each pair in attrs is an attribute id and whether its value is a number, so {7, 1} gives a
// numeric attribute named Attr7. The result is a bare new object, which the caller has to pass on,
// as the TargetHost constructor does with the registry.
inline TRepDBType* makeType(uint32_t id, uint32_t base, std::vector<std::pair<uint32_t, int>> attrs) {
    TRepDBType* type = nrtstest::pluginType(id, base, {{1, 12, u"PSTRING"}, {2, 3, u"PDECIMAL"}}, 3, 0);
    for (auto [attrId, isInt] : attrs) {
        auto* a = new TRepFldAttr(attrId);
        a->setName(QvUString::format(u"Attr%u", attrId));
        a->setUsage(2);
        a->setIsInt(isInt);
        type->getFldAttrs().append(a);
    }
    return type;
}

// The registry is a member but is installed by address, so a host must outlive the targets that
// look up types through it.
class TargetHost : public TRefRepository {
  public:
    TargetHost() {
        RWTPtrOrderedVector<TRepDBType> types;
        TRepDBType* a = makeType(kTypeA, kNativeA, {{7, 1}, {9, 0}});
        for (uint32_t bits : {256u, 512u}) {
            auto* k = new TRepKeyType;
            k->setKeyBits(bits);
            k->setUsage(2);
            a->getKeyTypes().append(k);
        }
        TRepDBType* b = makeType(kTypeB, kNativeB, {{9, 0}});
        b->setInvalidChars(u"-");
        b->setInvalidFirstChars(u"#");
        types.append(a);
        types.append(b);
        types.append(makeType(kTypeC, 600200, {}));
        // The registry is filled before it is installed, so a lookup through the host does not
        // meet it half built.
        registry.appendMMDDBTypes(types);
        setDbTypeRegistry(&registry);
        setProjId(41);
        setRepositoryId(77);
        // The sequences count separately from 1000, so the first target and its first field both
        // receive 1000. Tests rely on this for their expected ids.
        useSequences(1000);
        setUser(new TRepUser);
    }
    // Members are destroyed after this body has run, so the pointer is withdrawn while the
    // registry still exists.
    ~TargetHost() override { setDbTypeRegistry(nullptr); }

    NRTS registry;
};

// A cache that answers what the target operations ask of one.
class TargetCache : public TCacheManager {
  public:
    explicit TargetCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Compares without regard to case and walks the map by rising id, so of two equal names the
    // lower id wins. 0 means no match, and outName is then left untouched.
    unsigned getTargetIdFromBusinessName(const QvUString& businessName, QvUString* outName) override {
        for (auto& [id, t] : targets)
            if (t->getBusinessName().equalsIgnoreCase(businessName)) {
                if (outName) *outName = t->getName();
                return id;
            }
        return 0;
    }
    // Looks at the id alone and ignores the other arguments; an unknown id gives null.
    TRepTarget* getTarget(unsigned id, unsigned, unsigned, int, int, int) override {
        auto it = targets.find(id);
        return it != targets.end() ? it->second : nullptr;
    }
    // Unlike the business name lookup, this one compares exactly, so "t" does not find "T".
    unsigned getTargetId(const QvUString& name, int) override {
        for (auto& [id, t] : targets)
            if (t->getName().compare(name) == 0) return id;
        return 0;
    }
    // Gives the same answer for any object: a test sets nameUsed to 1 to stage a name clash.
    unsigned isNameUsed(TRepositObject*) override { return nameUsed; }

    std::map<unsigned, TRepTarget*> targets;  // not owned
    unsigned nameUsed = 0;

  private:
    TRepositoryBase* m_repository;
};

// Records what revert tells it; reverted objects are remembered.
class RecordingRevert : public TRevertManager {
  public:
    // Warnings and errors share one list and their texts are dropped, so tests can check the codes
    // and their order but not their severity.
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    void setRevertedObject(TRepositObject* o) override { reverted.push_back(o); }
    // Compares addresses, not ids, so a copy of a reverted object does not count as reverted.
    int isRevertedObject(TRepositObject* o) override {
        for (TRepositObject* r : reverted)
            if (r == o) return 1;
        return 0;
    }
    TCacheManager* getCacheManager() override { return cache; }

    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;
    // Null until a test sets it; the revert fixture does so in its SetUp.
    TCacheManager* cache = nullptr;
};

// Returns a bare new object that belongs to no target until the caller hands it to appendField.
inline TTargetField* field(const QvUString& name, uint32_t id = 0) {
    auto* f = new TTargetField;
    f->m_name = name;
    f->m_fieldId = id;
    return f;
}

// A target of type A in the host with the named fields (ids 0).
inline std::unique_ptr<TRepTarget> target(TRepositoryBase* host, std::initializer_list<const char16_t*> names,
                                          uint32_t id = 0) {
    auto t = std::make_unique<TRepTarget>();
    t->changeReposit(host);
    t->m_objectId = id;
    t->m_dbType = kTypeA;
    t->setName(u"T");
    for (const char16_t* n : names) t->appendField(field(n));
    return t;
}

// The index and its fields keep id 0 and name no target; a test that needs a consistent chain sets
// those itself.
inline TTargetIndex* index(const QvUString& name, std::initializer_list<const char16_t*> fields) {
    auto* i = new TTargetIndex;
    i->m_name = name;
    for (const char16_t* n : fields) {
        auto* f = new TTargetIndexFld;
        f->m_name = n;
        i->appendIndexField(f);
    }
    return i;
}

// Follows the sibling chain and adds a star to deleted fields, so a live A before a deleted B
// reads {"A", "B*"}. One comparison thus checks order and deletion together.
inline std::vector<std::u16string> fieldNames(const TRepTarget& t) {
    std::vector<std::u16string> out;
    for (TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling)
        out.push_back(f->m_name.str() + (f->isDeleted() ? u"*" : u""));
    return out;
}

// The same notation as fieldNames, along the index chain.
inline std::vector<std::u16string> indexNames(const TRepTarget& t) {
    std::vector<std::u16string> out;
    for (TTargetIndex* i = t.getFirstIndex(); i != nullptr; i = i->m_nextIndex)
        out.push_back(i->m_name.str() + (i->isDeleted() ? u"*" : u""));
    return out;
}

using Bytes = std::vector<char>;

// An empty result means that writing failed. The bytes are copied out because the buffer belongs
// to the archive, which goes away on return.
inline Bytes writeTargetRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    if (w->writeRootObject(&object) != 0) return {};
    return Bytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

// The context is declared before the archive and so outlives it. The caller owns the object
// returned.
inline std::unique_ptr<TObject> readTargetRoot(const Bytes& bytes, TRepositoryBase* repository = nullptr) {
    QvArchContext context(repository);
    QvBufferArchive r(bytes.data(), bytes.size());
    r.setArchContext(&context);
    return std::unique_ptr<TObject>(r.readRootObject());
}

}  // namespace targettest
