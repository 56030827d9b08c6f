// The name rules, duplicate look-ups and permission storage that deployment groups, labels and
// queries share, each case run on all three kinds.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/deployment/depobj_testkit.h"

using namespace depobj_test;

namespace {

// One kind under test, reached through what each kind calls its name check.
struct Kind {
    const char* name;
    unsigned objectType;
    std::function<std::unique_ptr<TRepSecuredObject>()> make;
    // Returns 1 when the name may be used and 0 when it may not, and leaves the reason in the
    // object's error text. The object must come from the same row's make, because the lambdas cast
    // without checking its class.
    std::function<int(TRepSecuredObject&, const QvUString&, int)> check;  // name, check duplicates
};

// The order group, label, query is part of the contract: the permission test pairs its message
// numbers with these rows by index, so a row that moves must move there as well.
const Kind kKinds[] = {
    {"group", 94, [] { return std::make_unique<TRepDeploymentGroup>(); },
     [](TRepSecuredObject& o, const QvUString& n, int dup) {
         return static_cast<TRepDeploymentGroup&>(o).canChangeObjectName(n, dup, nullptr);
     }},
    {"label", 95, [] { return std::make_unique<TRepLabel>(); },
     [](TRepSecuredObject& o, const QvUString& n, int dup) {
         return static_cast<TRepLabel&>(o).canChangeObjectName(n, dup, nullptr);
     }},
    {"query", 93, [] { return std::make_unique<TRepQuery>(); },
     [](TRepSecuredObject& o, const QvUString& n, int dup) {
         // The query check takes a scope number last, where the other two take a pointer. Scope 0
         // is enough here because the name rules are tested without a look-up.
         return static_cast<TRepQuery&>(o).canChangeQueryName(n, dup, 0);
     }},
};

class DeployNames : public ::testing::Test {
  protected:
    // Declared before the host, so the texts are built first and destroyed last.
    MessageTexts texts;
    TypedHost host;
};

TEST_F(DeployNames, OneRuleTableHoldsForGroupsLabelsAndQueries) {
    struct Case {
        QvUString name;
        const char* error;  // "" when the name passes
    };
    // The length limit sits between the second and third rows: 79 characters pass and 80 fail. A
    // space is refused at either end but allowed inside, as in "a-b c". Reserved words match in
    // any case and are reported in capitals, so "and" gives "32502 AND".
    const Case cases[] = {
        {u"", "32500"},          {QvUString(79, u'a'), ""}, {QvUString(80, u'a'), "32498"},
        {u" a", "32994"},        {u"a ", "32994"},          {u"1a", "32494"},
        {u"@a", "32496 @"},      {u"a\tb", "32497 \t"},     {u"a-b c", ""},
        {u"null", "32502 NULL"}, {u":lkp", "32502 :LKP"},   {u"and", "32502 AND"},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " '" + utf8(c.name) + "'");
            // A new object for each case keeps an error left by one name from showing up under the
            // next.
            auto object = kind.make();
            object->changeReposit(&host);
            object->enableErrorDisplay(0);
            // The first character of an empty text is its terminating zero, so a row without an
            // error expects 1 and every other row expects 0.
            EXPECT_EQ(kind.check(*object, c.name, 0), *c.error ? 0 : 1);
            EXPECT_EQ(utf8(object->getError()), c.error);
        }
    }
    // The host is shared by all 36 checks, so a single look-up in one of them would show here.
    EXPECT_EQ(host.calls().size(), 0u) << "no look-up without the duplicate check";
}

