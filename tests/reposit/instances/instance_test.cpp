// Transformation instances: names, binding, groups, session attributes, the kinds and their
// classification.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

// A definition of a given widget type and id, owned by the test.
std::unique_ptr<TRepWidget> definition(uint32_t widgetType, uint32_t id, uint32_t reusable = 1) {
    // The definition is reusable unless the caller passes 0, and this decides whether an instance
    // records its version. Instances refer to the definition without owning it.
    return std::make_unique<TRepWidget>(u"def", id, widgetType, reusable);
}

class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These two texts echo their argument, so the tests can check which name or group number
        // was reported. Other messages are compared with what qvGetMsg returns for their number.
        qvSetMsgText(32820, u"32820 %s");
        qvSetMsgText(51242, u"51242 %d");
        // Comes before any instance is placed, so that mapping and instances work with the same
        // repository.
        mapping.changeReposit(&repository);
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
    // A new instance of the definition, placed in the mapping (which owns it).
    TWidgetInstance* place(const QvUChar* name, TRepTable* def) {
        // The returned pointer is for use only: the mapping deletes the instance, and a test must
        // not.
        auto* instance = new TWidgetInstance(name, def, &mapping, &repository);
        mapping.add(instance);
        return instance;
    }

    // Members are destroyed in reverse order, so the mapping and its instances go first, while the
    // repository and these definitions still exist. Keep the mapping last.
    TRefRepository repository;
    std::unique_ptr<TRepWidget> source = definition(1, 10), target = definition(2, 11),
                                expr = definition(5, 12), mapplet = definition(44, 13);
    TLoaderMapping mapping;
};

TEST_F(InstanceTest, ConstructionTakesTheNextIdAndTheDefinitionsTypeIdAndVersion) {
    // Not reusable, in contrast to expr. Instance b therefore records version 7 of this
    // definition, while a has version 0.
    auto local = definition(5, 40, 0);
    local->setVersionNumber(7, 1);
    TWidgetInstance* a = place(u"EXP_A", expr.get());
    TWidgetInstance* b = place(u"EXP_B", local.get());
    // The ids come from the mapping in the order of placing, starting at 1.
    EXPECT_EQ(a->getObjectId(), 1u);
    EXPECT_EQ(b->getObjectId(), 2u);
    EXPECT_EQ(a->getWidgetType(), 5u);
    EXPECT_EQ(a->getWidgetId(), 12u);
    EXPECT_EQ(a->getWidgetVersion(), 0u);  // reusable
    EXPECT_EQ(b->getWidgetVersion(), 7u);
    EXPECT_EQ(a->getDispName(), QvUString(u"EXP_A"));
    EXPECT_EQ(a->getMapping(), &mapping);
    EXPECT_EQ(a->init(), 0);
}

TEST_F(InstanceTest, SourcesAndTargetsHaveNameSpacesOfTheirOwnIgnoringCase) {
    // The names are in mixed case so that the rows below can differ from them in case alone.
    place(u"Orders", source.get());
    TWidgetInstance* tgt = place(u"T_OUT", target.get());
    TWidgetInstance* exp = place(u"EXP", expr.get());
    TWidgetInstance* mpl = place(u"MPL", mapplet.get());

    // Each row asks whether the instance could take the name, with the duplicate check switched
    // on.
    struct Case {
        TWidgetInstance* instance;
        const char16_t* name;
        int ok;
    } cases[] = {
        {tgt, u"ORDERS", 1},                        // a target may share a source's name
        {exp, u"orders", 1},                        // so may a transformation
        {exp, u"mpl", 0},                           // a transformation and a mapplet may not
        {mpl, u"Exp", 0},      {tgt, u"t_out", 1},  // itself does not count
        {exp, u"NEW_NAME", 1},
    };
    // Checking does not rename anything: exp is accepted as "orders" in the second row, yet in the
    // fourth "Exp" is still refused to the mapplet because exp is called EXP.
    for (const Case& c : cases) {
        EXPECT_EQ(c.instance->checkInstanceName(c.name, 1), c.ok) << std::u16string(c.name).size();
        if (!c.ok) {
            // The message repeats the name as it was asked for, "32820 mpl", not as the other
            // instance spells it.
            EXPECT_EQ(c.instance->getError(), QvUString(u"32820 ") + QvUString(c.name));
        }
    }
    // Without the duplicate check only the general rules apply.
    EXPECT_EQ(exp->checkInstanceName(u"MPL", 0), 1);
    // The rename question gives the same refusal for a name that differs only in case from the
    // mapplet's.
    EXPECT_EQ(exp->canChangeInstanceName(u"mpl", 1), 0);
    // A name the general rule refuses sets its reason, not the duplicate message.
    EXPECT_EQ(exp->checkInstanceName(u"", 1), 0);
    // For an empty name the duplicate message would read "32820 " with nothing after it. The error
    // must be neither that nor empty.
    EXPECT_FALSE(exp->getError().isEmpty());
    EXPECT_NE(exp->getError(), QvUString(u"32820 "));
}

