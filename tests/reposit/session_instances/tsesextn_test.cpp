// Session extensions as the connection references reach them: kind tests, identity and order,
// partitions and their names, the session's instance look-up, the archive form, and the members
// that report until their own rules are built.

#include "reposit/session_instances/tsesextn.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tplugin.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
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
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override {
        const int result = TRefRepository::fetchWidgetTypeExtensions(out);
        auto* link = new TRepWidgetType2Extension;
        link->setWidgetType(26);
        out.append(link);
        return result;
    }
};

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
    qualifierInstance->addPartition(new TWidgetPartition(2, u"P2"));
    session.addSessWidgetInstance(qualifierInstance);
    session.addSessWidgetInstance(new TSessWidgetInstance(31, u"Orders", 1));
    TRepSessionExtension* qualifier = extension(30, 3);
    TRepSessionExtension* source = extension(31, 1);
    session.addExtension(qualifier);
    session.addExtension(source);
    EXPECT_EQ(session.getSessWidgetInstance(31)->getInstanceName(), QvUString(u"Orders"));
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
    partition->addCnxRef(ref);
    ext->addPartition(partition);
    EXPECT_EQ(ext->getNumberOfPartitions(), 1u);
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
    EXPECT_EQ(blockTags(*ext, 1), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 13, 15, 8, 10, 11, 12, 17}));
    const auto bytes = writeRoot(*ext);
    std::unique_ptr<TObject> back = readRoot(bytes);
    auto* read = dynamic_cast<TRepSessionExtension*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getSessWidgInstId(), 30u);
    EXPECT_EQ(read->getWidgetType(), 3u);
    EXPECT_EQ(writeRoot(*read), bytes);
}

TEST(SessionExtension, APluginRecordFindsItsExtensionsByTypeAndSubtype) {
    TImportedPlugin record(new TRepPlugin);
    TRepSessionExtension* writer = extension(0, 0);
    writer->setExtnType(79, 200001);
    record.getExtensionList().append(writer);
    RefAssertScope asserts;
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_WRITER, 200001), writer);
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_READER, 200001), nullptr);
    EXPECT_EQ(record.getComponentObject(TRepPluginComponent::COMP_WRITER, 200002), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessionExtension, MembersWhoseRulesAreNotBuiltReportAndFail) {
    RefAssertScope asserts;
    TRepSessionExtension ext;
    TRepSessionExtension other;
    int identical = 1;
    EXPECT_EQ(ext.isIdentical(&other, identical), 0);
    EXPECT_EQ(identical, 0);
    EXPECT_EQ(ext.copyObject(&other, 0, nullptr), 0);
    EXPECT_EQ(ext.createDeepCopy(0, nullptr), nullptr);
    EXPECT_EQ(ext.changeAttribute(u"1", nullptr, 1, nullptr), -1);
    std::vector<TRepConnection*> connections;
    TSessionInstance instance;
    EXPECT_EQ(instance.getAllNonExtensionConnections(connections), -1);
    EXPECT_TRUE(connections.empty());
    EXPECT_GE(asserts.count(), 5u);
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
            ASSERT_NE(partition->getCnxRefs(), nullptr);
            ASSERT_EQ(partition->getCnxRefs()->entries(), 1u);
            EXPECT_EQ((*partition->getCnxRefs())[0]->getConnectionNumber(), 3u);
        }
        EXPECT_EQ(writeRoot(*back), bytes);
    }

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
