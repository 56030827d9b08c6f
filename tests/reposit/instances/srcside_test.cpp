// The update strategy instance and the qualifiers generated from a source: the normalizer (an
// ordinary one and one made for a VSAM source), the XML qualifier and the plug-in source's
// qualifier. Their database types, partitioning, regenerate check, copies, XML qualifier marks,
// source list and the plug-in validation of their sources.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/object/tlibrary.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1rules.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"

using namespace instkit;
using mapkit::MappingKit;
using mapkit::Port;

namespace {

// Given both to the source and to the VSAM normalizer's definition, so that the two refer to the
// same object by id as well as by pointer.
constexpr uint32_t kSourceId = 5;
// Compared as a whole list, so an additional type on offer would fail the check as much as a
// missing one.
const Types kSrcSidePassThroughOnly = {{1, 1}};

// Lets a case set the extension's answer directly, without going through its flags.
class ScriptedExtension : public TRepSessionExtension {
  public:
    int isPartitionable() const override { return answer; }
    int answer = 0;
};

// Three generated qualifiers (a VSAM normalizer, an XML and a plug-in source qualifier) reading
// one source, and an ordinary normalizer, all in one mapping.
class SourceSideTest : public ::testing::Test {
  protected:
    // The source comes first, then the definitions, then the instances placed from them. The two
    // normalizers share a class: the VSAM one is given a source id and a source, the plain one
    // neither, and their different answers in the tests rest on that.
    void SetUp() override {
        kit.repository.setDbTypeRegistry(&registry);
        dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&kit.repository);
        dbd->setDbType(0, 0);
        source = new TRepSource;
        source->changeReposit(&kit.repository);
        source->setName(u"SRC");
        source->m_objectId = kSourceId;
        dbd->setSource(source);

        vsamDef = defineKind<TNormalWidget>(kit);
        vsamDef->m_assocSourceId = kSourceId;
        vsamDef->setAssociatedSource(source);
        plainDef = defineKind<TNormalWidget>(kit);
        xmlDef = defineKind<TXMLDSQWidget>(kit);
        xmlDef->setAssociatedSource(source);
        sdkDef = defineKind<TSDKDSQWidget>(kit);
        sdkDef->setAssociatedSource(source);

        vsam = placeKind<TNormalInstance>(kit, "NRM_V", vsamDef);
        plain = placeKind<TNormalInstance>(kit, "NRM", plainDef);
        xml = placeKind<TXMLDSQInstance>(kit, "XSQ", xmlDef);
        sdk = placeKind<TSDKDSQInstance>(kit, "SDK", sdkDef);
    }

    // The three numbers are the last three conditions of getValidPartitionTypes. Each call fills a
    // new list, so results can be compared with each other.
    static Types offered(TWidgetInstance* instance, int a = 0, int b = 0, int c = 0) {
        RWTValOrderedVector<TPartitionType> list;
        instance->getValidPartitionTypes(&list, 0, a, b, c);
        return types(list);
    }

    // The registry is detached while all members still exist. Destruction then runs in reverse
    // order of declaration: the database definition first, then the kit, and the registry last.
    void TearDown() override { kit.repository.setDbTypeRegistry(nullptr); }

    NRTS registry;
    MappingKit kit;
    std::unique_ptr<TRepDBD> dbd;
    TRepSource* source = nullptr;  // the database definition's
    TNormalWidget* vsamDef = nullptr;
    TNormalWidget* plainDef = nullptr;
    TXMLDSQWidget* xmlDef = nullptr;
    TSDKDSQWidget* sdkDef = nullptr;
    TNormalInstance* vsam = nullptr;
    TNormalInstance* plain = nullptr;
    TXMLDSQInstance* xml = nullptr;
    TSDKDSQInstance* sdk = nullptr;
};

