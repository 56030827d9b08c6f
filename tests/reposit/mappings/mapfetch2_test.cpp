// The mapping fetch through the reference host, further roads: definitions that went missing,
// the server-style fetch that expands mapplets, the host round trips of a large mapping, the
// global repository's definitions and targets, sequence refreshes, fetched instance properties,
// and who frees what the fetch put in a folder cache.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/mappings/mappletports.h"
#include "tests/support/linkrecords.h"

namespace {

// Widget type codes, as instances and definitions carry them. The bare numbers further down are
// codes of the same sort: 1 a source, 2 a target, 3 a source qualifier, 14 a normalizer, 55 an XML
// qualifier and 56 an MQ qualifier. The 22, 23 and 24 in requests are object kinds, a separate
// numbering.
constexpr uint32_t kMapFetch2Expression = 5;
constexpr uint32_t kInput = 46;
constexpr uint32_t kOutput = 47;
constexpr uint32_t kMapplet = 44;

using mappletports::addPorts;
using mappletports::PortSpec;
using mappletports::wide;

// An instance as the host's record carries it: ids only, bound by the fetch.
template <class Base = TWidgetInstance>
class Fetched : public Base {
  public:
    // No definition is attached here, only its id and type, so getWidget() has nothing to give
    // until the fetch binds one. The name comes from the instance id: instance 2 is "i2", which is
    // where the expanded name "i2.EXP" gets its first half.
    Fetched(uint32_t instanceId, uint32_t widgetId, uint32_t widgetType) {
        this->setInstanceId(instanceId);
        this->setInstanceName(wide("i" + std::to_string(instanceId)));
        this->m_widgetId = widgetId;
        this->m_widgetType = static_cast<int32_t>(widgetType);
    }
};


void link(TWidgetInstance* a, uint32_t fromPort, TWidgetInstance* b, uint32_t toPort) {
    linkrecords::add(a, fromPort, b, toPort);
}

// A mapplet whose Input (1) feeds expression EXP (2), which feeds Output (3); its port 10 stands
// for Input port 1, port 11 for Output port 1. A fresh one each time: the fetch takes it.
TMappletWidget* makeMapplet(TRepositoryBase* repository, uint32_t widgetId) {
    // Ids are offsets from the mapplet's own, so they cannot collide inside it: widget 900 gets
    // inner mapping 1900 and definitions 901, 902 and 903.
    auto* widget = new TMappletWidget;
    widget->m_objectId = widgetId;
    widget->changeReposit(repository);
    auto* inner = new TLoaderMapping(u"mplt", widgetId + 1000);
    inner->changeReposit(repository);
    // The tie is made in both directions: the widget adopts the mapping, and the mapping points
    // back to the widget by pointer and by id.
    widget->adoptMapping(inner);
    inner->setMappletWidget(widget);
    inner->m_mappletWidgetId = widgetId;
    // Puts one definition and one instance of it in the inner mapping. Unlike the Fetched
    // instances, this one is bound to its definition at once. Both ports, 1 and 2, exist on all
    // three definitions, so the links below have something to attach to.
    auto place = [&](uint32_t id, const char* name, uint32_t type) {
        auto* definition = new TRepWidget(u"def", widgetId + id, type, 1);
        addPorts(definition, {{1}, {2}});
        inner->add(definition);
        auto* instance = new TWidgetInstance;
        instance->setWidget(definition);
        instance->setMapping(inner);
        instance->setInstanceId(id);
        instance->setInstanceName(wide(name));
        instance->changeReposit(repository);
        inner->add(instance);
        return instance;
    };
    TWidgetInstance* input = place(1, "IN", kInput);
    TWidgetInstance* expression = place(2, "EXP", kMapFetch2Expression);
    TWidgetInstance* output = place(3, "OUT", kOutput);
    link(input, 1, expression, 1);
    link(expression, 2, output, 1);
    // The last two numbers of a port name the inner instance and its port: 10 stands for instance
    // 1 (IN) port 1, 11 for instance 3 (OUT) port 1. Tests that expand the mapplet depend on this
    // pairing to know where an outer link ends up.
    addPorts(widget, {{10, TTableField::PORT_INPUT, 1, 1}, {11, TTableField::PORT_OUTPUT, 3, 1}});
    return widget;
}

// The reference host with the version, sequence and mapplet answers the fetch asks for: every
// id is at version 1, and a mapplet fetched alone is built fresh.
class FetchHost : public TRefRepository {
  public:
    // EXPECT is used because the fatal ASSERT macros return from the function, which a constructor
    // does not allow. A virtual call made from here reaches the overrides of this class, not those
    // of a class derived from it.
    explicit FetchHost(const QvUChar* name) : TRefRepository(name) { EXPECT_EQ(initObjectTree(), 0); }
    using TRepositoryBase::setupInitProps;
    // Lists the types that instances of the fetched mappings have in these tests. Types 46 and 47
    // appear only inside the mapplet, and 14 only on a widget that is refreshed directly, so they
    // are not in the list.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (uint32_t type : {1u, 2u, 3u, kMapFetch2Expression, kMapplet, 55u, 56u}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(wide("type" + std::to_string(type)));
            out.append(entry);
        }
        return 0;
    }
    // The kind is made part of the recorded name, so a test can count queries per kind, as in
    // "multiGetVersionsToFetch:24", or all of them by prefix. On success one version is appended
    // per id, which keeps the two lists parallel; on failure no version is added.
    int multiGetVersionsToFetch(unsigned folderId, unsigned kind, RWTValOrderedVector<unsigned>& ids,
                                RWTValOrderedVector<unsigned>& versions, unsigned refTime) override {
        const std::string name = "multiGetVersionsToFetch:" + std::to_string(kind);
        const int result = hostCall(name.c_str(), {refArg(folderId), refArg(ids), refArg(refTime)});
        if (result == 0)
            for (size_t i = 0; i < ids.entries(); ++i) versions.append(1);
        return result;
    }
    // This and the next override do nothing but record the call and return the answer set with
    // setResult. They stay apart by name so that a test can see which of the two fetches was
    // chosen.
    int fetchSequenceValues(TRepWidget* widget) override {
        return hostCall("fetchSequenceValues", {refArg(widget)});
    }
    int fetchSeqSequenceValues(TRepWidget* widget) override {
        return hostCall("fetchSeqSequenceValues", {refArg(widget)});
    }
    // The out pointer is cleared before the host is asked, so a failing answer leaves null and not
    // a stale mapplet. On success the caller gets a newly built one that no other fetch shares.
    int fetchMappletFromWidgetId(unsigned id, unsigned version, unsigned refTime, TMappletWidget*& mapplet,
                                 int mode, TRepShortCut* shortcut, unsigned lockType) override {
        mapplet = nullptr;
        const int result = hostCall(
            "fetchMappletFromWidgetId",
            {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(shortcut), refArg(lockType)});
        if (result == 0) mapplet = makeMapplet(this, id);
        return result;
    }
    // Asks for what the host's calls were, by name prefix.
    int callsStartingWith(const std::string& prefix) const {
        // rfind with position 0 can match only at the start of the name, so this is a plain
        // begins-with test. The prefix "multiGetVersionsToFetch" counts the queries of kind 23 and
        // kind 24 together.
        int n = 0;
        for (const RefCall& call : calls()) n += call.name.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Links of a record: from instance, from port, to instance, to port.
struct LinkSpec {
    // For example {1, 2, 2, 10} leads from port 2 of instance 1 to port 10 of instance 2.
    uint32_t fromInstance, fromPort, toInstance, toPort;
};

// Builds the host's answer to a request for a mapping record. Targets go straight into the
// mapping, while the other instances and the links wait in lists beside it for the fetch to place.
// Everything is allocated anew on each call, so a source built on this function can be asked
// repeatedly.
TMapFetchInfo* makeInfo(uint32_t mappingId, std::vector<TWidgetInstance*> targets,
                        std::vector<TWidgetInstance*> instances, const std::vector<LinkSpec>& links,
                        const std::vector<uint32_t>& dbdIds = {}) {
    auto* info = new TMapFetchInfo;
    info->m_mapping = new TLoaderMapping(u"m1", mappingId);
    info->m_mapping->setIsVisible(1, 0);
    for (TWidgetInstance* target : targets) info->m_mapping->add(target);
    info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(8);
    for (TWidgetInstance* instance : instances) info->m_instances->append(instance);
    info->m_links = new RWTPtrOrderedVector<TWidgetDependency>(8);
    for (const LinkSpec& l : links)
        info->m_links->append(
            new TWidgetDependency(l.fromInstance, l.fromPort, l.toInstance, l.toPort, nullptr));
    // The list exists even when no database definition is named, so an empty one means "none". The
    // per-instance records, m_instanceInfo, are not filled here; a test that wants them adds them
    // to the result.
    info->m_dbdIds = new RWTValOrderedVector<uint32_t>(8);
    for (uint32_t id : dbdIds) info->m_dbdIds->append(id);
    return info;
}

// Gives each test its own host, with project 7 current and expressions 1 to 100 stored in that
// folder. Tests refer to these by definition id, so ids they store themselves start above 100.
class MapFetch2 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last error is reached through the class and not through a host, so a new host does
        // not clear it. It is reset before and after the test to keep one test's error out of the
        // next.
        TRepositoryBase::resetLastError();
        host.setProjId(7);
        for (uint32_t id = 1; id <= 100; ++id) {
            TRepWidget widget(u"expr", id, kMapFetch2Expression, 1);
            widget.m_subjectId = 7;
            addPorts(&widget, {{1}, {2}});
            ASSERT_EQ(host.storeWidget(widget), 0);
        }
    }
    // ADD_FAILURE does not stop the function, so all recorded assertions are listed, not just the
    // first.
    void TearDown() override {
        TRepositoryBase::resetLastError();
        // Every road here is a sound one: nothing on it may trip an assertion.
        for (const RefAssertReport& report : asserts.reports())
            ADD_FAILURE() << "assertion at " << report.file << ":" << report.line;
    }
    // Members are destroyed in reverse order, so the assertion scope ends before the host does.
    // TearDown runs while both are alive.
    FetchHost host{u"local"};
    RefAssertScope asserts;
};

