/*
 * Decides whether a table or procedure name belongs to the repository's own schema, and picks the
 * script files for a repository database type. The name tests fold the given name and look it up
 * in a set that is built from a constant list on first use and only read afterwards. A table name
 * that misses the set gets a second chance through a prefix comparison; a procedure name does not.
 * The three script getters share one row lookup and differ only in the column they return. An
 * unknown database type raises an assertion and yields null.
 */
#include "reposit/repository/repnames.h"

#include <string>
#include <unordered_set>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

namespace {

// The repository's tables and views, upper case.
constexpr const char* kRepositTables[] = {
    "OPB_REPOSIT",
    "OPB_SUBJECT",
    "OPB_PICDSC",
    "OPB_SRC_FLD",
    "OPB_SRC",
    "OPB_SELINFO",
    "OPB_TARG",
    "OPB_TARG_FLD",
    "OPB_FLDLINK",
    "OPB_TARGINDEX",
    "OPB_TARGINDEXFLD",
    "OPB_RTSEQ",
    "OPB_DBD",
    "OPB_LOAD_MAPPING",
    "OPB_LOAD_DBDS",
    "OPB_LOAD_SDS",
    "OPB_LOAD_TDS",
    "OPB_LOAD_OPTIONS",
    "OPB_FLD_MAPPING",
    "OPB_LOAD_FLD_SCRUB",
    "OPB_LOAD_TBL_SCRUB",
    "OPB_LOAD_SESSION",
    "OPB_LOAD_FILES",
    "OPB_LOAD_SEQ",
    "OPB_SCHEMA",
    "OPB_LOAD_SPS",
    "OPB_BATCH_SESSION",
    "OPB_LOAD_BATCH",
    "OPB_BATCH_OBJECT",
    "OPB_DATABASES",
    "OPB_LOAD_SESS_CMDS",
    "OPB_SESSION_LOG",
    "OPB_SESS_TARG_LOG",
    "OPB_RECOVERY",
    "OPB_CC_MAPPINGS",
    "OPB_CC_INSTANCE",
    "OPB_CC_SRC_TBLS",
    "OPB_KEYWORD",
    "OPB_CC_VERSION",
    "OPB_CC_AFTER_IMG",
    "OPB_CC_BEFORE_IMG",
    "OPB_CC_LOG_RECORD",
    "OPB_CC_TRANSACTION",
    "OPB_SPS",
    "OPB_SS_SCHEMA",
    "OPB_SS_TABLES",
    "OPB_SESSION_PARAMS",
    "OPB_SS_DIMENSIONS",
    "OPB_SS_RELATIONS",
    "OPB_CC_HIGHLSN",
    "OPB_CC_IMG_TABLES",
    "OPB_CC_REF_TABLES",
    "OPB_CC_SRCDB_ATTR",
    "OPB_TARG_TEMP",
    "OPB_FLDLINK_TEMP",
    "OPB_SRC_TBL_INFO",
    "OPB_GRPBY_DATA",
    "OPB_FUNC_DATA",
    "OPB_TARGET_OPT",
    "OPB_TARGFLD_TEMP",
    "OPB_LOADSEQ_TEMP",
    "OPB_SOURCE_OPT",
    "OPB_SQL_OVERRIDE",
    "OPB_DEFERRED_TASKS",
    "OPB_MAPPING",
    "OPB_DBDS",
    "OPB_TDS",
    "OPB_WIDGET_DEP",
    "OPB_WIDGET",
    "OPB_WIDGET_EXPR",
    "OPB_EXPRESSION",
    "OPB_WIDGET_INST",
    "OPB_MAP_TARG_INFO",
    "OPB_SHORTCUT",
    "OPB_WIDGET_FIELD",
    "OPB_OBJECT_TYPE",
    "OPB_ATTR",
    "OPB_WIDGET_ATTR",
    "OPB_MAP_OPTIONS",
    "OPB_USERS",
    "OPB_GROUPS",
    "OPB_USER_GROUPS",
    "OPB_OBJECT_ACCESS",
    "OPB_REPOSIT_INFO",
    "OPB_NORM_FIELD",
    "OPB_SERVER_INFO",
    "OPB_OBJECT_LOCKS",
    "OPB_REPOSIT_LOG",
    "OPB_ANALYZE_DEP",
    "OPB_SESS_DSQ",
    "REP_SEG_FLDS",
    "REP_SRC_FILE_FLDS",
    "REP_SRC_TBL_FLDS",
    "REP_DATABASE_DEFS",
    "REP_SRC_FILES",
    "REP_SRC_TBLS",
    "REP_TBL_MAPPING",
    "REP_FLD_MAPPING",
    "REP_SCHEMA",
    "REP_TARG_TBLS",
    "REP_TARG_TBL_COLS",
    "REP_TARG_MAPPING",
    "REP_TARG_FLD_MAP",
    "REP_SRC_MAPPING",
    "REP_SRC_FLD_MAP",
    "REP_TARG_TBL_JOINS",
    "REP_LOAD_SESSIONS",
    "REP_SESS_LOG",
    "REP_SESS_TBL_LOG",
    "REP_SSCHEMA",
    "REP_SSCHEMA_TBLS",
    "REP_SSCHEMA_CARD",
    "REP_PIC_USAGE",
    "REP_FLD_DATATYPE",
    "REP_SRC_KEY_TYPES",
    "REP_TARG_KEY_TYPES",
    "REP_DB_TYPES",
    "REP_CARD_TYPE",
    "REP_TARG_TYPE",
    "REP_TARG_OLDCOLS",
    "REP_WORKFLOWS",
    "REP_SESSION_CNXS",
    "REP_SESSION_INSTANCES",
    "OPB_DBD_TEMP",
    "OPB_SRC_TEMP",
    "OPB_SRCFLD_TEMP",
    "OPB_PICDSC_TEMP",
    "OPB_INDEX_TEMP",
    "OPB_INDEXFLD_TEMP",
    "OPB_WIDGET_TEMP",
    "OPB_EXPR_TEMP",
    "OPB_SELINFO_TEMP",
    "OPB_MAPPING_TEMP",
    "OPB_KEYWORD_TEMP",
    "OPB_SRVR_RECOVERY",
    "OPB_NORM_FLD",
    "OPB_SS_TEMP",
    "OPB_TARG_FLD_EXPR",
    "OPB_TARG_TBL_EXPR",
    "OPB_MD_CUBE",
    "OPB_MD_DIMENSION",
    "OPB_MD_LEVEL",
    "OPB_MD_LEVEL_FIELD",
    "OPB_MD_HIERARCHY",
    "OPB_MD_LVL_HRCHY",
    "OPB_MD_FACT",
    "OPB_MD_CUBE_FIELD",
    "OPB_MD_FACT_LEVEL",
    "OPB_MD_CUBE_HRCHY",
    "OPB_MD_FACT_FIELD",
    "OPB_GEN_OBJECT",
    "OPB_GEN_OBJ_REFS",
    "OPB_MD_HIER_GRAPH",
    "OPB_SCHEMA_IDS",
    "OPB_SCHEMA_DEPLOY",
    "OPB_SRV_LOC_VARS",
    "OPB_WIDGET_INIT",
    "OPB_WIDG_FLD_ATTR",
    "OPB_PROGRAM_INFO",
    "OPB_BCF_TREE",
    "OPB_BCF_BUSCOMPS",
    "OPB_SESS_WIDG_INST",
    "OPB_TABLE_GROUP",
    "OPB_XML_INFO",
    "OPB_SAP_FUNC",
    "OPB_SAP_FUNC_PARAM",
    "OPB_SAP_STRUCT",
    "OPB_SAP_STRUCT_FLD",
    "OPB_SAP_FUNC_INST",
    "OPB_SAP_DSQ_OPRT",
    "OPB_SAP_FUNC_VARS",
    "OPB_SAP_CODEBLK",
    "OPB_SAP_PGMFLOW",
    "OPB_PARTITION",
    "OPB_SESS_PARMVAR",
    "OPB_MAP_PARMVAR",
    "OPB_MAP_PERVAL",
    "OPB_SEBL_MVL_LREL",
    "OPB_SEBL_MVL_ATTR",
    "OPB_SEBL_JOIN_ATTR",
    "OPB_SEBL_LINK",
    "OPB_SEBL_LINKX",
    "OPB_MMD_DOMAIN",
    "OPB_MMD_METAEXT",
    "OPB_METAEXT_VAL",
    "OPB_TASK",
    "OPB_TASK_INST",
    "OPB_TASK_ATTR",
    "OPB_WORKFLOW",
    "OPB_WFLOW_DEP",
    "OPB_WFLOW_EXPR",
    "OPB_WFLOW_VAR",
    "OPB_WFLOW_PERVAL",
    "OPB_EVENT",
    "OPB_SCHEDULER",
    "OPB_SCHEDULE_LOGIC",
    "OPB_SESSION",
    "OPB_SESSION_CONFIG",
    "OPB_CFG_ATTR",
    "OPB_COMPONENT",
    "OPB_SWIDGET_INST",
    "OPB_EXTN_ATTR",
    "OPB_CNX",
    "OPB_CNX_ATTR",
    "OPB_SESS_CNX_REFS",
    "OPB_SESS_EXTNS",
    "OPB_SESS_FILE_REF",
    "OPB_FILE_DESC",
    "OPB_PARTITION_DEF",
    "OPB_KEY_RANGE",
    "OPB_MMD_TASK_ATTR",
    "OPB_MMD_TATTR_VAL",
    "OPB_MMD_CFG_ATTR",
    "OPB_MMD_CFGAT_VAL",
    "OPB_MMD_SESS_EXTNS",
    "OPB_MMD_LIBS",
    "OPB_MMD_EXTN_ATTR",
    "OPB_MMD_EATTR_VAL",
    "OPB_MMD_DBTYP2EXTN",
    "OPB_MMD_EXTN_CNXN",
    "OPB_MMD_ECNXN_REF",
    "OPB_MMD_CNX",
    "OPB_MMD_CNX_ATTR",
    "OPB_MMD_CATTR_VAL",
    "OPB_MMD_CATALOG",
    "OPB_MMD_PLGCOMP",
    "OPB_MMD_DBTYPE",
    "OPB_MMD_DBSUBTYPE",
    "OPB_MMD_KEYTYPE",
    "OPB_MMD_DATATYPE",
    "OPB_MMD_FLDATTR",
    "OPB_SESS_TASK_LOG",
    "OPB_SWIDGINST_LOG",
    "OPB_WFLOW_RUN",
    "OPB_TASK_INST_RUN",
    "OPB_WFLOW_VAR_RUN",
    "OPB_WFLOW_DEP_RUN",
    "OPB_WFLOW_CACHE",
    "OPB_MAP_PERSISVAL",
    "OPB_MMD_EXTN_WATTR",
    "OPB_TASK_VAL_LIST",
    "OPB_HASH_KEY",
    "K2_SESS_UPGR",
    "K2_BAT_UPGR",
    "K2_SCHED_UPRG",
    "K2_FILE_UPGR",
    "K2_CNX_UPGR",
    "TMP_STATE",
    "OPB_MMD_CATTR2EXTN",
    "OPB_MMD_EATTR2CNX",
    "OPB_SESS_PER_FILES",
    "OPB_MMD_EXTN_FILE",
    "OPB_SESS_FILE_VALS",
    "OPB_SESS_CNX_VALS",
    "OPB_DTL_SWIDG_LOG",
    "OPB_UPGRADE_HIST",
    "TMP_EXPR_STATE",
    "TMP_EXPR_MAP_UPGR",
    "TMP_EXPR_WIDG_UPGR",
    "TMP_EXPR_WFLOWUPGR",
    "OPB_REPO_PARAM",
    "REP_SESSION_FILES",
    "REP_SESSION_INST_FILES",
    "OPB_VERSION_PROPS",
    "OPB_CM_QUERY",
    "OPB_CM_QUERY_PARAM",
    "OPB_CM_LABEL",
    "OPB_CM_LABEL_REF",
    "OPB_CM_DEPLOY",
    "OPB_CM_DEPLOY_REF",
    "OPB_CM_DEPLOY_LOG",
    "OPB_CM_DEPDETAIL",
    "OPB_SERVER_NET",
    "OPB_SERVER_NET_REF",
    "OPB_WFLD_ATTR_DEF",
    "OPB_WFLD_ATTR",
    "OPB_WFLD_INOUTDEP",
    "OPB_SWIDG_GROUP",
    "OPB_VALIDATE",
    "OPB_XML_QUAL",
    "OPB_PROF_RULESET",
    "OPB_PROF_METADATA",
    "OPB_PROF_SRC_REF",
    "OPB_MMD_TEMPLATE",
    "OPB_MMD_TMPL_ATTR",
    "OPB_MMD_TMPL2EXTN",
    "OPB_ATTR_CATEGORY",
    "OPB_PROF_RESOURCE",
    "OPB_PROF_RES_DATA",
    "OPB_PROF_RES_REF",
    "OPB_MMD_DBTY2WATTR",
    "OPB_MMD_DBTY2WAVAL",
    "REP_ALL_SOURCES",
    "REP_ALL_SOURCE_FLDS",
    "REP_ALL_TARGETS",
    "REP_ALL_TARGET_FLDS",
    "REP_ALL_MAPPINGS",
    "REP_ALL_MAPPLETS",
    "REP_ALL_TRANSFORMS",
    "REP_WIDGET_INST",
    "REP_WIDGET_DEP",
    "REP_WIDGET_ATTR",
    "REP_WIDGET_FIELD",
    "REP_MAPPING_UNCONN_PORTS",
    "REP_MAPPING_CONN_PORTS",
    "REP_METADATA_EXTNS",
    "REP_METADATA_EXTN_DEFINES",
    "REP_ALL_TASKS",
    "REP_ALL_SCHEDULERS",
    "REP_WFLOW_VAR",
    "REP_EVENT",
    "REP_TASK_INST",
    "REP_WORKFLOW_DEP",
    "REP_TASK_ATTR",
    "REP_SESS_WIDGET_CNXS",
    "REP_COMPONENT",
    "REP_SESS_PARTITION_DEF",
    "REP_SESS_CONFIG_PARM",
    "REP_WFLOW_RUN",
    "REP_TASK_INST_RUN",
    "REP_DEPLOY_GROUP",
    "REP_DEPLOY_GROUP_DETAIL",
    "REP_LABEL",
    "REP_LABEL_REF",
    "REP_USERS",
    "REP_USER_GROUPS",
    "REP_GROUPS",
    "REP_REPOSIT_INFO",
    "REP_SERVER_INFO",
    "REP_SUBJECT",
    "REP_SERVER_NET",
    "REP_SERVER_NET_REF",
    "REP_VERSION_PROPS",
};

// Every table whose name starts with this belongs to the repository, whatever follows.
constexpr char kTablePrefix[] = "OPB_CC_";

// The full list of procedure names that IsARepositSP accepts. No prefix rule backs it up, so a
// procedure added to the schema is recognised only once it is named here.
constexpr const char* kRepositProcedures[] = {
    "OPB_COPY_SCHEMA",   "OPB_DELETE_SCHEMA", "OPB_COPY_SOURCE",
    "OPB_COPY_MAPPINGS", "OPB_COPY_WIDGETS",  "OPB_CONSTRNT",
};

// Folds one UTF-16 unit at a time, and null gives an empty string. List entries and looked-up
// names must both pass through here: if one side were folded differently, equal names would no
// longer meet in the set.
std::u16string folded(const char16_t* s) {
    std::u16string out;
    for (; s && *s; ++s) out.push_back(qvUFoldCase(*s));
    return out;
}

// N is deduced from the array, so a list can grow without a separate count to maintain. A name
// listed twice, or twice with different case, ends up as one entry.
template <size_t N>
std::unordered_set<std::u16string> foldedSet(const char* const (&names)[N]) {
    std::unordered_set<std::u16string> set;
    set.reserve(N);
    // The temporary QvUString lives until the end of this statement, which keeps the pointer from
    // c_str valid while folded reads it.
    for (const char* n : names) set.insert(folded(QvUString(n).c_str()));
    return set;
}

// The local static is filled by the first call and not at program start, so it does not depend on
// the initialisation order of other globals. The language guarantees that concurrent first calls
// build it once.
const std::unordered_set<std::u16string>& tableSet() {
    static const std::unordered_set<std::u16string> set = foldedSet(kRepositTables);
    return set;
}

// Kept apart from the table set, so a table name such as OPB_TASK is not taken for a procedure.
const std::unordered_set<std::u16string>& procedureSet() {
    static const std::unordered_set<std::u16string> set = foldedSet(kRepositProcedures);
    return set;
}

// Script files that build, drop and index the repository schema, by repository database type.
struct ScriptRow {
    // The search key. Each type needs a row of its own, because findScripts stops at the first
    // match.
    int dbType;
    const char* build;
    const char* drop;
    const char* index;
};
// Rows share files: types 5 and 6 use the drop script of type 2, and types 2 to 6 use one index
// script. Editing a shared script therefore affects several database types, while type 15 has
// three files of its own.
constexpr ScriptRow kScripts[] = {
    {2, "sybrpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"}, {3, "orarpbld.sq_", "orarpdrp.sq_", "mkrpidx.sq_"},
    {4, "infrpbld.sq_", "infrpdrp.sq_", "mkrpidx.sq_"}, {5, "sqlrpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"},
    {6, "db2rpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"}, {15, "terrpbld.sq_", "terrpdrp.sq_", "mkteridx.sq_"},
};

// The returned pointer refers to the constant table, so it stays valid for the whole run and must
// not be freed.
const ScriptRow* findScripts(int dbType) {
    for (const ScriptRow& r : kScripts)
        if (r.dbType == dbType) return &r;
    // Reached only when no row matches, for example for type 7, since the table goes from 6 to 15.
    // The null that follows is passed on by the getters.
    qvassert("common/reposit/reposit", __LINE__);
    return nullptr;
}

}  // namespace

