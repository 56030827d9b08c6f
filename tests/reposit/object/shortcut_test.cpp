/*
 * Drives a shortcut object through XML import, archiving, id assignment, caching and copying. The
 * import tests share a fixture that sets message texts, builds an element from attribute pairs and
 * keeps the log of the latest import, so a refusal is recognised by both the return value and the
 * logged text. The archive test writes one shortcut twice, first to list the tags of its own block
 * and then to rebuild it under a repository context. The remaining tests follow the version
 * properties object that a shortcut holds, checking which fields reach it and that two shortcuts
 * do not share it.
 */
#include "reposit/object/tshrtcut.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

// A repository that knows the transformation types the tests name.
class ShortcutTypeRepository : public TRefRepository {
  public:
    // Type names that are not added here resolve to null, which is what lets the subtype "Nope" be
    // refused. "Advanced External Procedure" is not added either, yet its import must still give
    // 97, so that name cannot be resolved by looking up its literal text here.
    ShortcutTypeRepository() {
        add(5, u"Expression");
        add(97, u"Custom Transformation");
    }
    // The vector holds plain pointers and does not delete them itself, so the types made in add
    // have to be destroyed here.
    ~ShortcutTypeRepository() override { m_types.clearAndDestroy(); }
    // Searches in insertion order and ignores case. The returned type still belongs to this
    // repository, so callers must not delete it. The using declaration that follows keeps the
    // base's other overloads visible, because overriding one overload hides the rest.
    TRepObjectType* getObjectType(const QvUString& name) const override {
        for (TRepObjectType* t : m_types)
            if (t->getObjectName().equalsIgnoreCase(name)) return t;
        return nullptr;
    }
    using TRepositoryBase::getObjectType;

  private:
    void add(uint32_t type, const char16_t* name) {
        auto* t = new TRepObjectType();
        t->setObjectType(type);
        t->setObjectName(QvUString(name));
        m_types.append(t);
    }
    RWTPtrOrderedVector<TRepObjectType> m_types;
};

class ShortcutImport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The %s places put the arguments into the log beside the message number, so one search
        // for "m32004[Nope,sc]" checks the number, both values and their order.
        qvSetMsgText(32004, u"m32004[%s,%s]");
        qvSetMsgText(32312, u"m32312[%s]");
    }
    // The texts are set through free functions and outlive the fixture, so the catalogue is
    // emptied to keep them out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Reads a SHORTCUT element with the given attributes; the result, and the log in m_log.
    int import(TRepShortCut& shortcut, const std::vector<std::pair<const char16_t*, const char16_t*>>& attrs) {
        // The element, the attribute list and the context end with this call, so the shortcut may
        // be inspected afterwards only through what it has taken from them.
        TXMLElement element;
        for (const auto& a : attrs) element.addAttribute(QvUString(a.first), QvUString(a.second));
        const TXMLAttributeList list = element.getXMLAttributes();
        // A new stream for each import means that log() shows the latest import only. A check that
        // a message is absent is therefore not disturbed by an earlier refusal in the same test.
        m_log = std::make_unique<zostrstream>();
        TImportContext context(QvUString(u"SHORTCUT"), 0, &list, nullptr, &m_repository, m_log.get(), nullptr,
                               nullptr, 0);
        return shortcut.constructUsing(&context);
    }
    // Needs an import first, because the stream is null until then.
    std::string log() const { return m_log->str().toUtf8(); }

    // As a fixture member the repository outlives the shortcuts, which are locals of the test
    // bodies.
    ShortcutTypeRepository m_repository;
    std::unique_ptr<zostrstream> m_log;
};

}  // namespace