// A missing definition does not fail the fetch: it answers 0 and hands back a mapping marked
// invalid, with the reasons attached. What is dropped follows the chain from source instance 1 to
// its qualifier 2; expression 3, next in line, stays.
TEST_F(MapFetch2, AMissingSourceDefinitionTakesItsGeneratedQualifierWithIt) {
    // Source instance 1 (source 60 of definition 50, which the host does not have) feeds the XML
    // qualifier instance 2 generated for it, which feeds expression 3.
    TXMLDSQWidget qualifier;
    qualifier.m_objectId = 200;
    // This number ties the qualifier to its source: it equals the definition id that source
    // instance 1 carries, 60. Without the match the qualifier would be an ordinary one, whose
    // definition the host does have.
    qualifier.m_assocSourceId = 60;
    addPorts(&qualifier, {{1}, {2}});
    ASSERT_EQ(host.storeWidget(qualifier), 0);
    host.setMappingInfoSource([](unsigned id) {
        return makeInfo(
            id, {},
            {new Fetched<>(1, 60, 1), new Fetched<>(2, 200, 55), new Fetched<>(3, 1, kMapFetch2Expression)},
            {{1, 1, 2, 1}, {2, 2, 3, 1}}, {50});
    });
    TLoaderMapping* mapping = nullptr;
    ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), 0);
    // A fetched mapping belongs to the caller. Taking it over before the first check keeps it from
    // leaking when an ASSERT leaves the test early.
    std::unique_ptr<TLoaderMapping> owned(mapping);
    EXPECT_EQ(mapping->isValid(), 0u);
    ASSERT_EQ(mapping->m_widgetInstances.entries(), 1u);
    // The object id of an instance is its instance id, so the survivor shows 3 here although its
    // definition is expression 1.
    EXPECT_EQ(mapping->m_widgetInstances[0]->getObjectId(), 3u);
    ASSERT_NE(mapping->getInvalidateRefs(), nullptr);
    ASSERT_EQ(mapping->getInvalidateRefs()->entries(), 2u);
    for (const TInvalidateRef* reason : *mapping->getInvalidateRefs())
        EXPECT_EQ(reason->getReasons()[0], QvUString(u"Message 51391"));
    // The expression lost its link from the dropped qualifier.
    for (const TWidgetDependency* d : *mapping->m_widgetInstances[0]->getDependencies())
        EXPECT_NE(d->m_fromInstanceId, 2u);
    // The fetch has to leave the host's current project as SetUp set it, also when it had to drop
    // instances on the way.
    EXPECT_EQ(host.getProjId(), 7u);
}