TEST_F(DeployNames, DuplicatesAreFoundThroughTheHostAndAFailedLookupNeverPasses) {
    // The same name and id are stored under each type number. Queries also take a scope: "Taken"
    // lies in scope 0 and "Scoped" in scope 3.
    host.storeNamedObject(94, u"Taken", 7);
    host.storeNamedObject(95, u"Taken", 7);
    host.storeNamedObject(93, u"Taken", 7, 0);
    host.storeNamedObject(93, u"Scoped", 8, 3);
    struct Case {
        const char* kind;
        QvUString candidate;
        uint32_t ownId;
        uint32_t scope;
        int lookupFails;
        int expected;
        const char* error;
    };
    // Names match without regard to case, so "TAKEN" collides with "Taken". A match that carries
    // the object's own id, 7 or 8 here, is no duplicate. "scoped" is found in scope 3 but not in
    // scope 0. The rows with a failing look-up use the unused name "Free", so 12014 can only come
    // from the failure and not from a match.
    const Case cases[] = {
        {"group", u"TAKEN", 0, 0, 0, 0, "32503 Deployment Group TAKEN"},
        {"group", u"taken", 7, 0, 0, 1, ""},
        {"group", u"Free", 0, 0, 0, 1, ""},
        {"group", u"Free", 0, 0, 1, 0, "12014"},
        {"label", u"taken", 0, 0, 0, 0, "32503 Label taken"},
        {"label", u"taken", 7, 0, 0, 1, ""},
        {"label", u"Free", 0, 0, 1, 0, "12014"},
        // A query names itself by the name it holds, which a rename has not changed yet.
        {"query", u"taken", 0, 0, 0, 0, "22540 Mine"},
        {"query", u"scoped", 0, 3, 0, 0, "22541 private Mine"},
        {"query", u"scoped", 8, 3, 0, 1, ""},
        {"query", u"scoped", 0, 0, 0, 1, ""},
        {"query", u"Free", 0, 0, 1, 0, "12014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.candidate));
        // Set in both directions on every round, because the host outlives the row and a -1 from
        // an earlier one must not carry over.
        host.setResult("findDeploymentGroupIdByName", c.lookupFails ? -1 : 0);
        host.setResult("findLabelIdByName", c.lookupFails ? -1 : 0);
        host.setResult("findQueryIdbyName", c.lookupFails ? -1 : 0);
        // No row expects -1, so a branch that failed to store its result could not pass.
        int result = -1;
        // Declared outside the branches because each object, and its error text with it, is gone
        // when its branch ends.
        QvUString error;
        if (std::string(c.kind) == "group") {
            TRepDeploymentGroup group;
            group.changeReposit(&host);
            group.enableErrorDisplay(0);
            group.setObjectId(c.ownId);
            result = group.canChangeObjectName(c.candidate, 1, nullptr);
            error = group.getError();
        } else if (std::string(c.kind) == "label") {
            TRepLabel label;
            label.changeReposit(&host);
            label.enableErrorDisplay(0);
            label.setObjectId(c.ownId);
            result = label.canChangeObjectName(c.candidate, 1, nullptr);
            error = label.getError();
        } else {
            TRepQuery query;
            query.changeReposit(&host);
            query.enableErrorDisplay(0);
            query.setObjectId(c.ownId);
            query.setObjectName(u"Mine");
            result = query.canChangeQueryName(c.candidate, 1, c.scope);
            error = query.getError();
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(utf8(error), c.error);
    }
}

TEST_F(DeployNames, QueryTypesAreNamedByTheirCatalogueTexts) {
    TRepQuery query;
    EXPECT_EQ(query.isPrivateQuery(), 1) << "a new query is private";
    const std::pair<uint32_t, const char*> cases[] = {{1, "public"}, {2, "private"}, {3, "other"}};
    for (const auto& [type, name] : cases) {
        query.setQueryType(type);
        EXPECT_EQ(utf8(query.getQueryTypeName()), name);
        // Types 1 and 2 must answer to exactly one of the two questions, giving a sum of 1. Type 3
        // is neither, giving 0.
        EXPECT_EQ(query.isPublicQuery() + query.isPrivateQuery(), type == 3 ? 0 : 1);
    }
    query.makeName();
    EXPECT_EQ(utf8(query.getObjectName()), "New Query");
}

// The host refuses anyone but the owner or a super user; each kind logs what happened.
TEST_F(DeployNames, PermissionsAreStoredForTheOwnerOrAnAdministratorOnly) {
    struct Case {
        const char* who;
        uint32_t userId;
        bool admin;
        int stored;
    };
    // Every object below has owner 5. The last two users share id 9, so the privilege alone
    // decides between them.
    const Case users[] = {
        {"owner", 5, false, 1}, {"administrator", 9, true, 1}, {"someone else", 9, false, 0}};
    // Each pair holds the message for success and then the one for refusal, in the order of
    // kKinds.
    const std::pair<int, int> messages[] = {{51360, 51361}, {51362, 51363}, {51375, 51376}};
    for (const Case& u : users) {
        auto* user = new TRepUser(u.userId, u"u");
        if (u.admin) user->setPrivilege(TRepPrivileges::kAllPrivileges, TRepPrivileges::kAllPrivileges);
        host.setUser(user);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(u.who) + " " + kKinds[k].name);
            auto object = kKinds[k].make();
            object->changeReposit(&host);
            object->setOwnerId(5);
            object->setObjectName(u"N");
            // Left empty, so the outcome depends on who asks and not on the entries.
            RWTPtrOrderedVector<TPermField> entries;
            zostrstream log;
            const int result = object->updatePermissions(entries, &log);
            // Success is exactly 0, while a refusal may be any other value.
            EXPECT_EQ(result == 0, u.stored == 1);
            const int message = u.stored ? messages[k].first : messages[k].second;
            // The log must hold this one message and nothing else: the owner of a group gets
            // "51360 N", and a stranger to a query gets "51376 N".
            EXPECT_EQ(utf8(log.str()), std::to_string(message) + " N");
        }
    }
}

}  // namespace