TEST_F(SourceSideTest, GeneratedQualifiersReadTheirSourcesTypeAndPassRowsThrough) {
    for (uint32_t dbType : {0u, 12u, 13u}) {
        // The type changes after the instances were placed, so the right answer in each round
        // shows that it is read through the source at the time of the call, not remembered from
        // the placing.
        dbd->setDbType(dbType, 0);
        for (TWidgetInstance* q : std::initializer_list<TWidgetInstance*>{vsam, xml, sdk}) {
            SCOPED_TRACE(kinds::utf8(q->getInstanceName()) + " " + std::to_string(dbType));
            EXPECT_EQ(q->getExtensionType(), 78u);
            EXPECT_EQ(q->isGeneratedDSQ(), 1);
            RWTValOrderedVector<uint32_t> dbTypes;
            // A leftover entry: the single entry expected below means the call empties the list
            // before it adds its own.
            dbTypes.append(99);
            q->getAllDbTypes(dbTypes);
            ASSERT_EQ(dbTypes.entries(), 1u);
            EXPECT_EQ(dbTypes[0], dbType);
            EXPECT_EQ(q->isAutoRepartitionPoint(), 1);
            EXPECT_EQ(q->forceRepartitionPoint(), 1);
            EXPECT_EQ(offered(q), kSrcSidePassThroughOnly);
            // Setting the third condition does not widen the choice for a generated qualifier.
            EXPECT_EQ(offered(q, 0, 0, 1), kSrcSidePassThroughOnly);
        }
    }
    // No list: nothing to fill, and nothing made.
    xml->getValidPartitionTypes(nullptr, 0, 0, 0, 0);
}

TEST_F(SourceSideTest, TheXMLAndSDKQualifiersInputIsTheirSourcesInstance) {
    auto* read = new TSourceInstance;
    // The instance shares the source that the qualifiers' definitions are associated with. No link
    // is made, so this shared source is what leads the qualifiers to it.
    read->setWidget(source);
    read->setMapping(&kit.mapping);
    read->setInstanceId(kit.mapping.nextInstanceId());
    read->setInstanceName(u"SRC");
    kit.mapping.add(read);
    for (TWidgetInstance* q : std::initializer_list<TWidgetInstance*>{xml, sdk}) {
        RWTValOrderedVector<TWidgetInstance*> inputs;
        // The list starts with the qualifier itself, and the result must replace that entry rather
        // than follow it.
        inputs.append(q);
        EXPECT_EQ(q->iGetInputWdgInstList(inputs), 0);
        ASSERT_EQ(inputs.entries(), 1u);
        EXPECT_EQ(inputs[0], read);
    }
}

TEST_F(SourceSideTest, AnOrdinaryNormalizerIsAnyTransformation) {
    EXPECT_EQ(plain->getExtensionType(), 0u);
    EXPECT_EQ(plain->isGeneratedDSQ(), 0);
    RWTValOrderedVector<uint32_t> dbTypes;
    dbTypes.append(99);
    plain->getAllDbTypes(dbTypes);
    // Without a source there is no database type to give, but the old entry is still removed.
    EXPECT_TRUE(dbTypes.isEmpty());
    EXPECT_EQ(plain->isAutoRepartitionPoint(), 0);
    EXPECT_EQ(plain->forceRepartitionPoint(), 0);
    EXPECT_EQ(plain->isActiveForTC(), 1);
    // The base set, whatever a caller says of the two middle conditions.
    auto* expression = kit.make<TExpressionInstance>("EXP", 5);
    // An expression serves as the yardstick for an ordinary transformation. The size check makes
    // sure that its list holds more than the single type offered to generated qualifiers.
    const Types base = offered(expression);
    EXPECT_GT(base.size(), 1u);
    EXPECT_EQ(offered(plain, 1, 1, 0), base);
    EXPECT_EQ(offered(plain, 0, 0, 1), offered(expression, 0, 0, 1));
}

