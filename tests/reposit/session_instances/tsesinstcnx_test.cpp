// The connections of a session instance: connection texts resolved from the session's cache or
// the repository, the messages when they cannot be, the error-log connection, the connection
// text of a pipeline's source qualifier and targets, and the permission check's refusal without
// a user.

#include <gtest/gtest.h>

#include <string>

#include "reposit/instances/allinst1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/session_instances/sesinstcnxkit.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

using sicnxkit::Fixture;

}  // namespace

// "X" is already in the session's cache, while "Y" is known only to the repository, so the fetch
// count tells the two routes apart.
TEST(SessionInstanceConnections, ATypedTextIsServedFromTheCacheOrFetchedOnceAndKept) {
    Fixture f;
    TRepConnection* cached = f.cache("X", 73, 1);
    f.host.known = {{"Y", 73}};
    TSessWidgetInstance* sp = f.widget(5, TSessionTask::kStoredProcedureType, 1, 0, u"sp1");
    TRepConnection* out = nullptr;
    ASSERT_EQ(f.instance.fetchConnectionForWidget(u"Relational:X", sp, out), 0);
    // Compares pointers: the caller gets the cached object itself, not an equal copy.
    EXPECT_EQ(out, cached);
    EXPECT_EQ(f.fetches(), 0);
    // The first round fetches "Y" and the second must find it in the cache, which gives one fetch
    // in total and two loaded connections, X and Y.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(f.instance.fetchConnectionForWidget(u"Relational:Y", sp, out), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->getName(), QvUString(u"Y"));
    }
    EXPECT_EQ(f.fetches(), 1);
    EXPECT_EQ(f.session.getLoadedConnections().size(), 2u);
}

