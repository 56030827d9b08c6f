// Database definitions: ids for all their sources in one round trip, saves and their log
// messages, the archive form, the lock and last-saved queries of a source, temporary ids and the
// repository's fetch of a stored definition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/source_target/source_fixture.h"

namespace {

using namespace srctest;

class DbdTest : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        host.setProjId(3);
        host.setRepositoryId(7);
        // Sequences count separately and start at 100, so ids drawn from different sequences can
        // be equal: below, the definition, its source, the first field and the first picture all
        // get 100.
        host.useSequences(100);
        // assignIds refuses to work when the repository has no user, as a later test shows.
        host.setUser(new TRepUser);
        // Id 0 means not yet assigned, which is what makes assignIds ask for a source id.
        source->m_objectId = 0;
    }
    // The sequence requests in order, as name:count.
    std::vector<std::string> requests() const {
        // The two calls are recorded differently: getNextSequence has the name and the count in
        // separate arguments, which are joined here, while the first argument of multiNextSeq
        // already is a list such as SRCSEQ:1,FLDSEQ:5.
        std::vector<std::string> out;
        for (const RefCall& call : host.calls()) {
            if (call.name == "getNextSequence") out.push_back(call.args[0] + ":" + call.args[2]);
            if (call.name == "multiNextSeq") out.push_back(call.args[0]);
        }
        return out;
    }
};

TEST_F(DbdTest, ANewDefinitionAsksOncePerSequenceAndHandsOutIdsDepthFirst) {
    // G1(A, G2(B)) and D: five live fields, three elementary; one deleted field.
    TSourceField* g1 = add(field(u"G1"));
    TSourceField* a = text(u"A", 4, g1);
    TSourceField* g2 = add(field(u"G2"), g1);
    TSourceField* b = text(u"B", 2, g2);
    TSourceField* gone = text(u"GONE", 2);
    // The field stays in the tree between G1 and D, so the walk has to step over it: the request
    // counts five fields, not six, and D follows B without a gap in the ids.
    gone->setDeleted(1);
    TSourceField* d = text(u"D", 3);
    source->setFlatFileObject(new TRepFileDesc);

    ASSERT_EQ(dbd->assignIds(nullptr), 0);
    // The definition's own id comes first, in a request of its own; the rest share the second one.
    // FLDSEQ:5 covers G1, A, G2, B and D, and PICSEQ:3 covers A, B and D, because groups have no
    // picture.
    EXPECT_EQ(requests(), (std::vector<std::string>{"\"DBDSEQ\":1", "SRCSEQ:1,FLDSEQ:5,PICSEQ:3,SELSEQ:1,FILESSEQ:1"}));
    EXPECT_EQ(dbd->getObjectId(), 100u);
    EXPECT_EQ(source->getObjectId(), 100u);
    EXPECT_EQ(dbd->getRootSourceId(), 100u);
    EXPECT_EQ(source->m_dbdId, 100u);
    EXPECT_EQ(source->m_selectionId, 100u);
    EXPECT_EQ(source->m_fileId, 100u);
    EXPECT_EQ(source->getFlatFileObject()->getFileId(), 100u);
    EXPECT_EQ(source->getFlatFileObject()->getFolderId(), 3u);
    EXPECT_EQ(dbd->getSubjectId(1), 3u);
    // Depth first: a field, its children, then its next sibling.
    EXPECT_EQ(g1->m_fieldId, 100u);
    EXPECT_EQ(a->m_fieldId, 101u);
    EXPECT_EQ(g2->m_fieldId, 102u);
    EXPECT_EQ(b->m_fieldId, 103u);
    EXPECT_EQ(gone->m_fieldId, 0u) << "a deleted field gets no id";
    EXPECT_EQ(d->m_fieldId, 104u);
    EXPECT_EQ(source->m_firstFieldId, g1->m_fieldId);
    // Pictures for the elementary items only, in the same order.
    EXPECT_EQ(g1->m_pictureId, 0u);
    EXPECT_EQ(g2->m_pictureId, 0u);
    EXPECT_EQ(a->m_pictureId, 100u);
    EXPECT_EQ(b->m_pictureId, 101u);
    EXPECT_EQ(d->m_pictureId, 102u);
    EXPECT_EQ(b->m_tableId, 100u);
    EXPECT_EQ(b->m_parentField, g2);
    EXPECT_EQ(dbd->getVersionNumber(1), 1u) << "version 0 becomes 1";
}