TEST_F(SourceSideTest, UpstreamPartitioningFollowsTheSessionExtensionAndTheMQAssociation) {
    // With no extension, the MQ association turns the normalizer's answer to 0 but leaves the XML
    // and SDK kinds at 1. A named upstream instance gives the normalizer 1 although its extension
    // refuses. Where an extension is bound it decides for XML, while the MQ-bound SDK kind stays
    // at 0 even when the extension agrees.
    struct Case {
        const char* what;
        int kind;  // 0 normalizer, 1 XML, 2 SDK
        bool upstreamGiven;
        bool mqBound;
        uint32_t extensionId;
        int answer;
        int expected;
    } cases[] = {
        {"normalizer, upstream named", 0, true, true, 4, 0, 1},
        {"normalizer, no extension", 0, false, false, 0, 0, 1},
        {"normalizer, MQ-bound, no extension", 0, false, true, 0, 0, 0},
        {"XML, MQ-bound, no extension", 1, false, true, 0, 0, 1},
        {"SDK, MQ-bound, no extension", 2, false, true, 0, 0, 1},
        {"normalizer, partitionable extension", 0, false, false, 4, 1, 1},
        {"XML, partitionable extension", 1, false, false, 4, 1, 1},
        {"SDK, partitionable extension, MQ-bound", 2, true, true, 4, 1, 0},
        {"XML, extension refuses", 1, false, false, 4, 0, 0},
    };
    TSessionTask task;
    auto* extension = new ScriptedExtension;
    // The session instance made in the loop gets the same number, 31, and the same task, which is
    // how it finds this extension. Extension id 0 in a case stands for having none.
    extension->setSessWidgInstId(31);
    extension->setExtnId(4);
    task.addExtension(extension);
    TWidgetInstance* kinds[] = {vsam, xml, sdk};
    TRepWidget* defs[] = {vsamDef, xmlDef, sdkDef};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSessWidgetInstance session(kinds[c.kind]->getObjectId(), u"S", 14);
        session.setSessionTask(&task);
        session.setSessionInstanceId(31);
        session.setExtensionId(c.extensionId);
        // The session object lives for one pass of the loop, so the binding is undone before it
        // goes out of scope. The MQ id is reset with it, so that no case inherits from the one
        // before.
        kinds[c.kind]->setSessionAttrObject(&session);
        defs[c.kind]->m_mqSourceQualifierId = c.mqBound ? 9 : 0;
        extension->answer = c.answer;
        EXPECT_EQ(kinds[c.kind]->canPartitionUpstream(c.upstreamGiven ? plain : nullptr), c.expected);
        kinds[c.kind]->setSessionAttrObject(nullptr);
        defs[c.kind]->m_mqSourceQualifierId = 0;
    }
}

TEST_F(SourceSideTest, TheExtensionsPartitionFlagAnswers) {
    // The real extension answers from a single bit: 0x08 gives 1. With 0x80 the flags are not zero
    // either, yet the answer is 0, so another bit does not count.
    for (const auto& [flags, expected] : {std::pair<uint32_t, int>{0x08, 1}, std::pair<uint32_t, int>{0x80, 0}}) {
        SCOPED_TRACE(flags);
        TSessionTask task;
        auto* extension = new TRepSessionExtension;
        extension->setSessWidgInstId(31);
        extension->setExtnId(4);
        extension->setFlags(flags);
        task.addExtension(extension);
        TSessWidgetInstance session(xml->getObjectId(), u"S", 55);
        session.setSessionTask(&task);
        session.setSessionInstanceId(31);
        session.setExtensionId(4);
        xml->setSessionAttrObject(&session);
        // Within a session the question is proper use, so nothing may be reported.
        RefAssertScope asserts;
        EXPECT_EQ(xml->canPartitionUpstream(nullptr), expected);
        EXPECT_EQ(asserts.count(), 0u);
        xml->setSessionAttrObject(nullptr);
    }
}

TEST_F(SourceSideTest, OutsideASessionUpstreamPartitioningIsMisuseAnsweredAsWithoutAnExtension) {
    // Makes the fallback visible: an MQ-bound normalizer without an extension answers 0 and the
    // XML qualifier 1, the same as in the table of cases. Each of the two calls reports once,
    // which gives the count of 2.
    vsamDef->m_mqSourceQualifierId = 9;
    RefAssertScope asserts;
    EXPECT_EQ(vsam->canPartitionUpstream(nullptr), 0);
    EXPECT_EQ(xml->canPartitionUpstream(nullptr), 1);
    EXPECT_EQ(asserts.count(), 2u);
}

// The regenerate check of one kind, and the copies that take its mark over.
template <class K>
void checkRegenerate(K* instance, TRepWidget* def) {
    // The check makes a source of its own, because it changes dates and the change count, which
    // the fixture's source should not carry from one kind to the next.
    auto owned = std::make_unique<TRepSource>();
    TRepSource* source = owned.get();
    // The source is dated one day after the definition, so the first comparison has to ask for a
    // regenerate.
    def->setLastSaved(u"01/01/2024 10:00:00");
    source->setLastSaved(u"01/02/2024 10:00:00");
    // A source saved later, not changed since: once, then no more.
    EXPECT_EQ(instance->isRegenerateNeeded(source), 1);
    EXPECT_EQ(instance->isRegenerateNeeded(source), 0);
    // A change of the source counts each time it happens.
    const uint32_t before = source->getChangeCount();
    source->changeStatus();
    // Confirms that the count really rose; otherwise a failure below could not be laid to the
    // check itself.
    ASSERT_GT(source->getChangeCount(), before);
    EXPECT_EQ(instance->isRegenerateNeeded(source), 1);
    EXPECT_EQ(instance->isRegenerateNeeded(source), 0);
    // The mark now holds the source's current count. That equality is why the second call answered
    // 0, and why a further change would answer 1 again.
    EXPECT_EQ(instance->getRegenerateMark().m_seenSourceChangeCount, source->getChangeCount());

    // Copies take the mark over, so they do not compare the dates again.
    K copied;
    // Had the copy started with a fresh mark, it would compare the dates for itself and could ask
    // for a regenerate that the original has already answered.
    EXPECT_EQ(copied.copyObject(instance, 0, nullptr), 1);
    std::unique_ptr<TRepTable> copiedDefinition(copied.getWidget());  // a copy without an engine is the caller's
    EXPECT_EQ(copied.getRegenerateMark().m_seenSourceChangeCount, source->getChangeCount());
    EXPECT_EQ(copied.isRegenerateNeeded(source), 0);
    K assigned;
    assigned.bitwiseCopy(instance);
    // The bitwise copy is a separate path from copyObject and has to carry the mark as well,
    // including the note that the dates were compared.
    EXPECT_EQ(assigned.getRegenerateMark().m_datesCompared, 1);
    EXPECT_EQ(assigned.isRegenerateNeeded(source), 0);
}