// The object type text selects the shortcut code, and the subtype depends on the kind. SOURCE
// gives 25 with subtype 1, and MAPPLET gives 44 for both. TRANSFORMATION gives 23 whatever the
// subtype, so only OBJECTSUBTYPE tells an expression (5) from an external procedure (97).
TEST_F(ShortcutImport, ObjectTypeAndSubtypeGiveTheShortcutCodes) {
    struct Case {
        const char16_t* objectType;
        const char16_t* subtype;  // null: no attribute
        int32_t code;
        uint32_t subType;
    };
    const Case cases[] = {
        {u"SOURCE", nullptr, 25, 1},
        {u"TARGET", nullptr, 24, 2},
        {u"MAPPING", nullptr, 21, 0},
        {u"MAPPLET", nullptr, 44, 44},
        {u"TRANSFORMATION", u"Expression", 23, 5},
        {u"TRANSFORMATION", u"Advanced External Procedure", 23, 97},
    };
    for (const Case& c : cases) {
        // A fresh shortcut for each case keeps a code left by the previous case from satisfying
        // the checks.
        TRepShortCut shortcut;
        std::vector<std::pair<const char16_t*, const char16_t*>> attrs = {
            {u"NAME", u"sc"}, {u"OBJECTTYPE", c.objectType}, {u"REFOBJECTNAME", u"ignored"}};
        // A null subtype leaves the attribute out entirely, which is not the same input as an
        // empty value.
        if (c.subtype) attrs.push_back({u"OBJECTSUBTYPE", c.subtype});
        EXPECT_EQ(import(shortcut, attrs), 1) << log();
        EXPECT_EQ(shortcut.getShortCutType(), c.code);
        EXPECT_EQ(shortcut.getObjectSubType(), c.subType);
        EXPECT_EQ(shortcut.m_name, QvUString(u"sc"));
    }
}

// LOCAL is matched without regard to case, and any other text that is present counts as global, so
// "other" gives local 0 and global 1. With no attribute both are 0, so code must not take "not
// local" to mean "global".
TEST_F(ShortcutImport, ReferenceTypeAndTexts) {
    struct Case {
        const char16_t* value;  // null: no attribute
        int local, global;
    };
    const Case cases[] = {{u"LOCAL", 1, 0}, {u"local", 1, 0}, {u"GLOBAL", 0, 1}, {u"other", 0, 1}, {nullptr, 0, 0}};
    for (const Case& c : cases) {
        TRepShortCut shortcut;
        // There is no NAME here, and the import still returns 1, so a missing name alone is no
        // reason for refusal.
        std::vector<std::pair<const char16_t*, const char16_t*>> attrs = {
            {u"OBJECTTYPE", u"SOURCE"}, {u"FOLDERNAME", u"Shared"}, {u"REPOSITORYNAME", u"global_rep"},
            {u"COMMENTS", u"c"}};
        if (c.value) attrs.push_back({u"REFERENCETYPE", c.value});
        EXPECT_EQ(import(shortcut, attrs), 1);
        EXPECT_EQ(shortcut.isLocal(), c.local);
        EXPECT_EQ(shortcut.isGlobal(), c.global);
        EXPECT_EQ(shortcut.m_refFolderName, QvUString(u"Shared"));
        EXPECT_EQ(shortcut.m_refRepositoryName, QvUString(u"global_rep"));
        EXPECT_EQ(shortcut.m_comments, QvUString(u"c"));
    }
}

TEST_F(ShortcutImport, UnknownSubtypeAndPluginTemplatesAreRefused) {
    TRepShortCut unknown;
    EXPECT_EQ(import(unknown, {{u"NAME", u"sc"}, {u"OBJECTTYPE", u"TRANSFORMATION"}, {u"OBJECTSUBTYPE", u"Nope"}}), 0);
    // The message names the unknown subtype first and the shortcut second.
    EXPECT_NE(log().find("m32004[Nope,sc]"), std::string::npos) << log();

    TRepShortCut plugin;
    EXPECT_EQ(import(plugin, {{u"NAME", u"sc"}, {u"OBJECTTYPE", u"SOURCE"}, {u"TEMPLATEID", u"200001"}}), 0);
    EXPECT_NE(log().find("m32312[sc]"), std::string::npos) << log();
    // The template id has already been stored when the import returns 0, so a refused shortcut is
    // not left as it was before the call.
    EXPECT_EQ(plugin.m_templateId, 200001u);

    // The same template id is accepted when the subtype is a custom transformation, so the refusal
    // depends on the type and not on the id alone.
    TRepShortCut custom;
    EXPECT_EQ(import(custom, {{u"NAME", u"sc"},
                              {u"OBJECTTYPE", u"TRANSFORMATION"},
                              {u"OBJECTSUBTYPE", u"Custom Transformation"},
                              {u"TEMPLATEID", u"200001"}}),
              1);
    EXPECT_EQ(log().find("m32312"), std::string::npos);
}

