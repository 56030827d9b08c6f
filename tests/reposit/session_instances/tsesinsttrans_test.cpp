// A session instance prepared for a debugging or data-profiling run, and the connection
// variables a run replaces by the connections its parameters name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvdbgcfg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/session_instances/sesinstcnxkit.h"

namespace {

// Session "s_Load" with a configuration component, one reader extension and one transformation
// instance; an empty instance of it.
struct SitransFixture {
    // The instance, its session and the host point at one another by address, so the pieces are
    // wired in place and a test must use the fixture where it was built.
    SitransFixture() {
        session.changeReposit(&host);
        session.setName(u"s_Load");
        session.setAttributeRoot(sicnxkit::node(7, u"", REP_ATTR_DT_TEXT, sicnxkit::node(8, u"")));
        auto* config = new TConfigInstance;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        config->m_session = &session;
        config->m_attributeRoot = sicnxkit::node(210, u"");
        session.addComponent(config);
        auto* extension = new TRepSessionExtension;
        extension->setExtnType(TRepSessionExtension::kReader, 1);
        extension->setSessWidgInstId(3);
        extension->setExtnId(30);
        extension->setRepository(&host);
        session.addExtension(extension);
        auto* widget = new TSessWidgetInstance;
        // The same number 3 is given to the reader extension above; that shared id is what ties
        // the extension to this widget instance.
        widget->setInstanceId(3);
        session.addSessWidgetInstance(widget);
        // Starting from 1 gives the shallow test something to see, as it expects the session to
        // end at 0.
        session.setFetched(1);
        instance.changeReposit(&host);
        instance.setTask(&session);
        instance.setAttributeRoot(sicnxkit::node(7, u"", REP_ATTR_DT_TEXT, sicnxkit::node(8, u"")));
        // A preparation that is refused must leave this name alone; the kind 1 case checks for it.
        instance.setObjectName(u"before");
    }
    QvDebuggerConfig config(int kind) {
        QvDebuggerConfig c;
        c.setConfigKind(kind);
        return c;
    }
    // Members are destroyed in reverse order of declaration, so the instance goes first, then the
    // session it has as its task, and the host outlives both. Keep this order when adding members.
    sicnxkit::Host host;
    TSessionTask session;
    TSessionInstance instance;
};

}  // namespace

