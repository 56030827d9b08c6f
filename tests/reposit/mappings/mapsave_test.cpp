// Saving, updating and deleting a mapping through the host, what a save does around the host's
// write, and the SQL texts the host runs for a mapping.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvsleep.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

namespace {

std::string mapSaveUtf8(const QvUString& text) {
    return text.toUtf8();
}

// A host whose system date and mapping delete are scripted as well.
class SaveHost : public TRefRepository {
  public:
    SaveHost() { setUser(new TRepUser(7, u"tester")); }
    // The date is handed out before the scripted result is returned, so it is filled in even when
    // the call is scripted to fail. An unset systemDate gives an empty text.
    int GetSystemDate(QvUString& out) override {
        out = systemDate;
        return hostCall("GetSystemDate", {});
    }
    // Records the call with its arguments, so that a test can compare them as text such as "ptr,
    // 0".
    int deleteMapping(TLoaderMapping* mapping, int flag) override {
        return hostCall("deleteMapping", {refArg(mapping), refArg(flag)});
    }
    QvUString systemDate;
};

// The save asks the mapping's check first; here the check keeps the verdict the test set and
// writes nothing, so that only what the save itself writes is seen. The check has tests of its own.
class SavedMapping : public TLoaderMapping {
  public:
    // Overriding one overload hides the base class's others of the same name, which is why the
    // using-declaration below brings them back.
    int validateMapping(zostream*, int forSave) override {
        EXPECT_EQ(forSave, 1);
        ++checks;
        // Gives 1 for a valid mapping and 0 for an invalid one, so a test picks the outcome with
        // setValid() before saving.
        return isValid() != 0 ? 1 : 0;
    }
    using TLoaderMapping::validateMapping;
    int checks = 0;
};

// The replacement is a plain function and cannot carry a counter of its own, so the count is a
// global that SetUp sets back to 0.
int g_sleeps = 0;
void noSleep(unsigned, int) {
    ++g_sleeps;
}

class MapSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table;
        // These texts begin with their own number and take two arguments; the doubled percent
        // signs survive the first formatting. Message 22230 is stored as "22230 %s %s" and is
        // logged as "22230 mapping m_orders", which lets a test recognise a message by its number.
        for (int n = 22230; n <= 22241; ++n) table[n] = QvUString::format(u"%d %%s %%s", n);
        // These two take one argument, the mapping's name, as in "22228 m_orders".
        for (int n : {22228, 22229}) table[n] = QvUString::format(u"%d %%s", n);
        // The word that fills the first argument of the two-argument messages. Numbers not put in
        // the table are logged as "Message" and the number, and the exchange list test relies on
        // that.
        table[32760] = u"mapping";
        qvSetMsgCatalogue(std::move(table));
        qvSetSleepFunction(&noSleep);
        g_sleeps = 0;
        mapping.changeReposit(&host);
        mapping.setName(u"m_orders");
        mapping.setDescription(u"loads orders");
        mapping.m_objectId = 40;
        mapping.setSubjectId(3);
    }
    void TearDown() override {
        // Both settings outlive the fixture, so they are put back for the tests that run after it.
        qvSetSleepFunction(nullptr);
        qvSetMsgCatalogue({});
    }

    // Lines of the log, each "|"-terminated.
    std::string logText() const { return mapSaveUtf8(log.str()); }

    // Declared before the mapping so that it outlives it; the mapping refers to this host until it
    // is destroyed.
    SaveHost host;
    SavedMapping mapping;
    zostrstream log;
};

