// The import lookup set: entries read from object and shortcut elements, their identity and
// dependencies, the folders that hold them, shortcut resolution, and the first reading of an
// import file.

#include "reposit/copy/implkup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"
#include "tests/support/entitybomb.h"
#include "tests/support/temppath.h"

namespace {

// A repository with the object types the lookup pass meets, a database-type registry, an
// optional global repository, and folders the test names (id and shared flag).
class LkupHost : public TRefRepository {
  public:
    xh::TableNRTS registry;
    std::map<std::u16string, std::pair<unsigned, unsigned>> folders;  // name to (id, shared)

    // The registry is filled and handed over before initObjectTree runs. That call sits in this
    // constructor's body, when the object is already a LkupHost, so virtual calls made during it
    // reach the fetch overrides below and not those of the base.
    explicit LkupHost(const QvUChar* name = u"local") : TRefRepository(name) {
        registry.types = {{QvUString(u"Oracle"), 4}, {QvUString(u"Flat File"), 9}, {QvUString(u"Sybase"), 5}};
        setDbTypeRegistry(&registry);
        EXPECT_EQ(initObjectTree(), 0);
    }
    // The base class holds a pointer to registry, which is a member and is therefore destroyed
    // before the base destructor runs. Clearing the pointer here keeps the base from ending with
    // one that no longer points to anything.
    ~LkupHost() override { setDbTypeRegistry(nullptr); }

    // These ids are the object types the tests use as bare numbers: 1 for a source, 2 for a
    // target, 11 for a lookup, 21 for a mapping. A changed row must be changed in the tests too,
    // and a new type name in a test document needs a row here.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"},
                                                            {2, u"Target Definition"},
                                                            {11, u"Lookup Procedure"},
                                                            {21, u"Mapping"},
                                                            {44, u"Mapplet"},
                                                            {45, u"Application Source Qualifier"},
                                                            {97, u"Custom Transformation"},
                                                            {58, u"Command"},
                                                            {65, u"Email"},
                                                            {68, u"Session"},
                                                            {69, u"Scheduler"},
                                                            {70, u"Worklet"},
                                                            {71, u"Workflow"},
                                                            {72, u"Session Config"}};
        for (const auto& [type, name] : rows) {
            // Nothing here deletes the entries, so they belong to whoever receives the vector.
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // The four attribute reads report success and add no rows, so the object tree is built from
    // type names alone.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // The name must match exactly, including case. An unknown name returns -1 and leaves id as it
    // was; the shortcut tests rely on this for a destination folder that does not exist.
    int findFolderId(const QvUString& name, unsigned& id) override {
        auto it = folders.find(name.str());
        if (it == folders.end()) return -1;
        id = it->second.first;
        return 0;
    }
    // The map is keyed by name, so the id is searched for row by row. Two folders given the same
    // id would both answer as the one whose name sorts first.
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        for (const auto& [name, row] : folders)
            if (row.first == id) {
                folder->setFolderName(QvUString(name));
                folder->setFolderId(id);
                folder->setShared(row.second);
                return 0;
            }
        return -1;
    }
};

// The destination folder's cache: answers ids of objects by name.
class LkupTargetCache : public TCacheManager {
  public:
    explicit LkupTargetCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return 5; }
    // Name and type must both match exactly, and the two other arguments are ignored. Zero stands
    // for not found, so a test must not register an object under id 0. With the row (obj, 1, 33),
    // a question for obj of type 2 gives 0.
    unsigned getObjectId(const QvUString& name, unsigned objectType, unsigned, const QvUString*) override {
        for (const auto& [n, type, id] : objects)
            if (n == name.str() && type == objectType) return id;
        return 0;
    }
    std::vector<std::tuple<std::u16string, unsigned, unsigned>> objects;

  private:
    TRepositoryBase* m_repository;
};

// Each text starts with its own message number, so a test can look for the number and its
// arguments, such as "32110 T", without depending on the wording of the real message.
const std::vector<std::pair<int, const QvUChar*>> kLkupTexts = {
    {32006, u"32006 %s %s"}, {32015, u"32015 %s %s"}, {32110, u"32110 %s"},    {32112, u"32112 %s"},
    {32265, u"32265 %s %s"}, {32289, u"32289 %s"},    {62022, u"62022 %s %s"}, {62030, u"62030 %s"},
    {32111, u"32111 %s %s"}, {32017, u"32017 %s %s"}};

// Reads one element's attributes into an entry through an import context.
struct LkupElementRead {
    // The context is given the addresses of the element's attributes and of the log, so both must
    // exist before it and outlive it. The member order below ensures this: element and log are
    // built first, and context, declared last, is destroyed first. All attributes are added before
    // the context is made.
    explicit LkupElementRead(TRepositoryBase* repository, const QvUChar* elementName,
                             std::vector<std::pair<const QvUChar*, const QvUChar*>> attributes)
        : element(QvUString(elementName)) {
        for (const auto& [name, value] : attributes) element.addAttribute(QvUString(name), QvUString(value));
        context = std::make_unique<TImportContext>(
            element.getName(), static_cast<unsigned>(getElementIdByName(element.getName())),
            &element.getXMLAttributes(), nullptr, repository, &log, nullptr, nullptr, 0);
    }
    TXMLElement element;
    zostrstream log;
    std::unique_ptr<TImportContext> context;
};

std::string lkupUtf8(const QvUString& text) {
    return text.toUtf8();
}

}  // namespace

