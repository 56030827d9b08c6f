// A deployment group's own steps: the folder dialogue, the target's state before the copy,
// deletions afterwards, non-reusable objects and SAP functions and structures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/reptables.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/deployment/depobj_testkit.h"

namespace depincr_test {

// Gives the tests direct access to the deployment manager's inner steps and lists through
// using-declarations, so one step can run without a whole copy around it. It also overrides the
// table lookup, so a test can describe a table in a few columns, and adds small helpers that build
// and run a single row. Steps called this way find only the state the test has put in place, such
// as folders, start time and id mappings.
class IncrProbe : public TDeployManager {
  public:
    using TDeployManager::addAllNRChildren;
    using TDeployManager::assignNewIds;
    using TDeployManager::deleteAndUndeleteNRObjects;
    using TDeployManager::findNewId;
    using TDeployManager::handleDependentSAPFuncsAndStructs;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_deployedFolderIds;
    using TDeployManager::m_dgrpDelObjs;
    using TDeployManager::m_dgrpDelShortcuts;
    using TDeployManager::m_dgrpFolderIds;
    using TDeployManager::m_dgrpInstances;
    using TDeployManager::m_dgrpShortcutLists;
    using TDeployManager::m_hasSapDependents;
    using TDeployManager::m_nrParentTasks;
    using TDeployManager::m_srcLabelId;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_subjectName;
    using TDeployManager::m_targetLocalSubjects;
    using TDeployManager::m_tgtLabelId;
    using TDeployManager::m_undeleteObjs;
    using TDeployManager::postIncDeployProcessing;
    using TDeployManager::preIncDeployProcessing;
    using TDeployManager::processNRInstance;
    using TDeployManager::processNRParent;
    using TDeployManager::selIncrDepObjsFolders;
    using TDeployManager::setMarkedDeleted;
    using TDeployManager::setNewId;
    // Returns the first version list whose object type fits, or null when the target was read
    // without one of that type. The pointer still belongs to m_dgrpNameLists.
    depGrpObjInfo* versionsOf(uint32_t type) {
        for (depGrpObjInfo* info : m_dgrpNameLists)
            if (info->objectType == type) return info;
        return nullptr;
    }
    // Catalogue fixtures stand in for the records of the tables they name.
    const RepositTableInfo& tableRecord(int tableId) const override {
        // Fixtures win over the real catalogue, and table ids without a fixture fall through to
        // the base class. The returned reference points into the map node, so it stays valid while
        // other fixtures are added.
        auto it = catalogue.find(tableId);
        return it != catalogue.end() ? it->second : TDeployManager::tableRecord(tableId);
    }
    // A fixture record: the columns of its SELECT text, texts marked with a leading '$'.
    void describe(int tableId, std::initializer_list<const char*> columns) {
        // Value initialisation zeroes the whole record first, so the columns that are not
        // described keep a length of 0 instead of stack contents.
        RepositTableInfo rec{};
        rec.tableId = tableId;
        std::string text = "SELECT ";
        int i = 0;
        for (const char* c : columns) {
            // The marker only chooses the length, 240 for text and -1 for a number, and is cut off
            // before the name enters the SELECT. For table 77 the columns TASK_ID and $TASK_NAME
            // give "SELECT TASK_ID, TASK_NAME FROM T77" with lengths -1 and 240.
            const bool isText = c[0] == '$';
            text += (i ? ", " : "") + std::string(isText ? c + 1 : c);
            rec.columnLength[i++] = isText ? 240 : -1;
        }
        text += " FROM T" + std::to_string(tableId);
        // The text goes through a "%s" format so that a percent sign in it could not be read as a
        // conversion, and snprintf keeps the result within the fixed buffer and terminated.
        std::snprintf(rec.selectText, sizeof(rec.selectText), "%s", text.c_str());
        catalogue[tableId] = rec;
    }
    // Assigns the ids of one row of the table, as a group deployment does; the columns are
    // (old value, sequence) pairs.
    int assignGroupRow(int tableId, std::initializer_list<std::pair<uint32_t, int>> columns) {
        auto row = RefDeployData::makeRow(static_cast<unsigned>(columns.size()), 0);
        int c = 0;
        for (auto [value, seq] : columns) {
            // Each pair fills one integer column: the old id goes into value and the sequence that
            // id belongs to into bindInfo. The pair {66, 47} therefore means old id 66 of sequence
            // 47.
            row->intCols[c].value = value;
            row->intCols[c++].bindInfo = seq;
        }
        // Ownership of the row passes to m_rows here; the clearAndDestroy below deletes it, so the
        // next call starts with an empty row list at index 0.
        m_rows->append(row.release());
        TableInfo_t table{};
        table.tableId = tableId;
        const int rc = assignNewIds(&table, 0, 20);
        m_rows->clearAndDestroy();
        return rc;
    }
    std::map<int, RepositTableInfo> catalogue;
};

// A target whose new versions are recorded rather than stored.
class IncrHost : public depobj_test::TypedHost {
  public:
    // The name matters to the expectations: "src" turns up in the version texts, as in "22614 grp
    // src T0".
    explicit IncrHost(const QvUChar* name) { setRepName(name); }
    // The name is built from the id, so a report shows which label was applied: id 8 reads "L8"
    // and id 3 reads "L3". The label is allocated for the caller and no pointer to it is kept
    // here.
    int fetchLabel(unsigned id, TRepLabel*& label) override {
        label = new TRepLabel;
        label->setObjectName(QvUString::format(u"L%u", id));
        return 0;
    }
    int applyLabel(TRepLabel*, const QvUChar*, RWTPtrOrderedVector<TRepVersionProps>&,
                   RWTValOrderedVector<unsigned>&, RWTPtrOrderedVector<TRepApplyStatus>*& failures,
                   unsigned) override {
        // With no kinds set, the failures pointer is left as the caller passed it, which is the
        // case of a label that applied without remarks.
        if (statusKinds.empty()) return 0;
        failures = new RWTPtrOrderedVector<TRepApplyStatus>(4);
        // One status entry is made per configured kind, and the call still returns 0. Whether the
        // deployment goes on is thus decided from the list alone: in the group test kind 4 leads
        // to a warning and kind 2 to a failed deployment.
        for (uint32_t kind : statusKinds) {
            auto* st = new TRepApplyStatus;
            st->setStatusKind(kind);
            st->setObjectType(1);
            st->setObjectName(u"obj");
            st->setStatusText(u"why");
            failures->append(st);
        }
        return 0;
    }
    std::vector<uint32_t> statusKinds;
    // Turns a whole call into one line of text that tests can compare. Each version reads
    // id/type.version@folder, followed by "s" for a shortcut and "^" with the extra value when
    // that is not 0. So "132/1.2@40s" is shortcut 132 of type 1, version 2, in folder 40, with no
    // extra value.
    int insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int deleted, int hostOption,
                           const QvUChar* comment, QvUString& replyText) override {
        std::string line = std::to_string(deleted) + " " + std::to_string(hostOption) + " " +
                           QvUString(comment).toUtf8() + " " + replyText.toUtf8() + ":";
        for (const TRepMiniVersionProps* v : versions)
            line += " " + std::to_string(v->objectId) + "/" + std::to_string(v->objectType) + "." +
                    std::to_string(v->versionNumber) + "@" + std::to_string(v->folderId) +
                    (v->isShortcut ? "s" : "") + (v->extraValue ? "^" + std::to_string(v->extraValue) : "");
        versionCalls.push_back(line);
        // The line is recorded before this check, so a refused call shows up in versionCalls as
        // well. The number 91 differs from the 77 of the access layer, which lets a test tell
        // where an error came from.
        if (failVersions) {
            setAppErrNo(91);
            return -1;
        }
        return 0;
    }
    std::vector<std::string> versionCalls;
    int failVersions = 0;
};