// The ids come from the arguments and not from the mapping, whose own id 40 must not turn up in
// the text. The second case has ids with the top bit set: 0x80000005 is 2147483653, less
// 4294967296 gives -2147483643, and 0xFFFFFFFF gives -1.
TEST_F(MapSaveTest, LastSavedQueryNamesIdFolderUserTwiceInOrder) {
    struct Case {
        uint32_t objectId, folderId, userId;
        const char* id;
        const char* folder;
        const char* user;
    };
    // Ids in the shortcut range are written signed, as the host stores them.
    for (const Case& c :
         {Case{7, 3, 5, "7", "3", "5"}, Case{0x80000005u, 3, 0xFFFFFFFFu, "-2147483643", "3", "-1"}}) {
        QvUString query;
        ASSERT_EQ(mapping.getLastSavedQuery(query, RObjectID(21, 1, c.folderId, c.objectId, 1), c.userId), 0);
        EXPECT_EQ(refRunLibrarySql(query), 0);
        const std::string id = c.id, folder = c.folder, user = c.user;
        // The comparison is exact, so the double blanks and the blank at the end count. Sorting by
        // the second column downwards puts a row with IS_VISIBLE 2, the copy checked out by this
        // user, ahead of the row with 1.
        EXPECT_EQ(
            mapSaveUtf8(query),
            "SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_MAPPING B WHERE B.MAPPING_ID = " +
                id + " AND B.SUBJECT_ID = " + folder +
                " AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = " + user +
                ")) UNION SELECT B.CREATION_TIME, B.IS_VISIBLE, 0 FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = " +
                id + "  AND B.OBJECT_TYPE = 21 AND B.SUBJECT_ID = " + folder +
                " AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = " + user +
                ")) ORDER BY 2 DESC ");
    }
}

TEST_F(MapSaveTest, LockValidateQueryMatchesTheStoredTextByteForByte) {
    // The mapping id lies in the shortcut range (written signed); folder and repository ids above
    // 2^31 are written unsigned.
    mapping.m_objectId = 0xFFFFFFFAu;
    // 3000000000 lies above 2147483648, so a signed conversion would show up as a negative number.
    // The mapping id 0xFFFFFFFA, by contrast, is expected as -6.
    mapping.setSubjectId(3000000000u);
    host.setRepositoryId(4000000001u);
    // Binary mode keeps the file's line ends as they are; a translation would spoil a comparison
    // by bytes.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/mappings/lockvalidate_query.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    // The extra brackets around the first argument keep the line from being read as the
    // declaration of a function.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QvUString query;
    ASSERT_EQ(mapping.getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(mapSaveUtf8(query), expected);
}

TEST_F(MapSaveTest, ShortcutSavesAndDeletesOnlyTheShortcutAndKeepsItsTexts) {
    struct Case {
        const char* operation;
        const char* hostCall;
        int (TLoaderMapping::*run)(zostream*);
        int ok, fail;
    };
    const Case cases[] = {{"insert", "insertShortCut", &TLoaderMapping::insertRep, 22230, 22231},
                          {"update", "updateShortCut", &TLoaderMapping::updateRep, 22234, 22235},
                          {"delete", "deleteShortCut", &TLoaderMapping::deleteRep, 22232, 22233}};
    // The shortcut gets a host of its own, so the call counts show which of the two repositories
    // was written.
    SaveHost shortcutHost;
    auto* shortcut = new TRepShortCut;
    shortcut->changeReposit(&shortcutHost);
    shortcut->m_name = u"ref_orders";
    shortcut->m_comments = u"own comments";
    mapping.setShortcutObject(shortcut);
    for (const Case& c : cases) {
        for (int hostResult : {0, -1}) {
            SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(hostResult));
            RefAssertScope asserts;  // the placeholder check of the mapping reports
            host.clearCalls();
            shortcutHost.clearCalls();
            shortcutHost.setResult(c.hostCall, hostResult);
            std::string seenName, seenComments;
            // The hook looks at the shortcut while the host call is running. That is the one
            // moment when it carries the mapping's name and description; before and after the call
            // it has its own texts.
            shortcutHost.setHook(c.hostCall, [&](const RefCall&) {
                seenName = mapSaveUtf8(shortcut->m_name);
                seenComments = mapSaveUtf8(shortcut->m_comments);
                return hostResult;
            });
            zostrstream out;
            EXPECT_EQ((mapping.*c.run)(&out), hostResult);
            EXPECT_EQ(shortcutHost.callCount(c.hostCall), 1);
            EXPECT_EQ(host.calls().size(), 0u) << "the mapping's own repository is not written";
            // What the shortcut carries during a delete is left open here; the check is for the
            // two operations that store the texts.
            if (c.run != &TLoaderMapping::deleteRep) {
                EXPECT_EQ(seenName, "m_orders");
                EXPECT_EQ(seenComments, "loads orders");
            }
            // The texts have to be put back after a failed call as well, or the shortcut would
            // keep the mapping's name.
            EXPECT_EQ(mapSaveUtf8(shortcut->m_name), "ref_orders");
            EXPECT_EQ(mapSaveUtf8(shortcut->m_comments), "own comments");
            // One line is the whole log. A failed insert, for instance, gives "22231 mapping
            // m_orders".
            EXPECT_EQ(mapSaveUtf8(out.str()),
                      std::to_string(hostResult == 0 ? c.ok : c.fail) + " mapping m_orders\n");
        }
    }
}