TEST(Shortcut, NewShortcutDefaultsAndArchiveOrder) {
    TRepShortCut sc;
    EXPECT_EQ(sc.getObjectType(), 20u);
    // The default folder id is the largest unsigned value and not 0, so comparing with 0 does not
    // find a fresh shortcut.
    EXPECT_EQ(sc.m_refFolderId, 0xFFFFFFFFu);
    EXPECT_NE(sc.getVersionProps(0), nullptr);
    EXPECT_EQ(sc.isObjectVersioned(), 1);

    // This id is above the signed 32-bit range, so the round trip also shows that it comes back
    // unsigned and unchanged.
    sc.m_objectId = 0x80000001u;
    sc.m_shortcutType = 23;
    sc.m_name = u"exp";
    sc.m_objectSubType = 5;
    sc.m_versionNumber = 3;
    sc.m_isVisible = 1;
    sc.m_utcLastSaved = 100;
    sc.m_templateId = 7;
    sc.getVersionProps(0)->setComments(u"vp");

    // Replaces only the reading side, so the bytes come from the real shortcut. The base block has
    // to be read first, because the shortcut's own block follows it in the stream; after that each
    // tag is noted and its value skipped, which brings the reader to the next tag.
    struct Recorder : public TRepShortCut {
        std::vector<short> tags;
        void deserialize(QvArchive& a, TObject*) override {
            TRepositObject::deserialize(a, nullptr);
            (void)a.readObjectBegin();  // the archive keeps the failure; the root read reports it
            while (!a.isEndOfObject()) {
                tags.push_back(a.readTag());
                (void)a.skipField();  // the archive keeps the failure; the root read reports it
            }
            (void)a.readObjectEnd();  // the archive keeps the failure; the root read reports it
        }
    } recorder;
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    out->writeObject(1, &sc);
    {
        QvBufferArchive in(out->getBuffer(), out->getSize());
        // The tag given to writeObject stands before the object and must be consumed before the
        // embedded read can start.
        ASSERT_EQ(in.readTag(), 1);
        ASSERT_EQ(in.readEmbeddedObject(&recorder), 0);
    }
    // The order is part of the format and is not numeric: 16 comes after 18, and 3 and 7 do not
    // occur. Sorting the writes by tag would break this check.
    EXPECT_EQ(recorder.tags, (std::vector<short>{0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 16, 19, 20}));

    std::unique_ptr<QvBufferArchive> root(QvBufferArchive::newInstance(512, 0));
    ASSERT_EQ(root->writeRootObject(&sc), 0);
    // Declared before the object that is read back, so the repository it points to is destroyed
    // after it.
    TRefRepository rep;
    QvArchContext context(&rep);
    QvBufferArchive in(root->getBuffer(), root->getSize());
    in.setArchContext(&context);
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* back = dynamic_cast<TRepShortCut*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectId(), 0x80000001u);
    EXPECT_EQ(back->m_name, QvUString(u"exp"));
    EXPECT_EQ(back->getVersionNumber(0), 3u);
    EXPECT_EQ(back->m_templateId, 7u);
    // A pointer cannot travel in the bytes, so the repository has to be supplied by the context
    // set before the read.
    EXPECT_EQ(back->getRepository(), &rep) << "the context's repository";
    ASSERT_NE(back->getVersionProps(0), nullptr);
    EXPECT_EQ(back->getVersionProps(0)->getComments(), QvUString(u"vp"));
}