TEST_F(InstanceTest, GroupNumbersFollowWhetherTheDefinitionHasGroups) {
    RefCallbackScope callbacks;
    // The recorder outlives a single test, so it is emptied here; the counts below would otherwise
    // include earlier messages.
    RefMessageRecorder::reset();
    TWidgetInstance* plain = place(u"EXP", expr.get());
    // -1 stands for no group. A definition without groups accepts it and refuses 0, while one with
    // groups does the opposite with -1.
    EXPECT_EQ(plain->isGroupNumberValid(-1), 1);
    EXPECT_EQ(plain->isGroupNumberValid(0), 0);
    EXPECT_EQ(plain->getError(), QvUString(u"51242 0"));

    // A router with two port groups.
    struct Grouped : TRepWidget {
        // Type 15 is the router. The override answers for the definition directly, so the result
        // does not depend on what the plain widget class says about groups.
        Grouped() : TRepWidget(u"rtr", 50, 15, 1) {}
        int hasGroups() const override { return 1; }
    };
    auto grouped = std::make_unique<Grouped>();
    // Two groups make 1 a valid number and 2 an invalid one: the count itself is already out of
    // range.
    grouped->addGroup(new TTableGroup);
    grouped->addGroup(new TTableGroup);
    TWidgetInstance* router = place(u"RTR", grouped.get());
    EXPECT_EQ(router->isGroupNumberValid(-1), 0);
    EXPECT_EQ(router->getError(), qvGetMsg(51240));
    EXPECT_EQ(router->isGroupNumberValid(1), 1);
    // Brings the recorded messages to four: two from group 0 of the plain definition, one from -1
    // on the router and one from this call.
    EXPECT_EQ(router->isGroupNumberValid(2), 0);
    // With error display on, each error went to the host as message 205: group 0 of the plain
    // definition first failed the group test (51241), then the number test.
    EXPECT_EQ(RefMessageRecorder::codes(), (std::vector<short>{205, 205, 205, 205}));
    // With display off the call still refuses the number, but the recorder stays at four messages.
    router->enableErrorDisplay(0);
    EXPECT_EQ(router->isGroupNumberValid(5), 0);
    EXPECT_EQ(RefMessageRecorder::messages().size(), 4u);
}