TEST_F(MapSaveTest, MappingSaveAndDeleteLogTheHostsResult) {
    struct Case {
        int (TLoaderMapping::*run)(zostream*);
        const char* hostCall;
        const char* args;
        int ok, fail;
    };
    const Case cases[] = {{&TLoaderMapping::insertRep, "insertMapping", "ptr, 0", 22236, 22237},
                          {&TLoaderMapping::updateRep, "updateMapping", "ptr, 1", 22240, 22241},
                          {&TLoaderMapping::deleteRep, "deleteMapping", "ptr, 0", 22238, 22239}};
    mapping.setModified(1);
    for (const Case& c : cases) {
        // With -3 in place of the usual -1 the test shows that the host's own number is passed on
        // and not replaced by a general failure code.
        for (int hostResult : {0, -3}) {
            SCOPED_TRACE(std::string(c.hostCall) + " " + std::to_string(hostResult));
            RefAssertScope asserts;
            host.clearCalls();
            host.setResult(c.hostCall, hostResult);
            zostrstream out;
            // The counter runs on through all the cases, so each looks at the difference: one
            // check for an insert or update, none for a delete.
            const int checksBefore = mapping.checks;
            EXPECT_EQ((mapping.*c.run)(&out), hostResult);
            // Only what is stored is checked first.
            EXPECT_EQ(mapping.checks - checksBefore, c.run == &TLoaderMapping::deleteRep ? 0 : 1);
            ASSERT_EQ(host.callCount(c.hostCall), 1);
            for (const RefCall& call : host.calls())
                if (call.name == c.hostCall) {
                    EXPECT_EQ(call.joinedArgs(), c.args);
                }
            // Compares the first line alone, because a successful insert or update goes on to log
            // the steps that follow the write.
            const std::string first = mapSaveUtf8(out.str()).substr(0, mapSaveUtf8(out.str()).find('\n'));
            EXPECT_EQ(first, std::to_string(hostResult == 0 ? c.ok : c.fail) + " mapping m_orders");
            // A failed write goes no further.
            if (hostResult != 0) {
                EXPECT_EQ(host.callCount("saveYgExprList"), 0);
            }
        }
    }
}

// An invalid mapping is still written and the save returns 0, but the steps for the exchange lists
// are left out. Both lists keep their entry, where a valid mapping would have them emptied. A null
// log is accepted too.
TEST_F(MapSaveTest, InvalidMappingIsSavedWithItsExchangeListsUntouched) {
    RefAssertScope asserts;
    mapping.setValid(0);
    mapping.m_metaExchangeA.append(new TMapVariable);
    mapping.m_metaExchangeB.append(new TMapVariable);
    EXPECT_EQ(mapping.insertRep(nullptr), 0);
    EXPECT_EQ(host.callCount("insertMapping"), 1);
    EXPECT_EQ(host.callCount("saveYgExprList"), 0);
    EXPECT_EQ(host.callCount("saveYgExprList2"), 0);
    EXPECT_EQ(mapping.m_metaExchangeA.entries(), 1u);
    EXPECT_EQ(mapping.m_metaExchangeB.entries(), 1u);
}

