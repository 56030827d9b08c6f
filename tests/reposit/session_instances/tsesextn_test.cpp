// Session extensions as the connection references reach them: kind tests, identity and order,
// partitions and their names, the session's instance look-up, the archive form, and the members
// that report until their own rules are built.

#include "reposit/session_instances/tsesextn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tplugin.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// A repository that lists one transformation kind (26) as served by an extension.
class LinksHost : public TRefRepository {
  public:
    // The inherited listing runs first and its result is what gets returned, so kind 26 is added
    // to whatever the base class lists. The link sets a widget type and leaves its extension type
    // and subtype at their defaults.
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override {
        const int result = TRefRepository::fetchWidgetTypeExtensions(out);
        auto* link = new TRepWidgetType2Extension;
        link->setWidgetType(26);
        out.append(link);
        return result;
    }
};

// Builds an extension of type 78, subtype 5, that belongs to no session yet. The caller takes the
// raw pointer and either wraps it in a unique_ptr or hands it to a session or list. Tests that
// need two extensions to be related or unrelated do it through extnId, so the shared default of 7
// matters.
TRepSessionExtension* extension(uint32_t instanceId, uint32_t widgetType, uint32_t extnId = 7) {
    auto* ext = new TRepSessionExtension;
    ext->setExtnType(78, 5);
    ext->setExtnId(extnId);
    ext->setSessWidgInstId(instanceId);
    ext->setWidgetType(widgetType);
    return ext;
}