// Every row builds one element, reads it with constructUsing and expects 1 for an entry or 0 with
// a message. Two rejected rows are near misses of accepted input: MAPPINM in place of MAPPING
// counts as having no usable parent and gives 32110, and Mapplet is refused as a transformation's
// type although the host knows it as type 44.
TEST(LookupObjectRead, ObjectElementsGiveTheirKeysOrTheirMessage) {
    xh::MessageTexts texts{kLkupTexts};
    LkupHost host;
    struct Case {
        const char* what;
        const QvUChar* element;
        std::vector<std::pair<const QvUChar*, const QvUChar*>> attributes;
        int result;
        const char* message;  // expected in the log, or null for none
        // The flag is compared in the rejected rows as well. REUSABLE "no" leaves 0 although the
        // read fails, while a source without its database fails with the flag at 1, because an
        // element without REUSABLE counts as reusable.
        int reusable;
        const QvUChar* typeName;
        const QvUChar* dispName;
    } cases[] = {
        {"no REUSABLE is reusable",
         u"SOURCE",
         {{u"NAME", u"S"}, {u"DBDNAME", u"ora"}},
         1,
         nullptr,
         1,
         u"Source Definition",
         u"S"},
        {"not reusable needs a parent",
         u"TRANSFORMATION",
         {{u"NAME", u"T"}, {u"TYPE", u"Lookup Procedure"}, {u"REUSABLE", u"no"}},
         0,
         "32110 T",
         0,
         nullptr,
         nullptr},
        {"a parent gives the display name",
         u"TRANSFORMATION",
         {{u"NAME", u"A"},
          {u"TYPE", u"Lookup Procedure"},
          {u"REUSABLE", u"NO"},
          {u"PARENT", u"B"},
          {u"PARENT_TYPE", u"MAPPING"}},
         1,
         nullptr,
         0,
         u"Lookup Procedure",
         u"B\\A"},
        {"a transformation's parent is a mapping or mapplet",
         u"TRANSFORMATION",
         {{u"NAME", u"A"},
          {u"TYPE", u"Lookup Procedure"},
          {u"REUSABLE", u"NO"},
          {u"PARENT", u"B"},
          {u"PARENT_TYPE", u"MAPPINM"}},
         0,
         "32110 A",
         0,
         nullptr,
         nullptr},
        {"a source needs its database", u"SOURCE", {{u"NAME", u"S"}}, 0, "62030 S", 1, nullptr, nullptr},
        {"a transformation cannot be a mapplet",
         u"TRANSFORMATION",
         {{u"NAME", u"T"}, {u"TYPE", u"Mapplet"}},
         0,
         "32006 T TRANSFORMATION",
         1,
         nullptr,
         nullptr},
        {"old type names are renamed",
         u"TRANSFORMATION",
         {{u"NAME", u"Q"}, {u"TYPE", u"ERP Source Qualifier"}},
         1,
         nullptr,
         1,
         u"Application Source Qualifier",
         u"Q"},
        {"a name is required", u"MAPPING", {{u"DESCRIPTION", u"d"}}, 0, "32112 MAPPING", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupElementRead read(&host, c.element, c.attributes);
        TLookupObject entry;
        EXPECT_EQ(entry.constructUsing(read.context.get()), c.result);
        // The log is searched for the message and not compared whole. A row without a message
        // makes the stricter demand that nothing at all was logged.
        if (c.message != nullptr)
            EXPECT_NE(read.log.str().toUtf8().find(c.message), std::string::npos);
        else
            EXPECT_TRUE(read.log.str().isEmpty()) << lkupUtf8(read.log.str());
        EXPECT_EQ(entry.isReusable(), c.reusable);
        // Rejected rows hold null for both names, so the loop must move on before they are turned
        // into strings.
        if (c.result != 1) continue;
        EXPECT_EQ(entry.getTypeName(), QvUString(c.typeName));
        EXPECT_EQ(entry.getDispName(), QvUString(c.dispName));
    }
}

// The global mark needs two things together: REFERENCETYPE "global" in the element and a global
// repository linked to the host. The third row keeps the attribute and takes away the repository,
// and the mark must then be 0. The database name does not depend on this and comes out as refdb in
// the first and third rows.
TEST(LookupObjectRead, ShortcutsTakeTheReferencedDatabaseAndAGlobalMarkOnlyWithAGlobalRepository) {
    LkupHost global(u"global");
    struct Case {
        const char* what;
        bool withGlobal;
        const QvUChar* dbdName;
        const QvUChar* expectedDbd;
        int globalBit;
    } cases[] = {
        {"no DBDNAME takes REFERENCEDDBD", true, nullptr, u"refdb", 1},
        {"its own DBDNAME stays", true, u"own", u"own", 1},
        {"no global repository, no global mark", false, nullptr, u"refdb", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupHost host;
        // The global repository is a local variable shared by all rows, so the host of each row
        // must be told that it does not own it before the two are linked.
        host.setOwnsLinkedRepositories(0);
        if (c.withGlobal) host.setGlobalRepository(&global);
        std::vector<std::pair<const QvUChar*, const QvUChar*>> attributes = {{u"NAME", u"sc"},
                                                                             {u"OBJECTTYPE", u"SOURCE"},
                                                                             {u"REFOBJECTNAME", u"S"},
                                                                             {u"REFERENCEDDBD", u"refdb"},
                                                                             {u"FOLDERNAME", u"F2"},
                                                                             {u"REPOSITORYNAME", u"R"},
                                                                             {u"REFERENCETYPE", u"global"}};
        // DBDNAME is added only where the row has one, because the test tells an absent attribute
        // from a present one: absent takes REFERENCEDDBD, present wins over it.
        if (c.dbdName != nullptr) attributes.emplace_back(u"DBDNAME", c.dbdName);
        LkupElementRead read(&host, u"SHORTCUT", attributes);
        TLookupObject entry;
        QvUString refName, folder, refDbd, repository;
        // constructShortcut fills the entry with the shortcut's own keys and hands back what it
        // refers to through the four strings, in the order name, folder, database, repository.
        ASSERT_EQ(entry.constructShortcut(read.context.get(), refName, folder, refDbd, repository), 1);
        EXPECT_EQ(entry.getExtraName(), QvUString(c.expectedDbd));
        EXPECT_EQ(entry.isOptionset(TLookupObject::eLkupGlobalShortcut), c.globalBit);
        EXPECT_EQ(refName, QvUString(u"S"));
        EXPECT_EQ(folder, QvUString(u"F2"));
        // A shortcut answers for the kind it refers to: with OBJECTTYPE "SOURCE" it is a shortcut
        // and a source at once. It has no REUSABLE attribute and so is reusable.
        EXPECT_TRUE(entry.isShortcut() && entry.isSource() && entry.isReusable());
        EXPECT_NE(entry.getShortcutObject(), nullptr);
    }
}

// Equality, order and hash have to agree, since the folder finds entries by these keys. The names,
// database names and element names below differ only in case and must count as the same.
TEST(LookupObjectIdentity, HashesEqualityAndProvisionalIds) {
    const QvUString ab(u"AB");
    // For "AB" the first character is 0x41, which shifted left by three is 0x208; combined by
    // exclusive or with 0x42 it gives 0x24A. The order of the characters therefore counts.
    EXPECT_EQ(TLookupObject::hashString(ab), uint32_t(ab[1]) ^ (uint32_t(ab[0]) << 3));
    // 0x8 is 0x40 shifted right by three, so the expected hash is 0x48.
    EXPECT_EQ(TLookupObject::hashNumber(0x40), 0x40u ^ 0x8u);

    TLookupObject a(u"Name", u"Db", u"Source Definition"), b(u"NAME", u"db", u"Source Definition");
    a.setElement(u"SOURCE", TLookupObject::kSourceElement);
    b.setElement(u"source", TLookupObject::kSourceElement);
    a.setObjectType(1);
    b.setObjectType(1);
    a.setReusable(1);
    b.setReusable(1);
    EXPECT_TRUE(a == b);
    // Two equal entries must have neither sorting before the other; an order that placed one of
    // them first would let both into a sorted set as different keys.
    EXPECT_FALSE(a < b || b < a);
    b.setReusable(0);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);  // a reusable entry sorts first

    // The ids come from one counter shared by all entries and run downwards, so a, b and a again
    // get n, n-1 and n-2. The test compares differences and not values, because other tests may
    // have drawn ids earlier. A second call on the same entry replaces its id, which is why a ends
    // with the third.
    const uint32_t first = a.assignLookupId();
    const uint32_t second = b.assignLookupId();
    const uint32_t third = a.assignLookupId();
    EXPECT_EQ(first - second, 1u);
    EXPECT_EQ(second - third, 1u);
    EXPECT_LT(first, TLookupObject::kFirstLookupIdBase);
    EXPECT_EQ(a.getObjectId(), third);
}

// The session needs the instance (8), which needs the config (4), and it needs the mapping
// (0x8000) directly. Leaving out instances also cuts off what is reached only through them, so the
// config goes too and the mapping alone remains.
TEST(LookupObjectDependencies, SkippingInstancesLeavesOutTheInstanceAndWhatItNeeds) {
    TLookupObject session(u"s"), instance(u"i"), config(u"c"), mapping(u"m");
    instance.setOptions(TLookupObject::eLkupInstance);
    instance.addDependency(4, &config);
    session.addDependency(8, &instance);
    session.addDependency(0x8000, &mapping);
    session.addDependency(0x8000, &mapping);  // once only
    struct Case {
        bool skip;
        // The order is part of the expectation: the mapping comes before the instance although it
        // was added after it. The mapping stands here once although the dependency was added
        // twice.
        std::vector<TRepositObject*> expected;
    } cases[] = {{true, {&mapping}}, {false, {&mapping, &instance, &config}}};
    for (const Case& c : cases) {
        TDepedencycollector collector;
        // The twenty low bits are set, which covers the dependency types 4, 8 and 0x8000 used
        // here, so what is missing from the result was left out by skipInstances and not by the
        // filter.
        collector.setFilter(0xFFFFF);
        if (c.skip) collector.skipInstances();
        session.getDependents(&collector);
        std::vector<TRepositObject*> got;
        for (size_t i = 0; i < collector.getNoChildren(); ++i) got.push_back(collector.getChildAt(i));
        EXPECT_EQ(got, c.expected) << c.skip;
    }
}

TEST(LookupFolder, KeysCountsAndWhatTheWalkSees) {
    TLookupFolder folder(u"R", u"F");
    // The element id and the reference-only option are set before the entry is returned, because
    // addObject chooses the counter from them. An entry the folder accepts belongs to the folder
    // from then on.
    auto make = [](const QvUChar* name, uint32_t elementId, uint32_t refElementId, bool referenceOnly) {
        auto* e = new TLookupObject(name, u"", u"Kind");
        if (refElementId != 0) {
            // A shortcut's referenced kind is read from its element.
            e->setElement(u"SHORTCUT", elementId);
        } else {
            e->setElement(u"X", elementId);
        }
        if (referenceOnly) e->setOptions(TLookupObject::eLkupReferenceOnly);
        return e;
    };
    struct Case {
        const QvUChar* name;
        uint32_t elementId;
        bool referenceOnly;
        // Valid counters are 0 to 15. The value 16 equals no index in the loop below, so for the
        // reference-only row all sixteen counters must stay as they were.
        size_t counter;  // 16 for none
    } cases[] = {{u"src", TLookupObject::kSourceElement, false, 0},
                 {u"map", TLookupObject::kMappingElement, false, 4},
                 {u"mplt", TLookupObject::kMappletElement, false, 2},
                 {u"wf", TLookupObject::kWorkflowElement, false, 5},
                 {u"placeholder", TLookupObject::kTargetElement, true, 16}};
    for (const Case& c : cases) {
        // Counts are compared with a copy taken just before the entry is added, so each row proves
        // that one counter rose by one and that no other moved, whatever the earlier rows left
        // behind.
        uint32_t before[16];
        for (size_t i = 0; i < 16; ++i) before[i] = folder.getObjectCount(i);
        TLookupObject* e = make(c.name, c.elementId, 0, c.referenceOnly);
        ASSERT_EQ(folder.addObject(e), 0);
        e->setFolder(&folder);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(folder.getObjectCount(i), before[i] + (i == c.counter ? 1 : 0)) << lkupUtf8(c.name);
    }
    // SRC and src are the same key, so the folder refuses the second with -1, leaves its count
    // alone and does not take it over. The unique_ptr is there because a refused entry stays with
    // the caller.
    std::unique_ptr<TLookupObject> sameKey(make(u"SRC", TLookupObject::kSourceElement, 0, false));
    EXPECT_EQ(folder.addObject(sameKey.get()), -1);
    EXPECT_EQ(folder.getObjectCount(0), 1u);
    EXPECT_EQ(folder.findObject(u"Src", u"", u"KIND")->getName(), QvUString(u"src"));

    // Five entries are stored, one of them reference-only. The size and the iterator's entries()
    // count all five, but next(), the visible count and getObjects give four. A loop must
    // therefore run until next() returns null and not for entries() steps.
    EXPECT_EQ(folder.size(), 5u);
    TLkupIterator it(folder);
    EXPECT_EQ(it.entries(), 5u);
    size_t walked = 0;
    while (TLookupObject* e = it.next()) {
        EXPECT_FALSE(e->isOptionset(TLookupObject::eLkupReferenceOnly));
        ++walked;
    }
    EXPECT_EQ(walked, 4u);
    EXPECT_EQ(folder.getVisibleObjectsCount(), 4u);
    RWTPtrOrderedVector<TRepositObject> objects;
    EXPECT_EQ(folder.getObjects(objects), 4u);
    // A folder is dependent when nothing in it is selected. It answers 0 while entries are
    // selected, 1 after the selections are cleared, and 1 for a folder that never held anything.
    EXPECT_EQ(folder.isDependentFolder(), 0);
    folder.clearSelections();
    EXPECT_EQ(folder.isDependentFolder(), 1);
    EXPECT_EQ(TLookupFolder(u"R", u"Empty").isDependentFolder(), 1);

    // Shortcuts count by the kind they refer to.
    struct ShortcutCase {
        uint32_t refElementId;
        size_t counter;
    } shortcuts[] = {{TLookupObject::kMappingElement, 5},
                     {TLookupObject::kMappletElement, 3},
                     {TLookupObject::kSourceElement, 1}};
    // A source shortcut goes to counter 1 and a mapplet shortcut to 3, one above the plain source
    // at 0 and mapplet at 2. A mapping shortcut goes to 5, the counter a workflow raised above.
    // The entries are read from elements here because the referenced kind comes from OBJECTTYPE.
    for (const ShortcutCase& c : shortcuts) {
        LkupHost host;
        LkupElementRead read(&host, u"SHORTCUT",
                             {{u"NAME", u"sc"},
                              {u"OBJECTTYPE", getElementName(static_cast<int>(c.refElementId))->c_str()},
                              {u"REFOBJECTNAME", u"x"},
                              {u"DBDNAME", u"d"}});
        // Each row gets a folder of its own, so the counters can be compared with plain 1 and 0.
        TLookupFolder counted(u"R", u"F");
        auto* sc = new TLookupObject;
        QvUString a, b, d, r;
        ASSERT_EQ(sc->constructShortcut(read.context.get(), a, b, d, r), 1);
        ASSERT_EQ(counted.addObject(sc), 0);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(counted.getObjectCount(i), i == c.counter ? 1u : 0u);
    }
}

// Two folders of one import: the shortcut's own folder and the folder of what it refers to,
// each bound to a cache of its destination.
struct LkupShortcutScene {
    // Member order matters: the caches hold the address of the host, and the folders are bound to
    // the caches, so the host comes first and the folders after both. Destruction runs the other
    // way round, folders first.
    LkupHost host;
    LkupTargetCache targetCache{&host};
    TImportFolderCache ownCache{&host, &targetCache};
    TImportFolderCache refCache{&host, &targetCache};
    TLookupFolder own{u"R", u"Own"};
    TLookupFolder ref{u"R", u"Shared"};
    // Both entries are owned by the folders they are added to, so a test may use these pointers
    // but must not delete them.
    TLookupObject* shortcut = nullptr;
    TLookupObject* referenced = nullptr;

    LkupShortcutScene(const QvUChar* kind, uint32_t refElementId, uint32_t objectType, bool referencedInFile,
                      unsigned shared) {
        // The folder row must be in the host before setDestFolderName below, which looks the
        // destination up by name to learn its id and shared flag.
        host.folders[u"Shared"] = {9, shared};
        own.setFolderCache(&ownCache);
        ref.setFolderCache(&refCache);
        ref.setDestFolderName(u"Shared", &host, nullptr);
        referenced = new TLookupObject(u"obj", u"", kind);
        referenced->setElement(*getElementName(static_cast<int>(refElementId)), refElementId);
        referenced->setObjectType(objectType);
        referenced->setReusable(1);
        // A reference-only entry stands for an object that the import names but does not contain.
        // The tests use it for a shortcut whose original is not in the file.
        if (!referencedInFile) referenced->setOptions(TLookupObject::eLkupReferenceOnly);
        EXPECT_EQ(0, ref.addObject(referenced));
        referenced->setFolder(&ref);
        shortcut = new TLookupObject(u"sc", u"", kind);
        shortcut->setElement(u"SHORTCUT", TLookupObject::kShortcutElement);
        // A shortcut has two element ids: its own, which is that of SHORTCUT, and that of the kind
        // it refers to. Both are set before addObject, which counts shortcuts by the referenced
        // kind.
        shortcut->setRefElementId(refElementId);
        shortcut->setObjectType(objectType);
        shortcut->setReusable(1);
        EXPECT_EQ(0, own.addObject(shortcut));
        shortcut->setFolder(&own);
        // The link is made in both directions: 0x20000 leads from the shortcut to its original,
        // and the reference leads back. Setting only one of them would give resolution half the
        // picture that a real pass leaves.
        shortcut->addDependency(0x20000, referenced);
        referenced->addReference(shortcut);
    }
};

// Whether the shortcut is kept follows the shared flag in all four rows. An original missing from
// the destination does no harm in the first row, because it is selected and will be imported
// there. canCreateShortcut is stricter and wants a shared folder and an object already present, so
// the first row gives kept 1 but canCreateShortcut 0.
TEST(LookupShortcutResolution, ASourceShortcutStaysWhereItsSourceWillBe) {
    struct Case {
        const char* what;
        unsigned shared;
        bool existsInDestination;
        int kept;
    } cases[] = {{"selected source, shared destination", 1, false, 1},
                 {"not shared, source not in the destination", 0, false, 0},
                 {"not shared, source already there", 0, true, 0},
                 {"shared, source already there", 1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupShortcutScene scene(u"Source Definition", TLookupObject::kSourceElement, 1, true, c.shared);
        if (c.existsInDestination) scene.targetCache.objects.emplace_back(u"obj", 1, 33);
        scene.shortcut->updateShortcutInfo(nullptr);
        EXPECT_EQ(scene.shortcut->isOptionset(TLookupObject::eLkupKeepShortcut), c.kept);
        EXPECT_EQ(scene.referenced->canCreateShortcut(), c.shared && c.existsInDestination ? 1 : 0);
    }
    // A destination folder that does not exist is not shared: nothing can be a shortcut to it.
    LkupShortcutScene missing(u"Source Definition", TLookupObject::kSourceElement, 1, true, 1);
    missing.targetCache.objects.emplace_back(u"obj", 1, 33);
    // The folder is bound again to a name the host does not have, which replaces the shared
    // destination set by the scene. The object with id 33 is still in the cache, so a 0 from
    // canCreateShortcut can only come from the folder.
    missing.ref.setDestFolderName(u"Nowhere", &missing.host, nullptr);
    EXPECT_EQ(missing.ref.isDestShared(), 0u);
    EXPECT_EQ(missing.referenced->canCreateShortcut(), 0);
}

// The destination is not shared, so the mapping shortcut cannot stay a shortcut and is marked for
// conversion. What the mapping needs is then copied into the shortcut's own folder. The graph has
// the mapping leading to src, lkp and nr, and lkp leading to src again; the expected copies are
// one src and one lkp.
TEST(LookupShortcutResolution, AMappingShortcutNotKeptMirrorsItsReusableDependenciesOnce) {
    LkupShortcutScene scene(u"Mapping", TLookupObject::kMappingElement, 21, true, 0);
    // Entries of the referenced folder, reached through the mapping: that folder deletes them.
    auto* source = new TLookupObject(u"src", u"db", u"Source Definition");
    auto* lookup = new TLookupObject(u"lkp", u"", u"Lookup Procedure");
    auto* local = new TLookupObject(u"nr", u"", u"Lookup Procedure");
    for (TLookupObject* e : {source, lookup, local}) {
        e->setFolder(&scene.ref);
        e->setObjectType(e == source ? 1 : 11);
    }
    local->setReusable(0);
    lookup->setReusable(1);
    source->setReusable(1);
    lookup->addDependency(1, source);  // a second path to the same source
    scene.referenced->addDependency(1, source);
    scene.referenced->addDependency(1, lookup);
    scene.referenced->addDependency(1, local);
    // The scene links the entries by hand and does not count the shortcut, so the count is raised
    // to 1 here. Conversion must take it back to 0, since the folder then has one shortcut fewer
    // pointing into it.
    scene.ref.incrementShortcutCount();
    scene.shortcut->updateShortcutInfo(nullptr);

    EXPECT_EQ(scene.shortcut->isOptionset(TLookupObject::eLkupKeepShortcut), 0);
    EXPECT_EQ(scene.shortcut->isOptionset(TLookupObject::eLkupConvertShortcut), 1);
    EXPECT_EQ(scene.ref.getShortcutCount(), 0);
    TDepedencycollector collector;
    collector.setFilter(0xFFFFF);
    scene.shortcut->getDependents(&collector);
    std::vector<TLookupObject*> mirrors;
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        auto* e = dynamic_cast<TLookupObject*>(collector.getChildAt(i));
        // Only dependencies of type 1 are taken, which leaves out the 0x20000 link to the original
        // mapping. The collector follows dependencies of dependencies, so a copy reached only
        // through another copy would be found as well.
        if (e != nullptr && collector.getDependencyTypeAt(i) == 1) mirrors.push_back(e);
    }
    ASSERT_EQ(mirrors.size(), 2u);  // the source and the lookup; not the non-reusable one
    for (TLookupObject* m : mirrors) {
        EXPECT_EQ(m->getFolder(), &scene.own);
        EXPECT_EQ(m->isOptionset(TLookupObject::eLkupConvertShortcut), 1);
    }
    // The order in which the collector returns the two copies is not part of the expectation, so
    // they are told apart by name.
    TLookupObject* mirroredLookup = mirrors[0]->getName() == QvUString(u"lkp") ? mirrors[0] : mirrors[1];
    TLookupObject* mirroredSource = mirrors[0] == mirroredLookup ? mirrors[1] : mirrors[0];
    // The copied lookup must lead to the copied source and not back to the one in the referenced
    // folder. Together with the size of 2 above, this shows that the second path to the source
    // found the first copy again.
    EXPECT_EQ(mirroredLookup->firstDependency(1), mirroredSource);  // made once for both paths
    // The mirrors belong to the shortcut's folder, which deletes them with the shortcut.
}

// The first part has an original that is neither in the file nor in the destination folder,
// although that folder exists and is shared. Nothing is left for the shortcut to refer to, so it
// loses its selection. The second part covers the id a kept shortcut is given.
TEST(LookupShortcutResolution, AShortcutToNothingIsDroppedAndAGlobalIdIsRaised) {
    xh::MessageTexts texts{kLkupTexts};
    LkupShortcutScene scene(u"Target Definition", TLookupObject::kTargetElement, 2, false, 1);
    zostrstream log;
    scene.own.updateShortcutInfo(0xFFF, &log);
    EXPECT_EQ(scene.shortcut->isOptionset(TLookupObject::eLkupSelected), 0);
    // The whole log is compared, so no second message may appear. The text 32289 has a single
    // place to fill, which receives the shortcut, its original's kind and name, and the reason
    // together.
    EXPECT_EQ(log.str(),
              QvUString(u"32289 sc (its original, Target Definition obj: it is not in folder \"Shared\")\n"));
    // The dropped shortcut can no longer be found by its keys, but it waits on its folder's delete
    // list and is not yet freed, which is why the pointer can still be used here. The placeholder
    // original goes onto the list of its own folder.
    EXPECT_EQ(scene.own.findObject(u"sc", u"", u"Target Definition"), nullptr);
    EXPECT_EQ(scene.own.isOnDeleteList(scene.shortcut), 1);
    EXPECT_EQ(scene.ref.isOnDeleteList(scene.referenced), 1);

    // An object found in a global repository is referred to by its id raised into the global range.
    struct Case {
        bool global;
        // The local id 33 is raised by 2147483647 to 2147483680. That is above the largest signed
        // 32-bit number but fits the unsigned type, so such an id must not pass through a signed
        // variable.
        uint32_t expected;
    } cases[] = {{false, 33u}, {true, 33u + 2147483647u}};
    for (const Case& c : cases) {
        LkupShortcutScene s(u"Source Definition", TLookupObject::kSourceElement, 1, true, 1);
        LkupHost global(u"global");
        // The repository behind the cache is a different object from the one linked to the host,
        // and the two share only the name "global". The raised id therefore shows that they are
        // matched without comparing addresses.
        LkupHost refRepository(u"global");
        LkupTargetCache globalTarget{&refRepository};
        TImportFolderCache globalCache{&refRepository, &globalTarget};
        globalTarget.objects.emplace_back(u"obj", 1, 33);
        s.host.setOwnsLinkedRepositories(0);
        if (c.global) s.host.setGlobalRepository(&global);
        s.ref.setFolderCache(&globalCache);
        s.shortcut->updateShortcutInfo(nullptr);
        EXPECT_EQ(s.shortcut->getObjectId(), c.expected) << c.global;
    }
}

// ---- the first reading of a file ----

namespace {

class LkupCancel : public TLookupFeedback {
  public:
    // The first three questions are answered with 0 and the fourth with 1, so the pass is stopped
    // after it has started and the test can see what happens to entries already made. The count is
    // never reset, so each run needs a new object.
    int isCancelled() override { return ++asked > 3 ? 1 : 0; }
    int asked = 0;
};

struct LkupPassRun {
    LkupHost host;
    TLookupFolderList folders;
    zostrstream log;
    TImportManager manager{QvUString(u"file.xml"), QvUString(TEST_DATA_DIR "/xml/lookup")};
    uint32_t flags = 0;
    int parsed = 0;

    // The list is emptied in the destructor's body, before any member is destroyed, so the folders
    // and their entries are deleted while the host and the manager still exist.
    ~LkupPassRun() { folders.clearAndDestroy(); }

    // One pass goes from document text to entries: the handler is given its log, host, manager and
    // code page, is added to a parser, and fills the folder list. The handler and the parser last
    // only for this call, while folders, log, flags and the parse result stay in the struct for
    // the test to look at.
    void run(const std::string& body, uint32_t mask = 0xFFF, unsigned options = 1,
             const QvUChar* codePage = u"", TLookupFeedback* feedback = nullptr,
             const char* doctype = nullptr) {
        manager.setImportOptions(options);
        TLookupHandler handler(mask, &folders, nullptr);
        handler.setMessageStream(&log);
        handler.setRepository(&host);
        handler.setImportManager(&manager);
        handler.setCodePage(QvUString(codePage));
        handler.setFeedback(feedback);
        TXMLParse parser(&log);
        parser.setEntityHandler(
            new TRepXMLEntityHandler(QvUString(TEST_DATA_DIR "/xml/lookup/trelmoss.dtd")));
        TRepXMLErrorHandler errors(&log);
        parser.setErrorHandler(&errors);
        handler.setErrorHandler(&errors);
        EXPECT_EQ(0, parser.addSAXHandler(&handler));
        std::string text = "<?xml version=\"1.0\"?>\n";
        if (doctype != nullptr) text += std::string("<!DOCTYPE QUARVELIN SYSTEM \"") + doctype + "\">\n";
        // rfind with position 0 looks only at the start of the body. A body that is already a
        // whole document replaces the text built so far, so a doctype argument has no effect for
        // it; any other body is wrapped in the root element.
        if (body.rfind("<?xml", 0) == 0)
            text = body;  // a whole document
        else
            text += "<QUARVELIN>" + body + "</QUARVELIN>";
        parsed = parser.parseBuffer(text.data(), text.size(), u"lookup.xml");
        // The flags are copied out because the handler is gone once run returns.
        flags = handler.getErrorFlags();
    }
    TLookupFolder* folder(const QvUChar* name) const {
        for (TLookupFolder* f : folders)
            if (f->getName() == QvUString(name)) return f;
        return nullptr;
    }
    bool said(const char* text) const { return log.str().toUtf8().find(text) != std::string::npos; }
};

// Only the opening tag is here, so each body must close REPOSITORY itself.
const std::string kLkupRepo = "<REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\">";

}  // namespace

TEST(LookupPass, SmallFilesGiveTheirEntriesFlagsAndMessages) {
    xh::MessageTexts texts{kLkupTexts};
    struct Case {
        const char* what;
        std::string body;
        // The mask selects which kinds are taken. With 1 the source shortcut is selected and the
        // mapping shortcut beside it is not; the other rows use 0xFFF and tell their cases apart
        // by other means.
        uint32_t mask;
        // The checksum row is the only one that passes 0; the rest keep the value 1 that run uses
        // by default.
        unsigned options;
        // The whole flag word is compared, so an unexpected extra bit fails the row. A duplicate
        // and a bad version both give 0x10000, a checksum that does not match gives 0x1, and the
        // rejected non-reusable transformation is logged without any flag.
        uint32_t flags;
        const char* message;                                             // or null
        std::vector<std::pair<const QvUChar*, const QvUChar*>> present;  // (name, type name) in folder F
        // The two version rows have the same flag and the same message and differ only here: "abc"
        // is no number and the source is dropped, while 99999999999, beyond the 32-bit limit of
        // 4294967295 and with spaces around it, only warns and the source stays.
        std::vector<const QvUChar*> absent;
    } cases[] = {
        {"an object before any folder is skipped",
         kLkupRepo +
             "<SOURCE NAME=\"early\" DBDNAME=\"d\"/><FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\"/>"
             "</FOLDER></REPOSITORY>",
         0xFFF,
         1,
         0,
         nullptr,
         {{u"s", u"Source Definition"}},
         {u"early"}},
        {"mask 1 selects a source shortcut, not a mapping shortcut",
         kLkupRepo + "<FOLDER NAME=\"F\"><SHORTCUT NAME=\"ss\" OBJECTTYPE=\"SOURCE\" REFOBJECTNAME=\"s\" "
                     "DBDNAME=\"d\" "
                     "FOLDERNAME=\"G\" REPOSITORYNAME=\"R\"/><SHORTCUT NAME=\"ms\" OBJECTTYPE=\"MAPPING\" "
                     "REFOBJECTNAME=\"m\" FOLDERNAME=\"G\" REPOSITORYNAME=\"R\"/></FOLDER></REPOSITORY>",
         1,
         1,
         0,
         nullptr,
         {{u"ss", u"Source Definition"}},
         {u"ms"}},
        {"a top-level non-reusable transformation is rejected",
         kLkupRepo +
             "<FOLDER NAME=\"F\"><TRANSFORMATION NAME=\"t\" TYPE=\"Lookup Procedure\" REUSABLE=\"NO\" "
             "PARENT=\"m\" PARENT_TYPE=\"MAPPING\"><TRANSFORMFIELD NAME=\"f\"/></TRANSFORMATION></FOLDER>"
             "</REPOSITORY>",
         0xFFF,
         1,
         0,
         "62022 m\\t F",
         {},
         {u"t"}},
        {"a duplicate source is reported and the first kept",
         kLkupRepo + "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\" DESCRIPTION=\"first\"/>"
                     "<SOURCE NAME=\"S\" DBDNAME=\"D\" DESCRIPTION=\"second\"/></FOLDER></REPOSITORY>",
         0xFFF,
         1,
         0x10000,
         "32265 S SOURCE",
         {{u"s", u"Source Definition"}},
         {}},
        {"an unreadable version rejects the object",
         kLkupRepo + "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\" "
                     "OBJECTVERSION=\"abc\"/></FOLDER></REPOSITORY>",
         0xFFF,
         1,
         0x10000,
         "32006 s SOURCE",
         {},
         {u"s"}},
        {"a version too high warns and keeps the object",
         kLkupRepo +
             "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\" OBJECTVERSION=\" 99999999999 \"/></FOLDER>"
             "</REPOSITORY>",
         0xFFF,
         1,
         0x10000,
         "32006 s SOURCE",
         {{u"s", u"Source Definition"}},
         {}},
        {"a checksum that does not match takes the object out",
         kLkupRepo +
             "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\" DATABASETYPE=\"Oracle\" CRCVALUE=\"1\">"
             "<SOURCEFIELD NAME=\"c\"/></SOURCE><SOURCE NAME=\"t\" DBDNAME=\"d\"/></FOLDER></REPOSITORY>",
         0xFFF,
         0,
         0x1,
         nullptr,
         {{u"t", u"Source Definition"}},
         {u"s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupPassRun pass;
        pass.run(c.body, c.mask, c.options);
        EXPECT_EQ(pass.flags, c.flags);
        if (c.message != nullptr) EXPECT_TRUE(pass.said(c.message)) << lkupUtf8(pass.log.str());
        TLookupFolder* f = pass.folder(u"F");
        ASSERT_NE(f, nullptr);
        for (const auto& [name, type] : c.present) {
            // The sources in these documents carry the database name d, which is part of their
            // key. The second search, with an empty database name, serves kinds that have none.
            TLookupObject* e = f->findObject(QvUString(name), u"d", QvUString(type));
            if (e == nullptr) e = f->findObject(QvUString(name), u"", QvUString(type));
            ASSERT_NE(e, nullptr) << lkupUtf8(name);
            EXPECT_FALSE(e->isOptionset(TLookupObject::eLkupReferenceOnly));
            // The position must be above 0, which shows that the entry was read from an element in
            // the text and is not just a name something else mentioned.
            EXPECT_GT(e->getPosition(), 0u);
        }
        // Absence is checked by walking the folder, so that it holds whatever the database or type
        // name. The walk passes over reference-only entries, so a mere mention of the name would
        // not count as present.
        TLkupIterator it(*f);
        while (TLookupObject* e = it.next())
            for (const QvUChar* name : c.absent) EXPECT_FALSE(e->getName().equalsIgnoreCase(QvUString(name)));
    }
}

// The mapping comes first in the file and names src in db, which is not known yet, so a
// placeholder is made for it. When SRC in DB is read later, it matches without regard to case and
// must fill that same entry, because the mapping already points to it.
TEST(LookupPass, AnInstanceNamingALaterSourceMakesAPlaceholderThatTakesItsKeys) {
    LkupPassRun pass;
    pass.run(kLkupRepo +
             "<FOLDER NAME=\"F\"><MAPPING NAME=\"m\"><INSTANCE NAME=\"i\" TRANSFORMATION_NAME=\"src\" "
             "DBDNAME=\"db\" "
             "TRANSFORMATION_TYPE=\"Source Definition\"/></MAPPING>"
             "<SOURCE NAME=\"SRC\" DBDNAME=\"DB\" DESCRIPTION=\"later\"><SOURCEFIELD NAME=\"k\" "
             "REFERENCEDTABLE=\"pk\" "
             "REFERENCEDDBD=\"db\"/></SOURCE></FOLDER></REPOSITORY>");
    EXPECT_EQ(pass.flags, 0u);
    TLookupFolder* f = pass.folder(u"F");
    ASSERT_NE(f, nullptr);
    TLookupObject* mapping = f->findObject(u"m", u"", u"Mapping");
    ASSERT_NE(mapping, nullptr);
    TLookupObject* source = mapping->firstDependency(1);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(f->findObject(u"src", u"db", u"Source Definition"), source);  // the placeholder itself
    EXPECT_EQ(source->getName(), QvUString(u"SRC"));                        // with the element's keys
    EXPECT_EQ(source->getComments(), QvUString(u"later"));
    EXPECT_FALSE(source->isOptionset(TLookupObject::eLkupReferenceOnly));
    // The entry keeps what it gathered as a placeholder: its one referrer and the place of that
    // reference, which is the mapping's position, lie before its own position in the file.
    EXPECT_EQ(source->getReferrerCount(), 1u);
    EXPECT_EQ(source->getNearestRefLocation(), mapping->getPosition());
    EXPECT_GT(source->getPosition(), mapping->getPosition());
    // A reference-only entry raises no counter when it is added, so the source has to be counted
    // at the moment the placeholder becomes a real entry, and only once.
    EXPECT_EQ(f->getObjectCount(0), 1u);
    // The table pk is named by a source field and defined nowhere in the document, so its entry is
    // still a placeholder when the pass ends.
    TLookupObject* table = source->firstDependency(0x10000);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isOptionset(TLookupObject::eLkupReferenceOnly));

    // Import option 4 leaves primary-key tables out.
    LkupPassRun noKeys;
    noKeys.run(kLkupRepo +
                   "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"db\"><SOURCEFIELD NAME=\"k\" "
                   "REFERENCEDTABLE=\"pk\" REFERENCEDDBD=\"db\"/></SOURCE></FOLDER></REPOSITORY>",
               0xFFF, 1 | 4);
    ASSERT_NE(noKeys.folder(u"F"), nullptr);
    TLookupObject* s = noKeys.folder(u"F")->findObject(u"s", u"db", u"Source Definition");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->firstDependency(0x10000), nullptr);
    // A size of 1 shows that the key table was not even made as a placeholder; the missing
    // dependency alone would not prove that.
    EXPECT_EQ(noKeys.folder(u"F")->size(), 1u);
}

// A pass that is stopped must give back an empty folder list, even when folders were already
// filled. The second row makes sure of that: the first repository is read completely, and the
// refusal comes only with the code page of the second.
TEST(LookupPass, StopsLeaveNoFoldersAndNothingBehind) {
    xh::MessageTexts texts{kLkupTexts};
    // The entries are enough for the fourth question to the cancel object to fall within them, and
    // they include a mapping that refers to a source, so linked entries must be cleared away too.
    const std::string entries =
        "<FOLDER NAME=\"F\"><SOURCE NAME=\"a\" DBDNAME=\"d\"/><MAPPING NAME=\"m\"><INSTANCE NAME=\"i\" "
        "TRANSFORMATION_NAME=\"a\" DBDNAME=\"d\" TRANSFORMATION_TYPE=\"Source Definition\"/></MAPPING>"
        "<SOURCE NAME=\"b\" DBDNAME=\"d\"/><SOURCE NAME=\"c\" DBDNAME=\"d\"/></FOLDER>";
    struct Case {
        const char* what;
        std::string body;
        bool cancel;
        uint32_t flags;
        const char* message;
    } cases[] = {
        {"an incompatible code page",
         "<REPOSITORY NAME=\"R\" CODEPAGE=\"no such code page\">" + entries + "</REPOSITORY>", false, 0xC000,
         "32015 no such code page UTF-8"},
        {"a code page refused in mid-file",
         kLkupRepo + entries + "</REPOSITORY><REPOSITORY NAME=\"R2\" CODEPAGE=\"no such code page\">" +
             entries + "</REPOSITORY>",
         false, 0xC000, "32015"},
        {"a cancel", kLkupRepo + entries + "</REPOSITORY>", true, 0xA000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupPassRun pass;
        LkupCancel cancel;
        // The import's code page is set to UTF-8 only in this test, as the refusal compares it
        // with the one the document names. Message 32015 gives the document's page first and then
        // the import's.
        pass.run(c.body, 0xFFF, 1, u"UTF-8", c.cancel ? &cancel : nullptr);
        // Only the low sixteen bits are compared. Both refusals give 0xC000 and the cancel gives
        // 0xA000, so 0x8000 is set in every stop, with 0x4000 or 0x2000 telling which kind it was.
        EXPECT_EQ(pass.flags & 0xFFFF, c.flags);
        EXPECT_NE(pass.parsed, 0);
        EXPECT_TRUE(pass.folders.isEmpty());
        if (c.message != nullptr) EXPECT_TRUE(pass.said(c.message)) << lkupUtf8(pass.log.str());
    }
}

// The entity handler is given the one document type file of the import. A document that names this
// file parses with 0, while a path elsewhere or another file name ends the parse with -1, although
// the body is the same in all three rows.
TEST(LookupPass, OnlyTheDocumentTypeFileOfTheImportIsRead) {
    struct Case {
        const char* doctype;
        int parsed;
    } cases[] = {{"trelmoss.dtd", 0}, {"file:///etc/passwd", -1}, {"other.dtd", -1}};
    for (const Case& c : cases) {
        LkupPassRun pass;
        pass.run(kLkupRepo + "<FOLDER NAME=\"F\"><SOURCE NAME=\"s\" DBDNAME=\"d\"/></FOLDER></REPOSITORY>",
                 0xFFF, 1, u"", nullptr, c.doctype);
        EXPECT_EQ(pass.parsed, c.parsed) << c.doctype;
    }
}

// The costly shapes an internal subset can take are refused before any of it is read.
TEST(LookupPass, AnInternalSubsetIsRefusedBeforeItIsRead) {
    // The root element is part of the opening text, because the helpers below build whole
    // documents and not bodies for run to wrap.
    const std::string open = "<QUARVELIN>" + kLkupRepo + "<FOLDER NAME=\"F\">";
    const std::string close = "</FOLDER></REPOSITORY></QUARVELIN>";
    const std::string documents[] = {
        nestedEntityDocument("QUARVELIN", "trelmoss.dtd", open, close),
        parameterEntityDocument("QUARVELIN", "trelmoss.dtd",
                                open + "<SOURCE NAME=\"s\" DBDNAME=\"d\"/>" + close),
    };
    for (const std::string& document : documents) {
        LkupPassRun pass;
        pass.run(document);
        EXPECT_NE(pass.parsed, 0);
        // The log is cut to 2000 characters in the failure text, so that a document that was
        // expanded after all does not flood the test output.
        EXPECT_TRUE(pass.said("internal subset")) << lkupUtf8(pass.log.str()).substr(0, 2000);
        EXPECT_TRUE(pass.folders.isEmpty());
    }
}

namespace {

// A document of `sources` sources in one folder; with brokenTail followed by markup
// that is not well-formed, so that a pass that reads to the end says so.
std::string lkupManySources(size_t sources, bool brokenTail) {
    // The names run from s0 upwards and are all different, so no source is dropped as a duplicate
    // and the number of objects is exactly the number asked for.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN>" +
                      kLkupRepo + "<FOLDER NAME=\"F\">";
    // A source takes 30 bytes and the digits of its number, so 36 for s149999. Reserving 48 for
    // each keeps the text from being moved again and again while it grows to several megabytes.
    doc.reserve(doc.size() + sources * 48 + 64);
    for (size_t i = 0; i < sources; ++i) doc += "<SOURCE NAME=\"s" + std::to_string(i) + "\" DBDNAME=\"d\"/>";
    return doc + "</FOLDER></REPOSITORY></QUARVELIN>" + (brokenTail ? "<unterminated" : "");
}

// A document the reader can read again from its start but that tells neither its position nor
// its size, as a stream decoded on the fly does.
class LkupUnsizedBuf : public std::streambuf {
  public:
    explicit LkupUnsizedBuf(std::string text) : m_text(std::move(text)) { rewind(); }

  protected:
    // Questions for the current position and for the end of the stream arrive here and always
    // fail, so a reader cannot work out the size and has to count the bytes as it reads them.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(-1);
    }
    // Going back to the start is the only move allowed, which lets a reader check the document in
    // one pass and then read it again in another.
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (pos != pos_type(0)) return pos_type(-1);
        rewind();
        return pos;
    }

  private:
    // The read area is the whole of the stored string, and the base class reports the end of input
    // when it is used up. The pointers lead into m_text, so the string must not change after
    // construction.
    void rewind() { setg(m_text.data(), m_text.data(), m_text.data() + m_text.size()); }
    std::string m_text;
};

}  // namespace