TEST_F(InstanceTest, PortsMustBeLiveAndTheDefinitions) {
    TWidgetInstance* exp = place(u"EXP", expr.get());
    exp->enableErrorDisplay(0);
    auto* own = new TWidgetField;
    own->m_fieldId = 1;
    expr->addField(own);
    // The parent is set in a separate step after the port is added. It ties the port to one
    // definition, which is what separates this port from the foreign one below.
    own->setParentTable(expr.get());
    auto other = definition(5, 77);
    auto* foreign = new TWidgetField;
    other->addField(foreign);
    foreign->setParentTable(other.get());
    EXPECT_EQ(exp->isFieldValid(own), 1);
    // Null is a tested input: it is refused with its own message, not dereferenced.
    EXPECT_EQ(exp->isFieldValid(nullptr), 0);
    EXPECT_EQ(exp->getError(), qvGetMsg(51142));
    // A live port, but of another definition; it gets a different message from the missing and the
    // deleted port.
    EXPECT_EQ(exp->isFieldValid(foreign), 0);
    EXPECT_EQ(exp->getError(), qvGetMsg(51239));
    // The same port was valid a moment ago. Marking it deleted leaves it in the definition, so a
    // port that can still be reached is not necessarily usable.
    own->setDeleted(1);
    EXPECT_EQ(exp->isFieldValid(own), 0);
    EXPECT_EQ(exp->getError(), qvGetMsg(51143));
}