// Expression 1 feeds mapplet instance 2 (port 10); its port 11 feeds expression 3.
TMapFetchInfo* mappletInfo(unsigned id) {
    // Ports 10 and 11 must be the ones makeMapplet gives the widget, whatever its id. Instance 2
    // has to be a TMappletInstance, not a plain instance with the mapplet's type code.
    return makeInfo(
        id, {},
        {new Fetched<>(1, 1, kMapFetch2Expression), new Fetched<TMappletInstance>(2, 900, kMapplet),
         new Fetched<>(3, 2, kMapFetch2Expression)},
        {{1, 2, 2, 10}, {2, 11, 3, 1}});
}

TEST_F(MapFetch2, OnTheServerOrWithExpandMappletsComeAloneAndTheMappingComesBackExpanded) {
    struct Case {
        const char* what;
        int server;
        int expand;
    };
    for (const Case& c : {Case{"server", 1, 0}, Case{"expand", 0, 1}, Case{"neither", 0, 0}}) {
        SCOPED_TRACE(c.what);
        // Calls are counted per case, so those of the previous turn have to go first.
        host.clearCalls();
        host.setIsServer(c.server);
        host.setMappingInfoSource(mappletInfo);
        TLoaderMapping* mapping = nullptr;
        // The seventh argument asks for expansion. The server setting leads to the same expanded
        // result without it, which is why the first two cases share their expectations.
        ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, c.expand, 0), 0);
        std::unique_ptr<TLoaderMapping> owned(mapping);
        const bool serverStyle = c.server || c.expand;
        // The mapplet is asked for in the one request only when it is not fetched alone.
        for (const RefCall& call : host.calls()) {
            if (call.name == "multiObjFetchOnly") {
                // The mapping uses three definitions: expressions 1 and 2 and mapplet 900. With
                // the mapplet fetched alone, the common request is left with the two expressions.
                EXPECT_EQ(call.args[0], serverStyle ? "list[2]" : "list[3]");
            }
        }
        // The count is one in all three cases, so it does not tell the roads apart; the length of
        // the request list above does. What it does show is that the mapplet is not fetched twice.
        EXPECT_EQ(host.callCount("fetchMappletFromWidgetId"), 1);
        EXPECT_EQ(mapping->isValid(), 1u);
        EXPECT_EQ(mapping->isExpanded(), serverStyle ? 1 : 0);
        if (!serverStyle) {
            // The record's links give the instances their neighbours.
            TWidgetInstance* placed = mapping->getWidgetInstance(2);
            ASSERT_NE(placed, nullptr);
            EXPECT_EQ(placed->getMapping(), mapping);
            ASSERT_NE(placed->getInputWidgetList(), nullptr);
            ASSERT_EQ(placed->getInputWidgetList()->entries(), 1u);
            EXPECT_EQ((*placed->getInputWidgetList())[0], mapping->getWidgetInstance(1));
            continue;
        }
        // Expansion replaces the mapplet instance with its contents, so id 2 no longer finds
        // anything. The id looked up next holds two ids in its halves, that of the mapplet
        // instance (2) and that of EXP inside it (2), which keeps inner instances distinct from
        // outer ones.
        EXPECT_EQ(mapping->getWidgetInstance(2), nullptr);
        TWidgetInstance* inner = mapping->getWidgetInstance(0x00020002u);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->getInstanceName(), QvUString(u"i2.EXP"));
        TWidgetInstance* first = mapping->getWidgetInstance(1);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->getDependencies()->entries(), 1u);
        const TWidgetDependency* d = (*first->getDependencies())[0];
        // The link was recorded as instance 1 port 2 to instance 2 port 10. Port 10 stands for IN
        // port 1, and IN port 1 feeds EXP port 1, so after expansion the link ends at EXP port 1
        // with neither the mapplet nor IN between.
        EXPECT_EQ(d->m_toInstanceId, 0x00020002u);
        EXPECT_EQ(d->m_toFieldId, 1u);
    }
    host.setIsServer(0);
}

