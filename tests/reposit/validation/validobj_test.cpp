// The batch validation of stored objects on the reference host: which objects are fetched,
// validated, listed and saved, the messages written, how cancellation, a failing host cache and a
// refused folder save end a run, and the caches that keep non-reusable children until their
// reusable parent is saved.

#include "reposit/validation/validobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"

namespace {

// Doubles for a mapping, a session, a workflow and the repository that serves them let
// TValidateObjects run without a real repository, and the tests compare its result lists with a
// log of what it did. A test describes objects by id in the shared VobjStore, lists ids as version
// records, builds a VobjBatch and calls validate(). During the run the repository double turns a
// description into a fresh object, and fetches and writes go back into the store's log. The batch
// works on the fixture's own record list and message stream, so a test that loops must reset these
// before it builds the next batch.
constexpr unsigned kVobjFolder = 7;
constexpr unsigned kVobjRepositoryId = 3;

// What a stored object is and how it validates.
struct VobjStored {
    // The tests fill these fields by position, so their order matters: {68, 0, 1, 0, 500, 1, 1} is
    // a non-reusable session, invalid before and valid now, under version 1 of parent 500, whose
    // deep fetch fails. The defaults give a reusable mapping that was valid and stays so.
    unsigned type = 21;
    int wasValid = 1;
    int validNow = 1;
    int reusable = 1;
    unsigned parentId = 0;       // the parent the object itself names
    unsigned parentVersion = 1;  // for non-reusable tasks
    // Zero means success; the tests use 1 for a failing deep fetch. Sessions and workflows return
    // it from deepFetch, while the mapping double ignores it.
    int deepFetchResult = 0;
    unsigned version = 1;
    QvUString comments = u"before";
};

// What the repository and every copy of it share: the stored objects, and the log of fetches,
// writes and saves in call order.
struct VobjStore {
    std::map<unsigned, VobjStored> objects;
    std::vector<std::string> log;
    // Both results are read at the moment of the lock or the write, so a test can change them
    // between runs. Zero is success and -1 the refusal or failure the tests use.
    int lockResult = 0;
    int writeResult = 0;
    // The comments each object held when it was written, and when it was freed.
    std::map<unsigned, QvUString> writtenComments;
    std::map<unsigned, QvUString> finalComments;
    // Compares whole lines, so counting "write 50" does not pick up "write 500".
    int count(const std::string& line) const {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
    // rfind with start position 0 can match only at the beginning of the line, which makes it a
    // prefix test. "write" therefore counts the writes of every object together.
    int countPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// Writes go to the store's log instead of the repository; version records stay simple.
template <class Base>
class VobjObject : public Base {
  public:
    // The description supplies the comments and the version here; the verdicts, parent and
    // reusable flag are set by the derived doubles, because their setters differ by kind. The
    // store is held as a plain pointer, so it must outlive the object: the destructor still writes
    // to it.
    VobjObject(VobjStore* store, unsigned id, const VobjStored& stored) : m_store(store), m_id(id) {
        // A stored object has a name the save accepts, as the version record lists it.
        this->setName(QvUString(("o" + std::to_string(id)).c_str()));
        m_props.setObjectId(id);
        m_props.setComments(stored.comments);
        m_version = stored.version;
    }
    // Recording at destruction shows the comments as the batch finally left them, after a possible
    // restore that write() comes too early to see. A test can read the entry only once the object
    // has been freed.
    ~VobjObject() override { m_store->finalComments[m_id] = m_props.getComments(); }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getSubjectId(int) const override { return kVobjFolder; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    // Hands out the object's own record, not a copy, and drops the const for it. Comments changed
    // through this pointer are thus the ones that write() and the destructor record.
    TRepVersionProps* getVersionProps(int) const override { return const_cast<TRepVersionProps*>(&m_props); }
    // Returns a new record with the version raised by one, while m_version itself stays as it was.
    // With a stored version of 1 the record says 2, the number the tests expect on a saved entry.
    // The record is allocated here and not kept by the object.
    TRepFatVersionProps* getFatVersionProps(int, int) override {
        auto* fat = new TRepFatVersionProps(m_props);
        fat->setVersionNumber(m_version + 1);
        return fat;
    }
    // Touches the modified bit alone, so the other status bits keep their values.
    void setModified(int modified) override {
        if (modified)
            this->m_status |= TRepositObject::ST_MODIFIED;
        else
            this->m_status &= ~TRepositObject::ST_MODIFIED;
    }
    // Inserting and updating share one path, so the log does not tell a new object from a changed
    // one.
    int insertRep(zostream*) override { return write(); }
    int updateRep(zostream*) override { return write(); }
    // The line and the comments are recorded before the scripted result is returned, so a failing
    // write is logged as well. That is how a test can see which comments a failed save tried to
    // store.
    int write() {
        m_store->log.push_back("write " + std::to_string(m_id));
        m_store->writtenComments[m_id] = m_props.getComments();
        return m_store->writeResult;
    }

    VobjStore* m_store;
    unsigned m_id;
    unsigned m_version = 1;
    TRepVersionProps m_props;
};

class VobjMapping : public VobjObject<TLoaderMapping> {
  public:
    // Starts with the earlier verdict; the new one waits in m_validNow until validateMapping()
    // applies it. The batch can so see a change from invalid to valid within one run.
    VobjMapping(VobjStore* store, unsigned id, const VobjStored& stored)
        : VobjObject<TLoaderMapping>(store, id, stored), m_validNow(stored.validNow) {
        setValid(stored.wasValid);
    }
    // Returns the verdict itself, 1 for valid. The session double's validateObj() has the opposite
    // sense.
    int validateMapping(zostream*, int) override {
        setValid(m_validNow);
        return m_validNow;
    }
    int m_validNow;
};

class VobjSession : public VobjObject<TSessionTask> {
  public:
    VobjSession(VobjStore* store, unsigned id, const VobjStored& stored)
        : VobjObject<TSessionTask>(store, id, stored), m_stored(stored) {
        // The base template knows nothing of task fields, so the id has to be set a second time
        // here, next to the m_id that getObjectId() returns.
        m_taskId = id;
        m_reusable = stored.reusable;
        setParentId(stored.parentId);
        setParentVersion(stored.parentVersion);
        setValid(stored.wasValid);
    }
    int deepFetch(unsigned) override { return m_stored.deepFetchResult; }
    // Returns 0 for a valid session and 1 for an invalid one, the reverse of validateMapping().
    // The verdict is also set on the object, so both ways of asking agree.
    int validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, int) override {
        setValid(m_stored.validNow);
        return m_stored.validNow ? 0 : 1;
    }
    // A copy of the description, so clearing or replacing the store's entry does not affect a
    // session already fetched.
    VobjStored m_stored;
};

// A workflow validates by its own rules: a workflow with a scheduler is valid, one without is not;
// an empty worklet is valid.
class VobjWorkflow : public VobjObject<TWorkflow> {
  public:
    VobjWorkflow(VobjStore* store, unsigned id, const VobjStored& stored)
        : VobjObject<TWorkflow>(store, id, stored), m_deepFetchResult(stored.deepFetchResult) {
        m_taskId = id;
        m_taskType = stored.type;
        m_reusable = stored.reusable;
        setParentId(stored.parentId);
        setParentVersion(stored.parentVersion);
        setValid(stored.wasValid);
        // Only a workflow (71) that is to be valid gets a scheduler; leaving it out is how a test
        // makes one invalid. A worklet (70) gets none whatever its validNow says.
        if (stored.type == 71 && stored.validNow) {
            m_ownScheduler = std::make_unique<TRepScheduler>();
            // Adding 900 keeps the scheduler's id away from the ids of the stored objects:
            // workflow 500 gets scheduler 1400.
            m_ownScheduler->m_objectId = 900 + id;
            m_scheduler = m_ownScheduler.get();
        }
    }
    // A cache that holds the workflow takes the scheduler out of it as one of its own objects;
    // this stored one stays the double's.
    ~VobjWorkflow() override {
        // The derived class's members are destroyed before the base destructor runs, so without
        // this reset the base would be left with a pointer to a freed scheduler. A scheduler put
        // there by someone else is left alone.
        if (m_scheduler == m_ownScheduler.get()) m_scheduler = nullptr;
    }
    // The scheduler is created without a repository, so the workflow passes on its own whenever
    // that changes, first of all when fetchTask() sets it.
    void changeReposit(TRepositoryBase* repository) override {
        VobjObject<TWorkflow>::changeReposit(repository);
        if (m_ownScheduler != nullptr) m_ownScheduler->changeReposit(repository);
    }
    int deepFetch(unsigned) override { return m_deepFetchResult; }
    int m_deepFetchResult;
    std::unique_ptr<TRepScheduler> m_ownScheduler;
};

// The reference host serving the store; every folder cache gets a copy sharing it.
class VobjRepository : public TRefRepository {
  public:
    // With no argument the repository starts a store of its own; deepCopyRepository() passes the
    // existing one instead. The shared pointer keeps the store alive until the last repository
    // using it is gone.
    explicit VobjRepository(std::shared_ptr<VobjStore> store = std::make_shared<VobjStore>())
        : TRefRepository(u"R"), m_store(std::move(store)) {
        setRepositoryId(kVobjRepositoryId);
    }
    VobjStore& store() { return *m_store; }

    // The copy takes over the name and the id, so it still answers to the id 3 that the listed
    // records carry. Through the shared store, fetches and writes made on a copy show up in the
    // log the test reads.
    TRepositoryBase* deepCopyRepository() override {
        auto* copy = new VobjRepository(m_store);
        copy->setRepName(getRepName());
        copy->setRepositoryId(getRepositID());
        return copy;
    }
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        out = nullptr;
        // Logged before the lookup, so a fetch that fails is counted too.
        m_store->log.push_back("fetch " + std::to_string(id));
        auto found = m_store->objects.find(id);
        // An id that is not stored, or is stored as another kind, gives -1 and leaves out null.
        // Tests list such an id on purpose to get a failed fetch.
        if (found == m_store->objects.end() || found->second.type != 21) return -1;
        // Each fetch builds a new object from the description, so changes made to an earlier one
        // do not carry over.
        auto* mapping = new VobjMapping(m_store.get(), id, found->second);
        mapping->changeReposit(this);
        out = mapping;
        return 0;
    }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        out = nullptr;
        m_store->log.push_back("fetch " + std::to_string(id));
        auto found = m_store->objects.find(id);
        if (found == m_store->objects.end()) return -1;
        TRepositObject* object = nullptr;
        // The stored type picks the double, not the type the caller asks for, which is ignored.
        if (found->second.type == 68)
            object = new VobjSession(m_store.get(), id, found->second);
        else if (found->second.type == 70 || found->second.type == 71)
            object = new VobjWorkflow(m_store.get(), id, found->second);
        // A stored mapping ends here: its id exists, but it is no task.
        if (object == nullptr) return -1;
        object->changeReposit(this);
        out = object;
        return 0;
    }
    // The reference host's lock is still carried out, but its result is dropped in favour of the
    // scripted one.
    int lockObject(TRepositObject* object, int lockType, int kind, RLockOptions* options) override {
        TRefRepository::lockObject(object, lockType, kind, options);
        return m_store->lockResult;
    }