TEST_F(MapSaveTest, FailedExchangeListSaveIsLoggedAndTheSaveStillSucceeds) {
    struct Case {
        int (TLoaderMapping::*run)(zostream*);
        int failFirst, failSecond;
        const char* lines;
    };
    // The first line, 22242, opens the step; then comes one line for each list. An insert logs
    // 22243 or 22244 for the first list and 22245 or 22246 for the second, an update 22247 or
    // 22248 and 22249 or 22250, the even number being the failure.
    const Case cases[] = {
        {&TLoaderMapping::insertRep, -1, 0, "Message 22242\nMessage 22244\nMessage 22245\n"},
        {&TLoaderMapping::insertRep, 0, -1, "Message 22242\nMessage 22243\nMessage 22246\n"},
        {&TLoaderMapping::updateRep, -1, -1, "Message 22242\nMessage 22248\nMessage 22250\n"},
        {&TLoaderMapping::updateRep, 0, 0, "Message 22242\nMessage 22247\nMessage 22249\n"},
    };
    for (const Case& c : cases) {
        RefAssertScope asserts;
        mapping.setModified(1);
        // Each save empties both lists, so they are filled again for each case.
        mapping.m_metaExchangeA.append(new TMapVariable);
        mapping.m_metaExchangeB.append(new TMapVariable);
        host.setResult("saveYgExprList", c.failFirst);
        host.setResult("saveYgExprList2", c.failSecond);
        zostrstream out;
        EXPECT_EQ((mapping.*c.run)(&out), 0);
        const std::string text = mapSaveUtf8(out.str());
        // Drops the line about the host's write, which has a test of its own.
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.lines);
        // The lists are emptied whether or not their save worked, so a failure here is not tried
        // again by the next save.
        EXPECT_TRUE(mapping.m_metaExchangeA.isEmpty());
        EXPECT_TRUE(mapping.m_metaExchangeB.isEmpty());
    }
}

class ProgramInfoTest : public MapSaveTest {
  protected:
    // The record is appended to the mapping, and the returned pointer lets the test look at it
    // after the save.
    TERPProgramInfo* program(const char16_t* time, int valid) {
        auto* p = new TERPProgramInfo;
        p->m_installTime = time;
        p->setValid(valid);
        mapping.m_erpPrograms.append(p);
        return p;
    }
};

// A record counts as current when it is valid and its time is not before the mapping's last save,
// here 05/01 at 09:00. So 09:30 on that day passes, 04/30 and the empty time do not, and the
// fourth record stays invalid although its time would pass.
TEST_F(ProgramInfoTest, InsertStampsCurrentProgramsAndInvalidatesTheOthers) {
    RefAssertScope asserts;
    host.systemDate = u"05/02/2024 10:00:00";
    mapping.setLastSaved(u"05/01/2024 09:00:00");
    TERPProgramInfo* current = program(u"05/01/2024 09:30:00", 1);
    TERPProgramInfo* older = program(u"04/30/2024 09:00:00", 1);
    TERPProgramInfo* empty = program(u"", 1);
    TERPProgramInfo* invalid = program(u"05/01/2024 09:30:00", 0);
    zostrstream out;
    EXPECT_EQ(mapping.insertRep(&out), 0);
    // The insert waits once through the replaced sleep function, so no real time goes by.
    EXPECT_EQ(g_sleeps, 1);
    EXPECT_EQ(host.callCount("saveProgramInfo"), 1);
    EXPECT_EQ(current->isValid(), 1);
    EXPECT_EQ(mapSaveUtf8(current->m_installTime), "05/02/2024 10:00:00");
    for (TERPProgramInfo* p : {older, empty, invalid}) EXPECT_EQ(p->isValid(), 0);
    // Without a pending copy the stale times stay.
    EXPECT_EQ(mapSaveUtf8(older->m_installTime), "04/30/2024 09:00:00");
    EXPECT_EQ(mapSaveUtf8(empty->m_installTime), "");
    EXPECT_NE(mapSaveUtf8(out.str()).find("22228 m_orders\n"), std::string::npos);
}

TEST_F(ProgramInfoTest, EmptyGenerationTimeIsInvalidOnEverySave) {
    RefAssertScope asserts;
    TERPProgramInfo* empty = program(u"", 1);
    mapping.setLastSaved(u"");  // no given time: every record with a time would stay valid
    EXPECT_EQ(mapping.insertRep(nullptr), 0);
    EXPECT_EQ(empty->isValid(), 0);
    // Made valid again so that the second check shows the update's work and not what the insert
    // left behind.
    empty->setValid(1);
    mapping.setModified(1);
    // An update touches the program records just when this flag is set; an insert handled them
    // above without it.
    mapping.m_programInfoPending = 1;
    EXPECT_EQ(mapping.updateRep(nullptr), 0);
    EXPECT_EQ(empty->isValid(), 0);
}