// A large mapping costs one record, one version query and one request per kind, whatever the
// number of instances.
TEST_F(MapFetch2, ALargeMappingCostsOneRoundTripPerKind) {
    // Target ids start at 501, clear of the expression ids 1 to 100 that SetUp stores.
    for (uint32_t id = 501; id <= 510; ++id) {
        TRepTarget target;
        target.m_objectId = id;
        target.setName(wide("T" + std::to_string(id)));
        ASSERT_EQ(host.storeTarget(target), 0);
    }
    host.setVersioningEnabled(1);
    // Two sizes run against the same expected counts; a cost that grew with the number of
    // instances would pass at most one of them.
    for (int instances : {1000, 10000}) {
        SCOPED_TRACE(instances);
        host.clearCalls();
        host.setMappingInfoSource([instances](unsigned id) {
            std::vector<TWidgetInstance*> targets, others;
            // Instance ids from 100000 up keep the ten targets apart from the other instances,
            // which are numbered from 1 to at most 10000.
            for (uint32_t t = 0; t < 10; ++t) targets.push_back(new Fetched<>(100000 + t, 501 + t, 2));
            // The remainder spreads the instances over 100 definitions: i = 0 uses definition 1, i
            // = 99 uses 100 and i = 100 uses 1 again. Both sizes therefore need the same 100
            // definitions, each shared by 10 or by 100 instances.
            for (int i = 0; i < instances; ++i)
                others.push_back(
                    new Fetched<>(i + 1, static_cast<uint32_t>(i % 100 + 1), kMapFetch2Expression));
            TMapFetchInfo* info = makeInfo(id, targets, others, {});
            // One instance record each, as the host sends them.
            info->m_instanceInfo = new RWTPtrOrderedVector<TWidgetInstInfo>(others.size() + 1);
            for (TWidgetInstance* instance : others)
                info->m_instanceInfo->append(new TWidgetInstInfo(
                    instance->getWidgetId(), instance->getObjectId(), kMapFetch2Expression));
            return info;
        });
        TLoaderMapping* mapping = nullptr;
        ASSERT_EQ(host.fetchMapping(4, 0, 1234, mapping, 3, nullptr, 0, 0), 0);
        std::unique_ptr<TLoaderMapping> owned(mapping);
        EXPECT_EQ(host.callCount("fetchMappingInfo"), 1);
        EXPECT_EQ(host.callCount("multiGetVersionsToFetch:24"), 1);
        EXPECT_EQ(host.callCount("multiGetVersionsToFetch:23"), 1);
        EXPECT_EQ(host.callsStartingWith("multiGetVersionsToFetch"), 2);
        ASSERT_EQ(host.callCount("multiObjFetchOnly"), 2);
        std::vector<std::string> asked;
        for (const RefCall& call : host.calls())
            if (call.name == "multiObjFetchOnly") asked.push_back(call.args[0] + " of " + call.args[1]);
        // The lists hold distinct definitions, not instances: 10 targets of kind 24 and 100
        // transformations of kind 23. The comparison also fixes the order, targets first.
        EXPECT_EQ(asked, (std::vector<std::string>{"list[10] of 24", "list[100] of 23"}));
        // Rules out a fallback that fetches definitions one by one, which the counts of the common
        // requests would not show.
        EXPECT_EQ(host.callCount("fetchWidget"), 0);
        EXPECT_EQ(mapping->isValid(), 1u);
        ASSERT_EQ(mapping->m_widgetInstances.entries(), static_cast<size_t>(instances + 10));
        for (TWidgetInstance* instance : mapping->m_widgetInstances) {
            // Sharing one definition among many instances must not mix them up, so the binding is
            // checked for each instance by id.
            ASSERT_NE(instance->getWidget(), nullptr);
            EXPECT_EQ(instance->getWidget()->getObjectId(), instance->getWidgetId());
        }
    }
    host.setVersioningEnabled(0);
}