TEST_F(InstanceTest, ABoundInstanceReadsTheSessionsTree) {
    auto tree = std::make_unique<TRepObjectAttr>();
    tree->setAttrName(u"Tracing Level");
    // The tree has to be in the definition before the instance is placed, because the instance
    // takes its copy while being made.
    expr->setAttributeTree(tree.release());
    TWidgetInstance* exp = place(u"EXP", expr.get());
    ASSERT_NE(exp->getAttributes(), nullptr);
    EXPECT_NE(exp->getAttributes(), expr->getAttributes());  // a copy
    EXPECT_EQ(exp->getAttributes()->getAttrName(), QvUString(u"Tracing Level"));
    // Without a session the partition number has no effect: 3 gives the instance's own tree.
    EXPECT_EQ(exp->getAttributeRoot(3), exp->getAttributes());

    // The session object is made with the id, name and widget type of the instance it describes.
    TSessWidgetInstance session(exp->getObjectId(), u"EXP", 5);
    auto* own = new TRepObjectAttr;
    session.setAttributeRoot(own);
    // The partition has the id 3 and a tree of its own, distinct from the session's, so the
    // lookups below can tell the two apart by address.
    auto* partition = new TWidgetPartition(3, u"P3");
    auto* partitionTree = new TRepObjectAttr;
    partition->setAttributeRoot(partitionTree);
    session.addPartition(partition);
    exp->setSessionAttrObject(&session);
    // Partition 0 means the session's own tree. Once bound, the instance's copy is no longer the
    // one returned.
    EXPECT_EQ(exp->getAttributeRoot(0), own);
    EXPECT_EQ(exp->getAttributeRoot(3), partitionTree);
    RefAssertScope asserts;
    // An unknown partition does not fall back to the session's tree or the instance's. The result
    // is null, with one assertion, so callers that pass a partition id must be sure it exists.
    EXPECT_EQ(exp->getAttributeRoot(4), nullptr);  // no such partition
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(InstanceTest, InitialisationPropertiesAreCopiedForTransformationsOnly) {
    auto props = std::make_unique<TRepInitProps>();
    auto* p = new TRepInitProp;
    p->m_propId = 4;
    p->m_value = u"v";
    // Set so that the copy's cleared status can be seen; a copy that took over the status would
    // show 1.
    p->setModified(1);
    EXPECT_EQ(1, props->insert(p));
    expr->setInitProps(props.release());
    TWidgetInstance* exp = place(u"EXP", expr.get());
    ASSERT_NE(exp->getInitProps(), nullptr);
    // Different addresses: the instance has a set of its own, and editing it leaves the
    // definition's set alone.
    EXPECT_NE(exp->getInitProps(), expr->getInitProps());
    ASSERT_NE(exp->getInitProps()->findById(4), nullptr);
    EXPECT_EQ(exp->getInitProps()->findById(4)->isModified(), 0);  // status cleared in the copy

    auto src = definition(1, 30);
    TWidgetInstance* s = place(u"SRC", src.get());
    EXPECT_EQ(s->getInitProps(), nullptr);
}

TEST_F(InstanceTest, ParseListsKeepEntriesOfOtherParsesAndOfTheNewList) {
    auto* port = new TWidgetField;
    port->m_name = u"IN1";
    expr->addField(port);
    auto* gone = new TWidgetField;
    gone->m_name = u"OLD";
    gone->m_fieldId = 2;
    expr->addField(gone);
    // Deleted but still held by the definition, so it is a port that parsing must pass over: the
    // name list below has just IN1.
    gone->setDeleted(1);
    TWidgetInstance* exp = place(u"EXP", expr.get());
    // The values are never used. The addresses serve as two distinct parse identities.
    int context = 0, otherContext = 0;
    exp->initializeForParsing(&context);
    ASSERT_EQ(exp->getFieldNameList().entries(), 1u);
    EXPECT_EQ(exp->getFieldNameList()[0], QvUString(u"IN1"));

    TTableField* a = port;
    // Makes an entry that says which parse met which port. The lists hold these raw pointers from
    // then on.
    auto entry = [&](void* ctx, TTableField* to) {
        auto* f = new InstFld;
        f->m_context = ctx;
        f->m_toField = to;
        return f;
    };
    exp->getParseFieldList()->append(entry(&context, a));          // met again: kept
    exp->getParseFieldList()->append(entry(&context, gone));       // not met again: removed
    exp->getParseFieldList()->append(entry(&otherContext, gone));  // another parse's: kept
    exp->getNewParseList()->append(entry(&context, a));
    // Entries of the current context stay if the new list has the same port. Of the three entries,
    // the one for the live port is matched, the one for the deleted port is dropped, and the one
    // of the other context is not considered, which leaves 2. The new list is gone afterwards, so
    // a later parse has to begin with initializeForParsing.
    exp->cleanUpObjects(0);
    EXPECT_EQ(exp->getParseFieldList()->entries(), 2u);
    EXPECT_EQ(exp->getNewParseList(), nullptr);

    exp->initializeForParsing(&context);
    // Nothing was added to the new list in this round, so the entry for the live port goes as
    // well, and what remains belongs to the other context.
    exp->cleanUpObjects(1);
    ASSERT_EQ(exp->getParseFieldList()->entries(), 1u);
    EXPECT_EQ((*exp->getParseFieldList())[0]->m_context, &otherContext);
}

TEST_F(InstanceTest, ParsingGoesToTheParserAndADefaultWithoutAPortIsReported) {
    // No port was added to expr in this test, which is the condition for the quiet 0 below.
    TWidgetInstance* exp = place(u"EXP", expr.get());
    QvUString out, error;
    RefAssertScope asserts;
    // A transformation without ports has nothing to parse.
    EXPECT_EQ(exp->parse(nullptr, 0), 0);
    EXPECT_EQ(asserts.count(), 0u);
    // A default value needs a port to belong to. Null gives -1 and raises an assertion, unlike the
    // parse without ports.
    EXPECT_EQ(exp->parseDefaultValue(u"1", nullptr, out, error), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(InstanceTest, BitwiseCopyTakesPlainMembersAndKeepsWhatTheInstanceOwns) {
    TWidgetInstance* a = place(u"A", expr.get());
    a->setDescription(u"comment");
    TWidgetInstance copy;
    // Belongs to the copy before the members are taken over. If the list pointer were copied too,
    // this entry would be lost and two instances would share one list.
    auto* d = new TWidgetDependency(9, 1, 9, 2, &copy);
    copy.addDependency(d);
    copy.bitwiseCopy(a);
    EXPECT_EQ(copy.getInstanceName(), QvUString(u"A"));
    EXPECT_EQ(copy.getDescription(), QvUString(u"comment"));
    // The definition is shared, not cloned: both instances point at the same one.
    EXPECT_EQ(copy.getWidget(), expr.get());
    ASSERT_EQ(copy.getDependencies()->entries(), 1u);
    EXPECT_EQ((*copy.getDependencies())[0], d);
    EXPECT_NE(copy.getDependencies(), a->getDependencies());

    // A kind takes only its own kind.
    RefAssertScope asserts;
    // The source of the copy is a plain instance, not a joiner. The call asserts and leaves the
    // joiner as it was, which the empty name confirms.
    TJoinerInstance joiner;
    joiner.bitwiseCopy(a);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(joiner.getInstanceName().isEmpty());
}

// ---- kinds ----

struct KindRow {
    // Key of the row: the number stored in definitions, from which the instance class is looked
    // up.
    uint32_t widgetType;
    const char* className;
    // A second key to the same class, independent of the widget type: type 3 has class id 235,
    // type 4 has 241.
    unsigned short classId;
    const char16_t* displayName;
    // Holds for an instance without a definition. The source qualifier rows share 78; the
    // normalizer's answer depends on its definition, so its value is not compared.
    uint32_t extensionType;
};

// A new kind needs a row here to be covered by the lookup test below.
const KindRow kKinds[] = {
    {1, "TSourceInstance", 229, u"Source", 0},
    {2, "TTargetInstance", 230, u"Target", 79},
    {3, "TDataSrcQualInstance", 235, u"Source Qualifier", 78},
    {4, "TDataDrivenInstance", 241, u"Update Strategy", 0},
    {5, "TExpressionInstance", 234, u"Expression", 0},
    {6, "TSPInstance", 231, u"Stored Procedure", 0},
    {7, "TSeqInstance", 232, u"Sequence Generator", 0},
    {8, "TExternalProcInstance", 240, u"External Procedure", 0},
    {9, "TAggregateInstance", 238, u"Aggregator", 0},
    {10, "TFilterInstance", 237, u"Filter", 0},
    {11, "TLookupInstance", 233, u"Lookup", 103},
    {12, "TJoinerInstance", 236, u"Joiner", 0},
    {14, "TNormalInstance", 242, u"Normalizer", 0},
    {15, "TRouterInstance", 249, u"Router", 0},
    {26, "TRankInstance", 239, u"Rank", 0},
    {44, "TMappletInstance", 244, u"Mapplet", 0},
    {45, "TERPDSQInstance", 245, u"ERP Source Qualifier", 78},
    {46, "TInputInstance", 246, u"Mapplet Input", 0},
    {47, "TOutputInstance", 247, u"Mapplet Output", 0},
    {50, "TActiveExternalProcInstance", 248, u"Active External Procedure", 0},
    {55, "TXMLDSQInstance", 243, u"XML Source Qualifier", 78},
    {56, "TMQDSQInstance", 250, u"MQ Source Qualifier", 78},
    {80, "TSorterInstance", 416, u"Sorter", 0},
    {84, "TSDKDSQInstance", 422, u"SDK Source Qualifier", 78},
    {92, "TTransControlInstance", 424, u"Transaction Control", 0},
    {97, "TMGExternalProcInstance", 426, u"Custom Transformation", 100},
};

TEST(InstanceKinds, EachKindIsMadeByClassIdAndMatchesTheWidgetTypeTable) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.className);
        // The class is found by widget type here and by class id below. Both ways must lead to the
        // same object, so the pointers are compared, not just the names.
        TRuntimeClass* byType = TRepObjectType::getWidgetInstRTClass(row.widgetType);
        ASSERT_NE(byType, nullptr);
        EXPECT_STREQ(byType->getClassName(), row.className);
        EXPECT_EQ(byType->getClassId(), row.classId);
        EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(row.classId), byType);
        // The created object belongs to the caller, and this also shows that each kind can be made
        // without arguments.
        std::unique_ptr<TObject> made(byType->CreateObject());
        auto* instance = dynamic_cast<TWidgetInstance*>(made.get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getObjectTypeName(), QvUString(row.displayName));
        EXPECT_TRUE(instance->IsKindOf(QV_RUNTIME_CLASS(TWidgetInstance)));
        // A normalizer without a definition counts as generated for a source, so its extension
        // type cannot be checked against the 0 in the table.
        if (row.widgetType != 14) {
            EXPECT_EQ(instance->getExtensionType(), row.extensionType);
        }
    }
    // 13 and 16 are gaps between the types of the table, 0 and 105 lie outside its range. Each
    // must give null and not a neighbouring class.
    for (uint32_t type : {0u, 13u, 16u, 105u})
        EXPECT_EQ(TRepObjectType::getWidgetInstRTClass(type), nullptr) << type;
}

