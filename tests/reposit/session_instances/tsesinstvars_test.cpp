// The session variables a session instance's settings use, and "$Source" and "$Target" of the
// session's lookups and stored procedures resolved into connections.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

// A chain of sibling nodes, the first owning the rest.
TRepObjectAttr* sesvarChain(std::initializer_list<TRepObjectAttr*> nodes) {
    // The order in the braces becomes the order of the chain. For nodes 2, 7 and 8 the head stays
    // 2, while last moves along and links 7 and then 8; an empty list gives null.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (TRepObjectAttr* node : nodes) {
        if (last != nullptr) last->setNext(node);
        if (first == nullptr) first = node;
        last = node;
    }
    return first;
}

// Both flags are the default, for values that extend their prefix, such as $InputFile_Orders. In
// the list test FL_SESSION_VAR alone goes with a value that is the whole variable name, and 0
// keeps a node's variable out of the list.
TRepObjectAttr* sesvarNode(uint32_t id, const char16_t* value, const char16_t* prefix = u"",
                           int flags = TRepObjectAttr::FL_SESSION_VAR | TRepObjectAttr::FL_VAR_PREFIX) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrName(u"Connection Information");
    node->setValue(QvUString(value));
    node->setVarPrefix(QvUString(prefix));
    node->setFlags(flags);
    return node;
}

// The reference names a variable but no connection. Its level decides whether the extension that
// holds it uses it, and a caller that wants a connection sets one afterwards, as bindTarget does.
TRepCnxRef* sesvarReference(uint32_t level, const char16_t* variable) {
    auto* reference = new TRepCnxRef;
    reference->setConnectionNumber(1);
    reference->setReferenceLevel(level);
    reference->setVariable(QvUString(variable));
    reference->setVarPrefix(QvUString(u"$DBConnection"));
    return reference;
}