TEST(Shortcut, VersionDataAndIds) {
    TRefRepository rep;
    auto* user = new TRepUser();
    user->setUserId(8);
    user->setUserName(u"ana");
    rep.setUser(user);
    TRepShortCut sc;
    // The shortcut itself is given no user. The id 8 and the name "ana" expected below have to
    // come from the repository attached here, so this must precede assignIds.
    sc.changeReposit(&rep);
    sc.m_objectId = 4;
    sc.m_shortcutType = 25;
    sc.m_subjectId = 9;
    sc.m_objectSubType = 1;
    sc.setLastSaved(u"t1");
    EXPECT_EQ(sc.assignIds(nullptr), 0);
    TRepVersionProps* p = sc.getVersionProps(0);
    // No version was set, and assignIds makes it 1 in both the shortcut and its properties.
    EXPECT_EQ(sc.getVersionNumber(0), 1u);
    EXPECT_EQ(p->getVersionNumber(), 1u);
    EXPECT_EQ(p->getObjectId(), 4u);
    // The properties take the shortcut code 25, not the type 20 that the shortcut reports for
    // itself.
    EXPECT_EQ(p->getObjectType(), 25u);
    EXPECT_EQ(p->getSubjectId(), 9u);
    EXPECT_EQ(p->getSubtype(), 1u);
    EXPECT_EQ(p->isShortcut(), 1);
    EXPECT_EQ(p->getLastSaved(), QvUString(u"t1"));
    EXPECT_EQ(p->getUserId(), 8u);
    EXPECT_EQ(p->getUserName(), QvUString(u"ana"));
    EXPECT_FALSE(p->getHostName().isEmpty());

    sc.setVersionNumber(3, 1);
    EXPECT_EQ(sc.assignIds(nullptr), 0);
    // A version that was set explicitly survives a second assignIds and is not put back to 1.
    EXPECT_EQ(sc.getVersionNumber(0), 3u);

    // Without version properties the shortcut's own texts still change.
    delete sc.m_versionProps;
    // The deleted object must not stay reachable, because the calls below look at this pointer.
    sc.m_versionProps = nullptr;
    sc.setLastSaved(u"t2");
    EXPECT_EQ(sc.m_lastSavedText, QvUString(u"t2"));
    EXPECT_EQ(sc.getLastSaved(), QvUString(u"t2"));

    // Created only now so that it counts the report from fixVersionProps alone, which has no
    // properties to work on.
    AssertRecorder rec;
    sc.fixVersionProps();
    EXPECT_EQ(rec.count(), 1u);
}

TEST(Shortcut, CopiesOwnTheirVersionPropsAndNoCacheKey) {
    TRepAgentCache agentCache;
    TRepAgentCache* cache = &agentCache;
    TRepShortCut source;
    source.m_objectId = 4;
    source.m_shortcutType = 24;
    source.m_versionNumber = 2;
    source.m_name = u"t";
    source.getVersionProps(0)->setComments(u"c");
    source.setRepCacheId(cache, nullptr);
    ASSERT_NE(source.getCacheId(), nullptr);
    // The key is built from the shortcut code 24 and marked as a shortcut, so it is not filed
    // under the general type 20.
    EXPECT_EQ(source.getCacheId()->getObjectType(), 24u);
    EXPECT_EQ(source.getCacheId()->IsShortCut(), 1);
    EXPECT_EQ(source.getCacheId()->getVersionNumber(), 2u);
    EXPECT_EQ(source.getCacheId()->getRepCache(), cache);

    TRepShortCut target;
    // The pointer is kept to prove that copying fills the existing properties object and does not
    // put another in its place.
    TRepVersionProps* own = target.getVersionProps(0);
    EXPECT_EQ(target.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(target.getVersionProps(0), own) << "keeps its own object";
    EXPECT_EQ(own->getComments(), QvUString(u"c"));
    EXPECT_EQ(target.m_name, QvUString(u"t"));
    EXPECT_EQ(target.getCacheId(), nullptr);

    TRepShortCut copy(source);
    // Each shortcut needs a properties object of its own, since sharing one would let a change or
    // a deletion in one shortcut affect the other.
    EXPECT_NE(copy.getVersionProps(0), source.getVersionProps(0));
    EXPECT_EQ(copy.getVersionProps(0)->getComments(), QvUString(u"c"));
    EXPECT_EQ(copy.getCacheId(), nullptr);

    TRepShortCut replaced;
    // Starts at 7 so that the later 2 shows that replacing takes the version from the source,
    // although the properties stay untouched.
    replaced.m_versionNumber = 7;
    own = replaced.getVersionProps(0);
    EXPECT_EQ(replaced.replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(replaced.getVersionProps(0), own);
    EXPECT_EQ(own->getComments(), QvUString()) << "replacing leaves the version properties as they were";
    EXPECT_EQ(replaced.m_versionNumber, 2u);

    AssertRecorder rec;
    TRepositObject other;
    // A source that is not a shortcut is reported but still returns 1, so the return value cannot
    // be used to detect it. The self-copy that follows gives the second report.
    EXPECT_EQ(target.copyObject(&other, 0, nullptr), 1);
    target.bitwiseCopy(&target);
    EXPECT_EQ(rec.count(), 2u);
}
