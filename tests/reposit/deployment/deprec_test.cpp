// The deployment records: the tags each writes and in which order, their equality and orders,
// and every record class through the archive hostile-input table.

#include "reposit/deployment/deprec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;
using Tags = std::vector<short>;

// Builds filled deployment records, sends them through the archive and pins the results. The small
// builders at the top return heap records that the caller owns, and everyRecord gathers one
// factory per record class, so the first test can take each class through creation by id, write,
// read, second write and damaged bytes. The tests after it fix single behaviours with records
// built on the spot: block tags, descriptor sending, row storage, refused elements, sort orders
// and equality keys. Hand-scripted archives stand in where a record could not write the wrong
// content itself.
newName_t* item(uint32_t id, const char16_t* name, int32_t flag) {
    auto* n = new newName_t;
    n->id = id;
    n->name = name;
    n->flag = flag;
    return n;
}

subjectInfo_t* folder(bool withLists) {
    auto* s = new subjectInfo_t;
    s->id = 7;
    s->name = u"Sales";
    s->lastChangeTime = 99;
    if (withLists) {
        s->relatedFolderIds.append(3);
        auto* d = new subjDependencyObj_t;
        d->objectId = 4;
        d->seqType = 28;
        s->append(d);
        // The type lists hang off a pointer, so the vector has to be made before anything is
        // appended. A folder built without lists never gets here, which is why its block lacks
        // tags 19, 12 and 18.
        s->typeLists = new RWTPtrOrderedVector<objectType_t>;
        s->typeLists->append(new objectType_t(20, 28));
        s->typeLists->first()->ids.append(11);
    }
    return s;
}

// Only the two parent fields and the object id vary; the rest is fixed, so a difference in order
// or equality between two instances comes from the arguments.
depGrpObjInst* instance(uint32_t parentType, uint32_t parentId, uint32_t objectId) {
    auto* i = new depGrpObjInst;
    i->parentType = parentType;
    i->parentId = parentId;
    i->objectId = objectId;
    i->objectType = 11;
    i->isShortcut = 1;
    i->extraValue = 3;
    return i;
}

bindInfo_t* row() {
    auto* r = new bindInfo_t;
    // The arguments line up with the int, text and date counts set next. The columns filled below
    // stay within them: int 0 to 2, text 0 and 1, date 0.
    r->init(3, 2, 1);
    r->intCount = 3;
    r->charCount = 2;
    r->dateCount = 1;
    for (uint32_t i = 0; i < 3; ++i) r->intCols[i].value = 10 + i;
    r->charCols[0].set(u"name");
    r->charCols[1].set(u"");
    // EXPECT is needed in this helper: a fatal ASSERT does a bare return, which does not compile
    // in a function that returns a pointer. The afternoon hour on a leap day exercises both the
    // 24-hour mask and the calendar.
    EXPECT_EQ(0, r->dateCols[0].date.Set(u"2024/02/29 13:14:15", u"yyyy/mm/dd hh24:mi:ss"));
    r->resetFirst();
    return r;
}

