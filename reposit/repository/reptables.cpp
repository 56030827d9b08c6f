/*
 * Builds a constant catalogue with one record for each repository table id, and merges and checks
 * name=value creation parameters. A record's text is either a full SELECT statement or the bare
 * table name; repTableHasSelect tells the two apart, and repTableName gets the name out of both.
 * Creation parameters take a separate path: mergeRepoCreateParams writes values into a list that
 * already holds the parameters, and validateParamValues tests such a list against the
 * RepoCreateParams rows of one database type. The two paths share no state.
 */
#include "reposit/repository/reptables.h"

#include <initializer_list>

namespace {

// Table names by id; the ids are the index.
constexpr const char* kTableNames[kRepTableCount] = {
    "OPB_SUBJECT", "OPB_DBD", "OPB_SCHEMA", "OPB_TARGINDEX", "OPB_TARGINDEXFLD", "OPB_PICDSC", "OPB_SRC_FLD",
    "OPB_SRC", "OPB_TARG_FLD", "OPB_TARG", "OPB_SELINFO", "OPB_RTSEQ", "OPB_KEYWORD", "OPB_MAPPING",
    "OPB_DBDS", "OPB_TDS", "OPB_WIDGET_DEP", "OPB_WIDGET", "OPB_WIDGET_EXPR", "OPB_EXPRESSION",
    "OPB_WIDGET_INST", "OPB_MAP_TARG_INFO", "OPB_WIDGET_FIELD", "OPB_MAP_OPTIONS", "OPB_WIDGET_ATTR",
    "OPB_SHORTCUT", "OPB_NORM_FLD", "OPB_SERVER_INFO", "OPB_ANALYZE_DEP", "OPB_USERS", "OPB_GROUPS",
    "OPB_USER_GROUPS", "OPB_TARG_FLD_EXPR", "OPB_TARG_TBL_EXPR", "OPB_MD_CUBE", "OPB_MD_DIMENSION",
    "OPB_MD_LEVEL", "OPB_MD_LEVEL_FIELD", "OPB_MD_HIERARCHY", "OPB_MD_LVL_HRCHY", "OPB_MD_FACT",
    "OPB_MD_CUBE_FIELD", "OPB_MD_FACT_LEVEL", "OPB_MD_CUBE_HRCHY", "OPB_MD_FACT_FIELD", "OPB_GEN_OBJECT",
    "OPB_GEN_OBJ_REFS", "OPB_MD_HIER_GRAPH", "OPB_SCHEMA_IDS", "OPB_SCHEMA_DEPLOY", "OPB_SRV_LOC_VARS",
    "OPB_WIDGET_INIT", "OPB_WIDG_FLD_ATTR", "OPB_PROGRAM_INFO", "OPB_BCF_TREE", "OPB_BCF_BUSCOMPS",
    "OPB_TABLE_GROUP", "OPB_XML_INFO", "OPB_SAP_FUNC", "OPB_SAP_FUNC_PARAM", "OPB_SAP_STRUCT",
    "OPB_SAP_STRUCT_FLD", "OPB_SAP_FUNC_INST", "OPB_SAP_DSQ_OPRT", "OPB_SAP_FUNC_VARS", "OPB_SAP_CODEBLK",
    "OPB_SAP_PGMFLOW", "OPB_MAP_PARMVAR", "OPB_SEBL_MVL_LREL", "OPB_SEBL_MVL_ATTR", "OPB_SEBL_JOIN_ATTR",
    "OPB_SEBL_LINK", "OPB_SEBL_LINKX", "OPB_OBJECT_ACCESS", "OPB_MMD_DOMAIN", "OPB_MMD_METAEXT",
    "OPB_METAEXT_VAL", "OPB_TASK", "OPB_TASK_INST", "OPB_TASK_ATTR", "OPB_WORKFLOW", "OPB_WFLOW_DEP",
    "OPB_WFLOW_EXPR", "OPB_WFLOW_VAR", "OPB_WFLOW_PERVAL", "OPB_EVENT", "OPB_SCHEDULER", "OPB_SCHEDULE_LOGIC",
    "OPB_SESSION", "OPB_SESSION_CONFIG", "OPB_CFG_ATTR", "OPB_COMPONENT", "OPB_SWIDGET_INST", "OPB_EXTN_ATTR",
    "OPB_CNX", "OPB_CNX_ATTR", "OPB_SESS_CNX_REFS", "OPB_SESS_EXTNS", "OPB_SESS_FILE_REF", "OPB_FILE_DESC",
    "OPB_PARTITION_DEF", "OPB_KEY_RANGE", "OPB_MMD_TASK_ATTR", "OPB_MMD_TATTR_VAL", "OPB_MMD_CFG_ATTR",
    "OPB_MMD_CFGAT_VAL", "OPB_MMD_SESS_EXTNS", "OPB_MMD_LIBS", "OPB_MMD_EXTN_ATTR", "OPB_MMD_EATTR_VAL",
    "OPB_MMD_DBTYP2EXTN", "OPB_MMD_EXTN_CNXN", "OPB_MMD_ECNXN_REF", "OPB_MMD_CNX", "OPB_MMD_CNX_ATTR",
    "OPB_MMD_CATTR_VAL", "OPB_MMD_CATALOG", "OPB_MMD_PLGCOMP", "OPB_MMD_DBTYPE", "OPB_MMD_DBSUBTYPE",
    "OPB_MMD_KEYTYPE", "OPB_MMD_DATATYPE", "OPB_MMD_FLDATTR", "OPB_SESS_TASK_LOG", "OPB_SWIDGINST_LOG",
    "OPB_WFLOW_RUN", "OPB_TASK_INST_RUN", "OPB_WFLOW_VAR_RUN", "OPB_WFLOW_DEP_RUN", "OPB_WFLOW_CACHE",
    "OPB_MAP_PERSISVAL", "OPB_MMD_EXTN_WATTR", "OPB_TASK_VAL_LIST", "OPB_HASH_KEY", "OPB_MMD_CATTR2EXTN",
    "OPB_MMD_EATTR2CNX", "OPB_MMD_EXTN_FILE", "OPB_SESS_CNX_VALS", "OPB_SESS_FILE_VALS", "OPB_VERSION_PROPS",
    "OPB_CM_QUERY", "OPB_CM_QUERY_PARAM", "OPB_CM_LABEL", "OPB_CM_LABEL_REF", "OPB_CM_DEPLOY",
    "OPB_CM_DEPLOY_REF", "OPB_CM_DEPLOY_LOG", "OPB_CM_DEPDETAIL", "OPB_SERVER_NET", "OPB_SERVER_NET_REF",
    "OPB_WFLD_ATTR_DEF", "OPB_WFLD_ATTR", "OPB_WFLD_INOUTDEP", "OPB_SWIDG_GROUP", "OPB_DTL_SWIDG_LOG",
    "OPB_UPGRADE_HIST", "OPB_REPO_PARAM", "OPB_VALIDATE", "OPB_XML_QUAL", "OPB_PROF_RULESET",
    "OPB_PROF_METADATA", "OPB_PROF_SRC_REF", "OPB_MMD_TEMPLATE", "OPB_MMD_TMPL_ATTR", "OPB_MMD_TMPL2EXTN",
    "OPB_PROF_RESOURCE", "OPB_PROF_RES_DATA", "OPB_PROF_RES_REF", "OPB_MMD_DBTY2WATTR", "OPB_MMD_DBTY2WAVAL",
    "OPB_REPOSIT",
};

// One table whose statement is known. The three lists run parallel to the columns in selectText,
// so adding, removing or moving a column means changing every list that is filled. An empty list
// leaves that fact at 0 for all columns.
struct KnownTable {
    // Index into kTableNames and into the finished catalogue, so it must be below kRepTableCount.
    unsigned id;
    // The table name must be the last word, with nothing after it, because repTableName takes
    // whatever follows the last space.
    const char* selectText;
    std::initializer_list<int32_t> lengths;
    std::initializer_list<int32_t> sequences;
    std::initializer_list<int16_t> values;
};

// Copies at most 619 characters and then the terminator, so a longer statement would lose its end,
// and with it the table name that repTableName looks for.
constexpr void reptablesCopyText(char (&to)[620], const char* from) {
    size_t i = 0;
    for (; from[i] != '\0' && i + 1 < sizeof(to); ++i) to[i] = from[i];
    to[i] = '\0';
}

// Entry i of each list goes to column i: for table 1 the third length, 240, belongs to SRCNAM, and
// the second sequence, 6, to SUBJ_ID. A list longer than its array would write past the end, which
// constant evaluation rejects, so the build stops.
constexpr RepositTableInfo makeRecord(unsigned id, const char* text, std::initializer_list<int32_t> lengths,
                                      std::initializer_list<int32_t> sequences,
                                      std::initializer_list<int16_t> values) {
    // Zeroes the whole record first, so columns beyond the end of a short or empty list read 0,
    // which is distinct from the -1 entries in the filled lists.
    RepositTableInfo r{};
    r.tableId = static_cast<int32_t>(id);
    reptablesCopyText(r.selectText, text);
    size_t i = 0;
    for (int32_t v : lengths) r.columnLength[i++] = v;
    i = 0;
    for (int32_t v : sequences) r.columnSequence[i++] = v;
    i = 0;
    for (int16_t v : values) r.columnValue[i++] = v;
    return r;
}

// The tables whose columns are known. Records 0, 1, 156 and 170 are complete; for the others
// only the statement is known and the per-column facts stay 0.
constexpr KnownTable kKnownTables[] = {
    {0,
     "SELECT SUBJ_NAME, SUBJ_ID, INUSE, SUBJ_CREATOR, SUBJ_DESC, SRCTYPE, IS_SHARED, OWNER_ID, GROUP_ID, "
     "PERMISSIONS, CREATION_TIME, FOLDER_ATTR, SUBJ_GID, CREATE_INFO, OBJVERSION, VERSION_STATUS FROM OPB_SUBJECT",
     {240, -1, -1, 240, 2000, -1, -1, -1, -1, -1, 30, -1, 240, -1, -1, -1},
     {-1, 6, -1, -1, -1, -1, -1, 31, 32, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    // Columns are named with their table: the deployment copy joins these tables with others that
    // have columns of the same names.
    {1,
     "SELECT OPB_DBD.DBDID, OPB_DBD.SUBJ_ID, OPB_DBD.SRCNAM, OPB_DBD.DBDNAM, OPB_DBD.ROOTID, OPB_DBD.DBTYPE, "
     "OPB_DBD.SRCTYPE, OPB_DBD.VERSIONID, OPB_DBD.SRC_SUBTYPE, OPB_DBD.OBJVERSION, OPB_DBD.VERSION_NUMBER FROM "
     "OPB_DBD",
     {-1, -1, 240, 240, -1, -1, -1, -1, -1, -1, -1},
     {11, 6, -1, -1, 1, -1, -1, 7, -1, -1, -1},
     {2, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2}},
    {27,
     "SELECT SERVER_ID, SERVER_NAME, PROTOCOL, HOST_INFO, TIMEOUT, PORT_NO, HOSTNAME, IP_ADDRESS, "
     "LAST_SAVED, CODEPAGE_ID, OBJVERSION, SERVER_TYPE FROM OPB_SERVER_INFO",
     {}, {}, {}},
    {32,
     "SELECT OPB_TARG_FLD_EXPR.MAPPING_ID, OPB_TARG_FLD_EXPR.TARGET_INST_ID, OPB_TARG_FLD_EXPR.TARGET_FLD, "
     "OPB_TARG_FLD_EXPR.TRANS_EXPR, OPB_TARG_FLD_EXPR.USER_COMMENT, OPB_TARG_FLD_EXPR.VERSION_NUMBER FROM "
     "OPB_TARG_FLD_EXPR",
     {}, {}, {}},
    {33,
     "SELECT OPB_TARG_TBL_EXPR.MAPPING_ID, OPB_TARG_TBL_EXPR.TARGET_INST_ID, OPB_TARG_TBL_EXPR.GROUP_BY, "
     "OPB_TARG_TBL_EXPR.SRCFILTER, OPB_TARG_TBL_EXPR.CONDFILTER, OPB_TARG_TBL_EXPR.SQLOVERRIDE, "
     "OPB_TARG_TBL_EXPR.VERSION_NUMBER FROM OPB_TARG_TBL_EXPR",
     {}, {}, {}},
    {50, "SELECT SERVER_ID, VAR_ID, VAR_NAME, VAR_VALUE, IS_USERDEF, SERVER_TYPE FROM OPB_SRV_LOC_VARS",
     {}, {}, {}},
    {142,
     "SELECT LABEL_ID, LABEL_NAME, COMMENTS, CREATED_BY, OWNER_ID, GROUP_ID, CREATION_TIME, LAST_SAVED, "
     "LABEL_TYPE, LABEL_STATUS, CREATE_INFO, OBJVERSION FROM OPB_CM_LABEL",
     {}, {}, {}},
    {143,
     "SELECT LABEL_ID, OBJECT_ID, OBJECT_TYPE, VERSION_NUMBER, SUBJECT_ID, USER_ID, COMMENTS, APPLY_TIME FROM "
     "OPB_CM_LABEL_REF",
     {}, {}, {}},
    {148,
     "SELECT SERVER_NET_ID, SERVER_NET_NAME, SERVER_NET_DESC, LAST_SAVED, OBJVERSION FROM OPB_SERVER_NET",
     {}, {}, {}},
    {149, "SELECT SERVER_NET_ID, SERVER_ID, BIT_OPTIONS FROM OPB_SERVER_NET_REF", {}, {}, {}},
    {156, "SELECT DB_TYPE, PARAM_ID, PARAM_VALUE FROM OPB_REPO_PARAM", {-1, -1, 2000}, {-1, -1, -1}, {-1, -1, -1}},
    {170, "SELECT RECID, REPVERSION, DATAVERSION, REPOSIT_NAME, REPOSIT_DESC, REPOSIT_GID, CODEPAGE_ID FROM OPB_REPOSIT",
     {-1, -1, -1, 240, 2000, 240, -1},
     {-1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1}},
};

// Two passes, and their order matters: the first gives every id a record holding only its name,
// the second replaces whole records for the known tables. Run the other way round, the names would
// overwrite the statements.
constexpr std::array<RepositTableInfo, kRepTableCount> buildCatalogue() {
    std::array<RepositTableInfo, kRepTableCount> table{};
    for (unsigned id = 0; id < kRepTableCount; ++id) table[id] = makeRecord(id, kTableNames[id], {}, {}, {});
    // Should two rows carry the same id, the later one wins, since makeRecord starts from an empty
    // record and merges nothing.
    for (const KnownTable& known : kKnownTables)
        table[known.id] = makeRecord(known.id, known.selectText, known.lengths, known.sequences, known.values);
    return table;
}

// The space after the word is part of the match. A text shorter than the word fails at its own
// terminator, so nothing past its end is read; a bare name such as OPB_DBD already fails at its
// first letter.
constexpr bool startsWithSelect(const char* text) {
    const char* word = "SELECT ";
    for (size_t i = 0; word[i] != '\0'; ++i)
        if (text[i] != word[i]) return false;
    return true;
}

}  // namespace

// Being constinit, the catalogue is complete before any dynamic initialisation runs, so
// constructors of static objects elsewhere can read it.
constinit const std::array<RepositTableInfo, kRepTableCount> RepTableInfo = buildCatalogue();

// Returns what follows the last space. Record 156 ends in "FROM OPB_REPO_PARAM" and gives
// OPB_REPO_PARAM; a record with only a name has no space, so word stays at the start and the whole
// text is returned. An id out of range gives an empty string.
QvUString repTableName(unsigned tableId) {
    if (tableId >= kRepTableCount) return QvUString();
    const char* text = RepTableInfo[tableId].selectText;
    const char* word = text;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p == ' ') word = p + 1;
    return QvUString(word);
}

int repTableHasSelect(unsigned tableId) {
    // The range test must come first, as it keeps the index from being evaluated for an unknown
    // id.
    return tableId < kRepTableCount && startsWithSelect(RepTableInfo[tableId].selectText) ? 1 : 0;
}

// ---- upgrade history ----

const upgradeInfo upgradeHistory[kUpgradeHistoryRows] = {
    {"Rel61", "6.1", 119, 125, 0, 39, 41, 0},
    {"Rel62", "6.2", 125, 133, 0, 41, 41, 0},
    {"Rel70", "7.0", 133, 154, 0, 41, 59, 0},
    {"Rel71", "7.1", 154, 162, 0, 59, 73, 0},
    {"", "", 0, 0, 0, 0, 0, 0},
};

// ---- creation parameters ----

int DB2CreateParamDefine::validateTablespaceName(const QvUString& text) {
    // A single whitespace character anywhere refuses the name. Empty text is accepted, because the
    // loop has nothing to refuse.
    for (QvUChar c : text.str())
        if (qvUIsSpace(c)) return 0;
    return 1;
}

// Empty text passes validateTablespaceName but gives 0 here, so a valid value and a clause to keep
// are separate answers.
int DB2CreateParamDefine::keepTablespaceClause(const QvUString& text) {
    return text.isEmpty() ? 0 : 1;
}

// Gives 1 even for empty text, where keepTablespaceClause gives 0.
int DB2CreateParamDefine::keepTablespaceParamValue(const QvUString& /*text*/) {
    return 1;
}

// Writable although the table below is const: the row holds only the address, so a change to this
// word is visible through it.
uint32_t g_repoCreateParamWord = 0;

// Rows of one database type must stand together and the kRepoCreateParamsEnd row must stay last.
// validateParamValues has no row count: it looks for the first row of a type and walks on until
// the type changes.
const RepoCreateParamDefine RepoCreateParams[] = {
    {6, 1, "%TABLESPACE", 39212, 1, &g_repoCreateParamWord, 24, 2, 0, 0,
     &DB2CreateParamDefine::validateTablespaceName, &DB2CreateParamDefine::keepTablespaceClause,
     &DB2CreateParamDefine::keepTablespaceParamValue},
    {kRepoCreateParamsEnd, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

// With "A=1,b=2" the parameter A gets 1 and the parameter B gets 2. Names not yet in params are
// refused, not added, and empty text succeeds without a change. Each value is stored as its
// segment is read, so pairs ahead of a refused one stay set.
int RepoCreateParam::mergeRepoCreateParams(RWTValOrderedVector<RepoCreateParam>& params, const QvUString& text) {
    if (text.isEmpty()) return 0;
    // The added comma closes the last segment like the others, so the search for a comma always
    // succeeds. Text that itself ends in a comma, such as "A=1,", therefore yields an empty second
    // segment and is refused.
    const std::u16string work = text.str() + u",";
    size_t start = 0;
    while (start < work.size()) {
        const size_t comma = work.find(u',', start);
        const std::u16string segment = work.substr(start, comma - start);
        start = comma + 1;
        const size_t equals = segment.find(u'=');
        // A segment needs an equals sign with a name before it. "A=" passes and sets an empty
        // value.
        if (segment.empty() || equals == std::u16string::npos || equals == 0) return -1;
        // A value cannot contain an equals sign, nor a comma, which would already have split it;
        // there is no escape for either. Spaces are not trimmed and count as part of the name or
        // value.
        if (segment.find(u'=', equals + 1) != std::u16string::npos) return -1;
        const QvUString name(segment.substr(0, equals).c_str());
        const QvUString value(segment.substr(equals + 1).c_str());
        RepoCreateParam* match = nullptr;
        for (RepoCreateParam& param : params) {
            // Case is ignored, and the first parameter with the name is taken.
            if (param.m_name.equalsIgnoreCase(name)) {
                match = &param;
                break;
            }
        }
        if (match == nullptr) return -1;
        // A name that occurs twice in the text ends up with its later value.
        match->m_value = value;
    }
    return 0;
}

// Returns 1 when no value is refused and 0 at the first one that is. An empty list is valid for
// every type.
int RepoCreateParam::validateParamValues(uint32_t dbType, const RWTValOrderedVector<RepoCreateParam>& params) {
    size_t first = 0;
    while (RepoCreateParams[first].dbType != kRepoCreateParamsEnd && RepoCreateParams[first].dbType != dbType)
        ++first;
    // A type without rows takes no creation parameters, so only an empty list is valid for it.
    // Returning here also keeps the end marker's own value from being walked as a type below.
    if (RepoCreateParams[first].dbType == kRepoCreateParamsEnd) return params.isEmpty() ? 1 : 0;
    for (size_t i = 0; i < params.entries(); ++i) {
        const RepoCreateParam& param = params[i];
        // Starts at the type's first row for each parameter, so the order of params need not
        // follow the order of the rows. The end row has a different type and stops the walk.
        for (size_t row = first; RepoCreateParams[row].dbType == dbType; ++row) {
            if (RepoCreateParams[row].paramId != param.m_paramId) continue;
            // The first row with the parameter's id decides; the break then moves on to the next
            // parameter.
            if (RepoCreateParams[row].validateValue(param.m_value) == 0) return 0;
            break;
        }
    }
    return 1;
}