TEST(InstanceKinds, RankAndActiveProcedureAreKindsOfTheirBases) {
    TRankInstance rank;
    TActiveExternalProcInstance active;
    EXPECT_TRUE(rank.IsKindOf(QV_RUNTIME_CLASS(TAggregateInstance)));
    EXPECT_TRUE(active.IsKindOf(QV_RUNTIME_CLASS(TExternalProcInstance)));
    // Answered without a definition or attributes, so it does not come from a stored setting.
    EXPECT_EQ(rank.isInputSorted(1), 0);
}

TEST(InstanceKinds, ThePartitionOperationsOfTheSixKindsAreUnsupported) {
    RefAssertScope asserts;
    TDataSrcQualInstance dsq;
    TNormalInstance normal;
    TXMLDSQInstance xml;
    TMappletInstance mapplet;
    TERPDSQInstance erp;
    TMQDSQInstance mq;
    EXPECT_EQ(dsq.isPartitionable(1), 0);
    EXPECT_EQ(normal.isPartitionable(1), 0);
    EXPECT_EQ(xml.isPartitionable(1), 0);
    EXPECT_EQ(mapplet.isPartitionable(1), 0);
    EXPECT_EQ(erp.isPartitionable(1), 0);
    EXPECT_EQ(mq.isPartitionable(1), 0);
    // The setter and the getter without an argument are unsupported too, each with an assertion:
    // six calls above and these two make 8. The value is not kept, as the getter still returns 0.
    mq.setIsPartitionValue(1);
    EXPECT_EQ(mq.isPartitionable(), 0);
    EXPECT_EQ(asserts.count(), 8u);
}

