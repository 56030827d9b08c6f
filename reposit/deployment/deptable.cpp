/*
 * Answers, for a repository table id, which columns its rows have and what they mean: the id
 * sequence a column belongs to, the column that owns it, whether it is the row's own id, and its
 * kind. The answers come from one shared catalogue, filled on first use from the table records
 * that list their own columns and then from the built-in texts below. Later calls can add or
 * replace columns. Functions that read the catalogue hold its lock and hand out copies, so a
 * result does not follow later changes. Positions count integer columns and text columns
 * separately.
 */
#include "reposit/deployment/deptable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "reposit/deployment/depbind.h"

namespace {

// Column kinds the id assignment tells apart.
enum : int16_t {
    // These numbers leave this file as they are, in columnKind and in bind5 of a cell, and table
    // records store their kinds as bytes that are copied into the same field. Renumbering here
    // alone would make those sources disagree.
    kVersion = 1,
    kRefVersion = 2,
    kMarked = 3,
    kRequired = 4,
    kVisible = 5,
    kCheckoutUser = 6,
    kUtcSaved = 7,
    kSavedText = 8,
};

// The built-in column facts, one text per table, columns in row order separated by ",":
//   NAME          plain integer          NAME:t   text            NAME:L   last-saved text
//   NAME=o<seq>   own id of sequence     NAME=r<seq>  reference   NAME=q<seq>  reference that must resolve
//   NAME:v        version of the owner   NAME:V   referenced object's version
//   NAME:m        marked                 NAME:s   visible         NAME:u   checkout user
//   NAME:U        last saved, UTC seconds
// ">OWNER" after any of them names the owner column. The integer columns the row steps read come
// first, in the order hosts have laid them out; the rest of each table follows.
struct BuiltinTable {
    int tableId;
    const char* columns;
};
// Adjacent literals are joined into one text, so a piece that another column follows must end with
// its comma. Without it, "VERSION_NUMBER:v>SRC_ID" and "IS_VISIBLE:s" would run together as one
// column. The order matters too, because a column's position is counted from this text: one
// inserted in front shifts those of its class behind it.
constexpr BuiltinTable kBuiltinTables[] = {
    {2, "CREATION_TIME:t,SUBJ_ID=r6,VERSIONID=r7"},
    {3, "INDEXID=o8,IDXFLDID=o9,TABLEID=o4,VERSION_NUMBER:v>TABLEID"},
    {4, "FLDID=r5,INDEXID=o8"},
    {6, "FLDID=o2,SRC_ID=o1,PICID=r24,VERSION_NUMBER:v>SRC_ID,KEYTYPE,REF_FLDID=r2"},
    {7,
     "SRC_ID=o1,SUBJ_ID=r6,SELID=r3,DBDID=r11,FILE_ID=r49,CREATE_INFO,SOURCE_NAME:t,VERSION_NUMBER:v>SRC_ID,"
     "IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,VERSIONID=r7,LAST_SAVED:L"},
    {8, "FLDID=o5,TARGET_ID=o4,VERSION_NUMBER:v>TARGET_ID,KEYTYPE,REF_FLDID=r5"},
    {9,
     "TARGET_ID=o4,SUBJ_ID=r6,INDEXID=r8,FILE_ID=r49,CREATE_INFO,TARGET_NAME:t,VERSION_NUMBER:v>TARGET_ID,"
     "IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,VERSIONID=r7,LAST_SAVED:L"},
    {12, "KEYWORD_ID=o20,TARGET_ID=o4,VERSION_NUMBER:v>TARGET_ID,KEYWORD:t,KEYWORD_ORDER"},
    {13,
     "MAPPING_ID=o12,VERSION_NUMBER:v>MAPPING_ID,SUBJECT_ID=r6,REF_WIDGET_ID=r28,CREATE_INFO,LAST_SAVED:L,"
     "MAPPING_NAME:t,IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,VERSION_ID=r7,IS_INVALIDATED"},
    {17,
     "WIDGET_ID=o28,WIDGET_PROP,WIDGET_TYPE,SUBJECT_ID=r6,IS_REUSABLE,FILE_ID=r49,CREATE_INFO,WIDGET_NAME:t,"
     "VERSION_NUMBER:v>WIDGET_ID,IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,VERSION_ID=r7,LAST_SAVED:L"},
    {18, "EXPR_ID=o27,WIDGET_ID=o28,WIDGET_TYPE,VERSION_NUMBER:v>WIDGET_ID"},
    {19, "EXPR_ID=o27,VERSION_NUMBER:v>EXPR_ID,LINE_NO,EXPRESSION:t"},
    // A link's port ids take their sequence from the kind of instance they sit on, which the id
    // assignment looks up; the catalogue names an instance-level one so that it is asked.
    {16,
     "MAPPING_ID=o12,VERSION_NUMBER:v>MAPPING_ID,FROM_INSTANCE_ID=o10001>MAPPING_ID,FROM_FIELD_ID=r10000,"
     "TO_INSTANCE_ID=o10001>MAPPING_ID,TO_FIELD_ID=r10000"},
    {34,
     "CUBE_ID=o35,SUBJECT_ID=r6,CUBE_NAME:t,VERSION_NUMBER:v>CUBE_ID,IS_VISIBLE:s,CHECKOUT_USER_ID:u,"
     "VERSION_STATUS,VERSION_ID=r7,LAST_SAVED:L"},
    {35,
     "DIMENSION_ID=o36,SUBJECT_ID=r6,DIMENSION_NAME:t,VERSION_NUMBER:v>DIMENSION_ID,IS_VISIBLE:s,"
     "CHECKOUT_USER_ID:u,VERSION_STATUS,VERSION_ID=r7,LAST_SAVED:L"},
    {20,
     "MAPPING_ID=o12,VERSION_NUMBER:v>MAPPING_ID,INSTANCE_ID=o10001>MAPPING_ID,WIDGET_ID=q28,WIDGET_TYPE,"
     "INSTANCE_NAME:t"},
    {22,
     "WIDGET_ID=o28,FIELD_ID=o10000>WIDGET_ID,SRC_FIELD_ID,WIDGET_FLD_PROP,VERSION_NUMBER:v>WIDGET_ID,"
     "WIDGET_TYPE,PORTTYPE,GROUP_ID,OUTGROUP_ID,FIELD_NAME:t"},
    {24,
     "SESSION_ID=r42,MAPPING_ID=r12,INSTANCE_ID,WIDGET_ID=r28,ATTR_ID,SESSION_TASK_ID=r42,WIDGET_TYPE,"
     "ATTR_VALUE:t,VERSION_NUMBER"},
    {25,
     "SUBJECT_ID=r6,OBJECT_ID=r1,OBJECT_TYPE,OBJECT_SUBTYPE,REPOSITORY_ID,REPOSITORY_NAME:t,"
     "REFERENCE_TYPE,PARENT_ID=r11,VERSION_ID=r7,VERSION_NUMBER:v>OBJECT_ID,UTC_LAST_SAVED:U,IS_VISIBLE:s,"
     "CHECKOUT_USER_ID:u,VERSION_STATUS,IS_MARKED:m,UTC_REF_TIME,UTC_CHECKIN,TEMPLATE_ID,SHORTCUT_NAME:t,"
     "CREATION_TIME:t"},
    {51, "MAPPING_ID=o12,WIDGET_ID=r28,VERSION_NUMBER:v>MAPPING_ID,WIDGET_TYPE"},
    {52, "SESSION_ID=r42,MAPPING_ID=o12,OBJECT_ID,OBJECT_TYPE,VERSION_NUMBER:v>MAPPING_ID"},
    {53, "MAPPING_ID=o12,VERSION_NUMBER:v>MAPPING_ID,INSTALL_TIME:t"},
    {56, "OBJECT_ID=r1,OBJECT_TYPE,VERSION_NUMBER"},
    {57, "OBJECT_ID=r1,OBJECT_TYPE,VERSION_NUMBER"},
    {73, "OBJECT_ID=r44,OBJECT_TYPE,USER_ID=r31,USER_TYPE,PERMISSIONS"},
    {76, "OBJECT_ID=r28,OBJECT_TYPE,VENDOR_ID,DOMAIN_ID,BIT_OPTIONS,VERSION_NUMBER,METAEXT_NAME:t"},
    {77,
     "TASK_ID=o42,SUBJECT_ID=r6,TASK_TYPE,IS_REUSABLE,CREATE_INFO,TASK_NAME:t,VERSION_NUMBER:v>TASK_ID,"
     "IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,IS_INVALIDATED,LAST_SAVED:L"},
    {78,
     "INSTANCE_ID=o10004>WORKFLOW_ID,SERVER_ID=r30,BIT_OPTIONS,WORKFLOW_ID=o42,TASK_ID=q42,TASK_TYPE,"
     "VERSION_NUMBER:v>WORKFLOW_ID,INSTANCE_NAME:t"},
    {79,
     "WORKFLOW_ID=r42,REF_SESSION_ID=r42,TASK_ID=o42,TASK_TYPE,ATTR_ID,ATTR_VALUE:t,"
     "VERSION_NUMBER:v>TASK_ID,INSTANCE_ID,COMPONENT_TYPE"},
    {80, "WORKFLOW_ID=o42,BIT_OPTIONS,SERVER_ID=r30,VERSION_NUMBER:v>WORKFLOW_ID"},
    {81,
     "WORKFLOW_ID=o42,FROM_INST_ID=o10004>WORKFLOW_ID,TO_INST_ID=o10004>WORKFLOW_ID,"
     "VERSION_NUMBER:v>WORKFLOW_ID,CONDITION:t"},
    {84, "SUBJECT_ID=r6,WORKFLOW_ID=r42,WORKLET_INST_ID,VARIABLE_ID,WORKLET_ID=r42,VAR_VALUE:t,LAST_SAVED:L"},
    {85, "EVENT_ID=o46,WORKFLOW_ID=o42,VERSION_NUMBER:v>WORKFLOW_ID"},
    {86,
     "SCHEDULER_ID=o47,SUBJECT_ID=r6,IS_REUSABLE,CREATE_INFO,SCHEDULER_NAME:t,VERSION_NUMBER:v>SCHEDULER_ID,"
     "IS_VISIBLE:s,CHECKOUT_USER_ID:u,VERSION_STATUS,LAST_SAVED:L"},
    {89,
     "CONFIG_ID=o45,SUBJECT_ID=r6,CREATE_INFO,CONFIG_NAME:t,VERSION_NUMBER:v>CONFIG_ID,IS_VISIBLE:s,"
     "CHECKOUT_USER_ID:u,VERSION_STATUS,LAST_SAVED:L"},
    {88, "SESSION_ID=o42,MAPPING_ID=q12,VERSION_NUMBER:v>SESSION_ID"},
    {93, "WORKFLOW_ID=r42,SESSION_ID=o42,VERSION_NUMBER:v>SESSION_ID,SESSION_INST_ID"},
    {94, "OBJECT_ID=o44,OWNER_ID=r31,GROUP_ID=r32,OBJECT_NAME:t,LAST_SAVED:L,OBJECT_TYPE"},
    {95,
     "WORKFLOW_ID=r42,SESSION_ID=o42,VERSION_NUMBER:v>SESSION_ID,SESSION_INST_ID,OBJECT_TYPE,OBJECT_ID=r44"},
    {96, "WORKFLOW_ID=r42,SESSION_ID=o42,VERSION_NUMBER:v>SESSION_ID,SESSION_INST_ID"},
    {90, "WORKFLOW_ID=r42,SESSION_ID=r42,CONFIG_ID=o45,VERSION_NUMBER:v>CONFIG_ID,SESSION_INST_ID"},
    {91,
     "REF_OBJ_ID=q42,OBJECT_SEQ_TYPE,REF_VERSION_NUMBER:V>REF_OBJ_ID,WORKFLOW_ID=r42,TASK_ID=o42,"
     "VERSION_NUMBER:v>TASK_ID,TASK_INST_ID,REF_OBJ_TYPE,OBJECT_TYPE"},
    // An instance inside a mapplet has a packed id whose low half belongs to the mapplet's mapping.
    {92,
     "SESSION_ID=o42,MAPPING_ID=r12,INSTANCE_ID=r10001>MAPPING_ID,WIDGET_ID=r28,WIDGET_TYPE,SHORTCUT_TYPE,"
     "BIT_FLAGS,VERSION_NUMBER:v>SESSION_ID,MAPPLET_MAP_ID=r12"},
    {99, "FILE_ID=o49,VERSION_NUMBER,SUBJECT_ID=r6"},
    {125, "SERVER_ID=r30"},
    {126, "SERVER_ID=r30,CHILD_RUN_ID"},
    {132, "WORKFLOW_ID=r42,SESSION_ID=r42,TASK_ID=o42,VERSION_NUMBER:v>TASK_ID,INSTANCE_ID,COMPONENT_TYPE"},
    {130,
     "WORKFLOW_ID=r42,SESSION_INST_ID,SUBJECT_ID=r6,MAPPING_ID=r12,MAPPLET_ID=r28,MAPPLET_INST_ID,PV_ID,"
     "VERSION_ID,PV_VALUE:t,LAST_SAVED:L"},
    {139,
     "OBJECT_ID=r1,OBJECT_TYPE,IS_SHORTCUT,OBJECT_SUBTYPE,VERSION_NUMBER:v>OBJECT_ID,SUBJECT_ID=r6,"
     "USER_ID=r31,UTC_LAST_SAVED,PURGED_BY_USERID=r31,OBJECT_NAME:t,GROUP_NAME:t,LAST_SAVED:t,COMMENTS:t,"
     "SAVED_FROM:t"},
    {143,
     "LABEL_ID=r51,OBJECT_ID=r1,OBJECT_TYPE,VERSION_NUMBER,SUBJECT_ID=r6,USER_ID=r31,COMMENTS:t,APPLY_TIME:"
     "t"},
    {157, "OBJECT_ID=r1,OBJECT_TYPE,VERSION_NUMBER,SUBJECT_ID=r6"},
    {158, "OBJECT_ID=r1,OBJECT_TYPE,VERSION_NUMBER"},
};

// The test is spelled out for ASCII, so it does not depend on the locale. An empty name fails.
bool plainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Zero and negative numbers pass, as they stand for a column without a sequence. A caller that
// needs a real sequence must also test for more than zero, as readColumn does.
bool sequenceInRange(int32_t sequence) {
    return sequence <= 0 || sequence <= 56 || (sequence >= 10000 && sequence <= 10004);
}

// One column of the notation above; false for a malformed one.
bool readColumn(std::string_view text, DeployColumn& out) {
    // Resetting first means nothing of an earlier column survives in a reused object. After a
    // false return the object may be half filled, so the caller drops it.
    out = DeployColumn();
    // The owner is cut off before the mark is looked for, so that the rest ends with the mark's
    // own characters. "FROM_INSTANCE_ID=o10001>MAPPING_ID" gives owner MAPPING_ID, then name
    // FROM_INSTANCE_ID, then "o10001", which sets the own-id flag and sequence 10001.
    if (const size_t gt = text.find('>'); gt != std::string_view::npos) {
        out.owner = std::string(text.substr(gt + 1));
        text = text.substr(0, gt);
    }
    const size_t mark = text.find_first_of(":=");
    out.name = std::string(text.substr(0, mark));
    // With no mark it is a plain integer column, with neither sequence nor kind.
    if (mark == std::string_view::npos) return plainName(out.name);
    const std::string_view rest = text.substr(mark + 1);
    if (rest.empty()) return false;
    if (text[mark] == '=') {
        int32_t sequence = 0;
        for (char c : rest.substr(1)) {
            // The limit is tested before each digit is added, so the value cannot pass 1000009 and
            // the multiplication cannot overflow. Numbers that large are then turned down by the
            // range test below.
            if (c < '0' || c > '9' || sequence > 100000) return false;
            sequence = sequence * 10 + (c - '0');
        }
        out.sequence = sequence;
        // An "r" changes neither flag nor kind, since a plain reference is described by its
        // sequence alone. A "q" is such a reference with the required kind added.
        if (rest[0] == 'o')
            out.ownIdFlag = 1;
        else if (rest[0] == 'q')
            out.columnKind = kRequired;
        else if (rest[0] != 'r')
            return false;
        // "ID=o" without digits leaves the sequence at 0 and is refused here.
        return plainName(out.name) && sequence > 0 && sequenceInRange(sequence);
    }
    // Marks after ":" are a single letter, so "NAME:tt" is malformed rather than read as text.
    if (rest.size() != 1) return false;
    switch (rest[0]) {
        case 't':
            out.text = 1;
            break;
        case 'L':
            // This letter sets two facts: the value is text, so it counts among the text columns,
            // and its kind tells it apart from ordinary text.
            out.text = 1;
            out.columnKind = kSavedText;
            break;
        case 'v':
            out.columnKind = kVersion;
            break;
        case 'V':
            out.columnKind = kRefVersion;
            break;
        case 'm':
            out.columnKind = kMarked;
            break;
        case 's':
            out.columnKind = kVisible;
            break;
        case 'u':
            out.columnKind = kCheckoutUser;
            break;
        case 'U':
            out.columnKind = kUtcSaved;
            break;
        default:
            return false;
    }
    return plainName(out.name);
}

class Catalogue {
  public:
    // Fills the tables in two passes, records first and built-in texts second. It takes no lock,
    // because the object is built as a function-local static and other threads wait until that is
    // done.
    Catalogue() {
        // Records that list their columns describe their tables themselves.
        for (unsigned id = 0; id < kRepTableCount; ++id) {
            std::vector<DeployColumn> columns = deploySelectColumns(RepTableInfo[id]);
            // A record without a usable column list gets no entry here, which leaves the table to
            // the built-in texts or to deployDescribeColumn.
            if (columns.empty()) continue;
            DeployTable& table = m_tables[static_cast<int>(id)];
            table.tableId = static_cast<int>(id);
            table.columns = std::move(columns);
        }
        for (const BuiltinTable& builtin : kBuiltinTables) {
            DeployTable& table = m_tables[builtin.tableId];
            table.tableId = builtin.tableId;
            std::string_view list(builtin.columns);
            while (!list.empty()) {
                const size_t comma = list.find(',');
                DeployColumn column;
                // A malformed built-in column is a fault of this file; its test reads every one.
                if (readColumn(list.substr(0, comma), column))
                    table.columns.push_back(std::move(column));
                else
                    m_faults.push_back(builtin.tableId);
                // After the last column there is no comma, and the empty view ends the loop.
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
            // The version of the row's own object (its owner column is an own id of the row) is
            // of the object's family: a group deployment moves it to the object's next version.
            for (DeployColumn& column : table.columns)
                if (column.columnKind == kVersion && !column.owner.empty())
                    if (const DeployColumn* owner = table.find(column.owner);
                        owner != nullptr && owner->ownIdFlag)
                        column.ownIdFlag = 1;
        }
    }
    // Guards the tables once the catalogue is built. It is not recursive, so code holding it must
    // not call another function here that takes it. The DeployTable methods take no lock and may
    // be called under it.
    std::mutex lock;
    std::map<int, DeployTable> m_tables;
    // Holds a table id once for each malformed column, so an id can appear more than once.
    std::vector<int> m_faults;
};

// The catalogue is built on the first call, and the language makes sure that just one thread
// builds it.
Catalogue& catalogue() {
    static Catalogue s_catalogue;
    return s_catalogue;
}

}  // namespace

// Counts the columns of the wanted class alone, so the result is not the place in the whole row.
// In the built-in text of table 2, "CREATION_TIME:t,SUBJ_ID=r6,VERSIONID=r7", SUBJ_ID is integer 0
// and CREATION_TIME is text 0. A name that exists in the other class gives -1.
int DeployTable::index(const std::string& name, int text) const {
    int position = 0;
    for (const DeployColumn& column : columns) {
        if ((column.text != 0) != (text != 0)) continue;
        if (column.name == name) return position;
        ++position;
    }
    return -1;
}

int DeployTable::width(int text) const {
    int count = 0;
    // Both sides are reduced to true or false first, so any nonzero value counts as text.
    for (const DeployColumn& column : columns) count += (column.text != 0) == (text != 0) ? 1 : 0;
    return count;
}

// Looks through both classes and returns the first match. The pointer leads into the columns
// vector, so it holds only until that vector is changed or destroyed; the functions below copy
// from it while they hold the lock.
const DeployColumn* DeployTable::find(const std::string& name) const {
    for (const DeployColumn& column : columns)
        if (column.name == name) return &column;
    return nullptr;
}

// Splits the record's SELECT text at its commas and pairs the n-th name with the n-th slot of the
// record's column arrays. The result is empty if the text has no "SELECT " at its start, no " FROM
// ", or a zero first length. A comma inside an expression would count as a separator and shift the
// pairing, so the list must hold simple columns.
std::vector<DeployColumn> deploySelectColumns(const RepositTableInfo& record) {
    std::vector<DeployColumn> out;
    // The length is bounded by the array, so a text that fills it without a closing zero is not
    // read past its end.
    const std::string_view text(record.selectText, strnlen(record.selectText, sizeof(record.selectText)));
    const size_t to = text.find(" FROM ");
    if (text.rfind("SELECT ", 0) != 0 || to == std::string_view::npos || record.columnLength[0] == 0)
        return out;
    // Integer positions of the record's own columns, for the owner column it names by position.
    std::vector<std::string> integers;
    // Seven is the length of "SELECT ", so the first name starts here.
    size_t pos = 7;
    for (unsigned col = 0; col < kMaxBindColumns && record.columnLength[col] != 0 && pos < to; ++col) {
        size_t end = text.find(',', pos);
        // The last column has no comma before " FROM ", and a comma found later belongs to another
        // part of the statement.
        if (end == std::string_view::npos || end > to) end = to;
        std::string_view name = text.substr(pos, end - pos);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // A column named with its table ("OPB_DBD.DBDNAM") is known by its own name.
        if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        DeployColumn column;
        column.name = std::string(name);
        // The sign of the length carries the class: positive for text, negative for integer. Zero
        // has already ended the loop.
        column.text = record.columnLength[col] > 0 ? 1 : 0;
        if (column.text == 0) {
            column.sequence = record.columnSequence[col];
            // The flag is stored as two bytes, low byte first, so the bytes 1 and 0 give 1. These
            // pairs take up the first 2 * kMaxBindColumns bytes, and one kind byte per column
            // follows them.
            column.ownIdFlag =
                static_cast<int16_t>(record.columnFlags[2 * col] | record.columnFlags[2 * col + 1] << 8);
            column.columnKind = record.columnFlags[2 * kMaxBindColumns + col];
            integers.push_back(column.name);
        }
        out.push_back(std::move(column));
        // Steps over the comma. After the last column this lies beyond " FROM" and its leading
        // space, so the loop ends.
        pos = end + 1;
    }
    // The record names an owner by its position among the integer columns.
    for (unsigned col = 0; col < out.size(); ++col) {
        if (out[col].text != 0) continue;
        // The slot is that of the column in the whole row, but the value in it counts integer
        // columns alone. With A integer, B text and C integer, an owner of 1 means C, not B. This
        // needs a second pass because an owner may stand after the column it owns. A negative or
        // too large value leaves the column without an owner.
        const int16_t owner = record.columnValue[col];
        if (owner >= 0 && static_cast<size_t>(owner) < integers.size())
            out[col].owner = integers[static_cast<size_t>(owner)];
    }
    return out;
}

bool deployTableEntry(int tableId, DeployTable& out) {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    // An entry can exist without columns, because deployDescribeColumn creates it before its last
    // checks. Such a table counts as not described, and out is cleared so that no earlier content
    // remains.
    if (it == c.m_tables.end() || it->second.columns.empty()) {
        out = DeployTable();
        return false;
    }
    out = it->second;
    return true;
}

int deployColumnIndex(int tableId, const char* column, int text) {
    // This has to come before the call to index, where the pointer becomes a std::string, which
    // must not be built from null.
    if (column == nullptr) return -1;
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    return it != c.m_tables.end() ? it->second.index(column, text) : -1;
}

int deployColumnCount(int tableId, int text) {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    // An unknown table gives 0, the same as a known one without columns of that class;
    // deployTableDescribed tells the two apart when the table has no columns at all.
    return it != c.m_tables.end() ? it->second.width(text) : 0;
}

bool deployTableDescribed(int tableId) {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    return it != c.m_tables.end() && !it->second.columns.empty();
}

bool deployColumnFacts(int tableId, const std::string& column, DeployColumn& out) {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    const DeployColumn* found = it != c.m_tables.end() ? it->second.find(column) : nullptr;
    // Unlike deployTableEntry, a failed lookup leaves out as it was.
    if (found == nullptr) return false;
    out = *found;
    return true;
}

// Writes a column's facts into a bind cell, turning the owner's name into its integer position. In
// the built-in text of table 78, INSTANCE_ID=o10004>WORKFLOW_ID gives bindInfo 10004, bind3 3 and
// bind4 1, as WORKFLOW_ID is the fourth integer column. Text and unknown columns return false and
// leave the cell untouched.
bool deploySetDescriptor(int tableId, const std::string& column, intParams_t& cell) {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.m_tables.find(tableId);
    const DeployColumn* found = it != c.m_tables.end() ? it->second.find(column) : nullptr;
    if (found == nullptr || found->text != 0) return false;
    cell.bindInfo = found->sequence;
    // The value -1 stands for no owner, and index also gives it for an owner that is not an
    // integer column.
    cell.bind3 = static_cast<short>(found->owner.empty() ? -1 : it->second.index(found->owner, 0));
    cell.bind4 = found->ownIdFlag;
    cell.bind5 = found->columnKind;
    return true;
}

// Adds a column to a table or replaces the one of the same name. It returns 0 on success, or -1
// with the reason in why, which is not written on success. The own-id flag is taken as given: the
// constructor's step that derives it for version columns is not repeated here, so the caller must
// set it.
[[nodiscard]] int deployDescribeColumn(int tableId, const DeployColumn& column, QvUString& why) {
    if (tableId < 0 || static_cast<unsigned>(tableId) >= kRepTableCount) {
        why = QvUString::format(u"There is no repository table %d.", tableId);
        return -1;
    }
    const QvUString table = repTableName(static_cast<unsigned>(tableId));
    if (!plainName(column.name) || (!column.owner.empty() && !plainName(column.owner))) {
        why = QvUString::format(u"A column of table %s has a name that is not a plain name.", table.c_str());
        return -1;
    }
    // A text column cannot hold an id, so it may not name a sequence. Zero or less means none and
    // is accepted for both classes.
    if (!sequenceInRange(column.sequence) || (column.text != 0 && column.sequence > 0)) {
        why = QvUString::format(u"Column %S of table %s names sequence %d, which no id of it can have.",
                                column.name.c_str(), table.c_str(), column.sequence);
        return -1;
    }
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    DeployTable& entry = c.m_tables[tableId];
    entry.tableId = tableId;
    // The change is made on a copy and moved into place after the last check, so a refused column
    // leaves the known columns as they were.
    DeployTable updated = entry;
    auto at = std::find_if(updated.columns.begin(), updated.columns.end(),
                           [&column](const DeployColumn& known) { return known.name == column.name; });
    if (at != updated.columns.end()) {
        // A replaced column keeps its place, and with the class fixed too, the positions of the
        // other columns do not move.
        if ((at->text != 0) != (column.text != 0)) {
            why = QvUString::format(u"Column %S of table %s cannot change between integer and text.",
                                    column.name.c_str(), table.c_str());
            return -1;
        }
        *at = column;
    } else {
        updated.columns.push_back(column);
    }
    // The owner is looked for after the new column is in the copy. It must be described before the
    // columns that name it, though an integer column may name itself.
    if (!column.owner.empty() && updated.index(column.owner, 0) < 0) {
        why =
            QvUString::format(u"Column %S of table %s names owner %S, which is not an integer column of it.",
                              column.name.c_str(), table.c_str(), column.owner.c_str());
        return -1;
    }
    // The two classes are counted apart, so a table may have up to kMaxBindColumns of each.
    if (updated.width(0) > static_cast<int>(kMaxBindColumns) ||
        updated.width(1) > static_cast<int>(kMaxBindColumns)) {
        why = QvUString::format(u"Table %s would have more columns than a row holds.", table.c_str());
        return -1;
    }
    entry = std::move(updated);
    return 0;
}

std::vector<int> deployCatalogueFaults() {
    Catalogue& c = catalogue();
    std::lock_guard<std::mutex> guard(c.lock);
    // An empty result means that each built-in column text could be read. The list is filled
    // during construction and does not change when deployDescribeColumn refuses a column.
    return c.m_faults;
}