TEST(TransientSessionInstance, NamedAfterTheRunAndFilledFromTheSession) {
    struct Case {
        int kind;
        bool dataProfile;
        int result;
        const char* name;
    };
    // Kind 1 runs a worklet: no session instance to prepare. Another kind than 3 leaves the
    // session as it is, but the instance is still prepared.
    const Case cases[] = {
        {2, false, 0, "DebugInst_s_Load"},
        {2, true, 0, "DataProfileInst_s_Load"},
        {9, false, 0, "DebugInst_s_Load"},
        {1, false, -1, "before"},
    };
    // Each case builds its own fixture, because a successful preparation renames and fills the
    // instance and would spoil the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SitransFixture f;
        QvDebuggerConfig config = f.config(c.kind);
        const int result = c.dataProfile ? f.instance.createDataProfileSessionInst(&config)
                                         : f.instance.createDebugSessionInst(&config);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.instance.getObjectName().toUtf8(), c.name);
        // The fixture's session holds one extension and one component, so a filled instance shows
        // one of each, while a refused one stays empty and unfetched.
        EXPECT_EQ(f.instance.getExtensions().entries(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(f.instance.getComponents().entries(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(f.instance.isFetched(), c.result == 0 ? 1 : 0);
        // The session keeps its own extension whether or not the preparation succeeds, unlike in
        // the shallow variant below.
        EXPECT_EQ(f.session.getSessionExtensions().entries(), 1u);
    }
}

TEST(TransientSessionInstance, AShallowOneKeepsItsCopiesButReportsItselfUnfetched) {
    SitransFixture f;
    // Declared after the fixture, the mapping is destroyed before it, so the session must have
    // dropped its pointer by then.
    TLoaderMapping mapping;
    f.session.setMapping(&mapping);
    QvDebuggerConfig config = f.config(2);
    // The text passed here leads the name: "Debug", then "Inst_", then the session's "s_Load"
    // gives "DebugInst_s_Load".
    EXPECT_EQ(f.instance.createShallowTransientSessionInst(&config, u"Debug"), 0);
    EXPECT_EQ(f.instance.getObjectName().toUtf8(), "DebugInst_s_Load");
    EXPECT_EQ(f.instance.isFetched(), 0);
    // An assertion that stops the test, since the next line indexes the first extension.
    ASSERT_EQ(f.instance.getExtensions().entries(), 1u);
    // The id still reads 3 although the session's own list is emptied by the same call, so the
    // instance's extension does not depend on that list.
    EXPECT_EQ(f.instance.getExtensions()[0]->getSessWidgInstId(), 3u);
    EXPECT_EQ(f.instance.getComponents().entries(), 1u);
    // The session let go of everything its mapping gave it.
    EXPECT_EQ(f.session.getMapping(), nullptr);
    EXPECT_TRUE(f.session.getSessionExtensions().isEmpty());
    EXPECT_TRUE(f.session.getSessWidgetInstances().isEmpty());
    EXPECT_EQ(f.session.isFetched(), 0);
}

namespace {

// The instance's reader with a reference per variable (levels as given), in a fixture whose
// host fetches "R" (relational) and "A" (application).
struct SitransParamFixture : sicnxkit::Fixture {
    // Adds a reference to the reader, creating the reader on first use. A test that needs another
    // kind of extension assigns the reader beforehand. The number is taken before the reference is
    // added, as the current count plus one, so the first gets 1 and the second 2.
    TRepCnxRef* reference(const char16_t* variable, uint32_t level = 0) {
        if (reader == nullptr) reader = extension(TRepSessionExtension::kReader, 3, 30, {});
        TRepCnxRef* made = reader->createCnxRef();
        made->setConnectionNumber(static_cast<uint32_t>(reader->getCnxRefs()->entries()) + 1);
        made->setRepository(&host);
        made->setReferenceLevel(level);
        made->setVariable(variable);
        reader->addCnxRef(made);
        return made;
    }
    TRepSessionExtension* reader = nullptr;
};

RWTValOrderedVector<QvUString> sitransList(std::vector<const char16_t*> texts) {
    RWTValOrderedVector<QvUString> list(4);
    for (const char16_t* text : texts) list.append(QvUString(text));
    return list;
}

}  // namespace

TEST(ConnectionParameters, VariablesTakeTheFirstMatchingParametersConnection) {
    SitransParamFixture f;
    f.host.known = {{"R", 73}, {"A", 74}};
    TRepConnection* cached = f.cache("C", 73, 5);
    // No parameter below has this name, yet the call still returns 0 and leaves the reference
    // unbound. An ordinary variable without a parameter, such as "$b" in a later test, makes the
    // call fail.
    TRepCnxRef* lowerSource = f.reference(u"$source");
    // Names match without regard to case, so both of the first two parameters fit. The earlier one
    // wins: the result is "R" of type 73, not "A" of type 74.
    TRepCnxRef* repeated = f.reference(u"$DBConnection_a");
    TRepCnxRef* fromCache = f.reference(u"$dbconnection_c");
    // Its value is a bare "A" with no type before a colon; the type 74 then comes from the
    // connection that is found.
    TRepCnxRef* untyped = f.reference(u"$DBConnection_u");
    QvUString error(u"untouched");
    ASSERT_EQ(
        f.instance.expandDBConnectParam(
            sitransList({u"$DBConnection_A", u"$DBConnection_a", u"$DBConnection_C", u"$DBConnection_U"}),
            sitransList({u"Relational:R", u"Application:A", u"Relational:C", u"A"}), &error),
        0);
    EXPECT_EQ(error.toUtf8(), "untouched");
    EXPECT_EQ(lowerSource->getConnection(), nullptr);
    EXPECT_EQ(lowerSource->getVariable().toUtf8(), "$source");
    ASSERT_NE(repeated->getConnection(), nullptr);
    EXPECT_EQ(repeated->getConnection()->getName().toUtf8(), "R");
    EXPECT_EQ(repeated->getConnectionType(), 73u);
    // The variable stays beside the connection.
    EXPECT_EQ(repeated->getVariable().toUtf8(), "$DBConnection_a");
    EXPECT_EQ(fromCache->getConnection(), cached);
    ASSERT_NE(untyped->getConnection(), nullptr);
    EXPECT_EQ(untyped->getConnectionType(), 74u);
    // One fetch for "R" and one for "A"; "C" is answered from the cache and costs none.
    EXPECT_EQ(f.fetches(), 2);
}

TEST(ConnectionParameters, ConnectionValuesFollowEveryParameterInTurn) {
    SitransParamFixture f;
    // Parameters are applied one after another to the current text: "$p1" matches "$P1" and
    // becomes "$P2", which the second parameter turns into "Relational:R".
    f.attr(7)->setValue(u"$p1");
    // A value that matches no parameter is kept and is no error, unlike an unmatched "$b" among
    // the references.
    f.attr(8)->setValue(u"$Target");
    f.configAttr(210)->setValue(u"$P2");
    ASSERT_EQ(f.instance.expandDBConnectParam(sitransList({u"$P1", u"$P2"}),
                                              sitransList({u"$P2", u"Relational:R"}), nullptr),
              0);
    EXPECT_EQ(f.attr(7)->getAttrValue().toUtf8(), "Relational:R");
    EXPECT_EQ(f.attr(8)->getAttrValue().toUtf8(), "$Target");
    EXPECT_EQ(f.configAttr(210)->getAttrValue().toUtf8(), "Relational:R");
}

TEST(ConnectionParameters, TheFirstFailureStopsAndEarlierReplacementsStay) {
    struct Case {
        std::vector<const char16_t*> names;
        std::vector<const char16_t*> values;
        int result;
        const char* error;
        bool firstBound;
    };
    // In turn: lists of unequal length fail before anything is bound and without a message; empty
    // lists succeed although both variables stay unresolved; "$b" without a parameter gives 22142
    // with the variable; a value with no name after the colon, or naming a connection the host
    // does not know, gives 22209 with the value and the variable.
    const Case cases[] = {
        {{u"$a"}, {u"Relational:R", u"x"}, -1, "untouched", false},
        {{}, {}, 0, "untouched", false},
        {{u"$a"}, {u"Relational:R"}, -1, "22142[$b]", true},
        {{u"$a", u"$b"}, {u"Relational:R", u"Relational:"}, -1, "22209[Relational:|$b]", true},
        {{u"$a", u"$b"}, {u"Relational:R", u"Relational:Gone"}, -1, "22209[Relational:Gone|$b]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SitransParamFixture f;
        f.host.known = {{"R", 73}};
        // Added before "$b", so it is already bound when "$b" fails.
        TRepCnxRef* first = f.reference(u"$a");
        f.reference(u"$b");
        f.attr(7)->setValue(u"$a");
        QvUString error(u"untouched");
        EXPECT_EQ(f.instance.expandDBConnectParam(sitransList(c.names), sitransList(c.values), &error),
                  c.result);
        EXPECT_EQ(error.toUtf8(), c.error);
        // Nothing is rolled back on failure, so a caller that gets -1 can be left with an instance
        // that is partly changed.
        EXPECT_EQ(first->getConnection() != nullptr, c.firstBound);
        // The values come after the references: a failure leaves them as they were.
        EXPECT_EQ(f.attr(7)->getAttrValue().toUtf8(), "$a");
    }
}

TEST(ConnectionParameters, ACopyOfAnotherSidesReferenceIsLeftToItsOwner) {
    SitransParamFixture f;
    f.host.known = {{"R", 73}};
    // In a source's extension the references at the qualifier's level belong to the qualifier.
    f.reader = f.extension(TRepSessionExtension::kReader, 4, 30, {}, TRepSessionExtension::kSourceKind);
    // Both references carry the same variable, so only their level decides which one is bound. The
    // one passed over does not make the call fail.
    TRepCnxRef* qualifierSide = f.reference(u"$a", TRepCnxRef::kDSQLevel);
    TRepCnxRef* own = f.reference(u"$a", TRepCnxRef::kSourceLevel);
    ASSERT_EQ(f.instance.expandDBConnectParam(sitransList({u"$a"}), sitransList({u"Relational:R"}), nullptr),
              0);
    EXPECT_EQ(qualifierSide->getConnection(), nullptr);
    EXPECT_NE(own->getConnection(), nullptr);
}