// A normalizer definition generated for a VSAM source carries that source's id.
std::unique_ptr<TNormalWidget> normalizer(uint32_t associatedSourceId) {
    auto widget = std::make_unique<TNormalWidget>();
    // 0 means that the normalizer has no associated source.
    widget->m_assocSourceId = associatedSourceId;
    return widget;
}

TEST(InstanceKinds, OnlyAVSAMNormalizerIsASourceQualifier) {
    auto vsam = normalizer(31);
    auto plain = normalizer(0);
    // The third stays without a definition to show how the kind answers before it is bound.
    TNormalInstance a, b, unbound;
    a.setWidget(vsam.get());
    b.setWidget(plain.get());
    EXPECT_EQ(TGlobalInstanceFunctions::isDSQ(&a), 1);
    EXPECT_EQ(TGlobalInstanceFunctions::isDSQ(&b), 0);
    // The extension type follows the definition, not the class: 78 like a source qualifier with
    // source id 31, and 0 with source id 0.
    EXPECT_EQ(a.getExtensionType(), 78u);
    EXPECT_EQ(b.getExtensionType(), 0u);
    EXPECT_EQ(a.isGeneratedDSQ(), 1);
    EXPECT_EQ(b.isGeneratedDSQ(), 0);
    // A missing definition is treated like a generated one, so bind the instance before relying on
    // this answer.
    EXPECT_EQ(unbound.isGeneratedDSQ(), 1);
    // This question is about the kind alone, so even the VSAM normalizer answers 0. Use isDSQ
    // where such a normalizer has to count.
    EXPECT_EQ(a.isDSQWidget(), 0);

    TDataSrcQualInstance dsq;
    TERPDSQInstance erp;
    TXMLDSQInstance xml;
    TSDKDSQInstance sdk;
    TMQDSQInstance mq;
    TExpressionInstance exp;
    // The element type is spelled out because the pointers have different types, from which a
    // braced list could not deduce one.
    for (TWidgetInstance* q : std::initializer_list<TWidgetInstance*>{&dsq, &erp, &xml, &sdk, &mq}) {
        EXPECT_EQ(TGlobalInstanceFunctions::isDSQ(q), 1);
        EXPECT_EQ(q->isDSQWidget(), 1);
        EXPECT_EQ(q->isVirtualSource(), 1);
    }
    EXPECT_EQ(TGlobalInstanceFunctions::isDSQ(&exp), 0);
}