// One filled record of every class, by class id.
std::vector<std::function<TObject*()>> everyRecord() {
    // Each factory makes a new record on every call and hands over ownership. A record class
    // without an entry here is not covered by the test that walks this list.
    return {
        [] {
            auto* n = new OBJMGR_NOTIFY;
            n->kind = 20;
            n->setText(u"status");
            n->items.append(item(1, u"a", 0x40));
            return n;
        },
        [] { return item(5, u"Conn", 2); },
        [] { return folder(true); },
        [] {
            auto* e = new existingSubjectInfo_t;
            e->id = 3;
            e->append(new existingSubjDeployInfo_t(7, 1, 1));
            e->deployTimeText = u"now";
            return e;
        },
        [] { return new existingSubjDeployInfo_t(7, 2, 0); },
        [] { return new subjDependencyObj_t; },
        [] {
            auto* c = new cnxInfo_t;
            c->name = u"db";
            c->cnxType = 73;
            return c;
        },
        [] { return new databaseInfo_t; },
        [] { return new mqconnInfo_t; },
        [] { return new ftpInfo_t; },
        [] { return new loaderInfo_t; },
        [] { return new serverInfo_t; },
        [] { return new profResourceInfo_t; },
        [] { return new scInfo_t; },
        [] { return new tempMappletId; },
        [] { return new skipInfo_t; },
        [] {
            auto* t = new objectType_t(1, 2);
            t->ids.append(5);
            return t;
        },
        [] {
            auto* t = new TCopySubjInfo;
            t->items.append(item(2, u"x", 1));
            return t;
        },
        [] {
            auto* k = new MetaExtKey_t;
            k->name = u"Key";
            return k;
        },
        [] { return new ObjDbAssoc_t; },
        [] { return new objectInfo; },
        [] { return new wrkflwTaskInfo; },
        [] {
            // The text hangs off a pointer, so this entry covers the element that has one; the
            // element without text has its own case among the block tags.
            auto* e = new secObjElem(4);
            e->extraText = new QvUString(u"opt");
            return e;
        },
        [] {
            auto* s = new secObjsInfo;
            s->elements.insert(new secObjElem(1));
            return s;
        },
        [] { return new depGrpObjName(1, 2, u"n", 3, 1); },
        [] { return new depGrpObjVerInfo(1, 2, 3, 2, 9); },
        [] {
            auto* g = new depGrpObjInfo(21);
            g->versions.insert(new depGrpObjVerInfo(0, 2, 3, 0, 0));
            g->names.insert(new depGrpObjName(1, 2, u"n", 0, 1));
            return g;
        },
        [] {
            auto* g = new depGrpShrtObjInfo(8, 21);
            g->names.insert(new depGrpObjName(8, 2, u"s", 0, 1));
            return g;
        },
        [] { return new depGrpDelObj(1, 2, 3, 4, 1); },
        [] { return instance(71, 2, 3); },
        [] { return new depSAPInfo(1, 2, u"F"); },
        [] { return new TCopyDGroupInfo; },
        [] { return new sequenceIdInfo_t; },
        [] { return new TIdPool(5, 6); },
        [] { return new sequenceIdInfo_t_temp; },
        [] { return row(); },
        [] {
            auto* i = new intParams_t;
            i->sendBind = 1;
            return i;
        },
        [] {
            auto* c = new cparams_t;
            c->set(u"t");
            return c;
        },
        [] { return new tparams_t; },
    };
}

TEST(DeployRecords, EveryClassIsMadeByItsIdAndSurvivesHostileBytes) {
    for (const auto& make : everyRecord()) {
        std::unique_ptr<TObject> record(make());
        TRuntimeClass* rt = record->GetRuntimeClass();
        SCOPED_TRACE(rt->m_lpszClassName);
        // The archive can only rebuild a record whose class is registered under its id, so the
        // lookup must give back this very class object. A failing ASSERT leaves the whole test,
        // and the records after this one are then not tried.
        ASSERT_EQ(QvRuntimeClassManager::getRuntimeClass(rt->m_wClassId), rt);
        std::unique_ptr<TObject> fresh(rt->CreateObject());
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->GetRuntimeClass(), rt);
        // With sendBind set, a column writes tags 1 to 5 the first time and only tag 1 afterwards.
        // Clearing it keeps that one-time difference out of the byte comparison below.
        if (auto* column = dynamic_cast<intParams_t*>(record.get())) column->sendBind = 0;
        // The comma puts both calls under the one condition, with the reset first and the text set
        // after it.
        if (auto* r = dynamic_cast<bindInfo_t*>(record.get())) r->reset(), r->charCols[0].set(u"name");
        const Bytes bytes = writeRoot(*record);
        ASSERT_FALSE(bytes.empty());
        auto back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), rt);
        // A row writes its descriptors once, so the bytes are compared from a second write on.
        const Bytes again = writeRoot(*back);
        // Equal bytes show that reading restored everything the writer puts out. A field the
        // writer leaves out would not be noticed here.
        if (!dynamic_cast<bindInfo_t*>(record.get())) EXPECT_EQ(again, bytes);
        expectHostileBytesReadOrFailWithoutHarm(
            again, [](const Bytes& b) { return readRoot(b); }, [](const TObject& o) { return writeRoot(o); });
        // Records are archive objects but do not belong to the TRepositObject family, so the kind
        // test must say no.
        EXPECT_EQ(record->IsKindOf(&TRepositObject::classTRepositObject), 0);
    }
}

