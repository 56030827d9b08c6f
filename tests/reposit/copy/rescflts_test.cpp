// The conflict-resolution records: the tags each writes, what an absent part reads back as, the
// class a query or a list element must have, and every class through the archive hostile-input
// table.

#include "reposit/copy/rescflts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "reposit/deployment/trepqry.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using RescfltsTags = std::vector<short>;

TApplyConflicts* rescfltsFullRecord() {
    auto* all = new TApplyConflicts(32);
    all->appendResolution(new TLabelResolution(8, u"Release"));
    all->appendResolution(new TTypeResolution(128, 21));
    all->appendResolution(new TQryResolution(32, new TRepQuery));
    auto* folder = new TConflictsByFolder(7);
    folder->appendConfig(new TConfigInfo(u"m_load", u"Orders", 21, 0, 8));
    folder->appendConfig(new TConfigInfo(u"s_load", nullptr, 68, 2, 0));
    all->appendFolderConflicts(folder);
    return all;
}

std::vector<std::function<TObject*()>> rescfltsEveryRecord() {
    return {
        [] { return new TResolution(8, 0); },
        [] { return new TQryResolution(32, new TRepQuery); },
        [] { return new TQryResolution(32, nullptr); },
        [] { return new TLabelResolution(128, u"L1"); },
        [] { return new TTypeResolution(8, 2); },
        [] { return new TConfigInfo(u"src", u"dbd", 1, 0, 8); },
        [] {
            auto* f = new TConflictsByFolder(3);
            f->appendConfig(new TConfigInfo(u"t", nullptr, 2, 0, 0));
            return f;
        },
        [] { return rescfltsFullRecord(); },
    };
}

TEST(ConflictResolutions, EveryClassIsMadeByItsIdAndSurvivesHostileBytes) {
    const unsigned short ids[] = {CLASSID_TResolution,     CLASSID_TQryResolution, CLASSID_TLabelResolution,
                                  CLASSID_TTypeResolution, CLASSID_TConfigInfo,    CLASSID_TConflictsByFolder,
                                  CLASSID_TApplyConflicts};
    for (unsigned short id : ids) {
        TRuntimeClass* rt = QvRuntimeClassManager::getRuntimeClass(id);
        ASSERT_NE(rt, nullptr) << id;
        std::unique_ptr<TObject> fresh(rt->CreateObject());
        ASSERT_NE(fresh, nullptr) << id;
        EXPECT_EQ(fresh->GetRuntimeClass()->m_wClassId, id);
    }
    for (const auto& make : rescfltsEveryRecord()) {
        std::unique_ptr<TObject> record(make());
        SCOPED_TRACE(record->GetRuntimeClass()->m_lpszClassName);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*record);
        auto back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), record->GetRuntimeClass());
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(
            bytes, [](const msgs_test::Bytes& b) { return msgs_test::readRoot(b); },
            [](const TObject& o) { return msgs_test::writeRoot(o); });
    }
}