// Case does not matter, but the whole name counts: "opb_task" gives 1, while the same name with an
// owner and a dot in front gives 0. Null and empty names give 0.
extern "C" int IsARepositTbl(const char16_t* name) {
    if (name == nullptr) return 0;
    if (tableSet().count(folded(name)) != 0) return 1;
    // Takes off the terminating zero, which leaves 7 for "OPB_CC_".
    const size_t prefixLen = sizeof(kTablePrefix) - 1;
    size_t i = 0;
    // Stopping at the end of the name keeps a short one from being read past its terminator. The
    // given character is raised to upper case and the prefix is not, so the prefix must itself be
    // written in upper case.
    for (; i < prefixLen && name[i] != u'\0'; ++i)
        if (qvUToUpper(name[i]) != static_cast<char16_t>(kTablePrefix[i])) return 0;
    // "opb_cc_x" reaches 7 and gives 1, and so does the bare prefix. "OPB_CC" ends at 6 and gives
    // 0.
    return i == prefixLen ? 1 : 0;
}

// Matches complete names without regard to case, so "opb_constrnt" gives 1 and "OPB_CONSTRNT2"
// gives 0.
extern "C" int IsARepositSP(const char16_t* name) {
    if (name == nullptr) return 0;
    return procedureSet().count(folded(name)) != 0 ? 1 : 0;
}

// Gives a bare file name without a directory, for example "orarpbld.sq_" for type 3. Callers must
// be ready for null when the type has no row.
const char* TRepositoryBase::GetRepBldScript(int dbType) {
    const ScriptRow* r = findScripts(dbType);
    return r ? r->build : nullptr;
}

// The name need not resemble the build script's: type 6 builds with "db2rpbld.sq_" but drops with
// "sybrpdrp.sq_". Take both from the table instead of deriving one from the other.
const char* TRepositoryBase::GetRepDrpScript(int dbType) {
    const ScriptRow* r = findScripts(dbType);
    return r ? r->drop : nullptr;
}

// Type 15 gives "mkteridx.sq_" and the other listed types give "mkrpidx.sq_"; an unlisted type
// gives null, not the common script.
const char* TRepositoryBase::GetRepIdxScript(int dbType) {
    const ScriptRow* r = findScripts(dbType);
    return r ? r->index : nullptr;
}