// ---- the host's side of the dialogue ----

std::vector<int> g_incrKinds;
std::vector<std::u16string> g_incrReports;
// Reports as "R <text>" and notices as "N<code> <kind>/<answer>", in order.
std::vector<std::u16string> g_incrEvents;
// The reply to a question, or null for none.
std::function<OBJMGR_NOTIFY*(const OBJMGR_NOTIFY&)> g_incrAnswer;

// The message callback that plays the user's side. Report texts go to both g_incrReports and
// g_incrEvents; other messages are logged as notices and may be answered. The two lists exist
// because some tests compare the texts alone and others the order of reports and notices together.
int incrHost(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    // The reply is cleared first, so on each path that gives no answer the caller sees null and
    // not an old pointer.
    reply = nullptr;
    if (code == DEPMSG_REPORT) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload)) {
            g_incrReports.push_back(text->getVal().c_str());
            g_incrEvents.push_back(u"R " + g_incrReports.back());
        }
        return 0;
    }
    auto* q = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    // Payloads of other types are passed over without an entry in the event list, so a test's
    // expected events need not mention them.
    if (q == nullptr) return 0;
    g_incrKinds.push_back(q->kind);
    // Code 295 with kind 63 and answer 0 becomes "N295 63/0". The answer logged is the one that
    // came in with the notice, since the entry is written before the test's own reply is made.
    const std::string notice =
        "N" + std::to_string(code) + " " + std::to_string(q->kind) + "/" + std::to_string(q->answer);
    // Copying char by char into UTF-16 is correct only because the notice consists of ASCII
    // digits, a letter, a space and a slash.
    g_incrEvents.push_back(std::u16string(notice.begin(), notice.end()));
    if (g_incrAnswer) reply = g_incrAnswer(*q);
    return 0;
}

// Builds a reply on the heap, with cancel -1 for a cancelled dialogue. The items are blank name
// entries whose number is what the folder dialogue tests vary: it has to agree with the number of
// source folders.
OBJMGR_NOTIFY* incrReply(int cancel, uint32_t value, size_t items = 0, int compare = 0) {
    auto* r = new OBJMGR_NOTIFY;
    r->cancel = cancel;
    r->answer = value;
    for (size_t i = 0; i < items; ++i) {
        auto* n = new newName_t;
        n->flag = compare;
        r->items.append(n);
    }
    return r;
}

