// Building a session's parts for its mapping: instances bound both ways with stored ids kept,
// the extensions each transformation takes (none for a target nothing feeds, a copy of the
// qualifier's for its source), stored extensions kept while their kind stays valid, no session
// at all for an invalid mapping, and a stored session merged with its mapping marked changed only
// where it did change.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "reposit/object/textlink.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

// Readers 5 (the default) and 6 and writer 7 (the default), all for database type 1.
class SessDfltHost : public TRefRepository {
  public:
    // Ids drawn from the repository come from a counter that starts at 300, well apart from the
    // small instance and extension ids the tests expect.
    SessDfltHost() { useSequences(300); }
    // The folder's default session configuration.
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        // Only the configuration id is filled in; the other two outputs keep whatever the caller
        // put there.
        configId = 70;
        return 0;
    }
    // Any request is answered with a fresh, empty configuration. The host keeps no pointer to it,
    // so the object belongs to whoever asked.
    int fetchSessionConfig(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        out = new TSessionConfig;
        return 0;
    }
    // Whether writer 7 is linked as the default one.
    uint32_t writerDefault = 1;
    // Definitions by kind and subtype: kind 78 is a reader and kind 79 a writer, named E5, E6 and
    // E7 after their subtypes. The host keeps no pointer to the objects it appends.
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{78u, 6u}, std::pair{79u, 7u}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(QvUString::format(u"E%u", subtype));
            out.append(e);
        }
        return 0;
    }
    // Offers all three definitions for database type 1. A subtype without a link here, such as 99
    // in the cases below, is not a valid choice for an instance. writerDefault is read at the time
    // of the call, so a test has to set it before the extensions are built.
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        for (auto [type, subtype, isDefault] :
             {std::tuple{78u, 5u, 1u}, std::tuple{78u, 6u, 0u}, std::tuple{79u, 7u, writerDefault}}) {
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
            // Bit 1 marks the link as the default one. Reader 6 carries 0: it may be kept when
            // stored, but it is not picked for an instance that has no stored extension.
            link->setBitOptions(isDefault);
            out.append(link);
        }
        return 0;
    }
};

// SRC -> SQ -> TGT and a target LONE that nothing feeds.
struct SessDfltFixture {
    // The host needs the kit's registry to resolve database types, so it is set before anything is
    // attached to the host. The session gets the mapping last, once the instances and their links
    // exist.
    SessDfltFixture() {
        host.setDbTypeRegistry(&kit.registry);
        kit.mapping.changeReposit(&host);
        source = kit.source("SRC");
        qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        target = kit.target("TGT");
        lonely = kit.target("LONE");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        for (TWidgetInstance* i : all()) i->changeReposit(&host);
        session.changeReposit(&host);
        session.setMapping(&kit.mapping);
    }
    // The registry belongs to the kit, which is destroyed before the host, so the host has to let
    // go of it here. The session likewise drops the mapping while both still exist.
    ~SessDfltFixture() {
        session.setMapping(nullptr);
        host.setDbTypeRegistry(nullptr);
    }
    // The order matters: the expected id lists below are written as SRC, SQ, TGT, LONE.
    std::vector<TWidgetInstance*> all() { return {source, qualifier, target, lonely}; }
    // Walks from a mapping instance to the session instance bound to it, so the result depends on
    // which session bound the mapping last. It may be called only after session instances have
    // been created, since the session attribute object is used directly.
    TSessWidgetInstance* of(TWidgetInstance* instance) {
        return dynamic_cast<TSessWidgetInstance*>(instance->getSessionAttrObject()->getRepositObject());
    }
    // "extension id/subtype/widget type" of the instance's extension, "-" for none.
    std::string extensionOf(TWidgetInstance* instance) {
        // The lookup goes by session instance id, so the instance must be bound first. A qualifier
        // with extension 1 of reader 5 gives "1/5/3", and the copy for its source gives "1/5/1".
        const TRepSessionExtension* e = session.getSessionExtension(of(instance)->getInstanceId(), 0);
        if (e == nullptr) return "-";
        return std::to_string(e->getExtnId()) + "/" + std::to_string(e->getExtnSubType()) + "/" +
               std::to_string(e->getWidgetType());
    }

