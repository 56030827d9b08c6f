// The session task's small services: ids handed to its instances, connection texts split into
// type and name, connections found by name, and its last-saved query.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjtype.h"
#include "reposit/repository/objectid.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refrepository.h"

namespace {

// A repository that knows two connection types by name.
class SessTaskTypesRepository : public TRefRepository {
  public:
    SessTaskTypesRepository() { initObjectTree(); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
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

TEST(SessionTaskIds, NextInstanceIdFollowsTheHighestHeld) {
    TSessionTask session;
    EXPECT_EQ(session.nextSessWidgInstId(), 1u);
    session.addSessWidgetInstance(new TSessWidgetInstance(3, u"A", 5));
    session.addSessWidgetInstance(new TSessWidgetInstance(9, u"B", 5));
    EXPECT_EQ(session.getHighestSessWidgInstId(), 9u);
    session.setHighestSessWidgInstId();
    EXPECT_EQ(session.nextSessWidgInstId(), 10u);
    RWTPtrSortedVector<TSessWidgetInstance> none;
    EXPECT_EQ(session.getHighestSessWidgInstId(&none), 0u);
}

TEST(SessionTaskConnections, TextsSplitIntoTypeAndName) {
    SessTaskTypesRepository repository;
    struct Case {
        const char16_t* text;
        const char16_t* name;
        uint32_t type;
        const char16_t* typeText;
    };
    const Case cases[] = {
        {u" Relational : c1 ", u"c1", 73, u"Relational"},
        {u":x", u"x", 0, u"-"},
        {u"c2", u"c2", 0, u"-"},
        {u"Unknown:c3", u"c3", 0, u"Unknown"},
        {u"", u"kept", 99, u"-"},  // nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        QvUString name(u"kept"), typeText(u"-");
        uint32_t type = 99;
        TSessionTask::parseNameType(c.text, name, type, &repository, &typeText);
        EXPECT_EQ(name, QvUString(c.name));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(typeText, QvUString(c.typeText));
    }
}

TEST(SessionTaskConnections, NamesFindOneConnectionUnlessTypesDiffer) {
    auto connection = [](uint32_t type, const char16_t* name) {
        auto c = std::make_unique<TRepConnection>();
        c->setObjectType(type);
        c->setName(name);
        return c;
    };
    auto a = connection(73, u"C"), b = connection(73, u"c"), other = connection(74, u"C");
    TSessionTask session;
    session.getLoadedConnections() = {a.get(), b.get()};
    TRepConnection* out = nullptr;
    EXPECT_EQ(session.findConnectionByName(u"C", 0, out), 0);
    EXPECT_EQ(out, b.get()) << "the later of one type";
    session.getLoadedConnections().push_back(other.get());
    EXPECT_EQ(session.findConnectionByName(u"C", 0, out), -1) << "two types";
    EXPECT_EQ(session.findConnectionByName(u"C", 74, out), 0);
    EXPECT_EQ(out, other.get());
    EXPECT_EQ(session.findConnectionByName(u"none", 0, out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(SessionTaskQuery, LastSavedQueryTakesIdsInTheStoredForm) {
    TSessionTask session;
    RObjectID id;
    id.objectId = 0x80000001u;  // above 2^31: the stored column reads it as signed
    id.subjectId = 7;
    QvUString query;
    EXPECT_EQ(session.getLastSavedQuery(query, id, 12), 0);
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_TASK B WHERE B.TASK_ID = -2147483647 "
        "AND B.SUBJECT_ID = 7 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 12)) ORDER "
        "BY 2 DESC ");
}

}  // namespace