  private:
    std::shared_ptr<VobjStore> m_store;
};

// Message texts that show their number and arguments.
void vobjCatalogue() {
    // With the number in front, a test can match a whole line, such as "61065 o10 latest", and so
    // check the message chosen as well as its arguments.
    for (int n = 61065; n <= 61068; ++n) qvSetMsgText(n, QvUString((std::to_string(n) + " %s %s").c_str()));
    // These two texts fill the second %s of the progress messages: "latest" for a record marked
    // visible, otherwise its version, as in "v1".
    qvSetMsgText(61069, u"latest");
    qvSetMsgText(61070, u"v%u");
    qvSetMsgText(61071, u"61071 %s");
    // The leading space matters: the text is put behind that of 61071, giving "61071 o10 61073"
    // for a skipped shortcut.
    for (int n = 61072; n <= 61075; ++n) qvSetMsgText(n, QvUString((" " + std::to_string(n)).c_str()));
    for (int n = 61076; n <= 61078; ++n) qvSetMsgText(n, QvUString((std::to_string(n) + " %s").c_str()));
    qvSetMsgText(22253, u"SAVE %s %s");
}

// One entry of the list handed to the batch.
struct VobjEntry {
    unsigned id;
    unsigned type;
    // The defaults describe a reusable, visible object without a parent, so {10, 21} is enough for
    // a plain mapping. The list may differ from the store, for instance by naming another parent.
    int reusable = 1;
    unsigned parentId = 0;
    unsigned parentVersion = 1;
    int shortcut = 0;
    unsigned visible = 1;
};

// A host deriving from the batch: scripted cancellation, host caches and folder-save answer.
class VobjBatch : public TValidateObjects {
  public:
    using TValidateObjects::TValidateObjects;
    // Counts each check even when no cancellation is scripted, and a cancelAt of 0 never cancels.
    // From check number cancelAt on the answer stays 1: with 4, the first three checks pass and
    // the rest do not.
    int isCancelled() override { return ++cancelChecks >= cancelAt && cancelAt > 0 ? 1 : 0; }
    int getPrimaryCacheManager(unsigned repositoryId, unsigned folderId, TCacheManager*& out) override {
        ++primaryCalls;
        out = primary;
        // Tests for equality, so exactly one call fails and later calls succeed again. This lets a
        // test see whether the following steps still run.
        if (primaryFailsAt > 0 && primaryCalls == primaryFailsAt) return -1;
        (void)repositoryId;
        (void)folderId;
        return 0;
    }
    int doPhysicalValidation(TRepositObject*) override { return physical; }
    int saveFolders(const RWTValOrderedVector<QvUString>& names) override {
        // Notes how many folder names were handed over, so a test can check both that the question
        // was asked and for how many folders.
        folderAsks.push_back(static_cast<int>(names.entries()));
        return saveFoldersAnswer;
    }