TEST(SessionExtension, KindsFollowTheTransformationKind) {
    LinksHost host;
    // Kinds 1 and 2 answer as source and target, 3 as DSQ, and 97 as none of the three. Kind 26
    // also answers 0 throughout, and it is the one the host lists as served by an extension, which
    // is why the repository has to be set before the questions are asked.
    struct Case {
        uint32_t widgetType;
        int source, target, dsq;
    } cases[] = {{1, 1, 0, 0}, {2, 0, 1, 0}, {97, 0, 0, 0}, {3, 0, 0, 1}, {26, 0, 0, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<TRepSessionExtension> ext(extension(1, c.widgetType));
        ext->setRepository(&host);
        EXPECT_EQ(ext->isSourceSessionExtension(), c.source) << c.widgetType;
        EXPECT_EQ(ext->isTargetSessionExtension(), c.target) << c.widgetType;
        EXPECT_EQ(ext->isDSQSessionExtension(), c.dsq) << c.widgetType;
    }
    // The links are read once and kept.
    EXPECT_EQ(host.callCount("fetchWidgetTypeExtensions"), 1);
}

// Both start as instance 30, type 78, subtype 5, id 7 and differ in widget type alone, 3 against
// 1, yet compare equal, so the widget type is no part of the identity. Moving b to type 79 breaks
// the equality and puts a first. The last object has the larger id 9 but the smaller instance 10,
// and it still sorts ahead of a.
TEST(SessionExtension, IdentityUsesTheFourKeysAndOrdersByInstanceFirst) {
    std::unique_ptr<TRepSessionExtension> a(extension(30, 3, 7));
    std::unique_ptr<TRepSessionExtension> b(extension(30, 1, 7));
    EXPECT_EQ(*a == *b, 1);
    b->setExtnType(79, 5);
    EXPECT_EQ(*a == *b, 0);
    EXPECT_EQ(*a < *b, 1);
    std::unique_ptr<TRepSessionExtension> earlier(extension(10, 3, 9));
    EXPECT_EQ(*earlier < *a, 1);
    EXPECT_EQ(*a < *earlier, 0);
}

TEST(SessionExtension, NamesComeFromTheSessionInstancesAndSourcesUseTheirQualifiersPartitions) {
    TSessionTask session;
    auto* qualifierInstance = new TSessWidgetInstance(30, u"SQ_Orders", 3);
    // The partition goes on instance 30 alone. Instance 31 gets none, so when the source extension
    // answers P2 for partition 2, the name can only have come by way of the qualifier.
    qualifierInstance->addPartition(new TWidgetPartition(2, u"P2"));
    session.addSessWidgetInstance(qualifierInstance);
    session.addSessWidgetInstance(new TSessWidgetInstance(31, u"Orders", 1));
    TRepSessionExtension* qualifier = extension(30, 3);
    TRepSessionExtension* source = extension(31, 1);
    // Both extensions carry id 7, and that shared id is what leads the source, bound to instance
    // 31, to the qualifier bound to instance 30.
    session.addExtension(qualifier);
    session.addExtension(source);
    EXPECT_EQ(session.getSessWidgetInstance(31)->getInstanceName(), QvUString(u"Orders"));
    // An instance id the session does not hold gives null, so callers have to check before they
    // use the result.
    EXPECT_EQ(session.getSessWidgetInstance(99), nullptr);
    EXPECT_EQ(qualifier->getSession(), &session);
    EXPECT_EQ(source->getObjectName(), QvUString(u"Orders"));
    EXPECT_EQ(source->getPartitionName(2), QvUString(u"P2"));
    EXPECT_EQ(qualifier->getPartitionName(2), QvUString(u"P2"));
}

TEST(SessionExtension, PartitionsAndTheirReferencesKnowTheirOwners) {
    std::unique_ptr<TRepSessionExtension> ext(extension(30, 3));
    auto* partition = new TExtnPartition;
    partition->setPartitionId(4);
    auto* ref = new TRepCnxRef;
    ref->setConnectionNumber(2);
    // The reference joins the partition while the partition has no extension yet. The check on
    // getExtension below therefore shows that the owner is right even when the lists are filled
    // from the inside out.
    partition->addCnxRef(ref);
    ext->addPartition(partition);
    EXPECT_EQ(ext->getNumberOfPartitions(), 1u);
    // getPartitionId takes a position in the list, whereas getExtnPartition takes a partition id:
    // position 0 holds id 4, and asking for id 5 gives null.
    EXPECT_EQ(ext->getPartitionId(0), 4u);
    EXPECT_EQ(ext->getExtnPartition(4), partition);
    EXPECT_EQ(ext->getExtnPartition(5), nullptr);
    EXPECT_EQ(partition->findCnxRef(2), ref);
    EXPECT_EQ(partition->findCnxRef(3), nullptr);
    EXPECT_EQ(ref->getExtension(), ext.get());
    EXPECT_EQ(ref->getPartition(), partition);
    partition->setName(u"P4");
    EXPECT_EQ(partition->getObjectName(), QvUString(u"P4"));
}

TEST(SessionExtension, ArchiveWritesTheKeysThenTheListsAndTheRuleOnlyWhenSet) {
    std::unique_ptr<TRepSessionExtension> ext(extension(30, 3));
    // The tags are compared in the order they are written, which is not numeric: 13 and 15 come
    // between 7 and 8. Tags 9, 16, 18 and 19 are absent because this extension has no file rule,
    // library, hidden link or widget link. Changing the order or writing an empty optional block
    // would fail here.
    EXPECT_EQ(blockTags(*ext, 1), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 13, 15, 8, 10, 11, 12, 14, 17}));
    const auto bytes = writeRoot(*ext);
    std::unique_ptr<TObject> back = readRoot(bytes);
    auto* read = dynamic_cast<TRepSessionExtension*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getSessWidgInstId(), 30u);
    EXPECT_EQ(read->getWidgetType(), 3u);
    // Writing the object again and comparing all the bytes covers the archived fields that have no
    // check of their own above.
    EXPECT_EQ(writeRoot(*read), bytes);
}

TEST(SessionExtension, APluginRecordFindsItsExtensionsByTypeAndSubtype) {
    TImportedPlugin record(new TRepPlugin);
    TRepSessionExtension* writer = extension(0, 0);
    // Instance 0 and widget type 0 stand for no binding, as this extension describes a plug-in and
    // is not used by a session. The look-up goes by type and subtype, here replaced with 79 and
    // 200001.
    writer->setExtnType(79, 200001);
    record.getExtensionList().append(writer);
    // The scope counts assertions raised during its lifetime. It is opened before the look-ups so
    // the final count of 0 proves that a miss, whether by component kind or by subtype, returns
    // null quietly.
    RefAssertScope asserts;
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_WRITER, 200001), writer);
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_READER, 200001), nullptr);
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_WRITER, 200002), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessionExtension, InstanceConnectionListStillReportsAndFails) {
    RefAssertScope asserts;
    std::vector<TRepConnection*> connections;
    TSessionInstance instance;
    EXPECT_EQ(instance.getAllNonExtensionConnections(connections), -1);
    EXPECT_TRUE(connections.empty());
    EXPECT_GE(asserts.count(), 1u);
}

}  // namespace