TEST_F(DbdTest, ADefinitionWithAllIdsMakesNoRequestButIsLaidOutAgain) {
    dbd->m_objectId = 9;
    source->m_objectId = 10;
    source->m_selectionId = 11;
    // The last argument is the field id. The picture ids are set by hand too, since an elementary
    // field with picture id 0 would still need one from the sequence.
    TSourceField* a = text(u"A", 4, nullptr, 20);
    a->m_pictureId = 21;
    TSourceField* b = text(u"B", 6, nullptr, 22);
    b->m_pictureId = 23;
    ASSERT_EQ(dbd->assignIds(nullptr), 0);
    EXPECT_TRUE(requests().empty());
    // A starts at 0 and is 4 long, so B lands at offset 4. The layout and the links between
    // siblings are renewed even though no id was missing.
    EXPECT_EQ(b->m_offset, 4u) << "laid out again";
    EXPECT_EQ(a->m_nextFieldId, 22u);
    EXPECT_EQ(dbd->getVersionNumber(1), 1u);
    EXPECT_EQ(source->getVersionNumber(1), 1u);
}

TEST_F(DbdTest, AFailedRequestFailsTheAssignment) {
    text(u"A", 4);
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(dbd->assignIds(nullptr), -1);
    EXPECT_EQ(dbd->getObjectId(), 0u) << "its own id goes back to 0";
    host.setResult("getNextSequence", 0);
    // Now the first request succeeds and the second one fails. The definition keeps the id it has
    // just received, while the source stays at 0, so a failed assignment can leave the definition
    // partly numbered.
    host.setResult("multiNextSeq", -1);
    EXPECT_EQ(dbd->assignIds(nullptr), -1);
    EXPECT_NE(dbd->getObjectId(), 0u);
    EXPECT_EQ(source->getObjectId(), 0u);
}

TEST_F(DbdTest, ADefinitionWithoutRepositoryOrUserGetsNoIdsAndSaysWhatIsMissing) {
    text(u"A", 4);
    dbd->setName(u"DEF");
    source->setName(u"ORDERS");
    struct Case {
        const char* what;
        bool repository;
        bool user;
        const char* text;
    } cases[] = {
        {"no repository", false, true,
         "The database definition \"DEF\" of source \"ORDERS\" has no repository"},
        {"no user", true, false, "The repository of source \"ORDERS\" has no user"},
    };
    for (const Case& c : cases) {
        dbd->changeReposit(c.repository ? &host : nullptr);
        host.setUser(c.user ? new TRepUser : nullptr);
        // The error text stays on the source between cases, so it is cleared to make sure that
        // each case is judged by its own message.
        source->clearError();
        EXPECT_EQ(dbd->assignIds(nullptr), -1) << c.what;
        EXPECT_EQ(dbd->getObjectId(), 0u) << c.what;
        EXPECT_TRUE(requests().empty()) << c.what;
        // Finding the text at position 0 is a prefix test: the message has to start with it but
        // may go on afterwards.
        EXPECT_EQ(source->getError().toUtf8().rfind(c.text, 0), 0u)
            << c.what << ": " << source->getError().toUtf8();
        // With a repository present, the same error is also set there. Without one there is
        // nowhere else to put it, so only the source is checked.
        if (c.repository) EXPECT_EQ(host.getError(), source->getError()) << c.what;
    }
    dbd->changeReposit(&host);
}

TEST_F(DbdTest, ATypeSetWithoutRegistrySaysSoOnTheSource) {
    host.setDbTypeRegistry(nullptr);
    dbd->setName(u"DEF");
    {
        RefAssertScope asserts;
        dbd->setDbType(kPlainType, 0);
    }
    EXPECT_EQ(source->getError().toUtf8().rfind("The repository has no database-type registry", 0), 0u)
        << source->getError().toUtf8();
    // With the repository gone as well, the missing repository is reported rather than the missing
    // registry, and the message names the definition.
    dbd->changeReposit(nullptr);
    source->clearError();
    {
        RefAssertScope asserts;
        dbd->setDbType(kPlainType, 0);
    }
    EXPECT_EQ(source->getError().toUtf8().rfind("The database definition \"DEF\" has no repository", 0), 0u)
        << source->getError().toUtf8();
    dbd->changeReposit(&host);
}

// ---- saves ----