    TRepositoryBase* repository = nullptr;
    int cancelAt = 0;
    int cancelChecks = 0;
    int primaryFailsAt = 0;
    int primaryCalls = 0;
    TCacheManager* primary = nullptr;
    // Zero lets the save go ahead; any other answer refuses it.
    int saveFoldersAnswer = 0;
    int physical = 1;
    std::vector<int> folderAsks;
};

class ValidateBatchTest : public ::testing::Test {
  protected:
    ValidateBatchTest() { vobjCatalogue(); }

    void store(unsigned id, const VobjStored& stored) { repository.store().objects[id] = stored; }
    // Appends without clearing, so a test that loops must call clearAndDestroy() first. The
    // records are created here and belong to the fixture, which frees them in its destructor.
    void list(const std::vector<VobjEntry>& entries) {
        for (const VobjEntry& e : entries) {
            auto* props = new TRepFatVersionProps;
            props->setObjectId(e.id);
            props->setObjectType(e.type);
            props->setObjectName(QvUString(("o" + std::to_string(e.id)).c_str()));
            props->setVersionNumber(1);
            props->setSubjectId(kVobjFolder);
            props->setRepositoryId(kVobjRepositoryId);
            props->setIsReusable(e.reusable);
            props->setParentId(e.parentId);
            props->setParentType(71);
            props->setParentVersion(e.parentVersion);
            props->setIsShortcut(e.shortcut);
            props->setVisible(e.visible);
            // Each record starts out as valid, whatever the store says of the object. A record
            // that reads invalid after the run was therefore changed by the batch.
            props->setValid(1);
            objects.append(props);
        }
    }
    std::unique_ptr<VobjBatch> batch(unsigned flags, const QvUString& comments = u"batch") {
        // The batch receives the list and the stream as they are now. A test that wants a fresh
        // log has to replace it before calling this.
        auto made = std::make_unique<VobjBatch>(&repository, flags, comments, objects, log.get());
        made->repository = &repository;
        return made;
    }
    // Returns the record still owned by the list, or null for an id that was not listed.
    TRepFatVersionProps* props(unsigned id) {
        for (TRepFatVersionProps* p : objects)
            if (p->getObjectId() == id) return p;
        return nullptr;
    }
    static std::set<unsigned> ids(const TValidateObjects::ResultList& list) {
        std::set<unsigned> out;
        for (const TRepFatVersionProps* p : list) out.insert(p->getObjectId());
        return out;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = log->str().toUtf8();
        size_t start = 0;
        // Splits at line breaks and drops empty lines. Text after the last break is left out, so a
        // message counts only once its line is finished.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start) out.push_back(text.substr(start, end - start));
        return out;
    }
    bool logged(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Every object skipped or in exactly one of valid and invalid-after; the other lists within.
    void expectListInvariants(const TValidateObjects& b) {
        for (TRepFatVersionProps* p : objects) {
            // The three memberships are added up, so 0 means a forgotten object and 2 or more an
            // object filed twice; both fail.
            const int in = b.getSkippedObjects().contains(p) + b.getValidObjects().contains(p) +
                           b.getInvalidAfterObjects().contains(p);
            EXPECT_EQ(in, 1) << p->getObjectId();
        }
        for (const auto* sub : {&b.getInvalidBeforeObjects(), &b.getSavedObjects(), &b.getNotSavedObjects()})
            for (TRepFatVersionProps* p : *sub) EXPECT_TRUE(objects.contains(p));
        for (TRepFatVersionProps* p : b.getSavedObjects()) EXPECT_FALSE(b.getNotSavedObjects().contains(p));
        // A cache still held after the run would mean non-reusable children left waiting for a
        // parent.
        EXPECT_EQ(b.getNRUCacheCount(), 0u);
    }

    ~ValidateBatchTest() override { objects.clearAndDestroy(); }

    // Declared first and so destroyed last: the store must still exist when the later members go.
    VobjRepository repository;
    RWTPtrOrderedVector<TRepFatVersionProps> objects{16};
    std::unique_ptr<zostrstream> log = std::make_unique<zostrstream>();
};

TEST(ValidateCategories, TableMembershipAndComplexKinds) {
    const std::vector<std::vector<unsigned>> rows = {
        {1},
        {2},
        {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 26, 45, 46, 47, 50, 55, 56, 92, 97, 80},
        {44},
        {21},
        {58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68},
        {70, 71}};
    // Going up to 299 also covers numbers beyond the largest in the table, 97, which must belong
    // to no category.
    for (unsigned type = 0; type < 300; ++type) {
        // The row's index is the category number, so the order of the rows is part of the
        // expectation.
        for (unsigned category = 0; category < rows.size(); ++category) {
            const auto& row = rows[category];
            const int expected = std::find(row.begin(), row.end(), type) != row.end() ? 1 : 0;
            EXPECT_EQ(isObjectInCategory(category, type), expected) << category << "/" << type;
        }
        // Seven is the first number past the table, and the largest unsigned value checks that a
        // category out of range gives 0 rather than a read past the end.
        for (unsigned category : {7u, 8u, 40u, 0xFFFFFFFFu}) EXPECT_EQ(isObjectInCategory(category, type), 0);
        const int complex = type == 21 || type == 44 || type == 68 || type == 70 || type == 71;
        EXPECT_EQ(TValidateObjects::isComplexObject(type), complex) << type;
    }
}

TEST(ValidateRepositoryBase, OwnGlobalAndLocalIds) {
    TRefRepository own(u"own"), global(u"global");
    auto* localA = new TRefRepository(u"a");
    auto* localB = new TRefRepository(u"b");
    own.setRepositoryId(1);
    global.setRepositoryId(2);
    localA->setRepositoryId(5);
    localB->setRepositoryId(6);
    auto* locals = new RWTPtrOrderedVector<TRepositoryBase>(2);
    locals->append(localA);
    locals->append(localB);
    // The two local repositories hang under the global one, not under own, so finding 5 or 6 from
    // own takes two steps.
    global.setChildRepositories(locals);
    own.setGlobalRepository(&global);
    const std::pair<unsigned, TRepositoryBase*> cases[] = {
        {1, &own}, {2, &global}, {5, localA}, {6, localB}, {9, nullptr}};
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(TValidateObjects::getRepositoryBase(&own, id), expected) << id;
    EXPECT_EQ(TValidateObjects::getRepositoryBase(nullptr, 1), nullptr);
    // Both links are cut before the locals are freed, so neither repository is left pointing to
    // deleted ones.
    own.setGlobalRepository(nullptr);
    global.setChildRepositories(nullptr);
    locals->clearAndDestroy();
    delete locals;
}

TEST(ValidateNRUCaches, OrderedByParentVersionAndRepositoryFoundAndDeleted) {
    RWTPtrOrderedVector<TRepFatVersionProps> none;
    TRefRepository repository(u"R");
    TValidateObjects batch(&repository, 0, u"", none, nullptr);
    // (parent id, version, repository id) given out of order.
    const unsigned keys[][3] = {{9, 1, 3}, {2, 5, 3}, {2, 1, 4}, {2, 1, 3}, {9, 0, 3}, {5, 5, 1}};
    std::vector<TValidateNRUCache*> made;
    for (const auto& k : keys)
        made.push_back(batch.getNRUCacheManager(&repository, k[2], nullptr, k[0], 71, k[1], 1));
    const auto caches = batch.getNRUCaches();
    ASSERT_EQ(caches.size(), 6u);
    for (size_t i = 1; i < caches.size(); ++i) {
        const TValidateNRUCache& a = *caches[i - 1];
        const TValidateNRUCache& b = *caches[i];
        // A strict comparison of neighbours proves the order and also rules out two caches with
        // the same key.
        EXPECT_TRUE(std::make_tuple(a.getParentId(), a.getParentVersion(), a.getRepositoryId()) <
                    std::make_tuple(b.getParentId(), b.getParentVersion(), b.getRepositoryId()));
    }
    // The type is not part of the key; without create an absent key gives none.
    EXPECT_EQ(batch.getNRUCacheManager(&repository, 3, nullptr, 2, 70, 1, 0), made[3]);
    EXPECT_EQ(batch.getNRUCacheManager(&repository, 3, nullptr, 2, 71, 2, 0), nullptr);
    // Asking to create an existing key returns the same cache, and the count below stays at 6.
    EXPECT_EQ(batch.getNRUCacheManager(&repository, 3, nullptr, 2, 71, 1, 1), made[3]);
    EXPECT_EQ(batch.getNRUCacheCount(), 6u);
    batch.deleteNRUCache(made[3]);
    EXPECT_EQ(batch.getNRUCacheCount(), 5u);
    EXPECT_EQ(batch.getNRUCacheManager(&repository, 3, nullptr, 2, 71, 1, 0), nullptr);
    // The cache for repository 4 has the same parent and version as the deleted one, so this shows
    // that only the exact key was removed.
    EXPECT_EQ(batch.getNRUCacheManager(&repository, 4, nullptr, 2, 71, 1, 0), made[2]);
}

TEST_F(ValidateBatchTest, SourcesTargetsAndTransformationsAreReportedAndSkippedUnfetched) {
    // These types fall into categories 0, 1, 2, 2 and 5. Type 58 shares its category with sessions
    // (68), yet is skipped, because the category alone does not make an object complex.
    list({{1, 1}, {2, 2}, {3, 5}, {4, 80}, {5, 58}});
    auto b = batch(TValidateObjects::FLAG_SAVE);
    EXPECT_EQ(b->validate(), 0);
    for (unsigned id = 1; id <= 5; ++id) EXPECT_TRUE(logged("61071 o" + std::to_string(id) + " 61074")) << id;
    EXPECT_EQ(ids(b->getSkippedObjects()), (std::set<unsigned>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(repository.store().log.empty());
    EXPECT_TRUE(b->getValidObjects().isEmpty());
    expectListInvariants(*b);
}

TEST_F(ValidateBatchTest, MappingVerdictsSavesAndProgress) {
    struct Case {
        const char* what;
        int wasValid, validNow;
        unsigned flags;
        int shortcut, lockResult, writeResult;
        unsigned visible;
        const char* list;  // "valid", "invalid" or "skipped"
        bool invalidBefore, saved, notSaved;
        std::vector<std::string> messages;
    };
    // Only a mapping that goes from invalid to valid is a candidate for saving: one already valid
    // is neither saved nor listed as not saved, and one that stays invalid appears in the before
    // and after lists alike.
    const Case cases[] = {
        {"became valid, saving",
         0,
         1,
         1,
         0,
         0,
         0,
         1,
         "valid",
         true,
         true,
         false,
         {"61065 o10 latest", "61066 o10 latest", "61067 o10 latest"}},
        {"became valid, not saving",
         0,
         1,
         0,
         0,
         0,
         0,
         0,
         "valid",
         true,
         false,
         false,
         {"61065 o10 v1", "61066 o10 v1"}},
        {"already valid", 1, 1, 1, 0, 0, 0, 1, "valid", false, false, false, {}},
        {"became invalid", 1, 0, 1, 0, 0, 0, 1, "invalid", false, false, false, {}},
        {"stays invalid", 0, 0, 1, 0, 0, 0, 1, "invalid", true, false, false, {}},
        {"a shortcut", 0, 1, 1, 1, 0, 0, 1, "skipped", false, false, false, {"61071 o10 61073"}},
        {"lock refused", 0, 1, 1, 0, -1, 0, 1, "valid", true, false, true, {}},
        {"write fails", 0, 1, 3, 0, 0, -1, 1, "valid", true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        objects.clearAndDestroy();
        log = std::make_unique<zostrstream>();
        repository.store().log.clear();
        repository.store().lockResult = c.lockResult;
        repository.store().writeResult = c.writeResult;
        store(10, {21, c.wasValid, c.validNow});
        list({{10, 21, 1, 0, 1, c.shortcut, c.visible}});
        // An arbitrary value that must be back after the run.
        repository.setProjId(99);
        auto b = batch(c.flags);
        EXPECT_EQ(b->validate(), 0);
        TRepFatVersionProps* p = props(10);
        EXPECT_EQ(ids(b->getValidObjects()).count(10), std::string(c.list) == "valid" ? 1u : 0u);
        EXPECT_EQ(ids(b->getInvalidAfterObjects()).count(10), std::string(c.list) == "invalid" ? 1u : 0u);
        EXPECT_EQ(ids(b->getSkippedObjects()).count(10), std::string(c.list) == "skipped" ? 1u : 0u);
        EXPECT_EQ(ids(b->getInvalidBeforeObjects()).count(10), c.invalidBefore ? 1u : 0u);
        EXPECT_EQ(ids(b->getSavedObjects()).count(10), c.saved ? 1u : 0u);
        EXPECT_EQ(ids(b->getNotSavedObjects()).count(10), c.notSaved ? 1u : 0u);
        EXPECT_EQ(repository.store().count("fetch 10"), c.shortcut ? 0 : 1);
        // A refused lock puts the object on the not-saved list before anything is written, while a
        // failing write leaves one line in the log.
        const bool written = c.lockResult == 0 && c.saved + c.notSaved > 0;
        EXPECT_EQ(repository.store().count("write 10"), written ? 1 : 0);
        // A shortcut is not validated, so nothing is expected of its record's flag.
        if (std::string(c.list) != "skipped") {
            EXPECT_EQ(p->isValid(), std::string(c.list) == "valid" ? 1 : 0);
        }
        // A saved record follows the object's new version.
        EXPECT_EQ(p->getVersionNumber(), c.saved ? 2u : 1u);
        for (const std::string& m : c.messages) EXPECT_TRUE(logged(m)) << m << "\n" << log->str().toUtf8();
        EXPECT_EQ(repository.getProjId(), 99u);
        expectListInvariants(*b);
    }
}

TEST_F(ValidateBatchTest, ProgressNamesThePhaseTheObjectAndItsVersion) {
    list({{10, 21, 1, 0, 1, 0, 1}, {11, 21, 1, 0, 1, 0, 0}});
    // Phases 1 to 4 map to messages 61065 to 61068; 0 and 5 lie just outside and must write
    // nothing. Records 10 and 11 differ in visibility, which gives "latest" for the one and "v1"
    // for the other.
    const struct {
        unsigned phase, index;
        const char* line;  // null: nothing written
    } cases[] = {
        {1, 0, "61065 o10 latest"},
        {2, 0, "61066 o10 latest"},
        {3, 1, "61067 o11 v1"},
        {4, 1, "61068 o11 v1"},
        {0, 0, nullptr},
        {5, 1, nullptr},
    };
    for (const auto& c : cases) {
        log = std::make_unique<zostrstream>();
        auto run = std::make_unique<VobjBatch>(&repository, 0, QvUString(u""), objects, log.get());
        EXPECT_EQ(run->updateProgess(c.phase, c.index), 0);
        EXPECT_EQ(log->str().toUtf8(), c.line ? std::string(c.line) + "\n" : std::string()) << c.phase;
    }
    // Without a log nothing is written, and an empty text never is.
    VobjBatch silent(&repository, 0, QvUString(u""), objects, nullptr);
    silent.printOutputMessage(u"x");
    log = std::make_unique<zostrstream>();
    VobjBatch quiet(&repository, 0, QvUString(u""), objects, log.get());
    quiet.printOutputMessage(u"");
    EXPECT_TRUE(log->str().isEmpty());
}

TEST_F(ValidateBatchTest, CheckInCommentsAreWrittenAndRestoredWhenTheSaveFails) {
    for (int writeResult : {0, -1}) {
        SCOPED_TRACE(writeResult);
        objects.clearAndDestroy();
        repository.store().writeResult = writeResult;
        repository.store().writtenComments.clear();
        store(10, {21, 0, 1});
        list({{10, 21}});
        auto b = batch(TValidateObjects::FLAG_SAVE | TValidateObjects::FLAG_CHECK_IN, u"checked in");
        b->validate();
        EXPECT_EQ(repository.store().writtenComments[10], QvUString(u"checked in"));
        // A failed save gives the object its own comments back; a saved record takes the new ones.
        EXPECT_EQ(repository.store().finalComments[10],
                  QvUString(writeResult == 0 ? u"checked in" : u"before"));
        // list() gives the record no comments, so an empty text shows that the failed save left it
        // alone.
        EXPECT_EQ(props(10)->getComments(), QvUString(writeResult == 0 ? u"checked in" : u""));
    }
}

TEST_F(ValidateBatchTest, ANonReusableSessionIsSavedOnlyWithItsReusableParent) {
    struct Case {
        const char* what;
        bool parentListed;
        unsigned listedParent;  // the parent the list names for the session
        int sessionFetches;
    };
    // In the last case the list says parent 600 while the session itself names 500. The session is
    // then fetched twice, but must still end up saved with 500.
    const Case cases[] = {
        {"parent not in the list", false, 500, 1},
        {"parent in the list", true, 500, 1},
        {"list names another parent", true, 600, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        objects.clearAndDestroy();
        log = std::make_unique<zostrstream>();
        repository.store().log.clear();
        repository.store().objects.clear();
        store(31, {68, 0, 1, 0, 500, 1});
        // The parent is valid both before and after, so its own verdict gives no reason to save
        // it. The write of 500 expected below comes from the session it carries.
        store(500, {71, 1, 1, 1});
        std::vector<VobjEntry> entries = {{31, 68, 0, c.listedParent, 1}};
        if (c.parentListed) entries.push_back({500, 71});
        list(entries);
        auto b = batch(TValidateObjects::FLAG_SAVE);
        b->validate();
        EXPECT_TRUE(logged("61077 o31"));
        EXPECT_EQ(repository.store().count("fetch 31"), c.sessionFetches);
        EXPECT_EQ(ids(b->getValidObjects()),
                  c.parentListed ? (std::set<unsigned>{31, 500}) : std::set<unsigned>{31});
        // Without its parent in the list the session still counts as valid; it just has nothing to
        // be saved with.
        EXPECT_EQ(ids(b->getSavedObjects()),
                  c.parentListed ? (std::set<unsigned>{31, 500}) : std::set<unsigned>{});
        // One save, of the parent, which carries the session.
        EXPECT_EQ(repository.store().countPrefix("write"), c.parentListed ? 1 : 0);
        EXPECT_EQ(repository.store().count("write 500"), c.parentListed ? 1 : 0);
        size_t headers = 0;
        for (const std::string& l : lines()) headers += l.find("SAVE") != std::string::npos;
        EXPECT_EQ(headers, c.parentListed ? 1u : 0u);
        expectListInvariants(*b);
    }
}

TEST_F(ValidateBatchTest, ANonReusableWorkletPendingInItsParentsCacheIsAnnounced) {
    store(40, {70, 0, 1, 0, 500, 1});
    store(500, {71, 1, 1, 1});
    list({{500, 71}, {40, 70, 0, 500, 1}});
    auto b = batch(TValidateObjects::FLAG_SAVE);
    b->validate();
    EXPECT_TRUE(logged("61078 o40"));
    EXPECT_EQ(ids(b->getValidObjects()), (std::set<unsigned>{40, 500}));
    EXPECT_EQ(ids(b->getSavedObjects()), (std::set<unsigned>{40, 500}));
    // The worklet was validated before its parent although listed after it.
    const auto& all = repository.store().log;
    // If 40 had not been fetched, the search would give end(), which is not less than anything in
    // the log, and the check would fail as it should.
    EXPECT_LT(std::find(all.begin(), all.end(), "fetch 40"), std::find(all.begin(), all.end(), "fetch 500"));
    expectListInvariants(*b);
}

TEST_F(ValidateBatchTest, CancellingDuringTheMappingsLeavesTasksAndWorkflowsUntouched) {
    store(10, {21, 0, 1});
    store(11, {21, 0, 1});
    store(31, {68, 0, 1});
    store(500, {71, 0, 1});
    list({{10, 21}, {11, 21}, {31, 68}, {500, 71}});
    repository.setProjId(99);
    auto b = batch(TValidateObjects::FLAG_SAVE);
    b->cancelAt = 4;  // the first mapping passes its three checks; the second stops at its first
    EXPECT_EQ(b->validate(), 0);
    EXPECT_EQ(ids(b->getValidObjects()), (std::set<unsigned>{10}));
    EXPECT_EQ(ids(b->getSkippedObjects()), (std::set<unsigned>{11, 31, 500}));
    // Counting fetches shows that the later steps did not start, which the skipped list alone
    // could not tell.
    EXPECT_EQ(repository.store().count("fetch 31") + repository.store().count("fetch 500"), 0);
    EXPECT_EQ(repository.getProjId(), 99u);
    expectListInvariants(*b);
}

TEST_F(ValidateBatchTest, AFailingHostCacheEndsOnlyItsStep) {
    store(10, {21, 0, 1});
    store(11, {21, 0, 1});
    store(12, {21, 0, 1});
    store(31, {68, 0, 1});
    store(500, {71, 0, 1});
    list({{10, 21}, {11, 21}, {12, 21}, {31, 68}, {500, 71}});
    auto b = batch(0);
    // The call for mapping 10 succeeds and the one for 11 fails. That ends the mapping step, so 12
    // is not even fetched, while the session and the workflow go on to be validated.
    b->primaryFailsAt = 2;
    b->validate();
    EXPECT_EQ(ids(b->getValidObjects()), (std::set<unsigned>{10, 31, 500}));
    EXPECT_EQ(ids(b->getSkippedObjects()), (std::set<unsigned>{11, 12}));
    EXPECT_EQ(repository.store().count("fetch 12"), 0);
    expectListInvariants(*b);
}

TEST_F(ValidateBatchTest, ARefusedFolderSaveEndsTheRunWithNothingValidated) {
    // A host cache holding a changed object: its folder must be saved before the batch runs.
    TFolderCacheManager open(&repository, kVobjFolder, 0);
    auto* changed = new VobjMapping(&repository.store(), 77, VobjStored{});
    changed->changeReposit(&repository);
    ASSERT_EQ(open.addMapping(changed), TFolderCacheManager::kAddHeld);
    // Marked as new and modified after it was added, so the cache holds a change that has not been
    // written.
    changed->setNew(1);
    changed->setModified(1);
    store(10, {21, 0, 1});
    // Object 11 is listed but not stored, so its fetch fails and it cannot become valid even when
    // the folder save is accepted.
    list({{10, 21}, {11, 21}});
    // The refusal comes first: it leaves mapping 77 unwritten, so the second run finds the same
    // change still waiting to be saved.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        repository.store().log.clear();
        auto b = batch(TValidateObjects::FLAG_SAVE);
        b->primary = &open;
        b->saveFoldersAnswer = answer;
        b->validate();
        ASSERT_EQ(b->folderAsks.size(), 1u);
        EXPECT_EQ(b->folderAsks[0], 1);
        if (answer != 0) {
            EXPECT_EQ(ids(b->getSkippedObjects()), (std::set<unsigned>{10, 11}));
            EXPECT_TRUE(repository.store().log.empty());
        } else {
            EXPECT_EQ(repository.store().count("write 77"), 1);
            EXPECT_EQ(ids(b->getValidObjects()), (std::set<unsigned>{10}));
        }
        expectListInvariants(*b);
    }
}

TEST_F(ValidateBatchTest, PhysicalValidationAndFailedDeepFetchesDecideSessionsAndWorkflows) {
    for (int physical : {1, 0}) {
        SCOPED_TRACE(physical);
        objects.clearAndDestroy();
        log = std::make_unique<zostrstream>();
        repository.store().objects.clear();
        repository.store().log.clear();
        store(31, {68, 0, 1});
        store(32, {68, 0, 1, 1, 0, 1, 1});  // its deep fetch fails
        store(500, {71, 0, 1});
        store(501, {71, 0, 1, 1, 0, 1, 1});  // its deep fetch fails
        list({{31, 68}, {32, 68}, {500, 71}, {501, 71}});
        auto b = batch(TValidateObjects::FLAG_SAVE);
        b->physical = physical;
        b->validate();
        const std::set<unsigned> both = {31, 500};
        EXPECT_EQ(ids(b->getValidObjects()), physical ? both : std::set<unsigned>{});
        // Without physical validation the two objects end up invalid although the doubles are set
        // to validate, and neither is written.
        EXPECT_EQ(ids(b->getInvalidAfterObjects()), physical ? std::set<unsigned>{} : both);
        EXPECT_EQ(ids(b->getSavedObjects()), physical ? both : std::set<unsigned>{});
        EXPECT_EQ(repository.store().count("write 31") + repository.store().count("write 500"),
                  physical ? 2 : 0);
        // A session's failed deep fetch is reported; a workflow's is not.
        EXPECT_TRUE(logged("61076 o32"));
        for (const std::string& l : lines()) {
            if (l.find("o501") != std::string::npos) {
                // Lines naming 501 may only be progress messages, whose numbers start with 6106; a
                // failure report such as 61076 would not match.
                EXPECT_EQ(l.rfind("6106", 0), 0u) << l;
            }
        }
        EXPECT_EQ(ids(b->getSkippedObjects()), (std::set<unsigned>{32, 501}));
        expectListInvariants(*b);

        // A copy shares the caller's list and holds the same results.
        const TValidateObjects copy(*b);
        EXPECT_EQ(&copy.getAllObjects(), &objects);
        EXPECT_EQ(ids(copy.getValidObjects()), ids(b->getValidObjects()));
        EXPECT_EQ(ids(copy.getSkippedObjects()), ids(b->getSkippedObjects()));
        EXPECT_EQ(ids(copy.getSavedObjects()), ids(b->getSavedObjects()));
        // Equal contents are not enough: a copy with the same results still differs from its
        // source, and only comparing an object with itself gives 1.
        EXPECT_EQ(copy == *b, 0);
        EXPECT_EQ(copy == copy, 1);
    }
}

TEST_F(ValidateBatchTest, ListInvariantsHoldOverATableOfRuns) {
    struct Run {
        const char* what;
        unsigned flags;
        // Zero switches a failure or a cancellation off. The late cancellation at check 12 stops
        // the run at a later point than the one at check 2, so the lists are tested in two
        // different partial states.
        int cancelAt, primaryFailsAt, lockResult, writeResult;
    };
    const Run runs[] = {
        {"validate only", 0, 0, 0, 0, 0},     {"save", 1, 0, 0, 0, 0},
        {"save and check in", 3, 0, 0, 0, 0}, {"locks refused", 1, 0, 0, -1, 0},
        {"writes fail", 3, 0, 0, 0, -1},      {"cancelled early", 1, 2, 0, 0, 0},
        {"cancelled late", 1, 12, 0, 0, 0},   {"host cache fails", 1, 0, 3, 0, 0},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        objects.clearAndDestroy();
        repository.store().objects.clear();
        repository.store().lockResult = r.lockResult;
        repository.store().writeResult = r.writeResult;
        store(10, {21, 0, 1});
        store(11, {21, 1, 0});
        store(31, {68, 0, 1, 0, 500, 1});
        store(32, {68, 0, 1, 0, 500, 1, 1});  // its deep fetch fails
        store(33, {68, 0, 1});
        store(40, {70, 0, 1, 0, 500, 1});
        store(500, {71, 0, 1});
        store(501, {71, 1, 0});
        // The list mixes the ways an object can end: 1 and 34 are of kinds that are skipped, 12 is
        // a shortcut, 502 is not stored, 32 fails its deep fetch, and 11 and 501 turn invalid.
        // Sessions 31 and 32 and worklet 40 depend on workflow 500.
        list({{1, 1},
              {10, 21},
              {11, 21},
              {12, 21, 1, 0, 1, 1},
              {31, 68, 0, 500, 1},
              {32, 68, 0, 500, 1},
              {33, 68},
              {34, 59},
              {40, 70, 0, 500, 1},
              {500, 71},
              {501, 71},
              {502, 71}});
        repository.setProjId(99);
        auto b = batch(r.flags);
        b->cancelAt = r.cancelAt;
        b->primaryFailsAt = r.primaryFailsAt;
        // The result is 0 even for cancelled and failing runs, so what happened has to be read
        // from the lists.
        EXPECT_EQ(b->validate(), 0);
        expectListInvariants(*b);
        EXPECT_EQ(repository.getProjId(), 99u);
        // A record is marked validated exactly when it is not skipped.
        for (TRepFatVersionProps* p : objects)
            EXPECT_EQ(p->isValidated(), b->getSkippedObjects().contains(p) ? 0 : 1) << p->getObjectId();
        // Whatever was written and not saved took its own comments back.
        for (const auto& [id, comments] : repository.store().finalComments) {
            if (!ids(b->getSavedObjects()).count(id)) {
                EXPECT_EQ(comments, QvUString(u"before")) << id;
            }
        }
        // Cleared for the next run; otherwise comments left by this one would be judged against
        // the next batch's saved list.
        repository.store().finalComments.clear();
    }
}

}  // namespace