// The out flag is set to 1 only when values were really reloaded. It starts at 7, a value the
// refresh does not write, so an untouched flag can be told from one that was set to 0.
TEST_F(MapFetch2, SequenceValuesAreReloadedOnlyForChangedSequenceKinds) {
    struct Case {
        const char* what;
        std::function<TRepWidget*()> make;
        int changed;        // what hasObjectChanged answers
        int fetchResult;    // what the value fetch answers
        const char* fetch;  // the fetch expected, or null
        int result;
        int flag;  // the out flag afterwards (starts at 7)
    };
    // Returns a factory rather than a widget, since the case table is built before its widgets are
    // needed. The inner lambda copies the type, because the outer call is over by the time it
    // runs.
    auto plain = [](uint32_t type) { return [type]() { return new TRepWidget(u"w", 1, type, 1); }; };
    // Custom transformations share one class, so the template id decides: the XML reader's values
    // are reloaded, the XML writer's are not.
    auto custom = [](uint32_t templateId) {
        return [templateId]() {
            auto* widget = new TMGExternalProcWidget;
            widget->m_templateId = templateId;
            return static_cast<TRepWidget*>(widget);
        };
    };
    const std::vector<Case> cases = {
        {"changed sequence", [] { return static_cast<TRepWidget*>(new TSeqWidget); }, 1, 0,
         "fetchSeqSequenceValues", 0, 1},
        {"unchanged sequence", [] { return static_cast<TRepWidget*>(new TSeqWidget); }, 0, 0, nullptr, 0, 7},
        {"changed normalizer", plain(14), 1, 0, "fetchSequenceValues", 0, 1},
        {"changed XML qualifier", plain(55), 1, 0, "fetchSequenceValues", 0, 1},
        {"failing fetch", plain(14), 1, -1, "fetchSequenceValues", -1, 7},
        {"XML reader custom", custom(TMGExternalProcWidget::kXMLReaderTemplate), 1, 0, "fetchSequenceValues",
         0, 1},
        {"other custom", custom(TMGExternalProcWidget::kXMLWriterTemplate), 1, 0, nullptr, 0, 7},
        {"expression", plain(kMapFetch2Expression), 1, 0, nullptr, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearCalls();
        host.setResult("hasObjectChanged", c.changed);
        // Both fetches get the same scripted answer, so the expected result does not depend on
        // which one the refresh picks. The counts below settle that.
        host.setResult("fetchSequenceValues", c.fetchResult);
        host.setResult("fetchSeqSequenceValues", c.fetchResult);
        std::unique_ptr<TRepWidget> widget(c.make());
        int flag = 7;
        EXPECT_EQ(host.refreshSequenceValues(widget.get(), &flag), c.result);
        EXPECT_EQ(flag, c.flag);
        // Adding both counts shows that the other fetch was not called too: a total of 1 together
        // with 1 for the expected name leaves 0 for the other. The counts have to be read before
        // the second refresh at the end of the turn, which adds calls of its own.
        EXPECT_EQ(host.callCount("fetchSequenceValues") + host.callCount("fetchSeqSequenceValues"),
                  c.fetch != nullptr ? 1 : 0);
        if (c.fetch != nullptr) {
            EXPECT_EQ(host.callCount(c.fetch), 1);
        }
        // A null flag is allowed.
        EXPECT_EQ(host.refreshSequenceValues(widget.get(), nullptr), c.result);
    }
}

// Properties are matched by id, not by name: "A" with id 1 meets the instance's own "a" with id 1
// and overwrites it, while id 2 finds no partner and joins. Both are marked as fetched only when
// the mapping id is not 0; with 0 they keep the kind they had.
TEST_F(MapFetch2, FetchedPropertiesReplaceOrJoinTheInstancesOwn) {
    for (uint32_t mappingId : {4u, 0u}) {
        SCOPED_TRACE(mappingId);
        TRepInitProps own;
        auto* kept = new TRepInitProp(1, u"a", u"old");
        kept->m_propId = 1;
        ASSERT_EQ(own.insert(kept), 1);
        // Kinds are read before the call, since the call may change them in place.
        const int32_t ownKind = kept->m_propKind;
        RWTPtrOrderedVector<TRepInitProp> fetched(4);
        auto* replacing = new TRepInitProp(1, u"A", u"new");
        replacing->m_propId = 1;
        fetched.append(replacing);
        auto* joining = new TRepInitProp(2, u"b", u"v");
        joining->m_propId = 2;
        const int32_t joiningKind = joining->m_propKind;
        fetched.append(joining);
        EXPECT_EQ(FetchHost::setupInitProps(mappingId, 9, &own, fetched), 0);
        // The fetched list is emptied, and its objects are no longer the test's. The joining one
        // lives on in the instance's properties under the same pointer; the replacing one only
        // lent its name and value to the kept object, so nothing may read it from here on.
        EXPECT_TRUE(fetched.isEmpty());
        ASSERT_EQ(own.length(), 2);
        EXPECT_EQ(own.findById(1), kept);
        EXPECT_EQ(kept->m_name, QvUString(u"A"));
        EXPECT_EQ(kept->m_value, QvUString(u"new"));
        EXPECT_EQ(own.findById(2), joining);
        EXPECT_EQ(kept->m_propKind, mappingId != 0 ? TRepInitProp::KIND_FETCHED : ownKind);
        EXPECT_EQ(joining->m_propKind, mappingId != 0 ? TRepInitProp::KIND_FETCHED : joiningKind);
    }
}

// The folder cache keeps what the fetch handed it; a mapping it serves lets go of its children
// before it goes, so each transformation is freed once, by the cache.
TEST_F(MapFetch2, TransformationsTheCacheHoldsAreFreedOnce) {
    for (int cacheTakesMapping : {0, 1}) {
        SCOPED_TRACE(cacheTakesMapping);
        // Held by pointer so that the test can choose the moment the cache goes, after the mapping
        // has been dealt with and while the host still lives.
        auto cache = std::make_unique<TFolderCacheManager>(&host, 7, 0);
        // Two of the three definitions are put in the cache before the fetch. The calls this
        // causes are cleared below, so that only those of the fetch itself are looked at.
        TRepWidget* cached[2] = {cache->getWidget(1, 0, 0, 0, 1, 1), cache->getWidget(2, 0, 0, 0, 1, 1)};
        ASSERT_NE(cached[0], nullptr);
        ASSERT_NE(cached[1], nullptr);
        host.clearCalls();
        TFolderCacheManager* served = cache.get();
        // The source still holds this pointer after the cache is gone. That works because the next
        // turn installs a new source before it fetches, and no fetch follows the last turn.
        host.setMappingInfoSource([served](unsigned id) {
            TMapFetchInfo* info = makeInfo(
                id, {},
                {new Fetched<>(1, 1, kMapFetch2Expression), new Fetched<>(2, 2, kMapFetch2Expression),
                 new Fetched<>(3, 3, kMapFetch2Expression)},
                {{1, 2, 3, 1}});
            // The folder has to be the cache's own, 7, and the mapping has to carry the cache:
            // that is how it is tied to the definitions already held.
            info->m_mapping->setSubjectId(7);
            info->m_mapping->setCacheManager(served);
            return info;
        });
        TLoaderMapping* mapping = nullptr;
        ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), 0);
        ASSERT_NE(mapping, nullptr);
        // Only the transformation the cache lacked was asked for; the cached ones are bound as held.
        for (const RefCall& call : host.calls()) {
            if (call.name == "multiObjFetchOnly") {
                EXPECT_EQ(call.args[0], "list[1]");
            }
        }
        EXPECT_EQ(mapping->getWidgetInstance(1)->getWidget(), cached[0]);
        EXPECT_EQ(mapping->getWidgetInstance(2)->getWidget(), cached[1]);
        TRepTable* fetched = mapping->getWidgetInstance(3)->getWidget();
        ASSERT_NE(fetched, nullptr);
        // The definition that had to be fetched was also put in the cache, as the same object and
        // not a second copy. From here on the cache owns it.
        EXPECT_EQ(cache->getWidget(3, 0, 0, 1, 0, 0), fetched);
        if (cacheTakesMapping) {
            // With this answer the cache holds the mapping as well, so the test must not delete
            // it; it goes with the cache below.
            EXPECT_EQ(cache->addMapping(mapping), TFolderCacheManager::kAddHeld);
        } else {
            // The order matters: a mapping deleted with its children still attached would take
            // along definitions that the cache frees again below.
            TFolderCacheManager::clearChildren(mapping);
            delete mapping;
        }
        cache.reset();
    }
}