TEST(DeployRecords, BlocksHoldTheirTagsInArchiveOrder) {
    OBJMGR_NOTIFY bare;
    OBJMGR_NOTIFY full;
    full.setText(u"t");
    full.items.append(item(1, u"a", 0));
    std::unique_ptr<subjectInfo_t> plain(folder(false)), lists(folder(true));
    std::unique_ptr<depGrpObjInst> inst(instance(68, 1, 1));
    depGrpShrtObjInfo shortcuts(8, 21);
    secObjElem noText(1);
    // Tags are compared as a sequence, not as a set: a full notice ends in 11, 9, and a folder
    // with lists puts 19 and 12 between 13 and 14. Reordering the writes of a record therefore
    // fails its case even if the same tags are present.
    struct Case {
        const char* what;
        const TObject* record;
        // Picks the block within the record. The shortcut group has a base block at level 0 and
        // its own at level 1, and with empty lists each holds just tag 1.
        int level;
        Tags tags;
    } cases[] = {
        {"bare notice", &bare, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"full notice", &full, 0, {1, 2, 3, 4, 5, 6, 7, 8, 11, 9}},
        {"folder", plain.get(), 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
        {"folder with lists",
         lists.get(),
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 19, 12, 14, 15, 16, 17, 18}},
        {"instance", inst.get(), 0, {1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 52, 53, 54, 55}},
        {"shortcut group base", &shortcuts, 0, {1}},
        {"shortcut group own", &shortcuts, 1, {1}},
        {"element without text", &noText, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(blockTags(*c.record, c.level), c.tags) << c.what;
}

TEST(DeployRecords, ANoticeWithoutTextReadsBackWithoutText) {
    OBJMGR_NOTIFY bare;
    bare.kind = 14;
    bare.answer = 3;
    auto back = readRoot(writeRoot(bare));
    auto* notice = as<OBJMGR_NOTIFY>(back);
    ASSERT_NE(notice, nullptr);
    // A bare notice writes tags 1 to 8 only, so the missing text must come back as a null pointer,
    // not as an empty string.
    EXPECT_EQ(notice->text, nullptr);
    EXPECT_TRUE(notice->items.isEmpty());
    EXPECT_EQ(notice->kind, 14);
    EXPECT_EQ(notice->answer, 3u);
}

TEST(DeployRecords, AColumnSendsItsDescriptorsOnlyOnce) {
    intParams_t column;
    column.sendBind = 1;
    column.bind4 = -2;
    EXPECT_EQ(blockTags(column, 0), (Tags{1, 2, 3, 4, 5}));
    // Writing changes what the column sends next, so these two expectations depend on their order:
    // the first write carries the descriptors, the second just tag 1.
    EXPECT_EQ(blockTags(column, 0), (Tags{1}));
    std::unique_ptr<bindInfo_t> r(row());
    EXPECT_EQ(blockTags(r->charCols[0], 0), (Tags{1, 2, 4, 5, 6}));
    bindInfo_t empty;
    // A row with no columns still writes a block, but one without tags.
    EXPECT_EQ(blockTags(empty, 0), Tags{});
}

TEST(DeployRecords, ARowCopiesItsTextsAndReadsBackItsValues) {
    std::unique_ptr<bindInfo_t> r(row());
    bindInfo_t copy(*r);
    // The copy must have its own text buffer, so that changing or destroying one row leaves the
    // other intact.
    EXPECT_NE(copy.charCols[0].text, r->charCols[0].text);
    // Even a fresh copy does not equal its source, so this operator cannot tell whether a row was
    // carried over correctly. The values read back are checked one by one instead.
    EXPECT_FALSE(copy == *r);
    auto back = readRoot(writeRoot(*r));
    auto* read = as<bindInfo_t>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->intCount, 3u);
    EXPECT_EQ(read->intCols[2].value, 12u);
    EXPECT_EQ(QvUString(read->charCols[0].text), QvUString(u"name"));
    EXPECT_EQ(read->dateCols[0].length, 16);
    QvUString when;
    read->dateCols[0].date.Get(when, u"yyyy/mm/dd hh24:mi:ss");
    EXPECT_EQ(when, QvUString(u"2024/02/29 13:14:15"));
    r->charCols[1].set(u"a longer text");
    // The text has 13 characters, and the terminator brings the buffer to 14.
    EXPECT_EQ(r->charCols[1].capacity, 14);
    QvUChar* buffer = r->charCols[1].text;
    r->charCols[1].set(u"short");
    // The shorter text needs 6 units and fits in the 14 already there, so the buffer is kept and
    // its address must not change.
    EXPECT_EQ(r->charCols[1].text, buffer);
}

TEST(DeployRecords, ARowIsSizedByItsTablesColumns) {
    bindInfo_t reposit;
    ASSERT_EQ(reposit.init(170), 0);  // OPB_REPOSIT: three text columns among seven
    EXPECT_EQ(reposit.charCapacity, 3u);
    // Seven columns less three text columns leave four, and both the int and the date arrays get
    // room for all four.
    EXPECT_EQ(reposit.intCapacity, 4u);
    EXPECT_EQ(reposit.dateCapacity, 4u);
    // Opened after the good init, so the count below belongs to the refused table alone: one
    // assertion along with the -1.
    RefAssertScope asserts;
    EXPECT_EQ(reposit.init(171), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(DeployRecords, WrongElementsAndOversizedRowsFailTheRead) {
    // Scripts an object holding a one-element array under the given tag, so an element of any
    // class can be put where the reader expects another.
    auto arrayOf = [](unsigned short classId, short tag, const TObject& element) {
        return writeScripted(classId, [=, &element](QvArchive& ar) {
            ar.writeObjectBegin();
            const unsigned handle = ar.writeArrayBegin(tag, 1);
            ar.writeArrayElement(&element);
            ar.writeArrayEnd(handle);
            ar.writeObjectEnd();
        });
    };
    std::unique_ptr<newName_t> name(item(1, u"a", 0));
    depGrpObjVerInfo version;
    std::unique_ptr<TObject> wrongKind(new intParams_t);
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(arrayOf(CLASSID_OBJMGR_NOTIFY, 9, version)), nullptr);
    EXPECT_EQ(readRoot(arrayOf(CLASSID_depGrpObjInfo, 2, *name)), nullptr);
    EXPECT_EQ(readRoot(arrayOf(CLASSID_subjectInfo_t, 12, *name)), nullptr);
    EXPECT_EQ(readRoot(arrayOf(CLASSID_bindInfo_t, 2, *wrongKind)), nullptr);
    // The same element that tag 2 refuses is accepted under tag 1. This shows that the hand-made
    // framing is sound and that the reads above fail because of the element's class.
    EXPECT_NE(readRoot(arrayOf(CLASSID_bindInfo_t, 1, *wrongKind)), nullptr);
    const Bytes wide = writeScripted(CLASSID_bindInfo_t, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // One element more than the limit, all of the right class and really written, so the count
        // is the only thing wrong with this array.
        const unsigned handle = ar.writeArrayBegin(1, kMaxBindColumns + 1);
        std::vector<intParams_t> cols(kMaxBindColumns + 1);
        for (const intParams_t& c : cols) ar.writeArrayElement(&c);
        ar.writeArrayEnd(handle);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(readRoot(wide), nullptr);
}

TEST(DeployRecords, OrdersPutTheGreatestKeysFirstWhereTheEngineSearchesThem) {
    RWTPtrSortedVector<newName_t> names;
    for (auto* n : {item(1, u"b", 0x40), item(2, u"C", 0), item(3, u"a", 1)}) names.insert(n);
    // The expected ids 3, 2, 1 are not the order of the names, whether case counts (C, a, b) or
    // not (a, b, C).
    EXPECT_EQ(names[0]->id, 3u);
    EXPECT_EQ(names[1]->id, 2u);
    EXPECT_EQ(names[2]->id, 1u);
    std::unique_ptr<newName_t> same(item(3, u"other", 1)), otherFlag(item(3, u"a", 2));
    // Equality looks at id and flag: another name still matches, another flag does not.
    EXPECT_TRUE(*names[0] == *same);
    EXPECT_FALSE(*names[0] == *otherFlag);
    // The vector holds plain pointers, so the elements are deleted explicitly, after the last
    // expectation that reads them.
    names.clearAndDestroy();

    RWTPtrSortedVector<depGrpObjInst> instances;
    for (auto* i : {instance(21, 1, 1), instance(71, 1, 1), instance(68, 1, 1)}) instances.insert(i);
    EXPECT_EQ(instances[0]->parentType, 71u);
    EXPECT_EQ(instances[1]->parentType, 68u);
    EXPECT_EQ(instances[2]->parentType, 21u);
    std::unique_ptr<depGrpObjInst> twin(instance(21, 1, 1));
    twin->instanceId = 9;
    // The instance id differs and the two are still equal, so it is no part of the key.
    EXPECT_TRUE(*instances[2] == *twin);
    instances.clearAndDestroy();

    RWTValSortedVector<sessionMapId_t> sessions;
    for (uint32_t id : {5u, 9u, 1u}) sessions.insert(sessionMapId_t{id, 0});
    EXPECT_EQ(sessions[0].sessionId, 9u);
    RWTValSortedVector<wkflwSrvNetValue_t> workflows;
    for (uint32_t id : {5u, 9u, 1u}) workflows.insert(wkflwSrvNetValue_t{id, 0});
    // Workflow values sort the other way round from sessions: the same ids 5, 9, 1 put 9 first
    // there and 1 first here.
    EXPECT_EQ(workflows[0].workflowId, 1u);
}

// Folder rows sort by group, then name, each ignoring case exactly as names are compared anywhere
// else, whatever script the units come from; rows equal ignoring case fall to their flags.
TEST(DeployRecords, FolderRowsSortByNamesIgnoringCaseAsTextsCompare) {
    const std::u16string texts[] = {u"",
                                    u"a",
                                    u"A",
                                    u"ab",
                                    u"AB_",
                                    u"_",
                                    u"[",
                                    u"z",
                                    u"Z",
                                    u"Orders_0000010",
                                    u"orders_0000009",
                                    u"K",
                                    u"\u212A",
                                    u"k",
                                    u"\u017F",
                                    u"S",
                                    u"\u00C4",
                                    u"\u00E4",
                                    u"b",
                                    u"\u0130",
                                    u"i",
                                    u"\U0001F600",
                                    u"\uFFFF",
                                    u"\u03A3x",
                                    u"\u03C3X"};
    // Inside this test the name means this folder row builder and hides the bind row function
    // above.
    auto row = [](const std::u16string& group, const std::u16string& name) {
        objectInfo o;
        o.groupName = QvUString(group.c_str());
        o.name = QvUString(name.c_str());
        return o;
    };
    // Every text meets every other in both directions, and itself, so the order is also checked
    // for symmetry and for equal keys.
    for (const std::u16string& a : texts) {
        for (const std::u16string& b : texts) {
            SCOPED_TRACE(QvUString(a.c_str()).toUtf8() + " / " + QvUString(b.c_str()).toUtf8());
            const int byText = QvUString(a.c_str()).compareIgnoreCase(QvUString(b.c_str()));
            EXPECT_EQ(row(u"G", a) < row(u"g", b), byText < 0);
            // The names x and A would sort the other way, so they show that the group decides
            // first. For groups a and A, byText is 0 and the names make the result false.
            EXPECT_EQ(row(a, u"x") < row(b, u"A"), byText < 0);
            // Here the names favour the left row, so groups that are equal ignoring case must also
            // give true.
            EXPECT_EQ(row(a, u"a") < row(b, u"b"), byText < 0 || byText == 0);
        }
    }
    // Equal ignoring case: the matched row first, then the greater stamp.
    objectInfo matched = row(u"G", u"Name"), newer = row(u"g", u"NAME"), older = row(u"G", u"name");
    matched.matched = 1;
    newer.changeStamp = 9;
    older.changeStamp = 3;
    EXPECT_TRUE(matched < newer);
    EXPECT_TRUE(newer < older);
    EXPECT_FALSE(older < newer);
}

TEST(DeployRecords, EqualitiesUseTheirOwnKeys) {
    mapvarValue_t a, b;
    a.pvId = b.pvId = 4;
    a.workflowId = 1;
    b.mappletInstId = 2;
    EXPECT_TRUE(a == b);  // workflow and mapplet instance take no part
    b.mappletId = 3;
    EXPECT_FALSE(a == b);

    TRepMiniVersionProps object, shortcut, shortcutElsewhere;
    object.objectId = shortcut.objectId = shortcutElsewhere.objectId = 5;
    shortcut.isShortcut = shortcutElsewhere.isShortcut = 1;
    shortcutElsewhere.folderId = 2;
    TRepMiniVersionProps objectElsewhere = object;
    objectElsewhere.folderId = 2;
    EXPECT_FALSE(object == shortcut);
    // Shortcuts to the same object in different folders are distinct, while the folder is ignored
    // between two plain objects, as the next line shows.
    EXPECT_FALSE(shortcut == shortcutElsewhere);
    EXPECT_TRUE(object == objectElsewhere);
    EXPECT_TRUE(object < shortcut);

    MetaExtKey_t k1, k2;
    k1.name = u"Key";
    k2.name = u"kEY";
    EXPECT_TRUE(k1 == k2);
    // Keys that compare equal must hash alike, or a hashed lookup would miss a name that differs
    // only in case.
    EXPECT_EQ(k1.hash(), k2.hash());
    k2.name = u"kEZ";
    EXPECT_NE(k1.hash(), k2.hash());

    existingSubjDeployInfo_t d1(7), d2(7);
    d1.srcRepository = u"one";
    d2.srcRepository = u"two";
    d1.srcGlobalId = u"GID";
    d2.srcGlobalId = u"gid";
    // The global ids match ignoring case, and the differing repository names do not count.
    EXPECT_TRUE(d1 == d2);

    depGrpObjName n1(1, 2, u"Name", 3, 1), n2(1, 2, u"NAME", 3, 0), n3(1, 2, u"Name", 4, 1);
    // The last argument differs, 1 against 0, and takes no part; the fourth does, as n3 shows.
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == n3);
    depGrpObjNameWP wp(1, 2, u"old", u"parent");
    wp.newName = u"OLD";
    wp.newParentName = u"Parent";
    // A new name that differs from the old one only in case does not count as a replacement.
    EXPECT_EQ(wp.nameReplaced(), 0);

    skipInfo_t s1, s2;
    s1.firstId = 1, s1.secondId = 9;
    s2.firstId = 2, s2.secondId = 3;
    // An ascending order on firstId would put s1 first, since 1 is below 2; the expected order is
    // the opposite.
    EXPECT_TRUE(s2 < s1);

    tempMappletId t;
    t.id1 = 1, t.id2 = 2, t.id3 = 3;
    tempMappletId copy(t);
    EXPECT_EQ(copy.id1 + copy.id2 + copy.id3, 6u);

    loadFilesFileId_t files;
    // Each call advances the counter, so the order of these two lines matters; the first id handed
    // out is 1, not 0.
    EXPECT_EQ(files.nextFileId(), 1u);
    EXPECT_EQ(files.nextFileId(), 2u);
    dependentItem_t i1, i2;
    EXPECT_FALSE(i1 == i2);
}

}  // namespace