// Each refused row must stop with its own message, an empty folder list and no complaint about the
// broken end of the document, which shows that reading stopped at the bound. The accepted rows use
// the same four sources with a proper end.
TEST(LookupPass, AnImportOverItsBoundsIsRefusedBeforeAnythingIsBuilt) {
    xh::MessageTexts texts{kLkupTexts};
    const std::string path = processTempPath("lkup_bounds.xml");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before any import opens it.
    std::ofstream(path, std::ios::binary) << lkupManySources(150000, true);
    enum From { File, Stream, UnsizedStream };
    struct Case {
        const char* what;
        From from;                          // the streams hold four sources
        unsigned long long objects, bytes;  // 0: the defaults
        // The bounds include their own value. Four sources make 4 objects and, with the root, the
        // repository and the folder, 7 elements: bounds of 4 and 7 let the document through, while
        // 3 objects or 6 elements refuse it.
        unsigned long long elements;        // 0: the default
        const char* message;
        // The estimate is checked while reading: with a bound of 50000 the import stops at the
        // second object, after 6 elements, when the estimate reaches 52000. The default named in
        // the expected message, 2097152000, is 2000 times 1048576 bytes. The initial value lets
        // the other rows leave this field out.
        unsigned long long heap = 0;  // 0: the default
    } cases[] = {
        {"150,000 objects against a host's bound of 50,000", File, 50000, 1ULL << 30, 1000000,
         "Import refused: the document holds more than the 50000 objects one import may take ("},
        // Within the default bounds on elements and on objects, each small object's own costs
        // would still take the import past its memory budget.
        {"150,000 small objects against the default bound on the heap they take", File, 0, 0, 0,
         "top-level objects would take about 2097156000 bytes of memory, more than the 2097152000 one "
         "import may take ("},
        {"a host's bound on the heap of an import", Stream, 4, 1000000, 0,
         "Import refused: the document's 6 elements and 2 top-level objects would take about 52000 bytes of "
         "memory, more than the 50000 one import may take",
         50000},
        {"a host's smaller bound on objects", Stream, 3, 1000000, 0,
         "more than the 3 objects one import may take"},
        {"a host's bound on the bytes of a stream", Stream, 100, 100, 0,
         " bytes, more than the 100 one import may take"},
        {"a host's bound on the bytes of a file", File, 100000, 1000000, 1000000,
         " bytes, more than the 1000000 one import"},
        // The root, the repository, the folder and four sources.
        {"a host's bound on elements", Stream, 4, 1000000, 6,
         "Import refused: the document holds more than the 6 elements one import may take"},
        {"a host's bound on the bytes of a stream that cannot tell its size", UnsizedStream, 4, 100, 0,
         "the document has more than the 100 bytes one import may take ("},
        {"within the host's bounds", Stream, 4, 1000, 7, nullptr},
        {"within the host's bounds, from a stream that cannot tell its size", UnsizedStream, 4, 1000, 7,
         nullptr},
        {"within the default bounds", Stream, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupHost host;
        zostrstream log;
        // The broken end is added only where a refusal is expected, because an accepted document
        // is read to its end and would fail there. Both streams are made anew for each row, so
        // none starts where an earlier import stopped.
        std::istringstream in(lkupManySources(4, c.message != nullptr));
        LkupUnsizedBuf unsizedBuf(lkupManySources(4, c.message != nullptr));
        std::istream unsized(&unsizedBuf);
        auto manager = c.from == File
                           ? std::make_unique<TImportManager>(QvUString(path.c_str()),
                                                              QvUString(TEST_DATA_DIR "/xml/lookup"))
                           : std::make_unique<TImportManager>(c.from == Stream ? &in : &unsized,
                                                              QvUString(TEST_DATA_DIR "/xml/lookup"));
        manager->setTargetReposit(&host);
        manager->setMessageStream(&log);
        manager->setImportOptions(TImportManager::eNoCRCCheck);
        // Objects and bytes are set by one call, so a row that gives a number of objects must give
        // the bytes as well. A row with 0 objects skips the call and keeps both defaults.
        if (c.objects != 0) manager->setImportLimits(c.objects, c.bytes);
        if (c.elements != 0) manager->setMaxImportElements(c.elements);
        if (c.heap != 0) manager->setMaxImportHeap(c.heap);
        const int result = manager->doLookup(0xFFF, QvUString(), nullptr, nullptr);
        const std::string said = lkupUtf8(log.str());
        // The list must exist after a refused import too, so that callers can ask it for its
        // entries without first looking at the result.
        ASSERT_NE(manager->getLkupFldrList(), nullptr);
        if (c.message == nullptr) {
            EXPECT_EQ(result, 0) << said;
            ASSERT_EQ(manager->getLkupFldrList()->entries(), 1u) << said;
            EXPECT_EQ((*manager->getLkupFldrList())[0]->size(), 4u);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_TRUE(manager->getLkupFldrList()->isEmpty());
        // Refused where the bound was crossed: the broken end of the document was never read.
        EXPECT_EQ(said.find("unterminated"), std::string::npos) << said;
    }
    std::remove(path.c_str());
}

// Both rows read a session s2 placed directly in the workflow, then a task instance that names it
// and has a pre-session command component. The rows differ only in whether the command's task is
// written inside the instance, and that decides whether the component keeps its link.
TEST(LookupPass, AWorkflowLinksItsTasksInstancesAndComponents) {
    struct Case {
        const char* what;
        const char* taskElement;  // inside the task instance, after the component
        bool componentKept;
    } cases[] = {{"a component whose task is not in the instance is unlinked", "", false},
                 {"a component whose task is there stays",
                  "<TASK NAME=\"cmd\" TYPE=\"Command\" REUSABLE=\"NO\"/>", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LkupPassRun pass;
        pass.run(kLkupRepo +
                 "<FOLDER NAME=\"F\"><WORKFLOW NAME=\"wf\" SCHEDULERNAME=\"sch\">"
                 "<SESSION NAME=\"s2\" MAPPINGNAME=\"m\" REUSABLE=\"NO\"/>"
                 "<TASKINSTANCE NAME=\"ti\" TASKNAME=\"s2\" TASKTYPE=\"Session\" REUSABLE=\"NO\">"
                 "<SESSIONCOMPONENT REFOBJECTNAME=\"cmd\" TYPE=\"Pre-session command\" REUSABLE=\"NO\"/>" +
                 c.taskElement + "</TASKINSTANCE></WORKFLOW></FOLDER></REPOSITORY>");
        EXPECT_EQ(pass.flags, 0u);
        TLookupFolder* f = pass.folder(u"F");
        ASSERT_NE(f, nullptr);
        TLookupObject* wf = f->findObject(u"wf", u"", u"Workflow");
        ASSERT_NE(wf, nullptr);
        // The workflow names its scheduler only by an attribute, and no scheduler element exists
        // in the document, so the entry behind dependency 512 stays reference-only.
        TLookupObject* scheduler = wf->firstDependency(512);
        ASSERT_NE(scheduler, nullptr);
        EXPECT_EQ(f->findObject(u"sch", u"", u"Scheduler"), scheduler);
        EXPECT_TRUE(scheduler->isOptionset(TLookupObject::eLkupReferenceOnly));
        EXPECT_EQ(wf->firstDependency(2048), nullptr);  // the session moved under its instance
        TLookupObject* instance = wf->firstDependency(4096);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->isOptionset(TLookupObject::eLkupInstance));
        // The same dependency type, 2048, that is now empty on the workflow is found on the
        // instance: the session was moved and not linked twice.
        TLookupObject* session = instance->firstDependency(2048);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getName(), QvUString(u"s2"));
        TLookupObject* mapping = session->firstDependency(0x8000);
        ASSERT_NE(mapping, nullptr);
        // The mapping is only named by the session. It is reachable by name and type 21, with M
        // matching m, through the search for referenced entries, while the search by keys below
        // does not find it.
        EXPECT_EQ(f->getReferencedLkup(u"M", 21, 0), mapping);
        EXPECT_EQ(f->findObject(u"m", u"", u"Mapping"), nullptr);  // not in the key set without option 0x2000
        // The component hangs on the instance as type 8 and the task it runs as type 4. Without
        // the TASK element both must be missing, so no component is left that leads to a task the
        // instance does not have.
        EXPECT_EQ(instance->firstDependency(8) != nullptr, c.componentKept);
        TLookupObject* command = instance->firstDependency(4);
        EXPECT_EQ(command != nullptr, c.componentKept);
        // The command was read from its own TASK element, so it must be a real entry and not a
        // placeholder made from the component's reference.
        if (command != nullptr) EXPECT_FALSE(command->isOptionset(TLookupObject::eLkupReferenceOnly));
    }
}