namespace {
// An extension with one base reference (connection 2) and one partition holding its own
// reference (connection 3).
struct OwnedRefs {
    std::unique_ptr<TRepSessionExtension> ext{extension(30, 3)};
    TRepCnxRef* base = new TRepCnxRef;
    TExtnPartition* partition = new TExtnPartition;
    TRepCnxRef* partRef = new TRepCnxRef;
    // Once the constructor is done, both references and the partition hang off ext, directly or
    // through the partition. The raw members remain as handles for the tests and must not be
    // deleted separately or used after ext is gone.
    OwnedRefs() {
        base->setConnectionNumber(2);
        ext->addCnxRef(base);
        partition->setPartitionId(4);
        partRef->setConnectionNumber(3);
        partition->addCnxRef(partRef);
        ext->addPartition(partition);
    }
};
}  // namespace

// A reference or a partition written as the root, ahead of the extension whose lists own it,
// reads back; written inside its extension it still points at the extension read with it.
TEST(SessionExtension, ReferencesAndPartitionsArchivedAsRootsReadBack) {
    OwnedRefs owned;
    struct Case {
        const char* what;
        const TObject* root;
        // A value other than 0 also selects the branch that expects a reference, so the connection
        // numbers used here have to be nonzero.
        uint32_t connection;  // of the reference read, 0 for the partition
    };
    const Case cases[] = {{"base reference", owned.base, 2},
                          {"partition reference", owned.partRef, 3},
                          {"partition", owned.partition, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = writeRoot(*c.root);
        ASSERT_FALSE(bytes.empty());
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        if (c.connection != 0) {
            auto* ref = dynamic_cast<TRepCnxRef*>(back.get());
            ASSERT_NE(ref, nullptr);
            EXPECT_EQ(ref->getConnectionNumber(), c.connection);
        } else {
            auto* partition = dynamic_cast<TExtnPartition*>(back.get());
            ASSERT_NE(partition, nullptr);
            EXPECT_EQ(partition->getPartitionId(), 4u);
            // A partition written on its own brings its references along: the one with connection
            // 3 must be there, while the base reference with connection 2 belongs to the extension
            // and must not show up in this list.
            ASSERT_NE(partition->getCnxRefs(), nullptr);
            ASSERT_EQ(partition->getCnxRefs()->entries(), 1u);
            EXPECT_EQ((*partition->getCnxRefs())[0]->getConnectionNumber(), 3u);
        }
        EXPECT_EQ(writeRoot(*back), bytes);
    }

    // Here the whole extension is the root. The owner pointers are compared with the objects just
    // read, not with those in owned, so a reference left pointing at the original or at nothing
    // would be caught.
    std::unique_ptr<TObject> back = readRoot(writeRoot(*owned.ext));
    auto* ext = dynamic_cast<TRepSessionExtension*>(back.get());
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(ext->getCnxRefs()->entries(), 1u);
    EXPECT_EQ((*ext->getCnxRefs())[0]->getExtension(), ext);
    TExtnPartition* partition = ext->getExtnPartition(4);
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->getExtension(), ext);
    ASSERT_EQ(partition->getCnxRefs()->entries(), 1u);
    EXPECT_EQ((*partition->getCnxRefs())[0]->getPartition(), partition);
}