TEST_F(SourceSideTest, TheRegenerateCheckComparesDatesOnceAndThenCountsChanges) {
    {
        SCOPED_TRACE("normalizer");
        checkRegenerate(vsam, vsamDef);
    }
    {
        SCOPED_TRACE("XML");
        checkRegenerate(xml, xmlDef);
    }
    {
        SCOPED_TRACE("SDK");
        checkRegenerate(sdk, sdkDef);
    }
}

TEST_F(SourceSideTest, AnOlderSourceIsComparedOnceAndALaterSaveGoesUnseen) {
    xmlDef->setLastSaved(u"01/01/2024 10:00:00");
    // One day earlier than the definition. As plain text "12/31/2023" would sort after
    // "01/01/2024", so the answer 0 also shows that the values are compared as dates.
    source->setLastSaved(u"12/31/2023 10:00:00");
    EXPECT_EQ(xml->isRegenerateNeeded(source), 0);
    EXPECT_EQ(xml->getRegenerateMark().m_datesCompared, 1);
    // The new date is later than the definition's, but the single comparison is used up. After
    // that only the change count matters, and setting the date does not bring a new answer.
    source->setLastSaved(u"01/02/2024 10:00:00");
    EXPECT_EQ(xml->isRegenerateNeeded(source), 0);
    // A definition of another kind is misuse, reported.
    RefAssertScope asserts;
    TXMLDSQInstance wrong;
    // An XML instance holding a plug-in definition. The return value is left unchecked; the test
    // asks for exactly one report.
    wrong.setWidget(sdkDef);
    wrong.isRegenerateNeeded(source);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(SourceSideTest, OutsideASessionTheXMLQualifierHidesTheSessionsAttributes) {
    enum : uint32_t { VALIDATE = 4, PARTITIONABLE = 5 };
    // Both marks must be set for a true answer. The attribute found is used without a null check,
    // so the id has to exist in the tree.
    auto marked = [](TRepObjectAttr* root, uint32_t id) {
        TRepObjectAttr* a = root->find(id);
        return a->getCheckState(widgetrules::kMarkDisabled) == 1 &&
               a->getCheckState(widgetrules::kMarkHidden) == 1;
    };
    {
        // The block limits the session's life, and the instance is unbound before the block ends,
        // so it does not keep a pointer to a session that is gone.
        Session bound(xml, 55, 1);
        TRepObjectAttr* tree = bound.session->getAttributeRoot(0);
        EXPECT_EQ(xml->validateAtts(tree, nullptr, nullptr, nullptr, 0, nullptr), 1);
        EXPECT_FALSE(marked(tree, VALIDATE));
        EXPECT_FALSE(marked(tree, PARTITIONABLE));
        xml->setSessionAttrObject(nullptr);
    }
    // Validating the session's tree left the instance's own attributes as they were.
    EXPECT_FALSE(marked(xml->getAttributes(), VALIDATE));
    // With no tree given, the instance's own attributes are checked, and these receive the marks.
    EXPECT_EQ(xml->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(marked(xml->getAttributes(), VALIDATE));
    EXPECT_TRUE(marked(xml->getAttributes(), PARTITIONABLE));
    // Attribute 1, the tracing level of this kind, stays usable.
    EXPECT_FALSE(marked(xml->getAttributes(), 1));
}

// The same number means different things by kind: attribute 1 is the reset option of the
// normalizer but the tracing level of the XML and SDK qualifiers, and the tracing level of the
// normalizer is 3. Mostly different values are used, so that reading a neighbour's id shows up.
TEST_F(SourceSideTest, EachKindReadsItsOwnAttributeIds) {
    setOwn(plain, 1, u"1");
    setOwn(plain, 2, u"0");
    setOwn(plain, 3, u"4");
    EXPECT_EQ(plain->getReset(0), 1);
    EXPECT_EQ(plain->getRestart(0), 0);
    EXPECT_EQ(plain->getInstTracingLevel(0), 4);
    setOwn(xml, 1, u"3");
    setOwn(xml, 2, u"0");
    setOwn(xml, 3, u"1");
    setOwn(xml, 4, u"2");
    EXPECT_EQ(xml->getInstTracingLevel(0), 3);
    EXPECT_EQ(xml->getReset(0), 0);
    EXPECT_EQ(xml->getRestart(0), 1);
    EXPECT_EQ(xml->getValidateSrc(0), 2);
    setOwn(sdk, 1, u"5");
    EXPECT_EQ(sdk->getInstTracingLevel(0), 5);
    // A session's tree answers for a bound instance.
    Session bound(xml, 55, 1);
    // The instance's own attribute 4 still holds 2, so the 0 read next can come only from the
    // session's tree.
    bound.session->getAttributeRoot(0)->find(4)->setValue(u"0");
    EXPECT_EQ(xml->getValidateSrc(0), 0);
    xml->setSessionAttrObject(nullptr);
}

TEST_F(SourceSideTest, TheUpdateStrategyReadsItsExpressionAndTracingLevel) {
    // The raw pointer is taken before the kit receives the definition, because the unique_ptr is
    // empty after the move. The attribute tree is released to the definition in the same way.
    auto w = std::make_unique<TRepWidget>(u"UPD", 80, 4, 0);
    w->setAttributeTree(catalogueTree(4).release());
    TRepWidget* def = w.get();
    kit.m_definitions.emplace_back(std::move(w));
    auto* update = placeKind<TDataDrivenInstance>(kit, "UPD", def);
    setOwn(update, 1, u"DD_REJECT");
    setOwn(update, 3, u"2");
    EXPECT_EQ(update->getDataDrivenExpression(0), QvUString(u"DD_REJECT"));
    EXPECT_EQ(update->getInstTracingLevel(0), 2);
    EXPECT_EQ(update->getObjectTypeName(), QvUString(u"Update Strategy"));
}

TEST_F(SourceSideTest, TheSDKSourceListHoldsEachLinkedSourceOnceAndCopiesByElement) {
    mapkit::MappingKit k;
    // S1 has two ports that both feed the qualifier, which is the case where one source could be
    // listed twice.
    auto* s1 =
        k.make<TSourceInstance>("S1", 1, {Port{TTableField::PORT_OUTPUT}, Port{TTableField::PORT_OUTPUT}});
    auto* s2 = k.make<TSourceInstance>("S2", 1, {Port{TTableField::PORT_OUTPUT}});
    auto* q = k.make<TSDKDSQInstance>("SDK", 84, {Port{}, Port{}, Port{}});
    auto* after = k.make<TExpressionInstance>("EXP", 5);
    // S2 is linked first but into the last port, so the order S2, S1 expected below is that of the
    // links, neither that of the ports nor that in which the sources were made.
    k.link(s2, 1, q, 3);
    k.link(s1, 1, q, 1);
    k.link(s1, 2, q, 2);
    k.link(q, 1, after, 1);  // leaves the qualifier: not a source of it
    q->getSourceList();
    ASSERT_EQ(q->getSourceInstances().entries(), 2u);
    EXPECT_EQ(q->getSourceInstances()[0], s2);
    EXPECT_EQ(q->getSourceInstances()[1], s1);
    q->getSourceList();  // rebuilt, not appended to
    EXPECT_EQ(q->getSourceInstances().entries(), 2u);

    TSDKDSQInstance assigned;
    // The list is copied element by element: the assigned object points at the same source
    // instances as the original.
    assigned.bitwiseCopy(q);
    ASSERT_EQ(assigned.getSourceInstances().entries(), 2u);
    EXPECT_EQ(assigned.getSourceInstances()[1], s1);
    // A deep copy rebuilds its own list from its own links.
    TSDKDSQInstance copied;
    EXPECT_EQ(copied.copyObject(q, 0, nullptr), 1);
    std::unique_ptr<TRepTable> copiedDefinition(copied.getWidget());  // a copy without an engine is the caller's
    // The new instance has no links yet, so its rebuilt list is empty, though the original holds
    // two sources.
    EXPECT_TRUE(copied.getSourceInstances().isEmpty());
}

TEST_F(SourceSideTest, TheXMLQualifiersAssociationFollowsTheCopiedMappingsIds) {
    kit.mapping.setMappingId(30, 0);
    xml->setAssociatedInstanceId(7);
    TDeepCopy engine;
    // Both entries carry the pair 12 and 3, and the first ties it to mapping id 30, which the
    // fixture's mapping was just given. The second then turns 7 into 70, and that is the
    // translation setIds has to find.
    engine.addIds(12, 3, 30, 0, 0);
    engine.addSubSequenceId(12, 3, 4444, 7, 70);
    EXPECT_EQ(xml->setIds(&engine, 0), 1);
    EXPECT_EQ(xml->getAssociatedInstanceId(), 70u);
    // A mapping the copy does not know: reported, the id stays.
    TDeepCopy unknown;
    RefAssertScope asserts;
    // The result 0 tells the caller of the failure, and the id keeps the 70 from the first copy
    // rather than being cleared.
    EXPECT_EQ(xml->setIds(&unknown, 0), 0);
    EXPECT_EQ(xml->getAssociatedInstanceId(), 70u);
    EXPECT_GE(asserts.count(), 1u);
}

// A plug-in source's qualifier whose own checks are scripted.
class ScriptedSDKWidget : public TSDKDSQWidget {
  public:
    // The two checks report success in opposite ways: 1 means passed for the attributes, 0 means
    // passed for the object. The counters show whether the definition's own check ran at all.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int, const QvUChar*) override {
        ++atts;
        return 1;
    }
    int validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int) override {
        ++objs;
        return 0;
    }
    int atts = 0;
    int objs = 0;
};