// Common ground for the tests here: two recording hosts as source and target, a probe connected to
// both, a callback that logs messages, and message texts that begin with their own number, so an
// expected string shows both which message was used and the order of its arguments.
class DepIncrTest : public ::testing::Test {
  public:
    void SetUp() override {
        // These lists are globals and outlive a single test, so without clearing them a test would
        // see the reports and questions of the one before it.
        g_incrKinds.clear();
        g_incrReports.clear();
        g_incrEvents.clear();
        g_incrAnswer = nullptr;
        setDeployMessageFP(&incrHost);
        qvSetMsgText(22654, u"22654 %s|%s");
        qvSetMsgText(22614, u"22614 %s %s %s");
        qvSetMsgText(22615, u"22615 %s %s %s");
        for (int n : {22634, 22635, 22636}) qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
        // What an access operation reports once a test makes it fail. Tests look for 77 and this
        // text to prove that the access layer's own error reaches the caller unchanged.
        for (auto* r : {&src, &tgt}) {
            r->deployData().errNo = 77;
            r->deployData().errText = u"access says no";
        }
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        // Set by hand because most tests call single steps. Both values reappear in the expected
        // version texts, for example "T0 22614 grp src T0".
        m.m_startTime = u"T0";
        m.m_subjectName = u"grp";
    }
    void TearDown() override {
        // A test's answer function may capture its local variables by reference, so it must not
        // outlive the test body.
        g_incrAnswer = nullptr;
        setDeployMessageFP(nullptr);
    }
    // Adds a source folder with its proposed target in matchId. The list takes the pointer and
    // frees it in clearAndDestroy. Name "A" gives the global id "A-G", which a target folder names
    // in sourceGlobalId when it was deployed from A.
    subjectInfo_t* sourceFolder(uint32_t id, const char16_t* name, uint32_t match) {
        auto* f = new subjectInfo_t;
        f->id = id;
        f->name = name;
        f->globalId = QvUString(name) + u"-G";
        f->matchId = match;
        m.m_subjectInfos.append(f);
        return f;
    }
    // The "-T" ending keeps a target folder's global id different from any source folder's, so the
    // two are related only when a test fills in sourceGlobalId.
    existingSubjectInfo_t* targetFolder(uint32_t id, const char16_t* name) {
        auto* t = new existingSubjectInfo_t;
        t->id = id;
        t->name = name;
        t->globalId = QvUString(name) + u"-T";
        m.m_targetLocalSubjects.append(t);
        return t;
    }
    // Filters the target's call log by how the entries begin and keeps their order. A call that
    // fits two prefixes is listed twice, so the prefixes passed should not overlap. The log grows
    // through a test unless it is cleared.
    std::vector<std::string> targetCalls(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& c : tgt.deployData().calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    // The hosts are declared before the probe, so the probe, which was given their addresses in
    // SetUp, is destroyed first.
    IncrHost src{u"src"};
    IncrHost tgt{u"tgt"};
    IncrProbe m;
};

// ---- the folder dialogue ----

TEST_F(DepIncrTest, TheFolderDialogueSettlesEachSourceFolderOrStops) {
    struct Case {
        const char* name;
        int folders;
        // Answers by question, in the order asked; past the end the last one repeats, or with
        // cycles set the list starts again.
        std::vector<std::function<OBJMGR_NOTIFY*()>> answers;
        int result;
        unsigned errNo;  // checked when not 0
        std::u16string error;
        std::vector<int> kinds;  // the first kinds asked
        uint32_t match;          // folder 5's target afterwards
        bool cycles;
    };
    // Each helper returns a function and not a finished reply, so that every question gets a newly
    // allocated object even when the same answer is used again.
    auto value = [](uint32_t v) { return [v] { return incrReply(0, v); }; };
    auto cancel = [] { return incrReply(-1, 0); };
    auto silent = []() -> OBJMGR_NOTIFY* { return nullptr; };
    auto folders = [](size_t n, int compare = 0) {
        return [n, compare] { return incrReply(0, 0, n, compare); };
    };
    // Kind 63 asks which source folder to override, with 0 meaning go on; kind 64 asks which
    // target to use for it; kind 68 expects one item per folder. In "override to a related folder"
    // the answers 5, 41, 0 and one item move folder 5 from target 40 to 41. The last case
    // alternates 5 and cancel for ever, so the dialogue itself has to give up with error 220.
    const Case cases[] = {
        {"cancelled at the folder question", 1, {cancel}, -2, 0, u"", {63}, 40, false},
        {"no answer", 1, {silent}, -1, 0, u"", {63}, 40, false},
        {"kept as matched", 1, {value(0), folders(1)}, 0, 0, u"", {63, 68}, 40, false},
        {"override dropped",
         1,
         {value(5), cancel, value(0), folders(1)},
         0,
         0,
         u"",
         {63, 64, 63, 68},
         40,
         false},
        {"override to a related folder",
         1,
         {value(5), value(41), value(0), folders(1)},
         0,
         0,
         u"",
         {63, 64, 63, 68},
         41,
         false},
        {"unknown folder to override",
         1,
         {value(99)},
         -1,
         220,
         u"Internal error: folder to override not found!",
         {63},
         40,
         false},
        {"unknown folder to use",
         1,
         {value(5), value(77)},
         -1,
         220,
         u"New folder to use not found!",
         {63, 64},
         40,
         false},
        {"answer for too many folders", 1, {value(0), folders(2)}, -1, 220, u"", {63, 68}, 40, false},
        {"two folders", 2, {value(0), folders(2)}, 0, 0, u"", {63, 68}, 40, false},
        {"a host that never settles", 1, {value(5), cancel}, -1, 220, u"", {63, 64, 63, 64}, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe is shared by all cases, so the folders and the deployed list are reset. The id
        // mapping is not, which means the findNewId check below also shows a new pair replacing
        // the old one: 41 after the override case, then 40 again for "two folders".
        m.m_subjectInfos.clearAndDestroy();
        m.m_targetLocalSubjects.clearAndDestroy();
        m.m_deployedFolderIds.clear();
        g_incrKinds.clear();
        g_incrReports.clear();
        sourceFolder(5, u"A", 40);
        if (c.folders > 1) sourceFolder(6, u"B", 42);
        targetFolder(40, u"T40");
        targetFolder(41, u"T41")->sourceGlobalId = u"A-G";  // deployed from A before
        targetFolder(42, u"T42");
        size_t next = 0;
        g_incrAnswer = [&](const OBJMGR_NOTIFY&) {
            const size_t n = next++;
            // Past the end, the plain form stays on the last answer and the cycling form wraps.
            // With four answers the fifth question (n = 4) gets answer 3; with two cycling answers
            // the third question (n = 2) gets answer 0.
            return c.answers[c.cycles ? n % c.answers.size() : std::min(n, c.answers.size() - 1)]();
        };
        EXPECT_EQ(m.selIncrDepObjsFolders(7), c.result);
        // Has to be an ASSERT, because the next line builds a range of this length from the list
        // and would read past its end. Only the leading kinds are compared, so the case that keeps
        // cycling can list just four.
        ASSERT_GE(g_incrKinds.size(), c.kinds.size());
        EXPECT_EQ(std::vector<int>(g_incrKinds.begin(), g_incrKinds.begin() + c.kinds.size()), c.kinds);
        EXPECT_EQ(m.m_subjectInfos[0]->matchId, c.match);
        if (!c.error.empty()) {
            EXPECT_EQ(m.getAppErrMsg(), QvUString(c.error.c_str()));
        }
        if (c.errNo != 0) {
            EXPECT_EQ(m.getAppErrNo(), c.errNo);
        }
        // A run that stopped makes no promise about the folder map or the report, so the remaining
        // checks apply to settled dialogues only.
        if (c.result != 0) continue;
        // Every folder's pair enters the folder map, and the end report names both sides.
        std::vector<uint32_t> deployed(m.m_deployedFolderIds.begin(), m.m_deployedFolderIds.end());
        std::vector<uint32_t> expected = {c.match};
        if (c.folders > 1) expected.push_back(42);
        EXPECT_EQ(deployed, expected);
        // The first argument is the sequence the folder ids are kept under, 6, and the second is
        // the source folder 5.
        EXPECT_EQ(m.findNewId(6, 5, nullptr), c.match);
        const std::u16string names = c.folders > 1
                                         ? u"22654 A, B|T40, T42"
                                         : u"22654 A|T" + std::u16string(c.match == 41 ? u"41" : u"40");
        ASSERT_FALSE(g_incrReports.empty());
        EXPECT_EQ(g_incrReports.back(), names);
        const existingSubjectInfo_t* t40 = findExistingInfo(m.m_targetLocalSubjects, 40);
        const existingSubjectInfo_t* t41 = findExistingInfo(m.m_targetLocalSubjects, 41);
        // The used mark has to follow the final choice: after an override to 41, folder 40 must be
        // free again although it was the first match.
        EXPECT_EQ(t40->isUsed, c.match == 40 ? 1 : 0);
        EXPECT_EQ(t41->isUsed, c.match == 41 ? 1 : 0);
    }
}

// ---- the target's state before the copy ----

TEST_F(DepIncrTest, TheTargetIsReadInAscendingFolderOrderAndDeletedMembersAreMarked) {
    const int targSeq = getSeqTypeFromObjType(2);
    // The folders are entered with the higher target first (6 to 50, then 5 to 40), so the checks
    // below fail unless the preparation sorts them by target id itself.
    for (auto [source, target] : {std::pair<uint32_t, uint32_t>{6, 50}, {5, 40}}) {
        subjectInfo_t* f = sourceFolder(source, source == 5 ? u"A" : u"B", target);
        f->typeLists = new RWTPtrOrderedVector<objectType_t>(2);
        f->typeLists->append(new objectType_t(2, 0));
        targetFolder(target, target == 40 ? u"T40" : u"T50");
    }
    RefDeployData& t = tgt.deployData();
    t.folderVersions[{50, 2}] = {depGrpObjVerInfo(50, 501, 3, 0, 1)};
    // Object 401 is given before 400 on purpose. The merged list is expected as 400, 401, 501: by
    // object id within folder 40, then folder 50.
    t.folderVersions[{40, 2}] = {depGrpObjVerInfo(40, 401, 2, 0, 1), depGrpObjVerInfo(40, 400, 1, 0, 9)};
    t.shortcutVersions[{40, 2}] = {depGrpObjVerInfo(40, 402, 4, 0, 1)};
    src.deployData().deletedObjects = {depGrpDelObj(21, 1, 5, 2, 0)};
    depGrpDelObj shortcut(22, 1, 5, 2, 1);
    shortcut.isDeletedInTarget = 1;  // left from an earlier run
    src.deployData().deletedShortcuts = {shortcut};
    // Parents are entered as 10, 30, 20 and expected back as 30, 20, 10, so the preparation must
    // put the instance list in descending parent order.
    for (auto [parent, id] : {std::pair<uint32_t, uint32_t>{10, 1}, {30, 2}, {20, 3}}) {
        depGrpObjInst i;
        i.parentId = parent;
        i.parentType = 21;
        i.objectId = id;
        t.nrInstances.push_back(i);
    }
    ASSERT_EQ(m.preIncDeployProcessing(7), 0);

    // Pins the order of work on the target: versions folder by folder, then one query for the
    // instances of both folders together, and only then the group step, which is prepared and
    // ended.
    EXPECT_EQ(targetCalls({"fetchFolderVersionInfo", "fetchNonReusableInstances", "prepareGroupDeploy",
                           "endGroupDeployStep"}),
              (std::vector<std::string>{"fetchFolderVersionInfo 40", "fetchFolderVersionInfo 50",
                                        "fetchNonReusableInstances 40,50", "prepareGroupDeploy",
                                        "endGroupDeployStep"}));
    EXPECT_EQ(m.m_subjectInfos[0]->matchId, 40u);
    EXPECT_EQ(std::vector<uint32_t>(m.m_dgrpFolderIds.begin(), m.m_dgrpFolderIds.end()),
              (std::vector<uint32_t>{40, 50}));
    std::vector<uint32_t> versions;
    for (const depGrpObjVerInfo* v : m.versionsOf(2)->versions) versions.push_back(v->objectId);
    EXPECT_EQ(versions, (std::vector<uint32_t>{400, 401, 501}));
    ASSERT_EQ(m.m_dgrpShortcutLists.entries(), 1u);
    sequenceIdInfo_t* record = nullptr;
    m.findNewId(targSeq, 21, &record);
    ASSERT_NE(record, nullptr);
    // Bit 0x80 in the id record marks a member the group deletes. It is masked out because the
    // record can carry other bits beside it.
    EXPECT_EQ(record->idFlags & 0x80, 0x80u);
    ASSERT_EQ(m.m_dgrpDelShortcuts.entries(), 1u);
    // The shortcut came in with this flag set. It has to be worked out anew from the current
    // target, since a leftover 1 would make a live shortcut count as already deleted.
    EXPECT_EQ(m.m_dgrpDelShortcuts[0]->isDeletedInTarget, 0);
    std::vector<uint32_t> parents;
    for (const depGrpObjInst* i : m.m_dgrpInstances) parents.push_back(i->parentId);
    EXPECT_EQ(parents, (std::vector<uint32_t>{30, 20, 10}));

    // The second run repeats the preparation with the first target read failing, and expects the
    // number and text given to the host in SetUp.
    t.results["fetchFolderVersionInfo"] = -1;
    EXPECT_EQ(m.preIncDeployProcessing(7), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"access says no"));
}

// A deleted member of a kind the deployment has no ids for stops the preparation, naming it,
// before the target is read.
TEST_F(DepIncrTest, ADeletedMemberOfAKindWithoutIdsStopsThePreparationNamingIt) {
    // The argument order is name, object id, object type, so the expected text "22686 odd 21 9999"
    // would reveal swapped numbers.
    qvSetMsgText(22686, u"22686 %s %u %u");
    sourceFolder(5, u"A", 40);
    targetFolder(40, u"T40");
    depGrpDelObj deleted(21, 1, 5, 9999, 0);
    deleted.name = u"odd";
    src.deployData().deletedObjects = {deleted};
    // Counts assertions raised while it is in scope. Expecting 0 below means an unknown kind must
    // end in an ordinary error and not in an assertion.
    RefAssertScope assertions;
    EXPECT_EQ(m.preIncDeployProcessing(7), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(m.getAppErrMsg().toUtf8(), "22686 odd 21 9999");
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    EXPECT_TRUE(targetCalls({"fetchFolderVersionInfo", "prepareGroupDeploy"}).empty());
}

// ---- deletions after the copy ----

TEST_F(DepIncrTest, DeletedMembersAreSortedUnderTheirHeadingsAndOnlyLiveOnesGetAVersion) {
    sourceFolder(5, u"A", 40);
    targetFolder(40, u"T40");
    const int seq = getSeqTypeFromObjType(2);
    struct Member {
        uint32_t id, newId, version, flags;
        const char16_t* name;
    };
    // One row per outcome. 0x80 with a new id is a live object to delete; 0x180 adds the bit for
    // one already deleted in the target; a new id of 0 means the target has no such object; flags
    // 0 means the object is not marked for deletion, so "kept" must not appear under any heading.
    for (const Member& mem : {Member{21, 121, 3, 0x80, u"live"}, Member{22, 122, 3, 0x180, u"gone"},
                              Member{23, 0, 0, 0x80, u"absent"}, Member{24, 124, 3, 0, u"kept"}}) {
        auto* d = new depGrpDelObj(mem.id, 1, 5, 2, 0);
        d->name = mem.name;
        m.m_dgrpDelObjs.insert(d);
        m.setMarkedDeleted(seq, mem.id);
        if (mem.newId) EXPECT_EQ(m.setNewId(seq, mem.id, mem.newId), 0);
        sequenceIdInfo_t* r = nullptr;
        m.findNewId(seq, mem.id, &r);
        if (r == nullptr) continue;
        // Overwrites the flags left by the two calls above, so the record ends with exactly the
        // bits of its row. For "kept" this takes away the deletion mark that setMarkedDeleted gave
        // it.
        r->idFlags = mem.flags;
        r->versionNumber = mem.version;
        r->unarchivedValue = 40;
    }
    // Shortcuts carry their target id, folder and deleted state in the deletion entry itself,
    // while the plain objects above get theirs through the id mapping. A new id of 0 again means
    // the target has none.
    auto shortcut = [&](uint32_t id, const char16_t* name, uint32_t newId, int deletedInTarget) {
        auto* d = new depGrpDelObj(id, 2, 5, 1, 1);
        d->name = name;
        d->newObjectId = newId;
        d->newFolderId = 40;
        d->isDeletedInTarget = deletedInTarget;
        m.m_dgrpDelShortcuts.insert(d);
    };
    shortcut(31, u"sc-gone", 131, 1);
    shortcut(32, u"sc-live", 132, 0);
    shortcut(33, u"sc-absent", 0, 0);
    auto* list = new depGrpShrtObjInfo(40, 1);
    // The list entry holds 5 while the deletion entry of the shortcut holds 2. The expected
    // "132/1.2@40s" shows that the version handed on is the one from the deletion entry.
    list->versions.insert(new depGrpObjVerInfo(40, 132, 5, 0, 1));
    m.m_dgrpShortcutLists.insert(list);
    tgt.deployData().postDeployObjects = {u"a", u"b"};

    ASSERT_EQ(m.postIncDeployProcessing(7), 0);
    // Under each heading the plain objects come before the shortcuts, and the folder shown is the
    // source folder "A", not its target.
    const std::u16string copied =
        u"Copying deleted objects:\n"
        u"Target object \"live\" from folder \"A\"\n"
        u"Source Shortcut object \"sc-live\" from folder \"A\"";
    const std::u16string gone =
        u"The following deleted objects are not be deployed because they are already "
        u"deleted in the target repository:\n"
        u"Target object \"gone\" from folder \"A\"\n"
        u"Source Shortcut object \"sc-gone\" from folder \"A\"";
    const std::u16string absent =
        u"The following deleted objects are not be deployed because they do not exist "
        u"in the target repository:\n"
        u"Target object \"absent\" from folder \"A\"\n"
        u"Source Shortcut object \"sc-absent\" from folder \"A\"";
    EXPECT_EQ(g_incrReports,
              (std::vector<std::u16string>{copied, gone, absent, u"22634", u"22635", u"22636"}));
    // One call covers both live members, 121 and the shortcut 132. The leading 1 is the deleted
    // argument, so these are the versions that carry the deletion into the target.
    EXPECT_EQ(tgt.versionCalls, std::vector<std::string>{"1 1 T0 22614 grp src T0: 121/2.3@40 132/1.2@40s"});
    EXPECT_EQ(targetCalls({"endGroupDeployStep", "fetchPostDeployObjects", "applyPost", "applyDeployed"}),
              (std::vector<std::string>{"endGroupDeployStep", "fetchPostDeployObjects",
                                        "applyPostDeployObjects T0 2", "applyDeployedObjectIds 0"}));

    // Refusing the version must end the step with the host's own number, 91, rather than the 77
    // set for the access layer.
    tgt.failVersions = 1;
    EXPECT_EQ(m.postIncDeployProcessing(7), -1);
    EXPECT_EQ(m.getAppErrNo(), 91u);
}

// ---- non-reusable objects ----

// Workflow 1 (new version 5) holds worklet 200, which holds session 300, which holds transformation
// instance 400; the workflow also holds scheduler 600 and session 310 (used again, deleted in the
// target). Workflow 2 was not deployed and holds worklet 210.
class DepNRTest : public DepIncrTest {
  public:
    // Creates an instance under a parent and holds it in "all" until load. By default it belongs
    // to workflow 1, the parent the tests register. The fallback 9 differs from that workflow's
    // version 5, so an expected "^5" proves the value came from the parent's record.
    depGrpObjInst* instance(uint32_t parentType, uint32_t parentId, uint32_t type, uint32_t id,
                            uint32_t flags, uint32_t root = 1) {
        auto* i = new depGrpObjInst;
        i->parentType = parentType;
        i->parentId = parentId;
        i->objectType = type;
        i->objectId = id;
        i->instFlags = flags;
        i->rootParentId = root;
        i->fallbackValue = 9;
        all.push_back(i);
        return i;
    }
    void load() {
        // Puts the entries into the order of the instances' own operator<, as the step walks the
        // list in that order. A stable sort keeps equal entries as the test entered them.
        std::stable_sort(all.begin(), all.end(),
                         [](const depGrpObjInst* a, const depGrpObjInst* b) { return *a < *b; });
        for (depGrpObjInst* i : all) m.m_dgrpInstances.append(i);
        // The manager's list owns the instances from here on. Emptying the vector lets load run
        // twice, as it does in the scheduler case, without appending an instance a second time.
        all.clear();
    }
    std::vector<depGrpObjInst*> all;
};

TEST_F(DepNRTest, UnusedChildrenOfDeployedParentsAreDeletedAndUsedOnesUndeleted) {
    struct Case {
        const char* name;
        std::function<void(DepNRTest&)> setUp;
        std::vector<std::string> versions;  // the insertEmptyVersion calls
    };
    const std::string del = "1 1 T0 22614 grp src T0:";
    const std::string undel = "0 1 T0 22615 grp src T0:";
    // The flag bits decide the outcome: 0x01 says the child is still used and 0x200 that it is
    // deleted in the target. So 0x10 is deleted, 0x11 stays, and 0x211 is brought back. In the
    // first case the deletion follows worklet 200 to session 300 and instance 400, and all three
    // carry "^5", the new version of workflow 1.
    const Case cases[] = {
        {"unused worklet goes with all it holds",
         [](DepNRTest& t) {
             t.instance(71, 1, 70, 200, 0x10);
             t.instance(71, 200, 68, 300, 0);
             t.instance(68, 300, 23, 400, 0);
         },
         {del + " 200/70.0@0^5 300/68.0@0^5 400/23.0@0^5"}},
        {"a child deleted in the target is not revisited",
         [](DepNRTest& t) {
             t.instance(71, 1, 70, 200, 0x10);
             t.instance(71, 200, 68, 300, 0x200);
             t.instance(68, 300, 23, 400, 0);
         },
         {del + " 200/70.0@0^5"}},
        {"a session still used stays", [](DepNRTest& t) { t.instance(71, 1, 68, 300, 0x11); }, {}},
        {"a parent not deployed leaves its instances alone",
         [](DepNRTest& t) { t.instance(71, 2, 70, 210, 0x10); },
         {}},
        {"used again after a deletion in the target",
         [](DepNRTest& t) { t.instance(71, 1, 68, 310, 0x211); },
         {undel + " 310/68.0@0^5"}},
        {"queued for undeletion already",
         [](DepNRTest& t) {
             t.instance(71, 1, 68, 310, 0x211);
             // With 310 of type 68 already in the list, the step must not ask for a second version
             // of the same session.
             auto* queued = new TRepMiniVersionProps;
             queued->objectId = 310;
             queued->objectType = 68;
             t.m.m_undeleteObjs.append(queued);
         },
         {}},
        {"a scheduler named by the workflow row is used",
         [](DepNRTest& t) {
             t.instance(71, 1, 69, 600, 0x10);
             t.load();
             // Workflow 11 and scheduler 66 of the source are 1 and 600 in the target.
             EXPECT_EQ(t.m.setNewId(42, 11, 1), 0);
             EXPECT_EQ(t.m.setNewId(47, 66, 600), 0);
             t.m.describe(80, {"WORKFLOW_ID", "SCHEDULER_ID"});
             // Assigning the ids turns the row into workflow 1 with scheduler 600. This is what
             // marks scheduler 600 as used, so its instance with flags 0x10 is not deleted. The
             // message after the check shows the manager's error if the row is refused.
             EXPECT_EQ(t.m.assignGroupRow(80, {{11, 42}, {66, 47}}), 0) << t.m.getAppErrMsg().toUtf8();
         },
         {}},
        {"an owner that was not deployed", [](DepNRTest& t) { t.instance(71, 1, 68, 320, 0, 77); }, {}},
        {"no version from the owner's row or the host",
         [](DepNRTest& t) {
             (void)t.m.processNRParent(3, 0, 82, 0);
             // The owner's record has version 0, and setting the fallback to 0 as well removes the
             // second source, so no version can be found and a warning is expected in place of a
             // deletion.
             t.instance(71, 3, 70, 230, 0x10, 3)->fallbackValue = 0;
         },
         {}},
        {"a cycle in the host's data ends",
         [](DepNRTest& t) {
             // Children of a worklet are listed under parent type 71, so worklet 1 leads back to
             // the children of parent 1, where 200 is found again. Each of the two may appear once
             // in the result.
             t.instance(71, 1, 70, 200, 0x10);
             t.instance(71, 200, 70, 1, 0);
         },
         {del + " 200/70.0@0^5 1/70.0@0^5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share the fixture, so the instances, the undelete queue and the parent records are
        // emptied. Otherwise workflow 3 or the queued session 310 would influence the cases after
        // them.
        m.m_dgrpInstances.clearAndDestroy();
        m.m_undeleteObjs.clearAndDestroy();
        m.m_nrParentTasks.clear();
        tgt.versionCalls.clear();
        g_incrReports.clear();
        // Only the parent's record is set up here.
        (void)m.processNRParent(1, 5, 82, 0);
        c.setUp(*this);
        load();
        RefAssertScope assertions;
        EXPECT_EQ(m.deleteAndUndeleteNRObjects(), 0);
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        EXPECT_EQ(tgt.versionCalls, c.versions);
        // Just these two cases must produce one report each. The others have to stay silent, so a
        // warning in an ordinary case counts as a failure.
        const bool warned = std::string(c.name) == "an owner that was not deployed" ||
                            std::string(c.name) == "no version from the owner's row or the host";
        EXPECT_EQ(g_incrReports.size(), warned ? 1u : 0u);
    }
    // No parent is registered again for this part: it relies on workflow 1 with version 5 from the
    // last case. The deletion of worklet 200 therefore reaches the host, which refuses it.
    tgt.failVersions = 1;
    m.m_dgrpInstances.clearAndDestroy();
    instance(71, 1, 70, 200, 0x10);
    load();
    EXPECT_EQ(m.deleteAndUndeleteNRObjects(), -1);
    EXPECT_EQ(m.getAppErrNo(), 91u);
}

// Siblings come in instance-list order, each followed by its own children, and empty entries
// anywhere in the list (before, between and after a parent's children) are passed over.
TEST_F(DepNRTest, ChildrenAreTakenInListOrderPastEmptyEntries) {
    // Only the parent's record is set up here.
    (void)m.processNRParent(1, 5, 82, 0);
    instance(71, 1, 70, 200, 0x10);
    instance(71, 200, 68, 300, 0);
    instance(71, 200, 68, 301, 0);
    instance(71, 200, 68, 302, 0);
    instance(68, 301, 23, 401, 0);
    std::stable_sort(all.begin(), all.end(),
                     [](const depGrpObjInst* a, const depGrpObjInst* b) { return *a < *b; });
    // A null goes in front of the list and after each instance, so the search for a parent's
    // children meets empty entries at its start, in the middle and at its end.
    m.m_dgrpInstances.append(nullptr);
    for (depGrpObjInst* i : all) {
        m.m_dgrpInstances.append(i);
        m.m_dgrpInstances.append(nullptr);
    }
    all.clear();
    EXPECT_EQ(m.deleteAndUndeleteNRObjects(), 0);
    // The sorted list has the higher ids first, which gives 302, 301, 300. Transformation instance
    // 401 comes directly after its session 301 and before 300, because each child's own children
    // are taken before its next sibling.
    EXPECT_EQ(tgt.versionCalls, std::vector<std::string>{"1 1 T0 22614 grp src T0: 200/70.0@0^5 302/68.0@0^5 "
                                                         "301/68.0@0^5 401/23.0@0^5 300/68.0@0^5"});
}

// ---- SAP functions and structures ----

TEST_F(DepIncrTest, SapObjectsAreReportedAndMappedOntoTargetsOfTheSameNameIgnoringCase) {
    sourceFolder(5, u"A", 40);
    EXPECT_EQ(m.setNewId(6, 5, 40), 0);
    RefDeployData& s = src.deployData();
    RefDeployData& t = tgt.deployData();

    // With no SAP objects in the group the step has to return 0 without a report and without
    // reading or changing the target.
    ASSERT_EQ(m.handleDependentSAPFuncsAndStructs(7), 0);
    EXPECT_TRUE(g_incrReports.empty());
    EXPECT_EQ(m.m_hasSapDependents, 0);
    EXPECT_TRUE(targetCalls({"fetchTarget", "replaceTarget"}).empty());

    s.groupSAPFunctions = {depSAPInfo(5, 11, u"Fn"), depSAPInfo(5, 12, u"Other")};
    s.groupSAPStructures = {depSAPInfo(8, 13, u"St")};  // a folder the group does not deploy
    // "FN" fits the source's "Fn" because case is ignored and folder 40 is the target of folder 5.
    // "Other" has the same name but lies in folder 41, so it must not be matched.
    t.targetSAPFunctions = {depSAPInfo(40, 900, u"FN"), depSAPInfo(41, 901, u"Other")};
    t.targetSAPStructures = {depSAPInfo(40, 902, u"St")};
    ASSERT_EQ(m.handleDependentSAPFuncsAndStructs(7), 0);
    // The structure is reported with an empty folder name because folder 8 is not among the
    // group's source folders.
    EXPECT_EQ(g_incrReports, (std::vector<std::u16string>{
                                 u"The following SAP functions would be copied:\nFn from folder \"A\"\n"
                                 u"Other from folder \"A\"",
                                 u"The following SAP structures would be copied:\nSt from folder \"\"",
                             }));
    EXPECT_EQ(m.m_hasSapDependents, 1);
    // The 40 here is the sequence SAP ids are mapped under and has nothing to do with target
    // folder 40. Source function 11 now maps to 900.
    EXPECT_EQ(m.findNewId(40, 11, nullptr), 900u);
    EXPECT_EQ(m.findNewId(40, 12, nullptr), 0u) << "same name in another folder";
    // Only the matched function is handed over. Nothing follows the space after 900, since the
    // structure found no counterpart.
    EXPECT_EQ(targetCalls({"replaceTarget"}), std::vector<std::string>{"replaceTargetSAPObjects 900 "});

    t.results["fetchTargetSAPStructures"] = -1;
    EXPECT_EQ(m.handleDependentSAPFuncsAndStructs(7), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
}

// ---- a whole group deployment through the reference host ----

// The driver with the target's folders as the host lists them and the group's tables left out,
// so that every group step around the tables runs as built.
class GroupCopyProbe : public IncrProbe {
  public:
    // Takes the place of the manager's own check before the copy: it lists two target folders,
    // gives each source folder one object type, switches off each table row, sets the labels and
    // ends with the real folder dialogue. Its result is the dialogue's, so a cancelled dialogue
    // still stops the copy.
    int copyPreCheck(int, uint32_t, int, uint32_t objectId) override {
        for (auto [id, name] : {std::pair<uint32_t, const char16_t*>{40, u"T40"}, {41, u"T41"}}) {
            auto* t = new existingSubjectInfo_t;
            t->id = id;
            t->name = name;
            // This relation is what makes the manager choose T41 for folder A without being told,
            // as the expected report "22654 A|T41" shows.
            if (id == 41) t->sourceGlobalId = u"A-G";  // an earlier deployment of folder A
            m_targetLocalSubjects.append(t);
        }
        for (subjectInfo_t* f : m_subjectInfos) {
            f->typeLists = new RWTPtrOrderedVector<objectType_t>(1);
            f->typeLists->append(new objectType_t(2, 0));
        }
        for (dependentItem_t* subject : m_subjects)
            for (unsigned i = 0; i < kDeployTableRows; ++i) subject->tableFlags.append(0);
        // The labels the user chose, as the dialogue of the preparation leaves them.
        m_srcLabelId = 3;
        // Differs from the source label, so "L8" in a report can only be the target's label and
        // "L3" only the source's.
        m_tgtLabelId = 8;
        return selIncrDepObjsFolders(objectId);
    }
};

TEST_F(DepIncrTest, AGroupDeploymentRunsEndToEnd) {
    for (int n : {12429, 12431, 12434, 12435, 12436, 12553, 22612, 22627, 22628, 22632})
        qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
    qvSetMsgText(12428, u"12428 %s %s %s");
    qvSetMsgText(12430, u"12430 %s %s %s");
    qvSetMsgText(12432, u"12432 %s %s");
    qvSetMsgText(22601, u"22601 %s");
    qvSetMsgText(22603, u"22603 %s %s %d %s");
    qvSetMsgText(22611, u"22611 %s");
    qvSetMsgText(22630, u"22630 %s");
    qvSetMsgText(22631, u"22631 %s");
    for (IncrHost* r : {&src, &tgt}) {
        r->setCodePage(QvLocaleManager::eUTF8);
        r->setVersioningEnabled(1);
        // The host's label failures are of type 1, so this name gives the warning its start,
        // "Source obj 0 why".
        r->nameType(1, u"Source");
        r->deployData().startTime = u"T0";
    }
    tgt.useSequences(300);
    RefDeployData& s = src.deployData();
    s.copyDGroupInfo.groupId = 7;
    s.copyDGroupInfo.name = u"grp";
    subjectInfo_t folder;
    folder.id = 5;
    folder.name = u"A";
    folder.globalId = u"A-G";
    s.groupSAPFunctions = {depSAPInfo(5, 11, u"Fn")};
    // The group has one folder, so the question of kind 68 is answered with one item. The others
    // get 0, which accepts the proposed folder match and goes on.
    g_incrAnswer = [](const OBJMGR_NOTIFY& q) { return incrReply(0, 0, q.kind == 68 ? 1 : 0); };

    struct Case {
        const char* name;
        bool folders;
        bool sapObjects;
        std::vector<uint32_t> targetStatuses;
        int result;
        std::vector<std::u16string> steps;  // in this order among the events
        const char* failAt = nullptr;       // a target access operation that fails
    };
    const std::u16string sap = u"R The following SAP functions would be copied:\nFn from folder \"A\"";
    // The steps listed are landmarks, and other events may lie between them. Status 4 only adds a
    // warning and the run ends with the 11/0 notices; status 2 ends it with 12436 and 12/0. In the
    // successful run the source label L3 is reported after the target's last group step, so a
    // failing target leaves the source unlabelled.
    const Case cases[] = {
        {"a group with a folder",
         true,
         true,
         {4},
         0,
         // The source's label follows the target's commit.
         {u"N295 63/0", u"N295 68/0", u"R 22654 A|T41", u"N295 10/0", sap, u"N295 14/3", u"N295 14/6",
          u"R 22631 L8", u"R ERR-WARNWarning: 22603 Source obj 0 why", u"R 22632", u"R 22634", u"R 22635",
          u"R 22636", u"R 22630 L3", u"R 12435", u"N295 11/0", u"N300 11/0"}},
        {"a target label that fails",
         true,
         true,
         {2},
         -1,
         {u"R 22654 A|T41", u"R 22631 L8", u"R ERR-RGBError: 22601 why", u"R 12436", u"N295 12/0",
          u"N300 12/0"}},
        {"a group without SAP objects", true, false, {}, 0, {u"R 22654 A|T41", u"R 22636", u"N300 11/0"}},
        {"a group without folders", false, false, {}, 0, {u"R 22612", u"N295 11/0", u"N300 11/0"}},
        // Failures once the group's run is recorded in the target: the target is rolled back and the
        // source keeps its label, its history and its group.
        {"a failure after the group step",
         true,
         false,
         {},
         -1,
         {u"R 22654 A|T41", u"R 22631 L8", u"R 22632", u"R 12436", u"N300 12/0"},
         "applyDeployedObjectIds"},
        {"a commit that fails",
         true,
         false,
         {},
         -1,
         {u"R 22654 A|T41", u"R 22631 L8", u"R 22636", u"R 12436", u"N300 12/0"},
         "endDeploy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_incrEvents.clear();
        s.calls.clear();
        tgt.deployData().calls.clear();
        s.dgroupSubjects.clear();
        if (c.folders) s.dgroupSubjects.push_back(folder);
        s.groupSAPFunctions.clear();
        if (c.sapObjects) s.groupSAPFunctions.push_back(depSAPInfo(5, 11, u"Fn"));
        tgt.statusKinds = c.targetStatuses;
        // Clears the forced failure of an earlier case before this one sets its own, as the hosts
        // are shared by all cases.
        tgt.deployData().results.clear();
        if (c.failAt != nullptr) {
            tgt.deployData().results[c.failAt] = -1;
            // A number of its own, different from the 77 of SetUp and the 220 of the manager, so
            // the check below can tell that this very failure came through.
            tgt.deployData().errNo = 4714;
        }
        src.clearCalls();
        // A new manager for each case hides the fixture's one, so folders, labels and id mappings
        // do not carry over from one case to the next.
        GroupCopyProbe m;
        EXPECT_EQ(m.copyObject(9, 0, 20, 7, &src, &tgt, 0), c.result);
        size_t at = 0;
        for (const std::u16string& step : c.steps) {
            // Each search starts behind the previous hit, which checks the order while allowing
            // events in between. When a step is not found the position stays where it was, so the
            // remaining steps are still checked.
            auto it = std::find(g_incrEvents.begin() + static_cast<ptrdiff_t>(at), g_incrEvents.end(), step);
            EXPECT_NE(it, g_incrEvents.end())
                << "missing or out of order: " << QvUString(step.c_str()).toUtf8();
            if (it != g_incrEvents.end()) at = static_cast<size_t>(it - g_incrEvents.begin()) + 1;
        }
        // The source records the run only when the target kept it.
        const auto sourceRecords = std::count_if(s.calls.begin(), s.calls.end(), [](const std::string& call) {
            return call.rfind("recordGroupDeployment", 0) == 0;
        });
        // A group without folders also succeeds but leaves no record, hence both conditions.
        EXPECT_EQ(sourceRecords, c.result == 0 && c.folders ? 1 : 0);
        if (c.result == -1) {
            EXPECT_EQ(m.getAppErrNo(), c.failAt ? 4714u : 220u);
            if (!c.failAt) {
                EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22628"));
            }
            EXPECT_EQ(std::count(g_incrEvents.begin(), g_incrEvents.end(), u"R 22630 L3"), 0);
            EXPECT_EQ(src.callCount("postDeployGroup"), 0);
            // The final call with argument 1 may be seen in a failing case only if that call is
            // itself the one that fails. In the other failing cases the run must stop before it.
            EXPECT_EQ(std::count(tgt.deployData().calls.begin(), tgt.deployData().calls.end(), "endDeploy 1"),
                      c.failAt && std::string(c.failAt) == "endDeploy" ? 1 : 0);
        }
        // The source finishes its SAP step only when the group brought SAP objects along.
        const bool sapFinished = std::count(s.calls.begin(), s.calls.end(), "finishGroupSAPObjects 7") == 1;
        // This holds for the failing label case too: the group brought SAP objects, so the
        // source's finishing call is expected although the copy returned -1.
        EXPECT_EQ(sapFinished, c.sapObjects);
        EXPECT_EQ(std::count(g_incrEvents.begin(), g_incrEvents.end(), sap) == 1, c.sapObjects);
        if (c.result == 0 && c.folders)
            EXPECT_EQ(std::vector<uint32_t>(m.m_deployedFolderIds.begin(), m.m_deployedFolderIds.end()),
                      std::vector<uint32_t>{41});
    }
}

// The group's tasks and their version rows go through the table loop, with catalogue fixtures for
// the two tables, so that what the target is handed comes from the copy itself.
class GroupTablesProbe : public GroupCopyProbe {
  public:
    int copyPreCheck(int parentType, uint32_t parentId, int objectType, uint32_t objectId) override {
        // Runs first because it fills the table flags; the loop below sets two of them by index
        // and needs them to be there.
        const int rc = GroupCopyProbe::copyPreCheck(parentType, parentId, objectType, objectId);
        const TableInfo_t* tables = nullptr;
        getObjectTableInfos(20, 20, 0, tables, 0);
        // The first OPB_TASK and the next OPB_VERSION_PROPS after it, as the catalogue orders them.
        int task = -1, props = -1;
        // The catalogue ends at a negative table id or at kDeployTableRows, whichever comes first.
        for (int i = 0; tables != nullptr && i < static_cast<int>(kDeployTableRows) && tables[i].tableId >= 0;
             ++i)
            if (task < 0 && tables[i].tableId == 77)
                task = i;
            else if (task >= 0 && props < 0 && tables[i].tableId == 139)
                props = i;
        // Without both tables in the catalogue nothing would be copied, so the check fails the
        // deployment here instead of letting the test compare empty results.
        if (task < 0 || props < 0) return -1;
        for (dependentItem_t* subject : m_subjects)
            subject->tableFlags[task] = subject->tableFlags[props] = 1;
        return rc;
    }
};

TEST_F(DepIncrTest, AGroupDeploymentHandsTheTargetItsDeployedObjectsByType) {
    for (int n : {12429, 12431, 12434, 12435, 12436, 12553, 22612, 22632})
        qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
    for (IncrHost* r : {&src, &tgt}) {
        r->setCodePage(QvLocaleManager::eUTF8);
        r->setVersioningEnabled(1);
        r->deployData().startTime = u"T0";
    }
    tgt.useSequences(300);
    RefDeployData& s = src.deployData();
    s.copyDGroupInfo.groupId = 7;
    s.copyDGroupInfo.name = u"grp";
    subjectInfo_t folder;
    folder.id = 5;
    folder.name = u"A";
    folder.globalId = u"A-G";
    s.dgroupSubjects = {folder};
    g_incrAnswer = [](const OBJMGR_NOTIFY& q) { return incrReply(0, 0, q.kind == 68 ? 1 : 0); };
    // Session 9 is deleted by the group and has no counterpart in the target.
    s.deletedObjects = {depGrpDelObj(9, 1, 5, 68, 0)};

    // Rows of OPB_TASK in the host's layout, ids drawn in this order: workflow 8, session 6,
    // command 3, session 2; the deleted session 9 has none.
    enum { kTaskId, kTaskFolder, kTaskType, kTaskReusable, kTaskCreate, kTaskVersion, kTaskWidth };
    // The order is part of the test: the two sessions are apart and their old ids descend, so
    // grouping by type cannot succeed merely by keeping the order of the rows.
    const std::pair<uint32_t, uint32_t> tasks[] = {{8, 71}, {6, 68}, {3, 58}, {2, 68}, {9, 68}};
    for (auto [id, type] : tasks) {
        if (id == 9) continue;
        auto row = RefDeployData::makeRow(kTaskWidth, 1);
        row->intCols[kTaskId].value = id;
        // Names the sequence for task ids, the same 42 that is used to look up the new ids at the
        // end.
        row->intCols[kTaskId].bindInfo = 42;
        row->intCols[kTaskId].bind4 = 1;
        row->intCols[kTaskFolder].value = 5;
        // Sequence 6 maps folder ids, so the source folder 5 in this column can be replaced by its
        // target.
        row->intCols[kTaskFolder].bindInfo = 6;
        row->intCols[kTaskType].value = type;
        row->intCols[kTaskReusable].value = 1;
        row->intCols[kTaskVersion].value = 2;
        row->intCols[kTaskVersion].bind3 = kTaskId;
        row->intCols[kTaskVersion].bind5 = 1;
        row->charCols[0].set(QvUString::format(u"task%u", id).c_str());
        s.tableRows[77].push_back(std::move(row));
    }
    // Their version rows (OBJECT_ID, OBJECT_TYPE, IS_SHORTCUT, VERSION_NUMBER, SUBJECT_ID), in
    // another order.
    enum { kPropId, kPropType, kPropShortcut, kPropVersion, kPropSubject };
    // Gives the version rows in the order 2, 8, 9, 3, 6. Session 9 has a version row but no task
    // row, which is what a deleted member looks like to the table loop.
    for (size_t i : {3u, 0u, 4u, 2u, 1u}) {
        auto row = RefDeployData::makeRow(5, 4);
        row->intCols[kPropId].value = tasks[i].first;
        row->intCols[kPropType].value = tasks[i].second;
        row->intCols[kPropVersion].value = 2;
        row->intCols[kPropVersion].bind5 = 1;
        row->intCols[kPropSubject].value = 5;
        row->intCols[kPropSubject].bindInfo = 6;
        s.tableRows[139].push_back(std::move(row));
    }

    GroupTablesProbe m;
    // The column order has to agree with the enum used to fill the rows, six numbers followed by
    // one text, because the values are placed by position.
    m.describe(77, {"TASK_ID", "SUBJECT_ID", "TASK_TYPE", "IS_REUSABLE", "CREATE_INFO", "VERSION_NUMBER",
                    "$TASK_NAME"});
    // Five numbers and four texts, matching the makeRow(5, 4) used for the version rows above.
    m.describe(139, {"OBJECT_ID", "OBJECT_TYPE", "IS_SHORTCUT", "VERSION_NUMBER", "SUBJECT_ID",
                     "$OBJECT_NAME", "$GROUP_NAME", "$LAST_SAVED", "$COMMENTS"});
    ASSERT_EQ(m.copyObject(9, 0, 20, 7, &src, &tgt, 0), 0) << m.getAppErrMsg().toUtf8();

    std::map<uint32_t, std::vector<uint32_t>> expected;
    for (auto [id, type] : tasks) {
        // The expected lists are built from the manager's own id mapping, so the test does not
        // depend on which numbers the target's sequences hand out.
        const uint32_t newId = m.findNewId(42, id, nullptr);
        if (id == 9) {
            EXPECT_EQ(newId, 0u) << "a deleted member the target lacks takes no id";
            continue;
        }
        EXPECT_NE(newId, 0u);
        EXPECT_NE(newId, id);
        expected[type].push_back(newId);
    }
    // The target is to receive the ids of each type in ascending order, so the expected lists are
    // sorted before the exact comparison.
    for (auto& [type, ids] : expected) std::sort(ids.begin(), ids.end());
    // The objects have to arrive in a single call; the ASSERT also guards the access to the first
    // element below.
    ASSERT_EQ(tgt.deployData().deployedObjectIds.size(), 1u);
    EXPECT_EQ(tgt.deployData().deployedObjectIds[0], expected);
    // Five version rows were offered and four may arrive: the row of session 9 has to be left out
    // because that session has no id in the target.
    EXPECT_EQ(tgt.deployData().insertedRows[139].size(), 4u);
}

}  // namespace depincr_test
