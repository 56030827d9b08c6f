// The table catalogue, the upgrade history and the creation parameters.

#include <gtest/gtest.h>

#include <cstring>

#include "reposit/repository/reptables.h"

namespace {

std::vector<int32_t> columns(const int32_t (&values)[45]) {
    std::vector<int32_t> out;
    for (int32_t v : values) {
        if (v == 0) break;
        out.push_back(v);
    }
    return out;
}

TEST(TableCatalogue, RecordIHoldsTableIdIAndItsName) {
    for (unsigned i = 0; i < kRepTableCount; ++i) {
        EXPECT_EQ(RepTableInfo[i].tableId, static_cast<int32_t>(i));
        EXPECT_TRUE(repTableName(i).toUtf8().starts_with("OPB_")) << i;
    }
    EXPECT_EQ(repTableName(73), QvUString(u"OPB_OBJECT_ACCESS"));
    EXPECT_EQ(repTableName(155), QvUString(u"OPB_UPGRADE_HIST"));
    EXPECT_TRUE(repTableName(171).isEmpty());
    EXPECT_EQ(repTableHasSelect(73), 0);
    EXPECT_EQ(repTableHasSelect(142), 1);
}

TEST(TableCatalogue, FolderRecordIsExact) {
    const RepositTableInfo& r = RepTableInfo[0];
    EXPECT_STREQ(r.selectText,
                 "SELECT SUBJ_NAME, SUBJ_ID, INUSE, SUBJ_CREATOR, SUBJ_DESC, SRCTYPE, IS_SHARED, OWNER_ID, GROUP_ID, "
                 "PERMISSIONS, CREATION_TIME, FOLDER_ATTR, SUBJ_GID, CREATE_INFO, OBJVERSION, VERSION_STATUS FROM "
                 "OPB_SUBJECT");
    EXPECT_EQ(columns(r.columnLength),
              (std::vector<int32_t>{240, -1, -1, 240, 2000, -1, -1, -1, -1, -1, 30, -1, 240, -1, -1, -1}));
    EXPECT_EQ(columns(r.columnSequence),
              (std::vector<int32_t>{-1, 6, -1, -1, -1, -1, -1, 31, 32, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(r.columnLength[16], 0);
    EXPECT_EQ(repTableName(0), QvUString(u"OPB_SUBJECT"));
}

TEST(TableCatalogue, DatabaseDefinitionRecordIsExact) {
    const RepositTableInfo& r = RepTableInfo[1];
    EXPECT_STREQ(r.selectText,
                 "SELECT OPB_DBD.DBDID, OPB_DBD.SUBJ_ID, OPB_DBD.SRCNAM, OPB_DBD.DBDNAM, OPB_DBD.ROOTID, "
                 "OPB_DBD.DBTYPE, OPB_DBD.SRCTYPE, OPB_DBD.VERSIONID, OPB_DBD.SRC_SUBTYPE, OPB_DBD.OBJVERSION, "
                 "OPB_DBD.VERSION_NUMBER FROM OPB_DBD");
    EXPECT_EQ(columns(r.columnLength), (std::vector<int32_t>{-1, -1, 240, 240, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(columns(r.columnSequence), (std::vector<int32_t>{11, 6, -1, -1, 1, -1, -1, 7, -1, -1, -1}));
    const int16_t values[] = {2, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 0};
    for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(r.columnValue[i], values[i]) << i;
}

TEST(TableCatalogue, ParameterAndRepositoryRecordsAreExact) {
    const RepositTableInfo& p = RepTableInfo[156];
    EXPECT_STREQ(p.selectText, "SELECT DB_TYPE, PARAM_ID, PARAM_VALUE FROM OPB_REPO_PARAM");
    EXPECT_EQ(columns(p.columnLength), (std::vector<int32_t>{-1, -1, 2000}));
    EXPECT_EQ(columns(p.columnSequence), (std::vector<int32_t>{-1, -1, -1}));
    const RepositTableInfo& r = RepTableInfo[170];
    EXPECT_STREQ(r.selectText,
                 "SELECT RECID, REPVERSION, DATAVERSION, REPOSIT_NAME, REPOSIT_DESC, REPOSIT_GID, CODEPAGE_ID FROM "
                 "OPB_REPOSIT");
    EXPECT_EQ(columns(r.columnLength), (std::vector<int32_t>{-1, -1, -1, 240, 2000, 240, -1}));
    EXPECT_EQ(columns(r.columnSequence), (std::vector<int32_t>(7, -1)));
}

// The server and network tables read every column their objects keep, in their order.
TEST(TableCatalogue, ServerAndNetworkRecordsListTheirColumns) {
    const struct {
        unsigned id;
        const char* text;
    } cases[] = {
        {27,
         "SELECT SERVER_ID, SERVER_NAME, PROTOCOL, HOST_INFO, TIMEOUT, PORT_NO, HOSTNAME, IP_ADDRESS, "
         "LAST_SAVED, CODEPAGE_ID, OBJVERSION, SERVER_TYPE FROM OPB_SERVER_INFO"},
        {50, "SELECT SERVER_ID, VAR_ID, VAR_NAME, VAR_VALUE, IS_USERDEF, SERVER_TYPE FROM OPB_SRV_LOC_VARS"},
        {148,
         "SELECT SERVER_NET_ID, SERVER_NET_NAME, SERVER_NET_DESC, LAST_SAVED, OBJVERSION FROM "
         "OPB_SERVER_NET"},
        {149, "SELECT SERVER_NET_ID, SERVER_ID, BIT_OPTIONS FROM OPB_SERVER_NET_REF"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(RepTableInfo[c.id].selectText, c.text) << c.id;
        EXPECT_EQ(repTableHasSelect(c.id), 1) << c.id;
        EXPECT_EQ(RepTableInfo[c.id].tableId, static_cast<int32_t>(c.id));
    }
    EXPECT_EQ(repTableName(27), QvUString(u"OPB_SERVER_INFO"));
    EXPECT_EQ(repTableName(149), QvUString(u"OPB_SERVER_NET_REF"));
}

TEST(TableCatalogue, RecordBytesSitWhereReadersLookForThem) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&RepTableInfo[1]);
    int32_t id = 0, firstSequence = 0;
    int16_t firstValue = 0;
    std::memcpy(&id, bytes, 4);
    std::memcpy(&firstSequence, bytes + 804, 4);
    std::memcpy(&firstValue, bytes + 984, 2);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), 20), "SELECT OPB_DBD.DBDID");
    EXPECT_EQ(firstSequence, 11);
    EXPECT_EQ(firstValue, 2);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&RepTableInfo[2]) - bytes, 1216);
}

TEST(UpgradeHistory, FourReleasesThenTheZeroRow) {
    struct Row {
        const char* number;
        uint32_t repBefore, repAfter, dataBefore, dataAfter;
    };
    const Row rows[] = {{"6.1", 119, 125, 39, 41}, {"6.2", 125, 133, 41, 41}, {"7.0", 133, 154, 41, 59},
                        {"7.1", 154, 162, 59, 73}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].number);
        EXPECT_STREQ(upgradeHistory[i].releaseNumber, rows[i].number);
        EXPECT_NE(upgradeHistory[i].releaseName[0], '\0');
        EXPECT_EQ(upgradeHistory[i].repVersionBefore, rows[i].repBefore);
        EXPECT_EQ(upgradeHistory[i].repVersionAfter, rows[i].repAfter);
        EXPECT_EQ(upgradeHistory[i].dataVersionBefore, rows[i].dataBefore);
        EXPECT_EQ(upgradeHistory[i].dataVersionAfter, rows[i].dataAfter);
        EXPECT_EQ(upgradeHistory[i].reserved1, 0u);
        EXPECT_EQ(upgradeHistory[i].reserved2, 0u);
    }
    const upgradeInfo zero{};
    EXPECT_EQ(std::memcmp(&upgradeHistory[4], &zero, sizeof zero), 0);
}