// The SAP information fetched with the record goes to the ERP qualifiers; information that never
// fetched its rows fails the fetch after the hand-over, and the mapping is taken back.
TEST_F(MapFetch2, SAPInformationReachesTheQualifiersOrTheMappingIsTakenBack) {
    for (bool rowsFetched : {true, false}) {
        SCOPED_TRACE(rowsFetched);
        host.setMappingInfoSource([this, rowsFetched](unsigned id) {
            TMapFetchInfo* info = makeInfo(id, {}, {new Fetched<>(1, 1, kMapFetch2Expression)}, {});
            auto* sap = new TRepSAPInfo;
            sap->changeReposit(&host);
            // Leaving this call out is what makes the second turn fail: the information is
            // attached to the mapping but has no rows to hand over.
            if (rowsFetched) {
                EXPECT_EQ(sap->fetchInfoOnly(7, id, 0), 0);
            }
            info->m_mapping->setSAPInfo(sap);
            return info;
        });
        // Only the address counts, as a mark to recognise afterwards; there is no cache behind it.
        // It is checked before the two roads part, so the host must get its cache manager and
        // project back on failure too.
        int cacheToken = 0;
        host.setCacheManager(&cacheToken);
        TLoaderMapping* mapping = nullptr;
        const int result = host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0);
        std::unique_ptr<TLoaderMapping> owned(mapping);
        EXPECT_EQ(host.getProjId(), 7u);
        EXPECT_EQ(host.getCacheManager(), &cacheToken);
        // The token ends with this turn, so the host must not keep its address.
        host.setCacheManager(nullptr);
        if (!rowsFetched) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(mapping, nullptr);
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_NE(mapping, nullptr);
        ASSERT_NE(mapping->getSAPInfo(), nullptr);
        EXPECT_EQ(mapping->getSAPInfo()->getMapping(), mapping);
        // The pending rows were handed out.
        EXPECT_EQ(mapping->getSAPInfo()->pendingVariables(), nullptr);
    }
}

// A message-id port: what ties an MQ qualifier to the qualifier it feeds.
void storeQualifier(TRefRepository& host, uint32_t id, uint32_t type) {
    // Both kinds of qualifier get the same two ports, so what happens to port 2 depends on the
    // partner and not on the definition. A failing ASSERT here leaves only this helper, not the
    // test that called it.
    TRepWidget widget(u"q", id, type, 1);
    widget.m_subjectId = 7;
    addPorts(
        &widget,
        {{1}, {2, TTableField::PORT_INPUT | TTableField::PORT_OUTPUT | TWidgetField::PORT_MQ_MESSAGE_ID}});
    ASSERT_EQ(host.storeWidget(widget), 0);
}