TEST(ConflictResolutions, BlocksHoldTheTagsOfWhatIsThere) {
    TQryResolution noQuery(8, nullptr);
    TQryResolution withQuery(8, new TRepQuery);
    TConfigInfo noDbd(u"x", nullptr, 1, 0, 0);
    TConfigInfo withDbd(u"x", u"d", 1, 0, 0);
    TApplyConflicts bare(8);
    TApplyConflicts resolutionsOnly(8);
    resolutionsOnly.appendResolution(new TTypeResolution(8, 1));
    TConflictsByFolder readOnly(4);
    readOnly.appendReadConfig(new TConfigInfo(u"y", nullptr, 2, 0, 0));
    struct Case {
        const char* what;
        const TObject* record;
        int level;
        RescfltsTags tags;
    } cases[] = {
        {"query resolution base", &noQuery, 0, {1, 2}},
        {"no query", &noQuery, 1, {}},
        {"a query", &withQuery, 1, {1}},
        {"no database definition", &noDbd, 0, {1, 3, 4, 5}},
        {"a database definition", &withDbd, 0, {1, 2, 3, 4, 5}},
        {"no lists", &bare, 0, {3}},
        {"no folder conflicts", &resolutionsOnly, 0, {1, 3}},
        {"configurations read from a control file", &readOnly, 0, {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(msgs_test::blockTags(*c.record, c.level), c.tags) << c.what;
}

TEST(ConflictResolutions, AbsentPartsReadBackAbsentAndReadConfigurationsStayHome) {
    TConflictsByFolder folder(4);
    folder.appendReadConfig(new TConfigInfo(u"y", nullptr, 2, 0, 0));
    auto backFolder = msgs_test::readRoot(msgs_test::writeRoot(folder));
    auto* f = msgs_test::as<TConflictsByFolder>(backFolder);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->getConfigs(), nullptr);
    EXPECT_TRUE(f->getConfigs()->isEmpty());
    EXPECT_TRUE(f->getReadConfigs().isEmpty());
    EXPECT_EQ(f->getFolderId(), 4u);

    TApplyConflicts resolutionsOnly(128);
    resolutionsOnly.appendResolution(new TQryResolution(32, nullptr));
    auto backAll = msgs_test::readRoot(msgs_test::writeRoot(resolutionsOnly));
    auto* all = msgs_test::as<TApplyConflicts>(backAll);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getFolderConflicts(), nullptr);
    EXPECT_EQ(all->getDefaultResolution(), 128u);
    ASSERT_NE(all->getResolutions(), nullptr);
    ASSERT_EQ(all->getResolutions()->entries(), 1u);
    auto* query = dynamic_cast<TQryResolution*>((*all->getResolutions())[0]);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->getQuery(), nullptr);
    EXPECT_EQ(query->getResolution(), 32u);

    TConfigInfo noDbd(u"x", nullptr, 1, 3, 8);
    auto backConfig = msgs_test::readRoot(msgs_test::writeRoot(noDbd));
    auto* config = msgs_test::as<TConfigInfo>(backConfig);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getDbdName(), nullptr);
    EXPECT_EQ(config->getObjectSubtype(), 3u);
}

TEST(ConflictResolutions, AnUnknownTagIsSkippedAndAWrongClassFailsTheRead) {
    // A label resolution with an extra tag the reader does not know.
    const auto extra = msgs_test::writeScripted(CLASSID_TLabelResolution, [](QvArchive& ar) {
        TResolution(8, 5).serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(9, 77);
        ar.writeString(1, u"Gold");
        ar.writeObjectEnd();
    });
    auto back = msgs_test::readRoot(extra);
    auto* label = msgs_test::as<TLabelResolution>(back);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelName(), QvUString(u"Gold"));
    EXPECT_EQ(label->getSecondValue(), 5u);

    RefAssertScope asserts;
    struct Case {
        const char* what;
        unsigned short classId;
        std::function<void(QvArchive&)> body;
    } cases[] = {
        {"a query that is a label resolution", CLASSID_TQryResolution,
         [](QvArchive& ar) {
             TResolution(8).serialize(ar);
             ar.writeObjectBegin();
             ar.writeObject(1, TLabelResolution(8, u"L"));
             ar.writeObjectEnd();
         }},
        {"a folder configuration that is a resolution", CLASSID_TConflictsByFolder,
         [](QvArchive& ar) {
             TObject().serialize(ar);
             ar.writeObjectBegin();
             ar.writeUInt(1, 3);
             const unsigned h = ar.writeArrayBegin(2, 1);
             TResolution wrong(8);
             ar.writeArrayElement(&wrong);
             ar.writeArrayEnd(h);
             ar.writeObjectEnd();
         }},
        {"a resolution that is a folder", CLASSID_TApplyConflicts,
         [](QvArchive& ar) {
             TObject().serialize(ar);
             ar.writeObjectBegin();
             const unsigned h = ar.writeArrayBegin(1, 1);
             TConflictsByFolder wrong(2);
             ar.writeArrayElement(&wrong);
             ar.writeArrayEnd(h);
             ar.writeObjectEnd();
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(msgs_test::readRoot(msgs_test::writeScripted(c.classId, c.body)), nullptr) << c.what;
}

}  // namespace