namespace {

// A plug-in definition: reader type 78, subtype 5, one base reference (connection 1), a
// one-node attribute tree, and one entry in each plug-in list.
std::unique_ptr<TRepSessionExtension> extnCopyDefinition() {
    // The definition has no instance, session or partitions. Copies must therefore keep their own
    // binding and get their partitions from elsewhere, which is what the copy tests check.
    auto def = std::make_unique<TRepSessionExtension>();
    def->setExtnType(78, 5);
    def->setName(u"Reader");
    def->setDescription(u"reads");
    // The value combines 0x80, the bit that isJavaPlugin returns as it is, with 0x08. Copies are
    // expected to answer 0x80 to that question and 1 to isPartitionable.
    def->setFlags(0x88);
    // The first argument is the rule itself. The other two are read back separately, 2 through
    // getFileRuleFirst and 3 through getFileRuleSecond.
    def->setFileRule(1, 2, 3);
    auto* root = new TRepObjectAttr;
    root->setAttrId(1);
    root->setValue(u"v");
    def->setAttributeRoot(root);
    auto* ref = new TRepCnxRef;
    ref->setConnectionNumber(1);
    def->addCnxRef(ref);
    def->getLibraries()->append(new TRepLibrary);
    auto* link = new TWidgtExtnAttr;
    // The arguments are extension type, extension subtype, widget type and attribute id. The link
    // makes attribute 4 of widget type 26 visible for this extension; an attribute without a link,
    // such as 5, is reported as hidden.
    link->set(78, 5, 26, 4);
    def->getWidgetAttrs()->append(link);
    return def;
}

// A session with a source qualifier (30, partitions 1 and 2), its source (31) and a target (40,
// partition 5), each with an empty extension bound to it.
struct ExtnCopySession {
    TSessionTask session;
    // The qualifier and the source share id 7 and so belong together, while the target has id 8
    // and stands apart. The session receives all three in the constructor, and these pointers are
    // kept for direct access.
    TRepSessionExtension* qualifier = extension(30, 3, 7);
    TRepSessionExtension* source = extension(31, 1, 7);
    TRepSessionExtension* target = extension(40, 2, 8);
    ExtnCopySession() {
        auto* sq = new TSessWidgetInstance(30, u"SQ", 3);
        sq->addPartition(new TWidgetPartition(1, u"P1"));
        sq->addPartition(new TWidgetPartition(2, u"P2"));
        session.addSessWidgetInstance(sq);
        session.addSessWidgetInstance(new TSessWidgetInstance(31, u"SRC", 1));
        auto* tgt = new TSessWidgetInstance(40, u"TGT", 2);
        tgt->addPartition(new TWidgetPartition(5, u"P5"));
        session.addSessWidgetInstance(tgt);
        session.addExtension(qualifier);
        session.addExtension(source);
        session.addExtension(target);
    }
};

// Gives the ids in list order, so comparing the result with a vector checks the order of the
// partitions as well as which ones exist.
std::vector<uint32_t> extnPartitionIds(const TRepSessionExtension& e) {
    std::vector<uint32_t> ids;
    for (const TExtnPartition* p : *e.getPartitions()) ids.push_back(p->getPartitionId());
    return ids;
}

}  // namespace

