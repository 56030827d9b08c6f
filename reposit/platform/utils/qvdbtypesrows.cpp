// The library's own database-type rows: a small made-up catalogue of 17 types that keeps every
// rule the registry relies on (row i is type i, base ids 100 apart and above 0, one block of
// data types per type in base-id order, every list ended) and exercises each kind of entry.
// A host with real rows installs them in place of these.

#include <initializer_list>

#include "reposit/platform/utils/qvdbtypes.h"

namespace {

// The values go to the front of allowedValues and -1 fills the rest, so {1, 2, 4} is stored as 1,
// 2, 4, -1 and so on, and an empty list as -1 throughout. The copy does not check a bound: a list
// may hold at most kNDBAllowedValues values.
NWidgetAttrEntry widget(uint32_t objectType, uint32_t attrId, uint32_t flags, std::initializer_list<int32_t> values) {
    NWidgetAttrEntry entry{objectType, attrId, flags, {}};
    size_t i = 0;
    for (int32_t v : values) entry.allowedValues[i++] = v;
    for (; i < kNDBAllowedValues; ++i) entry.allowedValues[i] = -1;
    return entry;
}

// Builds a row with the settings the types share; callers then overwrite what differs. The
// value-initialised row leaves every list the caller does not fill blank, and those blank entries
// are what end the lists.
NDatabaseTypes type(int32_t id, const char* name, uint32_t kind, uint32_t has, uint32_t edit, uint32_t info) {
    NDatabaseTypes row{};
    row.id = id;
    row.name = name;
    // Reserves 100 ids per type: type 4 gets base 1400, so its data types must lie above 1400 and
    // below type 5's base of 1500.
    row.baseId = 1000 + 100 * id;
    row.kindMask = kind;
    row.hasWord = has;
    row.editWord = edit;
    row.infoWord = info;
    row.separator = ".";
    row.nullTextSet = "IS NULL";
    row.nullTextClear = "NULL";
    row.dateTimeFormat = "YYYY-MM-DD HH24:MI:SS";
    row.dsqWidgetType = 3;
    row.invalidChars = " .,;";
    row.invalidFirstChars = "0123456789";
    return row;
}

// The id need not be unique within a type. Attribute lists start blank and are filled in once the
// row sits in its slot.
NDatabaseSubTypes subType(uint32_t id, const char* name, uint32_t kind, uint32_t has, uint32_t edit, uint32_t info) {
    NDatabaseSubTypes row{};
    row.id = id;
    row.name = name;
    row.kindMask = kind;
    row.hasWord = has;
    row.editWord = edit;
    row.infoWord = info;
    return row;
}

// Owns the storage the published tables point into, so neither vector may grow once those pointers
// are taken.
struct LibraryRows {
    std::vector<NDatabaseTypes> types;
    std::vector<NDataTypes_t> dataTypes;
};

// Appends in call order, so calls must come in ascending id order. The name is the third parameter
// but the sixth member of the entry, which matters when a column is added.
void addDataType(LibraryRows& rows, uint32_t id, const char* name, int32_t odbc, int32_t precision, int32_t scale,
                 uint32_t flags, int32_t printType) {
    rows.dataTypes.push_back(NDataTypes_t{id, odbc, precision, scale, flags, name, printType});
}

LibraryRows makeRows() {
    LibraryRows rows;
    auto& t = rows.types;

    // Position in the vector is the type id, so the pushes below must stay in the order 0, 1, 2,
    // 3.
    t.push_back(type(0, "Plain Records", 1, 0x200 | 0x400, 0x80, 0x10));

    // A relational type without subtypes: key types of every kind, attributes of both value
    // types under one id, and data types of every print type.
    NDatabaseTypes alpha = type(1, "Alpha Tables", 3, 0x80 | 0x20 | 0x2000 | 0x4000 | 0x800 | 0x1000,
                                0x4000 | 0x100 | 0x200 | 0x400, 0x10 | 0x1 | 0x2 | 0x100 | 0x400000);
    // Neither the first number nor the text is unique here: 1 goes with both PRIMARY KEY and
    // FOREIGN KEY, and PRIMARY KEY with both 1 and 2.
    alpha.keyTypes[0] = {1, 1, "PRIMARY KEY"};
    alpha.keyTypes[1] = {2, 1, "PRIMARY KEY"};
    alpha.keyTypes[2] = {1, 8, "FOREIGN KEY"};
    alpha.keyTypes[3] = {2, 2, "FOREIGN KEY"};
    alpha.keyTypes[4] = {3, 4, "SHARED KEY"};
    alpha.fieldAttrs[0] = {1, 0, 1, 0, "Comment", "A remark kept with the field"};
    alpha.fieldAttrs[1] = {2, 1, 0, 0x1, "Width", "Display width"};
    alpha.fieldAttrs[2] = {3, 0, 2, 0, "Label", "Caption of the field"};
    alpha.fieldAttrs[3] = {3, 1, 1, 0, "Label Size", "Caption length"};
    // The row is copied into the vector, so it must be complete by now; later changes to alpha
    // would not reach the table.
    t.push_back(alpha);

    // Subtypes sharing ids on different sides, field and widget attributes at both levels, and
    // widget attributes with none, one and several allowed values.
    NDatabaseTypes beta = type(2, "Beta Files", 3, 0x100, 0x40000, 0x10 | 0x200000 | 0x8000);
    beta.defaultSubType = 2;
    // Replaces all seven shared settings that type() filled in. No other row does, so code that
    // assumes the common values goes wrong for this type only.
    beta.separator = "/";
    beta.nullTextSet = "EMPTY";
    beta.nullTextClear = "BLANK";
    beta.dateTimeFormat = "DD/MM/YYYY";
    beta.dsqWidgetType = 45;
    beta.invalidChars = "*?";
    beta.invalidFirstChars = "_";
    beta.subTypes[0] = subType(1, "Fixed Width", 1, 0x1, 0x2, 0x2);
    // Id 1 is used three times, with kinds 1, 2 and 2. A first-match search by id and kind 2 stops
    // here and does not reach "Fixed Width Late", so the order of these slots matters.
    beta.subTypes[1] = subType(1, "Fixed Width Out", 2, 0x2, 0x4, 0x4);
    beta.subTypes[2] = subType(1, "Fixed Width Late", 2, 0x4, 0x8, 0x20);
    beta.subTypes[3] = subType(2, "Delimited", 3, 0x8, 0x80, 0x100);
    beta.subTypes[0].fieldAttrs[0] = {11, 1, 1, 0, "Record Length", "Bytes per record"};
    beta.subTypes[3].fieldAttrs[0] = {10, 1, 2, 0, "Skip Rows", "Rows skipped at the start"};
    // Attribute id 4 also appears in the type's own list below, there with 0 instead of 1 as its
    // second number.
    beta.subTypes[3].fieldAttrs[1] = {4, 1, 0, 0x1, "Encoding Id", "Hidden code of the encoding"};
    // The pair 1, 6 exists at both levels with different values, 7 here and 3 on the type, so the
    // level a reader consults first shows in the result. The pair 2, 6 is doubled likewise.
    beta.subTypes[3].widgetAttrs[0] = widget(1, 6, 0x4 | 0x8, {7});
    beta.subTypes[3].widgetAttrs[1] = widget(1, 9, 0x10000000, {});
    beta.subTypes[3].widgetAttrs[2] = widget(2, 6, 0x1, {});
    beta.fieldAttrs[0] = {4, 0, 0, 0, "Encoding", "Character encoding of the file"};
    beta.fieldAttrs[1] = {5, 1, 1, 0, "Offset", "Start of the field"};
    beta.widgetAttrs[0] = widget(1, 5, 0x1, {});
    beta.widgetAttrs[1] = widget(1, 6, 0x8, {3});
    beta.widgetAttrs[2] = widget(1, 7, 0x2 | 0x8, {1, 2, 4});
    beta.widgetAttrs[3] = widget(2, 6, 0x8, {2});
    beta.keyTypes[0] = {1, 16, "RECORD KEY"};
    t.push_back(beta);

    // Built in, yet not marked native: the registry counts it a plug-in type.
    NDatabaseTypes gamma = type(3, "Gamma Queue", 2, 0x1, 0x2, 0x0);
    gamma.subTypes[0] = subType(1, "Topic", 1, 0x20, 0x0, 0x4);
    gamma.subTypes[1] = subType(1, "Topic Out", 2, 0x40, 0x0, 0x8);
    t.push_back(gamma);

    // Thirteen names for ids 4 to 16, with names[0] belonging to id 4. Adding a type means
    // extending this list, the loop below and the loop that adds the VALUE data types.
    const char* names[] = {"Delta Store",  "Epsilon Grid", "Zeta Cubes",   "Eta Sheets",    "Theta Logs",
                           "Iota Columns", "Kappa Rows",   "Lambda Pages", "Mu Streams",    "Nu Archive",
                           "Xi Mainframe", "Omicron Keys", "Omega Ledger"};
    for (int32_t id = 4; id <= 16; ++id) {
        // Kinds cycle 1, 2, 3 from id 4 on, and even ids also get the 0x1 info bit: id 4 has kind
        // 1 and info 0x11, id 5 has kind 2 and info 0x10.
        const uint32_t kind = id % 3 == 0 ? 3 : (id % 3 == 1 ? 1 : 2);
        const uint32_t relational = id % 2 == 0 ? 0x1 : 0x0;
        t.push_back(type(id, names[id - 4], kind, 0x400 | 0x200, 0x100, 0x10 | relational));
    }
    t.push_back(NDatabaseTypes{});  // ends the table

    // Each block must follow the order of the types and keep to its type's id range.
    addDataType(rows, 1001, "text", 12, 255, 0, 0, 1);
    addDataType(rows, 1002, "number", 2, 15, 0, 0, 2);

    addDataType(rows, 1101, "CHARX(n)", 1, 10, 0, 0x4, 1);
    addDataType(rows, 1102, "DECIMAL(p,s)", 3, 18, 2, 0x1 | 0x2 | 0x4, 2);
    addDataType(rows, 1103, "DOUBLE PRECISION", 8, 15, 0, 0, 0);
    addDataType(rows, 1104, "MONEY(p,s)", 3, 19, 4, 0, 3);
    addDataType(rows, 1105, "NUMBER(p) UNSIGNED", 2, 10, 0, 0, 2);
    addDataType(rows, 1106, "INTERVAL(3) DAY TO SECOND", 12, 3, 0, 0, 0);
    addDataType(rows, 1107, "SECRETCHAR", 1, 8, 0, 0x80, 1);
    addDataType(rows, 1108, "CHAR", 1, 1, 0, 0, 1);
    // The same name returns as 1302 with another odbc value, and SECRETCHAR occurs under three
    // types, so a name identifies a data type only together with its type.
    addDataType(rows, 1109, "SHAREDNAME", 12, 20, 0, 0, 1);

    addDataType(rows, 1201, "STRING", 12, 100, 0, 0, 1);
    addDataType(rows, 1202, "NUMBER", 2, 28, 0, 0x2, 2);
    addDataType(rows, 1203, "SECRETCHAR", 1, 8, 0, 0x80, 1);
    addDataType(rows, 1204, "MONEY(p,s)", 3, 12, 2, 0, 3);

    addDataType(rows, 1301, "BYTES", -2, 64, 0, 0, 1);
    addDataType(rows, 1302, "SHAREDNAME", 1, 20, 0, 0, 1);
    addDataType(rows, 1303, "SECRETCHAR", 93, 26, 6, 0, 4);

    // One entry for each remaining type, from 1401 for type 4 to 2601 for type 16.
    for (uint32_t id = 4; id <= 16; ++id) addDataType(rows, 1001 + 100 * id, "VALUE", 4, 10, 0, 0, 0);
    rows.dataTypes.push_back(NDataTypes_t{});  // ends the table
    return rows;
}

}  // namespace

// Both statics are built once, on the first call, and every call returns the same tables. The rows
// come first because the tables hold plain pointers into them; the shared pointer owns the tables,
// not the rows.
std::shared_ptr<const QvDBTypeTables> qvLibraryDBTypeTables() {
    static const LibraryRows s_rows = makeRows();
    static const std::shared_ptr<const QvDBTypeTables> s_tables = [] {
        auto tables = std::make_shared<QvDBTypeTables>();
        tables->dbTypes = s_rows.types.data();
        // Both counts include the blank end row: 18 for the 17 types.
        tables->dbTypeCount = s_rows.types.size();
        tables->dataTypes = s_rows.dataTypes.data();
        tables->dataTypeCount = s_rows.dataTypes.size();
        return tables;
    }();
    return s_tables;
}