TEST(InstanceKinds, ActivityForTransactionControlAndForData) {
    TTransControlInstance tc;
    // The two activities are separate questions: transaction control is active for transactions
    // but not for data.
    EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(&tc), 1);
    EXPECT_EQ(TGlobalInstanceFunctions::isDataActive(&tc), 0);
    EXPECT_EQ(tc.isTCWidget(), 1);

    TDataSrcQualInstance dsq;
    TActiveExternalProcInstance active;
    TExternalProcInstance passive;
    TExpressionInstance exp;
    TAggregateInstance aggregator;
    TRankInstance rank;
    // Each row has the expected transaction activity first and the expected data activity second.
    // A placed aggregator with scope "2" answers 1 to both; the one here has no attributes and
    // answers 0.
    struct Case {
        TWidgetInstance* instance;
        int tc, data;
    } cases[] = {{&dsq, 1, 1},
                 {&active, 1, 1},
                 {&passive, 0, 0},
                 {&exp, 0, 0},
                 // Without their own rules, aggregators and ranks answer the base activity.
                 {&aggregator, 0, 0},
                 {&rank, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(c.instance), c.tc)
            << c.instance->GetRuntimeClass()->getClassName();
        EXPECT_EQ(TGlobalInstanceFunctions::isDataActive(c.instance), c.data)
            << c.instance->GetRuntimeClass()->getClassName();
    }
}

// A custom transformation whose attributes the test sets.
class ScriptedCustom : public TMGExternalProcInstance {
  public:
    // The overrides return these members whatever partition is asked for, so a test can change the
    // answers without building an attribute tree.
    int generate = 0, scope = 0, active = 0;
    int getGenerateTrans(uint32_t) override { return generate; }
    int getTransformationScope(uint32_t) override { return scope; }
    int GetIsActive(uint32_t) const override { return active; }
};

TEST(InstanceKinds, ACustomTransformationIsDataActiveOnlyForAllInputWithoutGeneratedTransactions) {
    ScriptedCustom custom;
    // Scope 2 gives data activity as long as no transactions are generated. The last row keeps
    // scope 2 and turns generation on, which alone brings the answer down to 0.
    struct Case {
        int generate, scope, data;
    } cases[] = {{0, 2, 1}, {0, 1, 0}, {0, 0, 0}, {1, 2, 0}};
    for (const Case& c : cases) {
        custom.generate = c.generate;
        custom.scope = c.scope;
        EXPECT_EQ(TGlobalInstanceFunctions::isDataActive(&custom), c.data) << c.generate << " " << c.scope;
    }
    // The member active is still 0 here. Several input groups depend on it and not on the scope or
    // generation left over from the loop.
    EXPECT_EQ(custom.allowsMultipleInputGroups(), 0);
    custom.active = 1;
    EXPECT_EQ(custom.allowsMultipleInputGroups(), 1);
}

TEST(InstanceKinds, TwoSourceQualifiersEndAPipeline) {
    TDataSrcQualInstance a, b;
    TExpressionInstance exp;
    EXPECT_EQ(TWidgetInstance::isEndOfPipeline(&a, &b), 1);
    EXPECT_EQ(TWidgetInstance::isEndOfPipeline(&a, &exp), 0);
    // The arguments are not interchangeable: a missing first instance ends nothing, while a source
    // qualifier followed by a missing second one does end the pipeline.
    EXPECT_EQ(TWidgetInstance::isEndOfPipeline(nullptr, &b), 0);
    EXPECT_EQ(TWidgetInstance::isEndOfPipeline(&a, nullptr), 1);
}

}  // namespace