#ifdef TEST_PLUGIN_DIR
TEST_F(SourceSideTest, OnlyTypesAbove200000GoToTheValidationPlugin) {
    kit.repository.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
    RWTPtrOrderedVector<TRepDBType> pluginTypes;
    // Both types are registered alike and get the same plug-in library below, so the different
    // outcomes come from the limit alone: 200000 is still handled here, 200001 is not.
    for (uint32_t type : {200000u, 200001u}) {
        auto* entry = new TRepDBType(type);
        entry->setUsage(3);
        pluginTypes.append(entry);
    }
    registry.appendMMDDBTypes(pluginTypes);
    // This library's version is too new: the call refuses with its reason.
    for (uint32_t type : {200000u, 200001u})
        kit.repository.addPluginLibrary(type, 2, TRepLibrary::LIB_VALIDATION, u"libvalplugin_newmajor.so");
    auto* def = new ScriptedSDKWidget;
    kit.m_definitions.emplace_back(def);
    def->changeReposit(&kit.repository);
    def->setAssociatedSource(source);
    auto* q = kit.place<TSDKDSQInstance>("SDK2", def);
    RefAssertScope asserts;  // the SDK interface object is not built yet

    // At the limit itself the definition's own checks run, once each, and the empty log shows that
    // the plug-in was not asked.
    dbd->setDbType(200000, 0);
    zostrstream log;
    EXPECT_EQ(q->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(q->validateObj(nullptr, &log, nullptr, nullptr, 0), 0);
    EXPECT_EQ(def->atts, 1);
    EXPECT_EQ(def->objs, 1);
    EXPECT_TRUE(log.str().isEmpty());

    dbd->setDbType(200001, 0);
    // Without a log the attribute check leaves the plug-in alone.
    EXPECT_EQ(q->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    // The count rises to 2 because the definition's own check stood in for the plug-in.
    EXPECT_EQ(def->atts, 2);
    // With a log the plug-in is asked and refuses, so the result is 0. The count stays at 2: its
    // refusal ends the check before the definition's own.
    EXPECT_EQ(q->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(def->atts, 2);
    EXPECT_FALSE(log.str().isEmpty());
    // The object check always asks; without a log its text goes into the error.
    QvUString error;
    EXPECT_NE(q->validateObj(nullptr, nullptr, &error, nullptr, 0), 0);
    // Still 1 from the first type: the plug-in's refusal also keeps the definition's own object
    // check from running.
    EXPECT_EQ(def->objs, 1);
    EXPECT_FALSE(error.isEmpty());
}
#endif

}  // namespace