TEST(SessionExtensionCopy, TakesTheDefinitionKeepsItsBindingAndFollowsItsInstancesPartitions) {
    ExtnCopySession s;
    auto def = extnCopyDefinition();
    struct Case {
        const char* what;
        TRepSessionExtension* ext;
        uint32_t instance, extnId, widgetType;
        std::vector<uint32_t> partitions;
    } cases[] = {{"qualifier", s.qualifier, 30, 7, 3, {1, 2}},
                 {"source follows its qualifier", s.source, 31, 7, 1, {1, 2}},
                 {"target", s.target, 40, 8, 2, {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source extension is the telling row. Its instance 31 has no partitions, so the copy
        // follows id 7 to the qualifier and creates partitions 1 and 2, while the target takes
        // partition 5 from its own instance 40.
        ASSERT_EQ(c.ext->copyObject(def.get(), 0, nullptr), 1);
        EXPECT_EQ(c.ext->getSessWidgInstId(), c.instance);
        EXPECT_EQ(c.ext->getExtnId(), c.extnId);
        EXPECT_EQ(c.ext->getWidgetType(), c.widgetType);
        EXPECT_EQ(c.ext->getSession(), &s.session);
        EXPECT_EQ(c.ext->getExtnType(), 78u);
        EXPECT_EQ(c.ext->getExtnSubType(), 5u);
        EXPECT_EQ(c.ext->getName(), QvUString(u"Reader"));
        EXPECT_EQ(c.ext->isJavaPlugin(), 0x80u);
        EXPECT_EQ(c.ext->isPartitionable(), 1);
        EXPECT_EQ(c.ext->getFileRuleSecond(), 3u);
        ASSERT_NE(c.ext->getAttributeRoot(0), nullptr);
        // Different pointers show that the tree was duplicated. A shared tree would let a change
        // in one extension reach the definition, and both would own the same nodes.
        EXPECT_NE(c.ext->getAttributeRoot(0), def->getAttributeRoot(0));
        EXPECT_EQ(c.ext->getLibraries()->entries(), 1u);
        EXPECT_NE((*c.ext->getLibraries())[0], (*def->getLibraries())[0]);
        EXPECT_EQ(c.ext->isWidgetAttrHiddenForExtension(26, 4), 0);
        EXPECT_EQ(c.ext->isWidgetAttrHiddenForExtension(26, 5), 1);
        ASSERT_EQ(c.ext->getCnxRefs()->entries(), 1u);
        EXPECT_EQ((*c.ext->getCnxRefs())[0]->getExtension(), c.ext);
        EXPECT_EQ(extnPartitionIds(*c.ext), c.partitions);
        // Each new partition has its own tree and a copy of every base reference.
        for (TExtnPartition* p : *c.ext->getPartitions()) {
            EXPECT_EQ(p->getExtension(), c.ext);
            ASSERT_NE(p->getAttributeRoot(0), nullptr);
            EXPECT_NE(p->getAttributeRoot(0), c.ext->getAttributeRoot(0));
            ASSERT_EQ(p->getCnxRefs()->entries(), 1u);
            EXPECT_EQ((*p->getCnxRefs())[0]->getPartition(), p);
            EXPECT_NE((*p->getCnxRefs())[0], (*c.ext->getCnxRefs())[0]);
        }
    }
    // A deep copy is equal in every compared respect, and a partition the source has is copied
    // rather than made afresh.
    (*s.qualifier->getPartitions())[1]->setName(u"second");
    std::unique_ptr<TRepositObject> copy(s.qualifier->createDeepCopy(0, nullptr));
    auto* twin = dynamic_cast<TRepSessionExtension*>(copy.get());
    ASSERT_NE(twin, nullptr);
    // The session's instance calls this partition P2, and the new name exists on the extension
    // alone. Finding it on the twin shows that the partition was copied from the extension and not
    // built again from the instance.
    EXPECT_EQ(twin->getExtnPartition(2)->getName(), QvUString(u"second"));
    int identical = 0;
    EXPECT_EQ(twin->isIdentical(s.qualifier, identical), 1);
}

// A source's partition names come from the first other extension of its id that is no source or
// target; its copy's partitions from the first that is no custom transformation either. Both keep
// the first in list order, and the session's look-up index must not change either answer.
TEST(SessionExtensionCopy, SourcesFollowTheFirstQualifierOfTheirIdIndexedOrNot) {
    // In the second row the custom transformation 20 comes first, so it supplies the name T1, but
    // partitions skip it and come from qualifier 30 as 1 and 2. In the last row target 25 is
    // skipped for both questions, leaving instance 35 with the name R1 and partitions 1 and 3.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> others;  // instance and widget type, extension id 7
        const char16_t* name;                               // of partition 1, asked of the source
        std::vector<uint32_t> partitions;                   // of the source's copy
    } cases[] = {
        {"the qualifier", {{30, 3}}, u"Q1", {1, 2}},
        {"names take a custom transformation, partitions pass it", {{20, 97}, {30, 3}}, u"T1", {1, 2}},
        {"the first of two qualifiers", {{30, 3}, {35, 3}}, u"Q1", {1, 2}},
        {"a target is passed", {{25, 2}, {35, 3}}, u"R1", {1, 3}},
    };
    auto def = extnCopyDefinition();
    for (const Case& c : cases)
        for (int indexed = 0; indexed < 2; ++indexed) {
            SCOPED_TRACE(std::string(c.what) + (indexed ? ", indexed" : ""));
            TSessionTask session;
            // Every session holds all five instances, and a row varies just the extensions bound
            // to them. An instance without an extension in the row must have no effect on the
            // answers. Instance 31 is the source's own and has no partitions, so it cannot answer
            // for itself.
            const struct {
                uint32_t id, type;
                std::vector<std::pair<uint32_t, const char16_t*>> partitions;
            } instances[] = {{20, 97, {{1, u"T1"}}},
                             {25, 2, {{1, u"G1"}}},
                             {30, 3, {{1, u"Q1"}, {2, u"Q2"}}},
                             {31, 1, {}},
                             {35, 3, {{1, u"R1"}, {3, u"R3"}}}};
            for (const auto& i : instances) {
                auto* instance = new TSessWidgetInstance(i.id, u"I", i.type);
                for (const auto& [id, name] : i.partitions)
                    instance->addPartition(new TWidgetPartition(id, name));
                session.addSessWidgetInstance(instance);
            }
            // These go in before the source and in the order of the row, since the first suitable
            // extension wins and a different order would change the expected answers.
            for (const auto& [id, type] : c.others) session.addExtension(extension(id, type, 7));
            TRepSessionExtension* source = extension(31, 1, 7);
            session.addExtension(source);
            // The optional lets the same body run with and without the index. The scope starts
            // after all instances and extensions are in place, and because it is declared after
            // the session it is destroyed before it.
            std::optional<TSessionTask::TLookupScope> scope;
            if (indexed) scope.emplace(session);
            // The name has to be asked for before the copy. At this point the source has no
            // partitions of its own, so the answer must come through the session; after copyObject
            // it would have some.
            EXPECT_EQ(source->getPartitionName(1), QvUString(c.name));
            ASSERT_EQ(source->copyObject(def.get(), 0, nullptr), 1);
            EXPECT_EQ(extnPartitionIds(*source), c.partitions);
        }
}

TEST(SessionExtensionCopy, IdentityNoticesEachDifference) {
    ExtnCopySession s;
    auto def = extnCopyDefinition();
    ASSERT_EQ(s.qualifier->copyObject(def.get(), 0, nullptr), 1);
    using Change = void (*)(TRepSessionExtension&);
    struct Case {
        const char* what;
        // Each change touches one thing on the twin, such as the attribute value going from v to
        // w. The partition reference is altered in partition 2, the second in the list, so a
        // comparison that stopped after the first partition would miss it.
        Change change;
        int identical;
    } cases[] = {
        {"nothing", [](TRepSessionExtension&) {}, 1},
        {"subtype", [](TRepSessionExtension& e) { e.setExtnType(78, 6); }, 0},
        {"attribute value", [](TRepSessionExtension& e) { e.getAttributeRoot(0)->setValue(u"w"); }, 0},
        {"base reference", [](TRepSessionExtension& e) { (*e.getCnxRefs())[0]->setIsRequired(1); }, 0},
        {"partition reference",
         [](TRepSessionExtension& e) { (*e.getExtnPartition(2)->getCnxRefs())[0]->setIsRequired(1); }, 0},
        {"partition missing", [](TRepSessionExtension& e) { delete e.getPartitions()->removeAt(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each row keeps the changes from adding up, so a result of 0 can be put
        // down to the change under test.
        std::unique_ptr<TRepositObject> copy(s.qualifier->createDeepCopy(0, nullptr));
        auto* twin = dynamic_cast<TRepSessionExtension*>(copy.get());
        ASSERT_NE(twin, nullptr);
        c.change(*twin);
        int flag = 0;
        EXPECT_EQ(twin->isIdentical(s.qualifier, flag), c.identical);
        // The out argument ends as 1 for the unchanged twin and for the altered ones alike.
        // Whether the two match is told by the return value, so callers must not read this flag as
        // the answer.
        EXPECT_EQ(flag, 1);
    }
}

TEST(SessionExtensionCopy, ReplaceKeepsMatchingPartitionsDropsTheRestAndAddsTheNewOnes) {
    auto make = [](std::initializer_list<uint32_t> ids) {
        auto e = std::unique_ptr<TRepSessionExtension>(extension(30, 3));
        for (uint32_t id : ids) {
            // createExtnPartition returns a partition that is not yet in the list. It gets its id
            // and name first and joins the extension through addPartition.
            TExtnPartition* p = e->createExtnPartition();
            p->setPartitionId(id);
            p->setName(QvUString::format(u"N%u", id));
            e->addPartition(p);
        }
        return e;
    };
    auto own = make({1, 2, 3});
    auto source = make({2, 3, 4});
    (*source->getPartitions())[0]->setName(u"renamed");
    // These pointers are taken before the replacement so the same objects can be recognised
    // afterwards. With own holding 1, 2, 3 and source holding 2, 3, 4, partitions 2 and 3 are
    // updated in place, 1 goes and 4 is added. No pointer is kept to 1, as it does not outlast the
    // call.
    TExtnPartition* kept2 = own->getExtnPartition(2);
    TExtnPartition* kept3 = own->getExtnPartition(3);
    ASSERT_EQ(own->replaceObject(source.get(), 0, nullptr), 1);
    EXPECT_EQ(extnPartitionIds(*own), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(own->getExtnPartition(2), kept2);
    EXPECT_EQ(own->getExtnPartition(3), kept3);
    EXPECT_EQ(kept2->getName(), QvUString(u"renamed"));
    // The new partition is a copy: the source still has its own partition 4, and the added one
    // names own as its extension.
    EXPECT_NE(own->getExtnPartition(4), source->getExtnPartition(4));
    EXPECT_EQ(own->getExtnPartition(4)->getExtension(), own.get());
}

TEST(SessionExtensionCopy, DependentsAreTheConnectionsOfReferencesAtTheExtensionsLevel) {
    // One connection serves all the references. It is declared ahead of the extension so that it
    // is still alive when the references pointing to it are destroyed.
    TRepConnection connection;
    auto ext = std::unique_ptr<TRepSessionExtension>(extension(30, 3));  // source qualifier: level 9
    // A reference needs level 9 and a connection object to be listed, and flag 0x10 then works in
    // opposite ways: a base reference is listed without it, a partition reference with it. Rows
    // one and five pass. The others fail on the flag, the level 5, the missing connection and the
    // flag again.
    struct Row {
        bool inPartition;
        uint32_t level, flags;
        bool connected, listed;
    } rows[] = {{false, 9, 0, true, true},   {false, 9, 0x10, true, false}, {false, 5, 0, true, false},
                {false, 9, 0, false, false}, {true, 9, 0x10, true, true},   {true, 9, 0, true, false}};
    TExtnPartition* partition = ext->createExtnPartition();
    partition->setPartitionId(1);
    ext->addPartition(partition);
    std::vector<TRepCnxRef*> expected;
    uint32_t number = 0;
    for (const Row& r : rows) {
        auto* ref = new TRepCnxRef;
        // Numbering from 1 gives each of the six references a connection number of its own, though
        // they share one connection object.
        ref->setConnectionNumber(++number);
        ref->setReferenceLevel(r.level);
        ref->setFlags(r.flags);
        if (r.connected) ref->setConnectionObject(&connection);
        if (r.inPartition)
            partition->addCnxRef(ref);
        else
            ext->addCnxRef(ref);
        if (r.listed) expected.push_back(ref);
    }
    TDepedencycollector collector;
    EXPECT_EQ(ext->getDependents(&collector), 1);
    // Two children are expected, the references numbered 1 and 5. The collector holds the
    // references themselves, not the connection they point to, with the base reference ahead of
    // the partition's.
    ASSERT_EQ(collector.getNoChildren(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(collector.getChildAt(i), expected[i]);
        EXPECT_EQ(collector.getDependencyTypeAt(i), 0x4000u);
    }
}

TEST(SessionExtension, TypeNamesFlagsAndKitSubtypes) {
    // Names are matched without regard to case, and the longer form ending in Extension is
    // accepted for the look-up type. An unknown name gives 0, so 0 has to be read as no type.
    EXPECT_EQ(TRepSessionExtension::getSessExtnTypeFromName(QvUString(u"writer")), 79u);
    EXPECT_EQ(TRepSessionExtension::getSessExtnTypeFromName(QvUString(u"LookupExtension")), 103u);
    EXPECT_EQ(TRepSessionExtension::getSessExtnTypeFromName(QvUString(u"SORTER")), 0u);
    EXPECT_EQ(TRepSessionExtension::getSessExtnTypeName(100), QvUString(u"TEMPLATEEXTENSION"));
    {
        RefAssertScope asserts;
        // Going from number to name, an unknown type gives an empty string and raises one
        // assertion.
        EXPECT_TRUE(TRepSessionExtension::getSessExtnTypeName(5).isEmpty());
        EXPECT_EQ(asserts.count(), 1u);
    }
    // Subtype 200000 is not an SDK plug-in and 200001 is, so the boundary value itself is
    // excluded. Flag 0x04 turns on file information alone, and 0x88 leaves it off. The Java answer
    // is the raw bit 0x80 and not 1, so it should be tested for nonzero rather than compared with
    // 1.
    struct Case {
        uint32_t subtype, flags;
        int sdk, fileInfo, partitionable;
        uint32_t java;
    } cases[] = {{200000, 0x04, 0, 1, 0, 0}, {200001, 0x88, 1, 0, 1, 0x80}, {5, 0xFF, 0, 1, 1, 0x80}};
    for (const Case& c : cases) {
        TRepSessionExtension e;
        e.setExtnType(79, c.subtype);
        e.setFlags(c.flags);
        EXPECT_EQ(e.isSDKPlugin(), c.sdk) << c.subtype;
        EXPECT_EQ(e.hasFileInfo(), c.fileInfo) << c.subtype;
        EXPECT_EQ(e.isPartitionable(), c.partitionable) << c.subtype;
        EXPECT_EQ(e.isJavaPlugin(), c.java) << c.subtype;
        EXPECT_EQ(e.getSessExtnTypeName(), QvUString(u"WRITER"));
    }
}

TEST(SessionExtension, ArchiveCarriesTheRuleHiddenLinksAndWidgetLinksOnlyWhenThere) {
    auto def = extnCopyDefinition();  // rule 1, one widget link
    def->getHiddenAttrs()->append(new TRepConection2ExtnAttr);
    std::vector<short> tags = blockTags(*def, 1);
    // Tag 14 is also written for a bare extension. The other four, 9, 16, 18 and 19, appear here
    // because the definition has a rule, a library and a widget link, and a hidden link has just
    // been appended.
    for (short tag : {9, 14, 16, 18, 19})
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
    std::unique_ptr<TObject> back = readRoot(writeRoot(*def));
    auto* read = dynamic_cast<TRepSessionExtension*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFileRuleFirst(), 2u);
    ASSERT_EQ(read->getWidgetAttrs()->entries(), 1u);
    EXPECT_EQ((*read->getWidgetAttrs())[0]->getAttributeId(), 4u);
    EXPECT_EQ(read->getHiddenAttrs()->entries(), 1u);
    EXPECT_EQ(writeRoot(*read), writeRoot(*def));
}

namespace {
// A repository whose plug-in metadata holds two reader definitions and a writer, reader 6 being
// offered for transformation kind 26 and database type 3.
class ExtnListHost : public TRefRepository {
  public:
    // Counts how often the definitions are fetched, which lets the test see that later questions
    // are answered from what was kept.
    int definitionFills = 0;
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        ++definitionFills;
        // Subtype 5 occurs under both 78 and 79, so a look-up that ignored the type could return
        // R5 where W5 is wanted.
        const std::tuple<uint32_t, uint32_t, const QvUChar*> rows[] = {
            {78, 5, u"R5"}, {78, 6, u"R6"}, {79, 5, u"W5"}};
        for (const auto& [type, subtype, name] : rows) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(name);
            out.append(e);
        }
        return 0;
    }
    // The inherited listing is not called, so this link is the whole list and kind 27 is certain
    // to have no extension.
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override {
        auto* link = new TRepWidgetType2Extension;
        link->setWidgetType(26);
        link->setExtType(78);
        link->setExtSubtype(6);
        // This value travels with the link and comes back as getLinkValue on the entry listed for
        // the widget type.
        link->setBitOptions(1);
        out.append(link);
        return 0;
    }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        auto* link = new TRepDbtyp2Extension;
        link->setDbType(3);
        link->setExtType(78);
        link->setExtSubtype(6);
        out.append(link);
        return 0;
    }
};

// Reduces the entries to subtype and name, so a whole listing can be compared by value, order
// included.
std::vector<std::pair<uint32_t, QvUString>> extnListed(const RWTPtrOrderedVector<TExtensionType>& list) {
    std::vector<std::pair<uint32_t, QvUString>> out;
    for (const TExtensionType* t : list) out.emplace_back(t->getExtnSubType(), t->getName());
    return out;
}
}  // namespace

TEST(SessionExtensionListing, TheRepositoryListsDefinitionsByTypeAndByLink) {
    ExtnListHost host;
    EXPECT_EQ(host.getExtensionObject(79, 5)->getName(), QvUString(u"W5"));
    // Subtype 6 exists under type 78 but not under 79, and a pair that is not defined gives null.
    EXPECT_EQ(host.getExtensionObject(79, 6), nullptr);
    RWTPtrOrderedVector<TExtensionType> list;
    ASSERT_EQ(host.listExtensionSubTypes(78, list), 0);
    using Rows = std::vector<std::pair<uint32_t, QvUString>>;
    EXPECT_EQ(extnListed(list), (Rows{{5, u"R5"}, {6, u"R6"}}));
    // The same list is passed again without being emptied. It held R5 and R6 and must now hold R6
    // alone, so each listing replaces the earlier contents instead of adding to them. Entries from
    // a previous call must not be used after the next one.
    ASSERT_EQ(host.listExtensionSubTypesForWidget(26, list), 0);
    EXPECT_EQ(extnListed(list), (Rows{{6, u"R6"}}));
    EXPECT_EQ(list[0]->getLinkValue(), 1u);
    ASSERT_EQ(host.listExtensionSubTypesForWidget(27, list), 0);
    EXPECT_TRUE(list.isEmpty());
    ASSERT_EQ(host.listExtensionSubTypesForDbType(3, 78, list), 0);
    EXPECT_EQ(extnListed(list), (Rows{{6, u"R6"}}));
    // Database type 3 is linked to extension type 78, so asking for 79 succeeds with 0 and an
    // empty list. Finding nothing is not an error.
    ASSERT_EQ(host.listExtensionSubTypesForDbType(3, 79, list), 0);
    EXPECT_TRUE(list.isEmpty());
    list.clearAndDestroy();
    // The definitions were asked for once and kept.
    EXPECT_EQ(host.definitionFills, 1);
}