// Each text goes through three routes: the widget lookup, attribute 7 (source) and attribute 8
// (target). Each has its own message number.
TEST(SessionInstanceConnections, AnUnresolvableTextNamesItsPlaceAndTheRepositorysReason) {
    struct Case {
        const char16_t* text;
        // The error the host reports for a failed fetch. With 169 the attribute messages change,
        // 51325 to 51364 and 51324 to 51365, while the widget message stays 51317.
        unsigned error;
        // Holds the name without its type part, followed by the widget's name: "Relational:Z" on
        // sp1 gives [Z|sp1]. The attribute messages keep the whole text.
        const char* widget;  // fetchConnectionForWidget's message
        const char* source;  // attribute 7's
        const char* target;  // attribute 8's
    };
    // "X" names a relational and an application connection alike; "Z" none at all.
    const Case cases[] = {
        {u"X", 0, "51317[X|sp1]", "51325[X]", "51324[X]"},
        {u"Relational:Z", 0, "51317[Z|sp1]", "51325[Relational:Z]", "51324[Relational:Z]"},
        {u"Relational:Z", 169, "51317[Z|sp1]", "51364[Relational:Z]", "51365[Relational:Z]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8() + " " + std::to_string(c.error));
        Fixture f;
        // Two cached connections share a name but differ in type, so the bare text "X" cannot be
        // settled, whereas "Relational:X" could be.
        f.cache("X", 73, 1);
        f.cache("X", 74, 2);
        f.host.failureError = c.error;
        TSessWidgetInstance* sp = f.widget(5, TSessionTask::kStoredProcedureType, 1, 0, u"sp1");
        TRepConnection* out = nullptr;
        EXPECT_EQ(f.instance.fetchConnectionForWidget(c.text, sp, out), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(f.instance.getErrorMsg().toUtf8(), c.widget);
        // One attribute is filled at a time and the other emptied, so the message can only come
        // from the one under test.
        for (uint32_t id : {7u, 8u}) {
            f.attr(7)->setValue(id == 7 ? QvUString(c.text) : QvUString());
            f.attr(8)->setValue(id == 8 ? QvUString(c.text) : QvUString());
            RWTValOrderedVector<TRepConnection*> found(5);
            EXPECT_EQ(f.instance.getDollarSourceTargetConnections(found), -1);
            EXPECT_TRUE(found.isEmpty());
            EXPECT_EQ(f.instance.getErrorMsg().toUtf8(), id == 7 ? c.source : c.target);
        }
    }
    // A type part that is no connection type fails without a message.
    Fixture f;
    f.attr(7)->setValue(u"Mapping:X");
    RWTValOrderedVector<TRepConnection*> found(5);
    EXPECT_EQ(f.instance.getDollarSourceTargetConnections(found), -1);
    EXPECT_TRUE(f.instance.getErrorMsg().isEmpty());
    // The bad type part is refused before the repository is asked.
    EXPECT_EQ(f.fetches(), 0);
}

// Attribute 209 switches the error log on and 210 holds its connection text. With 209 at 0, even
// an unresolvable text in 210 is ignored and the call succeeds with nothing found.
TEST(SessionInstanceConnections, TheErrorLogConnectionCountsOnlyWhen209IsOne) {
    struct Case {
        const char16_t* enabled;
        const char16_t* text;
        unsigned error;
        int result;
        size_t found;
        const char* message;
    };
    // An empty text with the log switched on also counts as success with no connection. Error 169
    // again selects a different message for the same unresolvable text, 51378 instead of 51377.
    const Case cases[] = {
        {u"0", u"Relational:Nowhere", 0, 0, 0, ""},
        {u"1", u"", 0, 0, 0, ""},
        {u"1", u"Relational:Log", 0, 0, 1, ""},
        {u"1", u"Relational:Nowhere", 0, -1, 0, "51377[Relational:Nowhere]"},
        {u"1", u"Relational:Nowhere", 169, -1, 0, "51378[Relational:Nowhere]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.enabled).toUtf8() + " " + QvUString(c.text).toUtf8());
        Fixture f;
        // Only "Log" is cached, so "Relational:Nowhere" has to go to the host and fails there.
        f.cache("Log", 73, 3);
        f.host.failureError = c.error;
        f.configAttr(209)->setValue(c.enabled);
        f.configAttr(210)->setValue(c.text);
        RWTValOrderedVector<TRepConnection*> found(5);
        EXPECT_EQ(f.instance.getREHConnections(found), c.result);
        EXPECT_EQ(found.entries(), c.found);
        EXPECT_EQ(f.instance.getErrorMsg().toUtf8(), c.message);
    }
}

// Types 73 and 74 are the candidates and 75 is passed over. {75, 74} therefore skips C0 and yields
// "Application:C1", while {73, 73} has two candidates and {75} has none, and both of those fail.
TEST(SessionInstanceConnections, AQualifierNeedsExactlyOneRelationalOrApplicationConnection) {
    struct Case {
        std::vector<unsigned> types;  // of the qualifier's references, in order
        int result;
        const char* text;
    };
    const Case cases[] = {
        {{73, 73}, -1, ""},
        {{73, 75}, 0, "Relational:C0"},
        {{75, 74}, 0, "Application:C1"},
        {{75}, -1, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::vector<TRepConnection*> connections;
        // The index goes into both name and id, so the expected text shows which reference was
        // chosen.
        for (size_t i = 0; i < c.types.size(); ++i)
            connections.push_back(
                f.cache("C" + std::to_string(i), c.types[i], 10 + static_cast<unsigned>(i)));
        // The qualifier sits in pipeline 2. The reader extension below is tied to it by the same
        // pair of numbers, 3 and 30.
        f.widget(3, TSessionTask::kDSQType, 2, 30, u"SQ");
        f.extension(TRepSessionExtension::kReader, 3, 30, connections);
        QvUString text;
        EXPECT_EQ(f.instance.getCnxNameFromDSQ(2, text), c.result) << c.text;
        EXPECT_EQ(text.toUtf8(), c.text);
        // Another pipeline has no qualifier.
        EXPECT_EQ(f.instance.getCnxNameFromDSQ(1, text), -1);
    }
}

// Agreement is judged on the whole text, type part included: two connections named "Tgt" of types
// 73 and 74 give "Relational:Tgt" and "Application:Tgt", which differ.
TEST(SessionInstanceConnections, ThePipelinesTargetsMustShareOneConnectionText) {
    struct Case {
        const char* first;
        unsigned firstType;
        const char* second;
        unsigned secondType;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"Tgt", 73, "Tgt", 73, 0, "Relational:Tgt"},
        {"Tgt", 73, "Other", 73, -1, ""},
        {"Tgt", 73, "Tgt", 74, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        // SRC -> SQ -> TGT and TGT2; a third target fed by another pipeline's qualifier.
        vkit::Kit kit;
        TSourceInstance* source = kit.source("SRC");
        auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        auto* other = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ2");
        TTargetInstance* target = kit.target("TGT");
        TTargetInstance* second = kit.target("TGT2");
        TTargetInstance* elsewhere = kit.target("TGT3");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        kit.link(qualifier, second);
        kit.link(other, elsewhere);
        const struct {
            TWidgetInstance* mapped;
            uint32_t id, type, pipeline;
        } rows[] = {{qualifier, 1, TSessionTask::kDSQType, 1},
                    {other, 2, TSessionTask::kDSQType, 2},
                    {target, 3, TSessionTask::kTargetType, 1},
                    {second, 4, TSessionTask::kTargetType, 1},
                    {elsewhere, 5, TSessionTask::kTargetType, 2}};
        // The session widget and the mapping instance are bound in both directions, so code can
        // pass from the mapping's links to the session's connections and back.
        for (const auto& row : rows) {
            TSessWidgetInstance* bound = f.widget(row.id, row.type, row.pipeline, 0, u"w");
            bound->setWidgetInstance(row.mapped);
            row.mapped->setSessionAttrObject(bound);
        }
        f.extension(TRepSessionExtension::kWriter, 3, 0, {f.cache(c.first, c.firstType, 1)}, 2);
        f.extension(TRepSessionExtension::kWriter, 4, 0, {f.cache(c.second, c.secondType, 2)}, 2);
        // Its connection would break the agreement were it collected.
        f.extension(TRepSessionExtension::kWriter, 5, 0, {f.cache("Far", 74, 3)}, 2);
        QvUString text;
        EXPECT_EQ(f.instance.getCnxNameFromTarget(1, text), c.result);
        EXPECT_EQ(text.toUtf8(), c.text);
        // kit is declared after f and so is destroyed first. Clearing both directions here keeps
        // either side from holding a pointer to an object that is gone. The checks above are
        // EXPECT, so a failed one still reaches this.
        for (const auto& row : rows) row.mapped->setSessionAttrObject(nullptr);
        for (TSessWidgetInstance* bound : f.session.getSessWidgetInstances())
            bound->setWidgetInstance(nullptr);
    }
}

TEST(SessionInstanceConnections, ThePermissionCheckNeedsAUserBeforeAskingAnything) {
    Fixture f;
    f.extension(TRepSessionExtension::kReader, 3, 30, {f.cache("C", 73, 1)});
    // Setting up the fixture may already have recorded calls. Clearing them makes the empty list
    // below speak for the permission check alone.
    f.host.clearCalls();
    RWTValOrderedVector<TRepConnection*> rejected(5);
    // An empty user name fails at once, before the host is called.
    EXPECT_EQ(f.instance.hasPermissionsOnGlobalObjects(0, 1, QvUString(), rejected), -1);
    EXPECT_TRUE(rejected.isEmpty());
    EXPECT_TRUE(f.host.calls().empty());
    // A user the repository does not know refuses the run too, the connections unchecked.
    f.host.setResult("fetchUserByName", -1);
    EXPECT_EQ(f.instance.hasPermissionsOnGlobalObjects(0, 1, QvUString(u"ann"), rejected), -1);
    EXPECT_EQ(f.host.callCount("fetchUserByName"), 1);
    // The result is -1 with an empty list, so a caller cannot take an empty list to mean that
    // permission was granted.
    EXPECT_TRUE(rejected.isEmpty());
}

TEST(SessionInstanceConnections, EachConnectionIsCheckedOnceAndOnlyTheRefusedAreListed) {
    // The flag decides whether a connection's owner passes without a permission query.
    for (int ownerPasses : {1, 0}) {
        SCOPED_TRACE(ownerPasses);
        Fixture f;
        // Three distinct connections are in play: Shared, Owned and Allowed. With the flag at 1,
        // Owned needs no query, so there are 2 checks and only Shared is refused. With 0 there are
        // 3 checks, and Shared and Owned are refused.
        TRepConnection* shared = f.cache("Shared", 73, 1);
        TRepConnection* owned = f.cache("Owned", 73, 2);
        owned->setOwnerId(7);
        f.cache("Allowed", 74, 3);
        f.host.allowed = {"Allowed"};
        // The reader and the lookup use one connection; the instance's source value another.
        f.extension(TRepSessionExtension::kReader, 3, 30, {shared, owned});
        // This lookup gives Shared a second use. Without the removal of duplicates, the number of
        // checks would rise by one and Shared could be listed twice.
        f.widget(6, TSessionTask::kLookupType, 1, 60, u"lkp", sicnxkit::node(7, u"1"));
        f.extension(TRepSessionExtension::kLookupExtension, 6, 60, {shared});
        f.attr(7)->setValue(u"Application:Allowed");
        RWTValOrderedVector<TRepConnection*> rejected(5);
        // A single refusal is enough for -1, even though Allowed passes.
        EXPECT_EQ(f.instance.hasPermissionsOnGlobalObjects(ownerPasses, 4, QvUString(u"ann"), rejected), -1);
        ASSERT_EQ(rejected.entries(), ownerPasses ? 1u : 2u);
        EXPECT_TRUE(rejected.contains(shared));
        EXPECT_EQ(rejected.contains(owned), ownerPasses == 0);
        EXPECT_EQ(f.host.callCount("checkUserPermissions"), ownerPasses ? 2 : 3);
    }
    // Nothing refused: 0.
    Fixture f;
    f.cache("Allowed", 74, 3);
    f.host.allowed = {"Allowed"};
    // The bare name resolves without a type part because only one cached connection bears it.
    f.attr(8)->setValue(u"Allowed");
    RWTValOrderedVector<TRepConnection*> rejected(5);
    EXPECT_EQ(f.instance.hasPermissionsOnGlobalObjects(0, 4, QvUString(u"ann"), rejected), 0);
    EXPECT_TRUE(rejected.isEmpty());
}

// Values beginning with a dollar sign are kept as typed, in either case, although no connection
// has such a name. Only an ordinary text that resolves to nothing is replaced.
TEST(SessionInstanceConnections, AnImportedValueNamingNoConnectionFallsBackToTheSessions) {
    struct Case {
        const char16_t* value;
        const char* kept;
        // Selects the expected override scope: 0 once the value has been replaced, the original 4
        // otherwise.
        bool warned;
    };
    const Case cases[] = {
        {u"$Target", "$Target", false},
        {u"$target", "$target", false},
        {u"$DBConnection_x", "$DBConnection_x", false},
        {u"Relational:Known", "Relational:Known", false},
        {u"Relational:Unknown", "Relational:Session", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        Fixture f;
        f.cache("Known", 73, 1);
        // The session's own attribute 8 supplies the replacement. It differs from every value in
        // the table, so a fallback cannot be mistaken for a kept value.
        f.session.getAttributeRoot()->find(8)->setValue(u"Relational:Session");
        f.attr(8)->setValue(c.value);
        // A scope other than 0 is set beforehand, as otherwise the reset to 0 could not be seen.
        f.attr(8)->setOverrideScope(4);
        f.instance.validateNonExtensionConnections(nullptr);
        EXPECT_EQ(f.attr(8)->getAttrValue().toUtf8(), c.kept);
        EXPECT_EQ(f.attr(8)->getOverrideScope(), c.warned ? 0 : 4);
    }
}