    // Members are destroyed in reverse order: the session first, then the kit with its mapping,
    // and the host last, because the others point to it.
    SessDfltHost host;
    vkit::Kit kit;
    TSourceInstance* source = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TTargetInstance* target = nullptr;
    TTargetInstance* lonely = nullptr;
    TSessionTask session;
};

}  // namespace

// New ids start above the highest stored one, even if that instance is gone from the mapping: GONE
// has 12, so SRC gets 13. If SQ is recognised it keeps 9 and TGT follows with 14; if not, SQ
// itself takes 14 and TGT and LONE move on to 15 and 16.
TEST(SessionDefaults, InstancesAreBoundBothWaysAndKeepTheirStoredIds) {
    struct Case {
        // With 0 the stored SQ is recognised although it refers to another mapping instance id;
        // with 1 that id has to agree, and the equal name is not enough.
        int byId;
        bool sameMappingInstance;   // the stored SQ was bound to the same mapping instance
        std::vector<uint32_t> ids;  // SRC, SQ, TGT, LONE
    } cases[] = {
        {0, false, {13, 9, 14, 15}},
        {1, true, {13, 9, 14, 15}},
        {1, false, {13, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byId) + std::to_string(c.sameMappingInstance));
        SessDfltFixture f;
        RWTPtrSortedVector<TSessWidgetInstance> stored(2);
        auto* sq = new TSessWidgetInstance(9, u"SQ", f.qualifier->getWidgetType());
        // 77 plays the id of some other mapping instance, so that only the name still connects the
        // stored SQ with the mapping's.
        sq->setWidgetInstId(c.sameMappingInstance ? f.qualifier->getObjectId() : 77);
        stored.insert(sq);
        stored.insert(new TSessWidgetInstance(12, u"GONE", 5));
        // Opened after the setup, so that the count covers the build alone.
        RefAssertScope asserts;
        ASSERT_EQ(f.session.createDefaultSWidgets(&stored, c.byId), 0);
        EXPECT_EQ(asserts.count(), 0u);
        std::vector<uint32_t> ids;
        for (TWidgetInstance* i : f.all()) {
            TSessWidgetInstance* bound = f.of(i);
            ASSERT_NE(bound, nullptr);
            // of() has followed the link from mapping to session; this checks the way back.
            EXPECT_EQ(bound->getWidgetInstance(), i);
            EXPECT_EQ(bound->getWidgetInstId(), i->getObjectId());
            EXPECT_EQ(bound->getInstanceName(), i->getInstanceName());
            EXPECT_EQ(bound->getWidgetType(), i->getWidgetType());
            EXPECT_EQ(bound->getSessionTask(), &f.session);
            ids.push_back(bound->getInstanceId());
        }
        EXPECT_EQ(ids, c.ids);
        // The vector holds plain pointers and does not delete them when it goes out of scope, so
        // what is left in it is freed here.
        stored.clearAndDestroy();
    }
}

