// Label application: failure messages by status kind, and labelling imported objects.

#include "reposit/deployment/treplabl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/deployment/trepdgrp.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imphlp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/deployment/depobj_testkit.h"

using namespace depobj_test;

namespace {

// Every status has the same texts, so a message shows which parts its kind uses. Kind 4 on a
// shortcut gives its number 22603, the type name, the object name, the version 3 and the status
// text: "22603 Shortcut obj 3 txt".
TEST(LabelStatus, EachKindComposesItsMessageAndAnUnknownKindKeepsItsOwn) {
    MessageTexts texts;
    TypedHost host;
    host.nameType(20, u"Shortcut");
    host.nameType(1, u"Source");
    host.nameType(5, u"Other");
    TRepLabel label;
    label.setObjectName(u"Lbl");
    struct Case {
        uint32_t kind;
        uint32_t objectType;
        int shortcut;
        const char* message;
    };
    const Case cases[] = {
        {1, 5, 0, "22600 txt"},
        {2, 5, 0, "22601 txt"},
        {3, 5, 0, "22602 txt Lbl"},
        {4, 23, 1, "22603 Shortcut obj 3 txt"},  // a transformation shortcut shows as a shortcut
        {5, 5, 0, "22619 txt Lbl"},
        {6, 5, 0, "22620 txt"},
        {8, 25, 0, "22669 Source obj 3 txt"},  // any source definition shows as a source
        {8, 23, 0, "22669 Other obj 3 txt"},   // a transformation shows as its subtype
        {7, 5, 0, "old"},
    };
    RWTPtrOrderedVector<TRepApplyStatus> statuses;
    for (const Case& c : cases) {
        auto* s = new TRepApplyStatus();
        s->setStatusKind(c.kind);
        s->setObjectType(c.objectType);
        // Subtype 5 is named "Other" on the host. Only the row of type 23 without the shortcut
        // flag takes its name from here; the row of type 25 still shows "Source" although it has
        // the same subtype.
        s->setSubtype(5);
        s->setIsShortcut(c.shortcut);
        s->setObjectName(u"obj");
        s->setVersionNumber(3);
        s->setStatusText(u"txt");
        // A message set beforehand makes the unknown kind visible: kind 7 must keep "old", and
        // every other row must replace it.
        s->setStatusMessage(u"old");
        statuses.append(s);
    }
    // Opened just before the call, so that the one assertion counted is the one raised while
    // composing for kind 7.
    RefAssertScope asserts;
    label.composeApplyLabelFailureStatus(&host, &statuses);
    EXPECT_EQ(asserts.count(), 1u) << "kind 7 is reported";
    for (size_t i = 0; i < statuses.entries(); ++i)
        EXPECT_EQ(utf8(statuses[i]->getStatusMessage()), cases[i].message) << "kind " << cases[i].kind;
    statuses.clearAndDestroy();
}

TEST(LabelStatus, StatusesCompareByKeysThenVersionIdentity) {
    TRepApplyStatus a, b;
    a.setStatusKey1(1);
    b.setStatusKey1(1);
    a.setObjectId(4);
    b.setObjectId(4);
    a.setStatusText(u"one");
    b.setStatusText(u"two");
    EXPECT_TRUE(a == b) << "texts play no part";
    // Until here both sides agree on keys and object id. Raising only the second key of b from its
    // default must both break equality and order a before b.
    b.setStatusKey2(1);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    TRepFatVersionProps fat;
    fat.setObjectId(9);
    fat.setVersionStatus(3);
    // Only the version members come over from the other object: the id changes from 4 to 9, while
    // the text "one" set above remains.
    a.copyVersionProps(&fat);
    EXPECT_EQ(a.getObjectId(), 9u);
    EXPECT_EQ(a.getVersionStatus(), 3u);
    EXPECT_EQ(utf8(a.getStatusText()), "one") << "the status members stay";
}

// A host that refuses to label the object named "A" (as "a": names compare ignoring case).
class LabelHost : public TypedHost {
  public:
    int applyLabel(TRepLabel* label, const QvUChar* comment, RWTPtrOrderedVector<TRepVersionProps>& versions,
                   RWTValOrderedVector<unsigned>& numbers, RWTPtrOrderedVector<TRepApplyStatus>*& failures,
                   unsigned flags) override {
        const int rc = hostCall(
            "applyLabel", {refArg(label), refArg(comment), refArg(versions), refArg(numbers), refArg(flags)});
        // The list and its status are new for each call and this host keeps no pointer to them, so
        // releasing them is left to the caller.
        failures = new RWTPtrOrderedVector<TRepApplyStatus>();
        auto* status = new TRepApplyStatus();
        status->setObjectType(94);
        status->setObjectName(u"a");
        status->setStatusText(u"locked");
        failures->append(status);
        return rc;
    }
};

TEST(LabelImported, EachObjectIsReportedLabelledOrNotAndTheFailuresCounted) {
    MessageTexts texts;
    LabelHost host;
    TRepLabel label;
    label.setObjectName(u"Lbl");
    // Both groups live on the stack and the list only points at them, so it must be emptied with
    // clear and never with clearAndDestroy.
    TRepDeploymentGroup a, b;
    a.setObjectName(u"A");
    b.setObjectName(u"B");
    RWTPtrOrderedVector<TRepositObject> objects;
    objects.append(&a);
    objects.append(&b);
    zostrstream log;
    // Starting from -1 shows that the count is written by the call, for the 1 here as well as for
    // the 0 further down.
    int failures = -1;
    EXPECT_EQ(TXMLImpHelper::applyLabelOnObjectList(&label, u"why", objects, objects, &host, failures, &log,
                                                    nullptr),
              0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(host.calls().back().joinedArgs(), "ptr, \"why\", list[2], list[0], 0");
    // A gets the refusal's text, found although the status spells its name in lower case. B has no
    // status, so it is reported as labelled, with the label's name first.
    EXPECT_EQ(utf8(log.str()), "    62028:locked\n32307 Lbl B\n");

    RWTPtrOrderedVector<TRepositObject> none;
    failures = -1;
    // The first list is empty while the second still holds both groups, so the first one decides
    // whether the host is called. The call count stays at the 1 left by the earlier request.
    EXPECT_EQ(
        TXMLImpHelper::applyLabelOnObjectList(&label, u"", none, objects, &host, failures, &log, nullptr), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(host.callCount("applyLabel"), 1) << "nothing to report on: nothing applied";
    objects.clear();
}

}  // namespace