// MQ qualifier 1 names qualifier 2; qualifier 4 has no MQ partner; MQ qualifier 5 names an
// expression (6) and MQ qualifier 7 an instance the mapping does not have.
TEST_F(MapFetch2, MQQualifiersAreTiedToTheQualifiersTheyName) {
    // Definition ids are 300 plus the instance id: instance 1 uses 301, instance 4 uses 304.
    // Instance 6 is the exception and uses expression 1.
    for (uint32_t id : {301u, 305u, 307u}) storeQualifier(host, id, 56);
    for (uint32_t id : {302u, 304u}) storeQualifier(host, id, 3);
    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        host.setIsServer(server);
        host.setMappingInfoSource([](unsigned id) {
            // Builds an MQ qualifier instance that names its partner by instance id, so mq(1, 2)
            // has definition 301 and points to instance 2.
            auto mq = [](uint32_t instanceId, uint32_t partner) {
                auto* instance = new Fetched<>(instanceId, 300 + instanceId, 56);
                instance->setAssociatedInstanceId(partner);
                return instance;
            };
            return makeInfo(id, {},
                            {mq(1, 2), new Fetched<>(2, 302, 3), new Fetched<>(4, 304, 3), mq(5, 6),
                             new Fetched<>(6, 1, kMapFetch2Expression), mq(7, 99)},
                            {});
        });
        TLoaderMapping* mapping = nullptr;
        ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), 0);
        std::unique_ptr<TLoaderMapping> owned(mapping);
        TWidgetInstance* partner = mapping->getWidgetInstance(2);
        ASSERT_NE(partner, nullptr);
        auto* partnerDefinition = dynamic_cast<TRepWidget*>(partner->getWidget());
        ASSERT_NE(partnerDefinition, nullptr);
        // What the partner's definition records is the instance id of the MQ qualifier, 1, not its
        // definition id 301.
        EXPECT_EQ(partnerDefinition->m_mqSourceQualifierId, 1u);
        EXPECT_EQ(mapping->getWidgetInstance(1)->getAssociatedInstanceId(), 2u);
        // The two unusable partners end differently: a partner that exists but is no qualifier is
        // cleared to 0, while the number of an instance the mapping lacks stays as it was, 99.
        EXPECT_EQ(mapping->getWidgetInstance(5)->getAssociatedInstanceId(), 0u);
        EXPECT_EQ(mapping->getWidgetInstance(7)->getAssociatedInstanceId(), 99u);

        // The message-id ports are linked at both ends, outside the server only.
        const size_t expected = server ? 0u : 1u;
        // Each end holds a record of its own with the same four ids, and the two point at each
        // other as peers. That is why the same expectations fit instance 1 and instance 2.
        for (uint32_t end : {1u, 2u}) {
            const auto* links = mapping->getWidgetInstance(end)->getDependencies();
            ASSERT_NE(links, nullptr);
            ASSERT_EQ(links->entries(), expected);
            if (expected == 0) continue;
            const TWidgetDependency* d = (*links)[0];
            EXPECT_EQ(d->m_fromInstanceId, 1u);
            EXPECT_EQ(d->m_fromFieldId, 2u);
            EXPECT_EQ(d->m_toInstanceId, 2u);
            EXPECT_EQ(d->m_toFieldId, 2u);
            ASSERT_NE(d->getPeer(), nullptr);
            EXPECT_EQ(d->getPeer()->getPeer(), d);
        }
        // The qualifier without an MQ partner loses its message-id port.
        auto* lonely = dynamic_cast<TRepWidget*>(mapping->getWidgetInstance(4)->getWidget());
        ASSERT_NE(lonely, nullptr);
        // Looks through the ports as the definition lists them, including those marked deleted,
        // and gives null when no port has the id.
        auto port = [](const TRepWidget* definition, uint32_t fieldId) -> const TWidgetField* {
            for (const TWidgetField* p : *definition->getPorts())
                if (p->m_fieldId == fieldId) return p;
            return nullptr;
        };
        // The port is not taken out of the list but marked deleted, so it must still be found
        // before its mark is read. The definition counts as modified because of it.
        ASSERT_NE(port(lonely, 2), nullptr);
        EXPECT_NE(port(lonely, 2)->isDeleted(), 0);
        EXPECT_NE(lonely->isModified(), 0);
        ASSERT_NE(port(partnerDefinition, 2), nullptr);
        EXPECT_EQ(port(partnerDefinition, 2)->isDeleted(), 0);
    }
    host.setIsServer(0);
}

// Answers every request with a global shortcut and no object, as a local repository does for an
// object that lives in the global repository "G".
class GlobalShortcutHost : public FetchHost {
  public:
    using FetchHost::FetchHost;
    // Gives one reply per request in the same order, so the first shortcut is "sc0" and the second
    // "sc1". No object is set: the caller has to follow the shortcut to the repository it names,
    // which here must match the name of the global host, "G".
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        hostCall("multiObjFetchOnly", {refArg(requests)});
        for (size_t i = 0; i < requests.entries(); ++i) {
            auto* reply = new RMultiFetchReply;
            reply->shortcut = new TRepShortCut;
            reply->shortcut->m_referenceType = TRepShortCut::REF_GLOBAL;
            reply->shortcut->m_refRepositoryName = u"G";
            reply->shortcut->m_name = wide("sc" + std::to_string(i));
            reply->shortcut->m_comments = u"shortcut comments";
            replies.append(reply);
        }
        return 0;
    }
};