// Knows the two data connection types by name.
class SesvarRepository : public TRefRepository {
  public:
    // EXPECT is used because the fatal ASSERT macros cannot be used in a constructor; a failure is
    // recorded and construction goes on.
    SesvarRepository() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // These names are what stands before the colon in connection values: type 73 is why a
        // connection named Tgt is written as Relational:Tgt below.
        const std::pair<unsigned, const QvUChar*> rows[] = {{73, u"Relational"}, {74, u"Application"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
};

// Puts the list into one string, with F: for a file variable and C: for a connection variable, so
// that a single comparison checks order, spelling, kind and the absence of duplicates.
std::string sesvarList(const RWTPtrOrderedVector<TSessVariable>& list) {
    std::string out;
    for (const TSessVariable* v : list)
        out += std::string(out.empty() ? "" : " ") + (v->isVarFileType() ? "F:" : "") +
               (v->isVarCnxType() ? "C:" : "") + QvUString(v->getName()).toUtf8();
    return out;
}

// An instance whose attributes 2, 7 and 8 and configuration attribute 210 hold what is given.
struct SesvarFixture {
    SesvarFixture(const char16_t* fileValue, const char16_t* sourceValue, const char16_t* targetValue,
                  const char16_t* logValue) {
        // Session and instance share one repository, so both see the same connection type names.
        session.changeReposit(&repository);
        instance.changeReposit(&repository);
        instance.setTask(&session);
        instance.setAttributeRoot(sesvarChain({
            sesvarNode(2, fileValue, u"$PMSessionLogFile", TRepObjectAttr::FL_SESSION_VAR),
            sesvarNode(7, sourceValue, u"$DBConnection"),
            sesvarNode(8, targetValue, u"$DBConnection"),
        }));
        // The configuration is added straight to the instance; nothing is copied from the session
        // in these tests.
        auto* config = new TConfigInstance;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_attributeRoot = sesvarNode(210, logValue, u"$DBConnection");
        instance.addComponent(config);
    }
    // An extension of the transformation instance id whose transformation is of widgetType.
    TRepSessionExtension* addExtension(uint32_t id, uint32_t widgetType, TRepObjectAttr* tree) {
        auto* extension = new TRepSessionExtension;
        // One number serves as both the transformation instance's id and the extension's id, so a
        // session widget made with the same number belongs to this extension.
        extension->setSessWidgInstId(id);
        extension->setExtnId(id);
        extension->setWidgetType(widgetType);
        extension->setAttributeRoot(tree);
        instance.addExtension(extension);
        return extension;
    }

    // Declared first and so destroyed last, because the session and the instance both point at the
    // repository.
    SesvarRepository repository;
    TSessionTask session;
    TSessionInstance instance;
};

TEST(SessionInstanceVariables, EachNameOnceInSettingsOrderFilesAndConnectionsApart) {
    RefAssertScope asserts;
    // Attribute 8 repeats $DBConnection_src in another case. The extensions are listed before
    // attributes 7 and 8, so their spelling is the one kept and this one adds nothing.
    SesvarFixture f(u"$PMSessionLogFile", u"$DBConnection_tgt", u"$dbconnection_SRC", u"$DBConnection_log");
    // A source: its file names, and a qualifier-side reference that a source does not use.
    TRepSessionExtension* source =
        f.addExtension(10, TRepSessionExtension::kSourceKind,
                       sesvarChain({sesvarNode(1, u"$InputFile_Orders", u"$InputFile"),
                                    sesvarNode(3, u"$InputFile_NoVars", u"$InputFile", 0)}));
    source->addCnxRef(sesvarReference(TRepCnxRef::kDSQLevel, u"$DBConnection_src"));
    // A target: the same names in other case, and the same reference, which a target does use.
    TRepSessionExtension* target = f.addExtension(
        20, TRepSessionExtension::kTargetKind,
        sesvarChain(
            {sesvarNode(1, u"$INPUTFILE_ORDERS", u"$InputFile"),
             sesvarNode(4, u"$pmsessionlogfile", u"$PMSessionLogFile", TRepObjectAttr::FL_SESSION_VAR)}));
    target->addCnxRef(sesvarReference(TRepCnxRef::kDSQLevel, u"$DBConnection_src"));
    // The partition brings two names of its own. They follow the target's own names in the result,
    // the attribute's file name before the reference's connection name.
    auto* partition = new TExtnPartition;
    partition->setPartitionId(1);
    partition->setAttributeRoot(sesvarNode(1, u"$InputFile_Part1", u"$InputFile"));
    target->addPartition(partition);
    partition->addCnxRef(sesvarReference(TRepCnxRef::kTargetLevel, u"$DBConnection_Part"));

    RWTPtrOrderedVector<TSessVariable> out;
    EXPECT_EQ(f.instance.getSessionVariables(out), 0);
    // The order is attribute 2, then the extensions as they were added, then attributes 7 and 8,
    // then the configuration's 210. Names compare without regard to case and the first spelling
    // wins: $InputFile_Orders stays and $INPUTFILE_ORDERS is dropped. $InputFile_NoVars is missing
    // because its flags are 0.
    EXPECT_EQ(sesvarList(out),
              "F:$PMSessionLogFile F:$InputFile_Orders C:$DBConnection_src F:$InputFile_Part1 "
              "C:$DBConnection_Part C:$DBConnection_tgt C:$DBConnection_log");
    // The vector holds plain pointers and does not free them when it goes out of scope, so the
    // entries are destroyed by hand.
    out.clearAndDestroy();
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessionInstanceVariables, AQualifierSkipsSourceLevelReferencesAndLongNamesAreCut) {
    SesvarFixture f(u"", u"", u"", u"");
    // Type 3 is a qualifier. Of its three references the source-level one is left out and the two
    // at qualifier level are listed in the order they were added.
    TRepSessionExtension* qualifier = f.addExtension(30, 3, nullptr);
    qualifier->addCnxRef(sesvarReference(TRepCnxRef::kSourceLevel, u"$DBConnection_srcside"));
    qualifier->addCnxRef(sesvarReference(TRepCnxRef::kDSQLevel, u"$DBConnection_dsqside"));
    // The prefix has 14 characters, so the name is 314 long and is cut to the 239 checked below.
    const std::u16string longName = u"$DBConnection_" + std::u16string(300, u'x');
    qualifier->addCnxRef(sesvarReference(TRepCnxRef::kDSQLevel, longName.c_str()));
    RWTPtrOrderedVector<TSessVariable> out;
    EXPECT_EQ(f.instance.getSessionVariables(out), 0);
    ASSERT_EQ(out.entries(), 2u);
    EXPECT_EQ(QvUString(out[0]->getName()).toUtf8(), "$DBConnection_dsqside");
    EXPECT_EQ(QvUString(out[1]->getName()).length(), 239u);
    out.clearAndDestroy();
}

// ---- "$Source" and "$Target" ----

enum : uint32_t { kSesvarRelational = 73 };

// The caller owns the result, and the tests keep it in a unique_ptr. The object type matches the
// repository's row for 73, which lets a value starting with Relational: find the connection.
TRepConnection* sesvarConnection(uint32_t id, const char16_t* name) {
    auto* connection = new TRepConnection;
    connection->setName(name);
    connection->setObjectType(kSesvarRelational);
    connection->setConnectionId(id);
    return connection;
}

// A lookup of the session (pipeline given, "Source Type" given) and the instance's extension for
// it, whose one reference holds variable and no connection.
TRepCnxRef* sesvarAddLookup(SesvarFixture& f, uint32_t id, uint32_t pipeline, const char16_t* sourceType,
                            const char16_t* variable) {
    // The session's widget and the instance's extension are given the same id, which is how the
    // two are matched. On the widget, attribute 6 holds the variable and attribute 7 the source
    // type.
    auto* lookup = new TSessWidgetInstance(id, u"LKP", TSessionTask::kLookupType);
    lookup->setPipelineId(pipeline);
    lookup->setExtensionId(id);
    lookup->setAttributeRoot(sesvarChain({sesvarNode(6, variable), sesvarNode(7, sourceType)}));
    f.session.addSessWidgetInstance(lookup);
    TRepSessionExtension* extension = f.addExtension(id, 11, nullptr);
    TRepCnxRef* reference = sesvarReference(TRepCnxRef::kTransformationLevel, variable);
    reference->setRepository(&f.repository);
    extension->addCnxRef(reference);
    return reference;
}

TEST(SessionInstanceSpecialValues, ALookupsExactSpecialValueTakesTheInstancesConnection) {
    // The two arguments are the connection name that was not found and the lookup's name, giving
    // {51317 nope,LKP} in the last case.
    qvSetMsgCatalogue({{51317, QvUString(u"{51317 %s,%s}")}});
    struct Case {
        const char* what;
        const char16_t* sourceType;
        const char16_t* variable;
        const char16_t* instanceValue;  // attribute 7
        int result;
        bool bound;
        const char* error;
    };
    // Only $Source spelled exactly so, with source type 1, is replaced. Another spelling or source
    // type 2 is no error: the result is 0 and the reference stays without a connection. An unknown
    // connection name gives -1 and a message.
    const Case cases[] = {
        {"exact, the instance names it (pipeline 0 is not asked)", u"1", u"$Source", u"Relational:src", 0,
         true, ""},
        {"another case is an ordinary value", u"1", u"$source", u"Relational:src", 0, false, ""},
        {"source type 2 is not served through the reference", u"2", u"$Source", u"Relational:src", 0, false,
         ""},
        {"a name nobody knows", u"1", u"$Source", u"Relational:nope", -1, false, "{51317 nope,LKP}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SesvarFixture f(u"", c.instanceValue, u"", u"");
        // The connection is called Src while the instance's value says src, so the first case also
        // shows that connection names are found whatever their case.
        std::unique_ptr<TRepConnection> src(sesvarConnection(5, u"Src"));
        f.session.getLoadedConnections().push_back(src.get());
        TRepCnxRef* reference = sesvarAddLookup(f, 31, 0, c.sourceType, c.variable);
        EXPECT_EQ(f.instance.updateSpecialInstanceValues(), c.result);
        EXPECT_EQ(reference->getConnection(), c.bound ? src.get() : nullptr);
        EXPECT_EQ(f.instance.getErrorMsg().toUtf8(), c.error);
        // src is declared after f and is therefore destroyed before it. Emptying the list keeps
        // the session from holding a pointer to a connection that is gone.
        f.session.getLoadedConnections().clear();
    }
}

TEST(SessionInstanceSpecialValues, APipelineZeroStopsTheRunAndKeepsWhatWasResolved) {
    // Attribute 8 answers $Target directly. Attribute 7 is empty, so $Source has to be worked out
    // from the lookup's pipeline, which is 0 for the second lookup.
    SesvarFixture f(u"", u"", u"Relational:Src", u"");
    std::unique_ptr<TRepConnection> src(sesvarConnection(5, u"Src"));
    f.session.getLoadedConnections().push_back(src.get());
    TRepCnxRef* first = sesvarAddLookup(f, 31, 1, u"1", u"$Target");
    TRepCnxRef* second = sesvarAddLookup(f, 32, 0, u"1", u"$Source");
    TRepCnxRef* third = sesvarAddLookup(f, 33, 1, u"1", u"$Target");
    // The lookups are taken in the order they were added. The first is bound, the second fails for
    // want of a pipeline and ends the run with -1, and the binding already made is not taken back.
    EXPECT_EQ(f.instance.updateSpecialInstanceValues(), -1);
    EXPECT_EQ(first->getConnection(), src.get());
    EXPECT_EQ(second->getConnection(), nullptr);
    EXPECT_EQ(third->getConnection(), nullptr) << "the run stopped before it";
    f.session.getLoadedConnections().clear();
}

// A qualifier (pipeline 1) feeding two targets, each written through one relational connection,
// and a stored procedure of the pipeline with two partitions.
struct SesvarPipeline {
    // All four instance values are empty, so $Target cannot be answered by attribute 8 and must
    // come from the connections of the pipeline's targets.
    explicit SesvarPipeline(const char16_t* secondTargetConnection) : f(u"", u"", u"", u"") {
        first.reset(sesvarConnection(7, u"Tgt"));
        // The second connection is a separate object with its own id, 8 against 7. Only its name
        // varies between the two halves of the test, so the name decides whether the targets
        // agree.
        second.reset(sesvarConnection(8, secondTargetConnection));
        TWidgetInstance* sq = kit.make("SQ", 3);
        TWidgetInstance* t1 = kit.make("T1", 2);
        TWidgetInstance* t2 = kit.make("T2", 2);
        TWidgetInstance* sp = kit.make("SP", TSessionTask::kStoredProcedureType);
        kit.link(sq, t1);
        kit.link(sq, t2);
        // The qualifier shares pipeline 1 with the procedure, while bindTarget puts the targets in
        // pipeline 2. The way from the procedure to the targets is through this qualifier and the
        // links the kit has just made from it.
        bind(sq, 3, 1);
        bindTarget(t1, first.get());
        bindTarget(t2, second.get());
        procedure = bind(sp, TSessionTask::kStoredProcedureType, 1);
        // The procedure and each of its partitions hold $Target in attribute 2, which makes three
        // places to rewrite.
        procedure->setAttributeRoot(sesvarNode(2, u"$Target"));
        for (uint32_t p : {1u, 2u}) {
            auto* partition = new TWidgetPartition(p, u"P");
            partition->setAttributeRoot(sesvarNode(2, u"$Target"));
            procedure->addPartition(partition);
        }
    }
    // Joins a mapped transformation and its session widget in both directions. The mapped object's
    // id is reused as the widget's id and its extension id, so an extension added under that
    // number belongs to it.
    TSessWidgetInstance* bind(TWidgetInstance* mapped, uint32_t type, uint32_t pipeline) {
        auto* instance = new TSessWidgetInstance(mapped->getObjectId(), mapped->getInstanceName(), type);
        instance->setWidgetInstance(mapped);
        mapped->setSessionAttrObject(instance);
        instance->setPipelineId(pipeline);
        instance->setExtensionId(mapped->getObjectId());
        f.session.addSessWidgetInstance(instance);
        return instance;
    }
    void bindTarget(TWidgetInstance* mapped, TRepConnection* connection) {
        TSessWidgetInstance* target = bind(mapped, 2, 2);
        TRepSessionExtension* extension = f.addExtension(target->getInstanceId(), 2, nullptr);
        TRepCnxRef* reference = sesvarReference(TRepCnxRef::kTargetLevel, u"");
        reference->setConnectionObject(connection);
        // The reference gets both the connection object and its id, so the two agree whichever is
        // read.
        reference->setConnectionId(connection->getObjectId());
        extension->addCnxRef(reference);
    }
    // The procedure's own value comes first and then one per partition, three in all, so one
    // comparison covers every place that held $Target.
    std::vector<std::string> values() {
        std::vector<std::string> out{procedure->getAttributeRoot(0)->find(2)->getAttrValue().toUtf8()};
        for (TWidgetPartition* partition : procedure->getPartitions())
            out.push_back(partition->getAttributeRoot(0)->find(2)->getAttrValue().toUtf8());
        return out;
    }

    // kit comes before f, so the mapped transformations outlive the session widgets that point at
    // them.
    mapkit::MappingKit kit;
    SesvarFixture f;
    std::unique_ptr<TRepConnection> first, second;
    TSessWidgetInstance* procedure = nullptr;
};

TEST(SessionInstanceSpecialValues, AStoredProceduresTargetIsThePipelinesOneTargetConnection) {
    // Two connection objects with the same name count as one connection, and all three values
    // become Relational:Tgt.
    SesvarPipeline same(u"Tgt");
    EXPECT_EQ(same.f.instance.updateSpecialInstanceValues(), 0);
    const std::vector<std::string> resolved(3, "Relational:Tgt");
    EXPECT_EQ(same.values(), resolved);

    // With Tgt on one target and Other on the next there is no single answer: the run returns -1
    // and none of the three values is changed, neither the procedure's nor a partition's.
    SesvarPipeline differ(u"Other");
    EXPECT_EQ(differ.f.instance.updateSpecialInstanceValues(), -1);
    const std::vector<std::string> untouched(3, "$Target");
    EXPECT_EQ(differ.values(), untouched);
}

}  // namespace