TEST(CreateParams, TheTablespaceRowAndTheEndRow) {
    const RepoCreateParamDefine& row = RepoCreateParams[0];
    EXPECT_EQ(row.dbType, 6u);
    EXPECT_EQ(row.paramId, 1u);
    EXPECT_STREQ(row.token, "%TABLESPACE");
    EXPECT_EQ(row.messageNumber, 39212u);
    EXPECT_EQ(row.word1, 1u);
    EXPECT_EQ(row.address, &g_repoCreateParamWord);
    EXPECT_EQ(row.word2, 24u);
    EXPECT_EQ(row.word3, 2u);
    EXPECT_EQ(row.validateValue, &DB2CreateParamDefine::validateTablespaceName);
    EXPECT_EQ(RepoCreateParams[1].dbType, kRepoCreateParamsEnd);
    EXPECT_EQ(DB2CreateParamDefine::keepTablespaceClause(u""), 0);
    EXPECT_EQ(DB2CreateParamDefine::keepTablespaceClause(u"TS"), 1);
    EXPECT_EQ(DB2CreateParamDefine::keepTablespaceParamValue(u""), 1);
}

RWTValOrderedVector<RepoCreateParam> twoParams() {
    RWTValOrderedVector<RepoCreateParam> list;
    list.append(RepoCreateParam(6, 1, u"%TABLESPACE", u"old"));
    list.append(RepoCreateParam(6, 2, u"Other", u"keep"));
    return list;
}