// A definition and a target reached through global shortcuts come from the global repository
// under their global ids; a client shows them under the shortcut's name (the target with its
// comments too), the server keeps their own.
TEST(MapFetch2Global, DefinitionsAndTargetsComeThroughTheirShortcuts) {
    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        TRepositoryBase::resetLastError();
        RefAssertScope asserts;
        // The global repository is a local variable declared after this one, so it is destroyed
        // first. The local host is therefore told not to own its linked repositories, and the link
        // is cut at the end of the turn before either goes.
        GlobalShortcutHost local(u"local");
        TRefRepository global(u"G");
        local.setOwnsLinkedRepositories(0);
        local.setGlobalRepository(&global);
        local.setIsServer(server);
        {
            // The definitions built here end with the block, before the fetch starts, so the
            // objects checked later cannot be these. The source is allocated separately because
            // the database definition takes it over.
            TRepDBD dbd;
            dbd.changeReposit(&global);
            dbd.m_objectId = 1;
            dbd.setName(u"ORA");
            auto* source = new TRepSource;
            source->changeReposit(&global);
            source->m_objectId = 11;
            source->setName(u"SRC");
            dbd.setSource(source);
            ASSERT_EQ(global.storeDBD(dbd), 0);
            // The shortcut is named with the global folder that holds what it stands for.
            ASSERT_EQ(global.storeFolder(dbd.getSubjectId(1), u"Shared"), 0);
            TRepTarget target;
            target.m_objectId = 2;
            target.setName(u"TGT");
            target.setDescription(u"target comments");
            ASSERT_EQ(global.storeTarget(target), 0);
        }
        RWTPtrOrderedVector<RMultiFetchReq> requests;
        // The high bit marks a global id, and the rest counts from 0 while the global repository
        // counts from 1: 0x80000000 becomes 1, the database definition, and 0x80000001 becomes 2,
        // the target.
        for (auto [id, kind] : {std::pair{0x80000000u, 22u}, std::pair{0x80000001u, 24u}}) {
            auto* request = new RMultiFetchReq;
            request->objectId = id;
            request->objectType = kind;
            request->lockType = 2;
            requests.append(request);
        }
        RWTPtrOrderedVector<RMultiFetchReply>* replies = nullptr;
        ASSERT_EQ(local.multiObjFetch(requests, replies, nullptr, 0), 0);
        ASSERT_NE(replies, nullptr);
        ASSERT_EQ(replies->entries(), 2u);
        // The global repository was asked once, for ids 1 and 2, without a lock.
        ASSERT_EQ(global.callCount("multiObjFetchOnly"), 1);

        RMultiFetchReply* dbdReply = (*replies)[0];
        ASSERT_EQ(dbdReply->status, 0);
        // A request for a database definition is answered with its source; the definition itself
        // is reached through the source.
        auto* source = dynamic_cast<TRepSource*>(dbdReply->object);
        ASSERT_NE(source, nullptr);
        // The reply lets go of the object before the replies are destroyed below, or it would be
        // freed twice. The database definition is what the test then owns, and its source goes
        // with it.
        dbdReply->object = nullptr;
        std::unique_ptr<TRepDBD> dbd(source->getDBD());
        ASSERT_NE(dbd, nullptr);
        ASSERT_NE(dbd->getShortcutObject(), nullptr);
        EXPECT_EQ(dbd->getShortcutObject()->m_refFolderName, QvUString(u"Shared"));
        // The two names trade places on a client: the definition shows "sc0" and the shortcut
        // keeps "ORA". On the server nothing is swapped, so both names can be found in either
        // case.
        EXPECT_EQ(dbd->getName(), QvUString(server ? u"ORA" : u"sc0"));
        EXPECT_EQ(dbd->getShortcutObject()->m_name, QvUString(server ? u"sc0" : u"ORA"));

        RMultiFetchReply* targetReply = (*replies)[1];
        ASSERT_EQ(targetReply->status, 0);
        std::unique_ptr<TRepTable> target(targetReply->object);
        targetReply->object = nullptr;
        auto* fetchedTarget = dynamic_cast<TRepTarget*>(target.get());
        ASSERT_NE(fetchedTarget, nullptr);
        ASSERT_NE(fetchedTarget->getShortcutObject(), nullptr);
        EXPECT_EQ(fetchedTarget->getName(), QvUString(server ? u"TGT" : u"sc1"));
        EXPECT_EQ(fetchedTarget->getDescription(),
                  QvUString(server ? u"target comments" : u"shortcut comments"));
        EXPECT_EQ(fetchedTarget->getShortcutObject()->m_comments,
                  QvUString(server ? u"shortcut comments" : u"target comments"));
        // Global objects carry ids above the local range.
        EXPECT_GE(fetchedTarget->getObjectId(), 0x80000000u);

        // The list and its replies come from the fetch but are the caller's to free: first the
        // elements, then the list itself.
        replies->clearAndDestroy();
        delete replies;
        requests.clearAndDestroy();
        local.setGlobalRepository(nullptr);
    }
}

}  // namespace