// With nothing stored, SQ gets its default reader 5 under id 1 and TGT writer 7 under id 2. A
// stored reader 6 stays although it is not the default, because it is still offered. Writer 99 is
// not offered, so TGT falls back to writer 7 with a new id, 9, one above the highest stored id 8.
TEST(SessionDefaults, ExtensionsFollowTheTransformationsAndStoredOnesWhileValid) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> stored;  // (extension id, subtype) of SQ, then TGT
        const char* qualifier;
        const char* target;
    } cases[] = {
        {"none stored", {}, "1/5/3", "2/7/2"},
        {"both stored and valid", {{8, 6}, {5, 7}}, "8/6/3", "5/7/2"},
        {"the target's kind no longer offered", {{8, 6}, {5, 99}}, "8/6/3", "9/7/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessDfltFixture f;
        // Session instances come first: stored extensions name their owner by session instance id,
        // and those ids do not exist before this call.
        ASSERT_EQ(f.session.createDefaultSWidgets(nullptr, 1), 0);
        RWTPtrSortedVector<TRepSessionExtension> stored(2);
        TWidgetInstance* owners[] = {f.qualifier, f.target};
        for (size_t i = 0; i < c.stored.size(); ++i) {
            auto* e = new TRepSessionExtension;
            // The position decides the kind: entry 0 is the qualifier's reader, entry 1 the
            // target's writer.
            e->setExtnType(i == 0 ? 78 : 79, c.stored[i].second);
            e->setExtnId(c.stored[i].first);
            e->setSessWidgInstId(f.of(owners[i])->getInstanceId());
            stored.insert(e);
        }
        RefAssertScope asserts;
        ASSERT_EQ(f.session.createDefaultExtensions(c.stored.empty() ? nullptr : &stored), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(f.extensionOf(f.qualifier), c.qualifier);
        EXPECT_EQ(f.extensionOf(f.target), c.target);
        EXPECT_EQ(f.extensionOf(f.lonely), "-") << "nothing loads it";
        // The source reads through a copy of its qualifier's extension, under the same id.
        std::string expected = c.qualifier;
        // Replaces the widget type after the last slash: "8/6/3" becomes "8/6/1".
        expected = expected.substr(0, expected.rfind('/')) + "/1";
        EXPECT_EQ(f.extensionOf(f.source), expected);
        EXPECT_EQ(f.of(f.source)->getExtensionId(), f.of(f.qualifier)->getExtensionId());
        // One each for SQ, TGT and SRC. The copy counts as an extension of its own although it
        // shares the qualifier's id.
        EXPECT_EQ(f.session.getSessionExtensions().entries(), 3u);
        stored.clearAndDestroy();
    }
}

// With a single chain, a source that took the first qualifier's extension would go unnoticed. Two
// chains tell the two apart, and SRC2 and SRC3 show that one qualifier can serve several sources.
TEST(SessionDefaults, EachSourceCopiesTheExtensionOfItsOwnQualifier) {
    SessDfltFixture f;
    // A second chain, two sources into one qualifier: SRC2, SRC3 -> SQ2 -> TGT2.
    TSourceInstance* second = f.kit.source("SRC2");
    TSourceInstance* third = f.kit.source("SRC3");
    auto* qualifier2 = f.kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ2");
    TTargetInstance* target2 = f.kit.target("TGT2");
    f.kit.link(second, qualifier2);
    f.kit.link(third, qualifier2);
    f.kit.link(qualifier2, target2);
    // The fixture attached only its own four instances to the host, so the added ones need it too.
    for (TWidgetInstance* i : std::vector<TWidgetInstance*>{second, third, qualifier2, target2})
        i->changeReposit(&f.host);
    ASSERT_EQ(f.session.createDefaultSWidgets(nullptr, 1), 0);
    RefAssertScope asserts;
    ASSERT_EQ(f.session.createDefaultExtensions(nullptr), 0);
    EXPECT_EQ(asserts.count(), 0u);
    const uint32_t first = f.of(f.qualifier)->getExtensionId();
    const uint32_t other = f.of(qualifier2)->getExtensionId();
    // Without different ids the comparisons below could not show which qualifier a source
    // followed.
    EXPECT_NE(first, other);
    EXPECT_EQ(f.of(f.source)->getExtensionId(), first);
    EXPECT_EQ(f.of(second)->getExtensionId(), other);
    EXPECT_EQ(f.of(third)->getExtensionId(), other);
    for (TWidgetInstance* source : std::vector<TWidgetInstance*>{f.source, second, third}) {
        const std::string own = f.extensionOf(source);
        EXPECT_EQ(own.substr(own.rfind('/')), "/1") << own;
    }
    // The copy has its qualifier's id and subtype, with its own widget type.
    auto idAndSubtype = [](const std::string& e) { return e.substr(0, e.rfind('/')); };
    EXPECT_EQ(idAndSubtype(f.extensionOf(second)), idAndSubtype(f.extensionOf(qualifier2)));
    EXPECT_EQ(idAndSubtype(f.extensionOf(third)), idAndSubtype(f.extensionOf(qualifier2)));
    EXPECT_EQ(idAndSubtype(f.extensionOf(f.source)), idAndSubtype(f.extensionOf(f.qualifier)));
    EXPECT_EQ(f.session.getSessionExtensions().entries(), 7u) << "two qualifiers, two targets, three sources";
}

TEST(SessionDefaults, AnInvalidMappingGetsNoSession) {
    SessDfltFixture f;
    f.kit.mapping.setValid(0);
    // A refused build returns -1 and must leave the session empty and unfetched, not partly
    // filled.
    EXPECT_EQ(f.session.createDefaultSession(7, 23, &f.kit.mapping), -1);
    EXPECT_TRUE(f.session.getComponents().empty());
    EXPECT_TRUE(f.session.getSessWidgetInstances().isEmpty());
    EXPECT_TRUE(f.session.getSessionExtensions().isEmpty());
    EXPECT_EQ(f.session.isFetched(), 0);
}

TEST(SessionDefaults, AnInstanceWithoutADefaultSubtypeStopsTheBuild) {
    SessDfltFixture f;
    // Writer 7 is still offered to the target but no longer marked as default, so there is nothing
    // to choose for a target without a stored extension.
    f.host.writerDefault = 0;
    ASSERT_EQ(f.session.createDefaultSWidgets(nullptr, 1), 0);
    RefAssertScope asserts;
    EXPECT_EQ(f.session.createDefaultExtensions(nullptr), -1);
    // Only a lower bound, because the number of reports on the way out is not part of the rule;
    // the failure just must not be silent.
    EXPECT_GE(asserts.count(), 1u);
    EXPECT_EQ(f.extensionOf(f.target), "-");
}

TEST(SessionDefaults, AValidMappingGetsACompleteSession) {
    SessDfltFixture f;
    RefAssertScope asserts;
    ASSERT_EQ(f.session.createDefaultSession(7, 23, &f.kit.mapping), 0);
    // The host has no attribute tables, which the session's own checks report; the mapping
    // instances must still find their session instances and extensions.
    for (const RefAssertReport& report : asserts.reports())
        EXPECT_EQ(report.file.find("reposit/instances/"), std::string::npos)
            << report.file << ":" << report.line;
    EXPECT_EQ(f.session.isFetched(), 1);
    EXPECT_EQ(f.session.getMapping(), &f.kit.mapping);
    EXPECT_EQ(f.session.getMappingId(), f.kit.mapping.getMappingId());
    EXPECT_NE(f.session.getObjectId(), 0u) << "a new session is given its id";
    // The configuration component and the five command and e-mail components.
    ASSERT_EQ(f.session.getComponents().size(), 6u);
    int configs = 0;
    // The check yields 0 or 1, so the sum is the number of configuration components.
    for (const TComponentInstance* component : f.session.getComponents())
        configs += component->isSessionConfig();
    EXPECT_EQ(configs, 1);
    std::vector<uint32_t> ids;
    for (TWidgetInstance* i : f.all()) {
        ASSERT_NE(f.of(i), nullptr);
        EXPECT_EQ(f.of(i)->getSessionTask(), &f.session);
        ids.push_back(f.of(i)->getInstanceId());
    }
    // With no stored instances the numbering starts at 1. These ids are local to the session and
    // do not come from the counter at 300.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(f.session.getSessWidgetInstances().entries(), 4u);
    EXPECT_EQ(f.extensionOf(f.qualifier), "1/5/3");
    EXPECT_EQ(f.extensionOf(f.source), "1/5/1");
    EXPECT_EQ(f.extensionOf(f.target), "2/7/2");
    EXPECT_EQ(f.extensionOf(f.lonely), "-");
    EXPECT_EQ(f.session.getSessionExtensions().entries(), 3u);
    // Every extension leaves creation with its default connection references merged in.
    for (const TRepSessionExtension* e : f.session.getSessionExtensions())
        EXPECT_NE(e->getCnxRefs(), nullptr);
}

// The first build gives SQ and SRC extension id 1 and TGT id 2. Merging the same parts again must
// change nothing. A lost instance is dropped and flags a change but leaves the extensions alone,
// while an unusable writer is replaced under id 3, the next one after 2.
TEST(SessionDefaults, MergingStoredPartsWithTheMappingKeepsIdsAndFlagsOnlyWhatChanged) {
    struct Case {
        const char* what;
        int change;  // 0 none, 1 a stored instance the mapping lost, 2 the target's kind no longer offered
        bool changed;
        const char* target;  // the target's extension afterwards
    } cases[] = {
        {"the parts as they were built", 0, false, "2/7/2"},
        {"a stored instance the mapping lost", 1, true, "2/7/2"},
        {"the target's stored kind no longer offered", 2, true, "3/7/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessDfltFixture f;
        ASSERT_EQ(f.session.createDefaultSession(7, 23, &f.kit.mapping), 0);
        std::vector<uint32_t> storedIds;
        // Noted before the merge, because afterwards of() leads to the instances of the merged
        // session.
        for (TWidgetInstance* i : f.all()) storedIds.push_back(f.of(i)->getInstanceId());
        // The built parts become the stored ones.
        TSessionInfo info;
        for (TSessWidgetInstance* i : f.session.getSessWidgetInstances())
            info.getSessWidgetInstances().insert(i);
        // clear() only empties the list. The objects now sit in info, so destroying them here
        // would leave it with dangling pointers; the extensions and file references below are
        // moved the same way.
        f.session.getSessWidgetInstances().clear();
        for (TRepSessionExtension* e : f.session.getSessionExtensions())
            info.getSessionExtensions().insert(e);
        f.session.getSessionExtensions().clear();
        for (TSessFileRef* r : f.session.getFileRefs()) info.getFileRefs().insert(r);
        f.session.getFileRefs().clear();
        // GONE has no counterpart in the mapping. Its high id, 40, must not disturb the ids of the
        // instances that stay.
        if (c.change == 1) info.getSessWidgetInstances().insert(new TSessWidgetInstance(40, u"GONE", 5));
        if (c.change == 2)
            for (TRepSessionExtension* e : info.getSessionExtensions())
                if (e->getWidgetType() == 2) e->setExtnType(79, 99);
        TSessionTask merged;  // dies before the mapping
        merged.changeReposit(&f.host);
        merged.setMapping(&f.kit.mapping);
        // Starts out valid so that the drop to 0 after a change can be seen.
        merged.setValid(1);
        zostrstream out;
        merged.setOutputStream(&out);
        ASSERT_EQ(merged.mergeSessionInfo(&info, 0, 1), 0);
        std::vector<uint32_t> ids;
        for (TWidgetInstance* i : f.all()) {
            ASSERT_NE(f.of(i), nullptr);
            EXPECT_EQ(f.of(i)->getSessionTask(), &merged);
            ids.push_back(f.of(i)->getInstanceId());
        }
        EXPECT_EQ(ids, storedIds) << "stored instances keep their ids";
        std::string target;
        // extensionOf() asks the fixture's own session, whose lists were emptied above, so the
        // lookup is repeated here on the merged one.
        const TRepSessionExtension* e = merged.getSessionExtension(f.of(f.target)->getInstanceId(), 0);
        if (e != nullptr)
            target = std::to_string(e->getExtnId()) + "/" + std::to_string(e->getExtnSubType()) + "/" +
                     std::to_string(e->getWidgetType());
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(merged.isModified() != 0, c.changed);
        EXPECT_EQ(merged.isValid(), c.changed ? 0 : 1);
        // Text is written exactly when something changed; a merge without changes stays quiet.
        EXPECT_EQ(out.str().isEmpty(), !c.changed) << out.str().toUtf8();
        // Unbinds the mapping before this session is destroyed at the end of the pass; the fixture
        // does the same for its own session.
        merged.setMapping(nullptr);
    }
}