TEST_F(ProgramInfoTest, PendingUpdateDatesStaleProgramsOneSecondBeforeTheSave) {
    RefAssertScope asserts;
    host.systemDate = u"";  // the host has no date: the save's own time is used
    // Midnight on the first of January makes the step back by one second cross the day, the month
    // and the year: the stale record gets 12/31/2023 23:59:59. The current record has exactly the
    // saved time, which still counts as current.
    mapping.setLastSaved(u"01/01/2024 00:00:00");
    TERPProgramInfo* stale = program(u"", 1);
    TERPProgramInfo* current = program(u"01/01/2024 00:00:00", 1);
    mapping.setModified(1);
    mapping.m_programInfoPending = 1;
    host.setResult("saveProgramInfo", -1);
    zostrstream out;
    // A failed program save ends the update as done, before the exchange lists.
    EXPECT_EQ(mapping.updateRep(&out), 0);
    // The flag is taken back although the program save failed, so the next update does not handle
    // the records again by itself.
    EXPECT_EQ(mapping.m_programInfoPending, 0);
    EXPECT_EQ(mapSaveUtf8(stale->m_installTime), "12/31/2023 23:59:59");
    EXPECT_EQ(mapSaveUtf8(current->m_installTime), "01/01/2024 00:00:00");
    EXPECT_NE(mapSaveUtf8(out.str()).find("22229 m_orders\n"), std::string::npos);
    EXPECT_EQ(host.callCount("saveYgExprList"), 0);
    // Without the pending flag an update leaves the programs alone.
    host.clearCalls();
    mapping.setModified(1);
    EXPECT_EQ(mapping.updateRep(nullptr), 0);
    EXPECT_EQ(host.callCount("saveProgramInfo"), 0);
}

TEST_F(MapSaveTest, AssignIdsDrawsOneMappingIdOrFailsWithIdZero) {
    RefAssertScope asserts;
    host.useSequences(900);
    // An id of 0 stands for no id yet and is what makes assignIds() draw one.
    mapping.m_objectId = 0;
    EXPECT_EQ(mapping.assignIds(nullptr), 0);
    EXPECT_EQ(mapping.m_objectId, 900u);
    EXPECT_EQ(mapping.getVersionNumber(0), 1u);
    ASSERT_EQ(host.callCount("getNextSequence"), 1);
    // One number is asked for, from the sequence named here, and it is the last call made to the
    // host.
    EXPECT_EQ(host.calls().back().joinedArgs(), "\"LDCFGSEQ\", ptr, 1");
    // An id already held is kept.
    EXPECT_EQ(mapping.assignIds(nullptr), 0);
    EXPECT_EQ(host.callCount("getNextSequence"), 1);

    // Put back to 0, otherwise the held id would be kept and the failing sequence would not be
    // asked.
    mapping.m_objectId = 0;
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(mapping.assignIds(nullptr), -1);
    EXPECT_EQ(mapping.m_objectId, 0u);
}

TEST_F(MapSaveTest, ChangeStatusLeavesVariablesInstancesAndOwnDefinitionsClean) {
    auto* variable = new TMapVariable;
    variable->m_state = 1;
    mapping.m_variables.append(variable);
    // Both definitions live on the stack and differ in the last argument, which marks the second
    // as reusable. The status change is expected to pass over that one.
    TRepWidget own(u"exp", 5, 5, 0), shared(u"lkp", 6, 11, 1);
    own.setNew(1);
    shared.setNew(1);
    mapping.m_usedObjects.append(&own);
    mapping.m_usedObjects.append(&shared);
    auto* instance = new TWidgetInstance(u"EXP", &own, &mapping, &host);
    instance->setNew(1);
    mapping.m_widgetInstances.append(instance);
    mapping.setNew(1);
    mapping.setInvalidated(1);

    mapping.changeStatus();
    EXPECT_EQ(variable->m_state, 0);
    EXPECT_EQ(mapping.isNew(), 0);
    EXPECT_EQ(mapping.getIsInvalidated(1), 0);
    EXPECT_EQ(own.isNew(), 0);
    EXPECT_NE(shared.isNew(), 0) << "a reusable definition saves itself";
    EXPECT_EQ(instance->isNew(), 0);
    // The lists must let go of these objects before the test ends, since the stack definitions are
    // gone before the fixture destroys the mapping. Clearing drops the pointers without freeing
    // them, so the instance is deleted by hand.
    mapping.m_usedObjects.clear();
    mapping.m_widgetInstances.clear();
    delete instance;
}

}  // namespace