TEST_F(DbdTest, EverySaveLogsItsNumberByOperationShortcutAndOutcome) {
    qvSetMsgText(22216, u"%s/%s");  // the texts only matter through their numbers below
    struct Case {
        int operation;
        bool shortcut;
        int hostResult;
        int message;
    };
    // The numbers follow a pattern: 22216, plus 4 for each operation, plus 2 without a shortcut,
    // plus 1 on failure. An update without a shortcut that fails gives 22216 + 4 + 2 + 1 = 22223.
    const Case cases[] = {
        {0, true, 0, 22216},  {0, true, -1, 22217},  {0, false, 0, 22218},  {0, false, -1, 22219},
        {1, true, 0, 22220},  {1, true, -1, 22221},  {1, false, 0, 22222},  {1, false, -1, 22223},
        {2, true, 0, 22224},  {2, true, -1, 22225},  {2, false, 0, 22226},  {2, false, -1, 22227},
    };
    // Rows go by operation (insert, update, delete) and the second column is the call used when
    // the definition has a shortcut.
    const char* names[3][2] = {{"insertDBD", "insertSourceShortCut"},
                               {"updateDBD", "updateSourceShortCut"},
                               {"deleteDBD", "deleteShortCut"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The same definition serves all the cases, so the shortcut left by the previous case has
        // to be replaced or removed each time.
        if (c.shortcut) {
            auto* shortcut = new TRepShortCut;
            shortcut->changeReposit(&host);
            dbd->setShortcutObject(shortcut);
        } else {
            dbd->removeShortcut();
        }
        const std::string call = names[c.operation][c.shortcut ? 1 : 0];
        host.setResult(call, c.hostResult);
        QvUString text;
        zostrstream log;
        const int result = c.operation == 0 ? dbd->insertRep(&log) : c.operation == 1 ? dbd->updateRep(&log) : dbd->deleteRep(&log);
        EXPECT_EQ(result == 0, c.hostResult == 0);
        // The expected line is built from the message text with the case's number, so a wrong
        // number shows as a different text. A failed save is logged too, and the line ends with a
        // newline.
        EXPECT_EQ(log.str(), QvUString::format(qvGetMsg(c.message).c_str(), u"DBD1", u"SRC") + u"\n");
        host.setResult(call, 0);
    }
}

TEST_F(DbdTest, TwoDefinitionsWithEqualIdsAreUnequal) {
    TRepDBD other;
    other.m_objectId = dbd->m_objectId = 4;
    // Equality goes by object, not by id. Neither definition is less than the other either, so
    // code that sorts with < would treat the two as equivalent although == tells them apart.
    EXPECT_FALSE(*dbd == other);
    EXPECT_TRUE(*dbd == *dbd);
    EXPECT_FALSE(*dbd < other);
    EXPECT_FALSE(other < *dbd);
}

TEST_F(DbdTest, DeletingTheSourceShortcutsWalksEverySourceAndStopsAtTheFirstFailure) {
    // Naming the base class in the call runs its own implementation even if the test host
    // overrides the method.
    EXPECT_EQ(host.TRepositoryBase::deleteSourceShortCut(dbd.get(), 1), -1) << "no shortcut";
    EXPECT_EQ(host.callCount("deleteShortCut"), 0);
    auto shortcutFor = [&](TRepSource* s) {
        auto* sc = new TRepShortCut;
        sc->changeReposit(&host);
        s->setShortcutObject(sc);
    };
    dbd->setShortcutObject(new TRepShortCut);
    shortcutFor(source);
    auto* next = new TRepSource;
    next->changeReposit(&host);
    source->setNextSource(next);
    shortcutFor(next);
    EXPECT_EQ(host.TRepositoryBase::deleteSourceShortCut(dbd.get(), 1), 0);
    // Three shortcuts exist by now, on the definition, on its source and on the next source, and
    // each costs one delete.
    EXPECT_EQ(host.callCount("deleteShortCut"), 3);
    host.clearCalls();
    host.setResult("deleteShortCut", -1);
    EXPECT_EQ(host.TRepositoryBase::deleteSourceShortCut(dbd.get(), 1), -1);
    // The first delete fails, so the other two shortcuts are not tried.
    EXPECT_EQ(host.callCount("deleteShortCut"), 1);
}

// ---- archive ----

TEST_F(DbdTest, TheArchiveCarriesTheWholeDefinitionAndSkipsTag7) {
    dbd->setFlatFileText(u"flat");
    dbd->m_objectId = 31;
    auto* shortcut = new TRepShortCut;
    shortcut->m_name = u"SC";
    dbd->setShortcutObject(shortcut);
    source->m_objectId = 5;
    text(u"A", 3, nullptr, 6);
    source->setXMLInfo(new TSrcXMLInfo);
    source->getXMLInfo()->m_linkValue = 8;
    QvArchContext context(&host);
    std::unique_ptr<TObject> back = readSourceRoot(writeSourceRoot(*dbd), &context);
    auto* read = dynamic_cast<TRepDBD*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFlatFileText(), QvUString(u"flat"));
    EXPECT_EQ(read->getObjectId(), 31u);
    ASSERT_NE(read->getShortcutObject(), nullptr);
    EXPECT_EQ(read->getShortcutObject()->m_name, QvUString(u"SC"));
    ASSERT_NE(read->getSource(), nullptr);
    // The back pointer must lead to the definition just read, not to the one that was written.
    EXPECT_EQ(read->getSource()->getDBD(), read);
    ASSERT_NE(read->getSource()->getXMLInfo(), nullptr);
    EXPECT_EQ(read->getSource()->getXMLInfo()->m_linkValue, 8u);

    // Tag 7 (never written) and a tag above 12 are passed over.
    TRepDBD plain;
    // The stream is written by hand: first the base class part, then the definition's own tags.
    // Tag 2 follows the unknown tag 7 on purpose: the id reads as 12 only if the reader also
    // consumes the value 99 while skipping.
    const Bytes scripted = msgs_test::writeScripted(CLASSID_TRepDBD, [&](QvArchive& ar) {
        plain.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeString(0, u"N");
        ar.writeUInt(7, 99);
        ar.writeUInt(2, 12);
        ar.writeUInt(40, 1);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> other = readSourceRoot(scripted, &context);
    auto* skipped = dynamic_cast<TRepDBD*>(other.get());
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->getName(), QvUString(u"N"));
    EXPECT_EQ(skipped->getObjectId(), 12u);
}

// ---- repository text ----

TEST_F(DbdTest, TheLockQueryIsBuiltFromTheSourceIdsOnly) {
    source->m_objectId = 10;
    source->m_subjectId = 3;
    QvUString query;
    ASSERT_EQ(source->getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    const std::u16string q = query.str();
    // 10 and 3 are the source's own id and folder, and 7 matches the repository id given in SetUp.
    // The spaces count, because the pieces are compared literally.
    for (const char16_t* piece : {u"B.SRC_ID = 10 AND  A.OBJECT_TYPE_ID =  1 AND  B.SUBJ_ID =  3 AND B.VERSIONID =  0",
                                  u"A.OBJECT_TYPE_ID = 28", u"B.SUBJ_ID = 3 AND  A.OBJECT_TYPE_ID =  29",
                                  u"A.OBJECT_ID = 7 AND  A.OBJECT_TYPE_ID =  43", u"B.OBJECT_TYPE = 25"})
        EXPECT_NE(q.find(piece), std::u16string::npos) << QvUString(piece).toUtf8();
    // Six UNIONs join the seven parts.
    size_t unions = 0;
    for (size_t at = q.find(u"UNION"); at != std::u16string::npos; at = q.find(u"UNION", at + 1)) ++unions;
    EXPECT_EQ(unions, 6u);

    // A shortcut with own flag 0 uses the shortcut's folder everywhere; a temporary id is negative.
    auto* shortcut = new TRepShortCut;
    shortcut->m_subjectId = 44;
    source->setShortcutObject(shortcut);
    // Temporary ids lie above the signed 32-bit range. 0x7fffffff + 10 is 2147483657 unsigned,
    // which the query prints as the signed value 2147483657 - 4294967296 = -2147483639.
    source->m_objectId = 0x7fffffffu + 10u;
    ASSERT_EQ(source->getLockValidateQuery(query, 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    const std::u16string s = query.str();
    // The string still held the first query, which contained this folder text, so its absence also
    // shows that the call replaces the old text instead of appending to it.
    EXPECT_EQ(s.find(u"= 3 "), std::u16string::npos);
    EXPECT_NE(s.find(u"B.SUBJECT_ID =  44"), std::u16string::npos);
    EXPECT_NE(s.find(u"B.SRC_ID = -2147483639"), std::u16string::npos);
}

TEST_F(DbdTest, TheLastSavedQueryRepeatsTheIdsForTheShortcutRow) {
    // The ids come from this argument; the source's own id and folder are not set here.
    RObjectID id;
    id.objectId = 10;
    id.subjectId = 3;
    QvUString query;
    ASSERT_EQ(source->getLastSavedQuery(query, id, 6), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    const std::u16string q = query.str();
    // The 6 passed in is the user id. Rows with IS_VISIBLE 1 match for any user, those with 2 only
    // for the user who has them checked out.
    EXPECT_NE(q.find(u"B.SRC_ID = 10 AND B.SUBJ_ID = 3 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
                     u"B.CHECKOUT_USER_ID = 6))"),
              std::u16string::npos);
    // The shortcut part compares the same two ids with its own columns, and the final clause sorts
    // by the second selected column, highest first.
    EXPECT_NE(q.find(u"B.OBJECT_ID = 10  AND B.OBJECT_TYPE = 25 AND B.SUBJECT_ID = 3 AND (B.IS_VISIBLE = 1 OR "
                     u"(B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 6)) ORDER BY 2 DESC "),
              std::u16string::npos);
}

// ---- temporary ids ----

TEST_F(DbdTest, TemporaryIdsMoveOnceThroughTheDefinition) {
    dbd->m_objectId = 2;
    source->m_objectId = 5;
    source->m_dbdId = 2;
    source->m_selectionId = 6;
    TSourceField* g = add(field(u"G", 7));
    TSourceField* a = text(u"A", 4, g, 8);
    // References move together with the ids they point to: this one names G by its id 7 and the
    // table id names the source by 5, so both must still match after the move.
    a->m_refFieldId = 7;
    a->m_tableId = 5;
    source->m_firstFieldId = 7;
    dbd->setSource(source);
    // Called on the source alone, yet the definition's id moves along with it.
    source->setShortSkirtsIds();
    // This is the largest signed 32-bit number, so adding it to a small positive id sets the top
    // bit, and that marks the id as temporary.
    const uint32_t k = 0x7fffffff;
    EXPECT_EQ(dbd->getObjectId(), k + 2);
    EXPECT_EQ(dbd->getRootSourceId(), k + 5);
    EXPECT_EQ(source->getObjectId(), k + 5);
    EXPECT_EQ(source->m_dbdId, k + 2);
    EXPECT_EQ(source->m_selectionId, k + 6);
    EXPECT_EQ(source->m_firstFieldId, k + 7);
    EXPECT_EQ(g->m_fieldId, k + 7);
    EXPECT_EQ(a->m_fieldId, k + 8);
    EXPECT_EQ(a->m_refFieldId, k + 7);
    EXPECT_EQ(a->m_tableId, k + 5);
    // Ids already moved must be recognised, whichever object the call starts from. Adding k to the
    // source id twice would wrap 5 round to 3, which looks like an ordinary stored id.
    source->setShortSkirtsIds();
    dbd->setShortSkirtsIds();
    EXPECT_EQ(source->getObjectId(), k + 5) << "a second move changes nothing";
    EXPECT_EQ(a->m_fieldId, k + 8);
    EXPECT_EQ(dbd->getObjectId(), k + 2);
}

TEST_F(DbdTest, ANewDefinitionWithoutIdsStillMovesItsSource) {
    source->m_objectId = 5;
    source->setShortSkirtsIds();
    EXPECT_EQ(source->getObjectId(), 0x7fffffffu + 5u);
    // 0 means no id and stays 0; moving it would make an unsaved definition look as if it had a
    // temporary id.
    EXPECT_EQ(dbd->getObjectId(), 0u);
}

// ---- fetch ----

TEST_F(DbdTest, AStoredDefinitionIsFetchedWithItsSource) {
    dbd->m_objectId = 40;
    source->m_objectId = 41;
    text(u"A", 3, nullptr, 42);
    ASSERT_EQ(host.storeDBD(*dbd), 0);
    TRepDBD* fetched = nullptr;
    ASSERT_EQ(host.fetchDBD(40, 0, 0, fetched, 1, 0), 0);
    // The caller owns the fetched definition and has to delete it.
    std::unique_ptr<TRepDBD> owned(fetched);
    ASSERT_NE(fetched->getSource(), nullptr);
    EXPECT_EQ(fetched->getSource()->getName(), QvUString(u"SRC"));
    EXPECT_EQ(fetched->getSource()->getFirstField()->m_name, QvUString(u"A"));
    // The lookup goes by the source's id 41, not by the definition's id 40.
    EXPECT_EQ(host.sourceExists(41, 0, 0), 1);
    TRepDBD* none = nullptr;
    // No definition was stored under 39. A failed fetch leaves the pointer null, so there is
    // nothing to free, and id 0 is refused in the same way.
    EXPECT_EQ(host.fetchDBD(39, 0, 0, none, 1, 0), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(host.fetchDBD(0, 0, 0, none, 1, 0), -1);
}

}  // namespace