TEST(CreateParams, MergeTable) {
    struct Case {
        const char16_t* text;
        int result;
        const char16_t* first;
        const char16_t* second;
    };
    const Case cases[] = {
        {u"", 0, u"old", u"keep"},
        {u"%tablespace=TS1", 0, u"TS1", u"keep"},
        {u"%TABLESPACE=TS1,other=x", 0, u"TS1", u"x"},
        {u"%TABLESPACE=", 0, u"", u"keep"},
        {u"%TABLESPACE=TS1,=x", -1, u"TS1", u"keep"},     // empty name after a pair that took
        {u"%TABLESPACE=TS1,,other=x", -1, u"TS1", u"keep"},  // empty segment
        {u"%TABLESPACE=a=b", -1, u"old", u"keep"},
        {u"%TABLESPACE", -1, u"old", u"keep"},
        {u"unknown=1", -1, u"old", u"keep"},
        {u"other=y,%TABLESPACE", -1, u"old", u"y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        auto list = twoParams();
        EXPECT_EQ(RepoCreateParam::mergeRepoCreateParams(list, c.text), c.result);
        EXPECT_EQ(list[0].m_value, QvUString(c.first));
        EXPECT_EQ(list[1].m_value, QvUString(c.second));
    }
}

TEST(CreateParams, ValidateValuesPerDatabaseType) {
    RWTValOrderedVector<RepoCreateParam> list;
    list.append(RepoCreateParam(6, 1, u"%TABLESPACE", u"MY TS"));
    EXPECT_EQ(RepoCreateParam::validateParamValues(6, list), 0);
    list[0].m_value = u"";
    EXPECT_EQ(RepoCreateParam::validateParamValues(6, list), 1);
    list[0].m_value = u"TS\t";
    EXPECT_EQ(RepoCreateParam::validateParamValues(6, list), 0);
    list[0].m_value = u"TS_1";
    EXPECT_EQ(RepoCreateParam::validateParamValues(6, list), 1);
    // A parameter without a definition is not checked.
    list.append(RepoCreateParam(6, 9, u"x", u"has blank"));
    EXPECT_EQ(RepoCreateParam::validateParamValues(6, list), 1);
    // Types without definitions accept only an empty list.
    EXPECT_EQ(RepoCreateParam::validateParamValues(3, list), 0);
    EXPECT_EQ(RepoCreateParam::validateParamValues(3, RWTValOrderedVector<RepoCreateParam>()), 1);
}

TEST(CreateParams, EqualityIsTypeAndId) {
    EXPECT_TRUE(RepoCreateParam(6, 1, u"a", u"b") == RepoCreateParam(6, 1, u"c", u"d"));
    EXPECT_FALSE(RepoCreateParam(6, 1, u"a", u"b") == RepoCreateParam(6, 2, u"a", u"b"));
    const RepoCreateParam none;
    EXPECT_EQ(none.m_dbType, 0u);
    EXPECT_TRUE(none.m_name.isEmpty());
}

}  // namespace
