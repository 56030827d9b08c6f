/*
 * Keeps the process-wide choice of database-type rows and turns a binary data file into such a
 * set. Loading reads the file into memory, checks the header and exact size, decodes each row,
 * checks that the native types fit their database types, and only then swaps the new set in. One
 * mutex guards the shared pointer to the current set; readers take their own reference, so a later
 * install or reset does not pull rows from under them.
 */
#include "reposit/platform/utils/qvdbtypes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Rows may leave a text null, so null is mapped to empty before the string is built.
QvUString qvdbtypesTextOf(const char* text) {
    return QvUString(text != nullptr ? text : "");
}

// Guards the pointer below, not the rows behind it, which are handed out as const.
std::mutex s_tablesMutex;
std::shared_ptr<const QvDBTypeTables> s_qvdbtypesInstalled;  // null: the library's own rows

}  // namespace

// The library's own rows (qvdbtypesrows.cpp).
std::shared_ptr<const QvDBTypeTables> qvLibraryDBTypeTables();

QvUString QVKeyTypes::getName() const {
    return qvdbtypesTextOf(name);
}
QvUString NDatabaseSubTypes::getName() const {
    return qvdbtypesTextOf(name);
}
QvUString NDatabaseTypes::getName() const {
    return qvdbtypesTextOf(name);
}
QvUString NDataTypes_t::getName() const {
    return qvdbtypesTextOf(name);
}

std::shared_ptr<const QvDBTypeTables> qvGetDBTypeTables() {
    {
        std::lock_guard<std::mutex> guard(s_tablesMutex);
        // Copying the shared pointer under the lock gives the caller its own reference, which
        // outlives a replacement by another thread.
        if (s_qvdbtypesInstalled) return s_qvdbtypesInstalled;
    }
    return qvLibraryDBTypeTables();
}

void qvInstallDBTypeTables(const NDatabaseTypes* dbTypes, size_t dbTypeCount, const NDataTypes_t* dataTypes,
                           size_t dataTypeCount) {
    auto tables = std::make_shared<QvDBTypeTables>();
    tables->dbTypes = dbTypes;
    // A null array gets count 0 whatever the caller passed, so a loop over the count never touches
    // it. The rows themselves are not copied.
    tables->dbTypeCount = dbTypes != nullptr ? dbTypeCount : 0;
    tables->dataTypes = dataTypes;
    tables->dataTypeCount = dataTypes != nullptr ? dataTypeCount : 0;
    std::lock_guard<std::mutex> guard(s_tablesMutex);
    s_qvdbtypesInstalled = std::move(tables);
}

void qvResetDBTypeTables() {
    std::lock_guard<std::mutex> guard(s_tablesMutex);
    s_qvdbtypesInstalled.reset();
}

// ---- the data file ----

namespace {

// Field offsets of the fixed binary rows.
enum : size_t {
    // The offsets follow from the sizes: 292 + 9 * 352 = 3460 for the subtypes, 3460 + 8 * 3272 =
    // 29636 for the key types, 29636 + 15 * 92 = 31016 for the widget attributes. Changing a size
    // or a list length moves everything after it.
    kFieldAttrSize = 352,
    kWidgetAttrSize = 44,
    kKeyTypeSize = 92,
    kSubTypeSize = 3272,
    kTypeFieldAttrsAt = 292,
    kTypeSubTypesAt = 3460,
    kTypeKeyTypesAt = 29636,
    kTypeWidgetAttrsAt = 31016,
    kSubFieldAttrsAt = 100,
    kSubWidgetAttrsAt = 2916,
};

// Decodes fields at byte offsets from the start of one row or nested entry. It does no bounds
// checks on the row: the parser must have matched the file size to the row counts first. Texts go
// to the owning set and failures to the shared error string.
class RowReader {
  public:
    RowReader(const unsigned char* row, QvDBTypeTables& owner, std::string& error)
        : m_row(row), m_owner(owner), m_error(error) {}

    uint32_t u32(size_t at) const {
        // Built byte by byte, so neither the host's byte order nor alignment matters: 10 27 00 00
        // (hex) gives 0x2710, or 10000. Widening before the shift keeps the top byte out of a
        // signed int's sign bit.
        return static_cast<uint32_t>(m_row[at]) | static_cast<uint32_t>(m_row[at + 1]) << 8 |
               static_cast<uint32_t>(m_row[at + 2]) << 16 | static_cast<uint32_t>(m_row[at + 3]) << 24;
    }
    int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
    // A text must end inside its field; one that does not fails the whole file.
    const char* text(size_t at, size_t size) {
        // The terminator counts towards the field, so the 5-byte separator holds at most four
        // characters.
        const void* end = std::memchr(m_row + at, 0, size);
        if (end == nullptr) {
            // Only the first failure is kept. Decoding goes on with an empty text, and the parser
            // tests the error once all rows are read.
            if (m_error.empty()) m_error = "a text runs past the end of its field";
            return "";
        }
        // The returned pointer relies on ownedTexts being a deque: appending does not move
        // existing strings. In a vector, growth could move short strings and leave earlier
        // pointers dangling.
        m_owner.ownedTexts.emplace_back(reinterpret_cast<const char*>(m_row + at));
        return m_owner.ownedTexts.back().c_str();
    }
    // The nested reader shares the owner and the error, so a bad text deep inside a row still
    // fails the file.
    RowReader at(size_t offset) const { return RowReader(m_row + offset, m_owner, m_error); }

    void fieldAttr(NFieldAttrEntry& out) {
        out.id = u32(0);
        out.valueType = i32(4);
        out.kindMask = u32(8);
        out.flags = u32(12);
        out.name = text(16, 80);
        out.description = text(96, 256);
    }
    void widgetAttr(NWidgetAttrEntry& out) const {
        out.objectType = u32(0);
        out.attrId = u32(4);
        out.flags = u32(8);
        for (size_t i = 0; i < kNDBAllowedValues; ++i) out.allowedValues[i] = i32(12 + 4 * i);
    }

  private:
    const unsigned char* m_row;
    QvDBTypeTables& m_owner;
    std::string& m_error;
};

// Decodes every slot of the fixed-length lists, including those after an ending entry, so texts in
// unused slots need a terminator too.
void readTypeRow(RowReader row, NDatabaseTypes& out) {
    out.id = row.i32(0);
    out.name = row.text(4, 80);
    out.baseId = row.i32(84);
    out.kindMask = row.u32(88);
    out.hasWord = row.u32(92);
    out.editWord = row.u32(96);
    out.infoWord = row.u32(100);
    out.defaultSubType = row.u32(104);
    out.separator = row.text(108, 5);
    out.nullTextSet = row.text(113, 20);
    out.nullTextClear = row.text(133, 20);
    out.dateTimeFormat = row.text(153, 83);
    out.dsqWidgetType = row.u32(236);
    out.invalidChars = row.text(240, 40);
    out.invalidFirstChars = row.text(280, 12);
    for (size_t i = 0; i < kNDBTypeFieldAttrs; ++i)
        row.at(kTypeFieldAttrsAt + i * kFieldAttrSize).fieldAttr(out.fieldAttrs[i]);
    for (size_t s = 0; s < kNDBSubTypes; ++s) {
        // Subtype 1, for example, starts at 3460 + 3272 = 6732, and the offsets below count from
        // there.
        RowReader sub = row.at(kTypeSubTypesAt + s * kSubTypeSize);
        NDatabaseSubTypes& st = out.subTypes[s];
        st.id = sub.u32(0);
        st.name = sub.text(4, 80);
        st.kindMask = sub.u32(84);
        st.hasWord = sub.u32(88);
        st.editWord = sub.u32(92);
        st.infoWord = sub.u32(96);
        for (size_t i = 0; i < kNDBSubTypeFieldAttrs; ++i)
            sub.at(kSubFieldAttrsAt + i * kFieldAttrSize).fieldAttr(st.fieldAttrs[i]);
        for (size_t i = 0; i < kNDBWidgetAttrs; ++i)
            sub.at(kSubWidgetAttrsAt + i * kWidgetAttrSize).widgetAttr(st.widgetAttrs[i]);
    }
    for (size_t k = 0; k < kNDBKeyTypes; ++k) {
        RowReader key = row.at(kTypeKeyTypesAt + k * kKeyTypeSize);
        out.keyTypes[k].kind = key.u32(0);
        out.keyTypes[k].code = key.u32(4);
        out.keyTypes[k].name = key.text(8, 84);
    }
    for (size_t i = 0; i < kNDBWidgetAttrs; ++i)
        row.at(kTypeWidgetAttrsAt + i * kWidgetAttrSize).widgetAttr(out.widgetAttrs[i]);
}

// The registry files every native data type under the database type whose block holds it: rows it
// could not file so (a type row that is not its own slot, no data types, a block no type opens, a
// data type outside its block's 99 ids) make the file unusable, and are refused here with a message
// instead of being met by the registry's build.
bool rowsFileUnderTheirTypes(const QvDBTypeTables& tables, std::string& error) {
    const std::vector<NDatabaseTypes>& types = tables.ownedDbTypes;
    // Counts the rows before the first base id of 0 or less; rows after that one are not checked.
    size_t typeRows = 0;
    while (typeRows < types.size() && types[typeRows].baseId > 0) ++typeRows;
    for (size_t i = 0; i < typeRows; ++i) {
        if (types[i].id != static_cast<int32_t>(i)) {
            error =
                "database type row " + std::to_string(i) + " carries the id " + std::to_string(types[i].id);
            return false;
        }
    }
    const std::vector<NDataTypes_t>& rows = tables.ownedDataTypes;
    if (rows.empty() || rows[0].id == 0) {
        error = "the file holds no native data types";
        return false;
    }
    // A type owns the block starting one above its base id: base id 1000 owns the block that opens
    // at 1001. The sum is done in 64 bits so that the largest base id cannot overflow.
    auto blockHasOwner = [&](uint32_t firstId) {
        for (size_t i = 0; i < typeRows; ++i)
            if (static_cast<int64_t>(types[i].baseId) + 1 == firstId) return true;
        return false;
    };
    uint32_t blockStart = rows[0].id;
    for (size_t r = 0; r < rows.size() && rows[r].id != 0; ++r) {
        const uint32_t id = rows[r].id;
        // The first row opens a block, and later ones open only exactly 100 above the current
        // start. After 1001 that is 1101, which needs a type with base id 1100.
        if (r == 0 || static_cast<uint64_t>(id) == static_cast<uint64_t>(blockStart) + 100) {
            blockStart = id;
            if (!blockHasOwner(blockStart)) {
                error = "native data type " + std::to_string(id) + " opens a block of no database type";
                return false;
            }
        }
        // For a block at 1001 the ids 1001 to 1099 pass, in any order after the first; 1100 is
        // refused because 1100 - 1001 = 99.
        if (id < blockStart || id - blockStart >= 99) {
            error = "native data type " + std::to_string(id) + " lies outside the block of " +
                    std::to_string(blockStart);
            return false;
        }
    }
    return true;
}

}  // namespace

int qvParseDBTypeTables(const unsigned char* bytes, size_t size, std::shared_ptr<QvDBTypeTables>& out,
                        std::string& error) {
    // Cleared first, so out is null after any failure.
    out.reset();
    error.clear();
    // The size test has to come before memcmp and the header reads, which touch the first 16
    // bytes.
    if (bytes == nullptr || size < kNDBFileHeaderSize || std::memcmp(bytes, "NRTSTBL1", 8) != 0) {
        error = "not a database-type table file";
        return -1;
    }
    auto tables = std::make_shared<QvDBTypeTables>();
    RowReader header(bytes, *tables, error);
    const uint32_t typeRows = header.u32(8);
    const uint32_t dataTypeRows = header.u32(12);
    if (typeRows > kNDBMaxTypes || dataTypeRows > kNDBFileMaxDataTypes) {
        error = "too many rows";
        return -1;
    }
    // Both counts are small, so the expected size cannot overflow.
    const size_t expected =
        kNDBFileHeaderSize + typeRows * kNDBFileTypeRowSize + dataTypeRows * kNDBFileDataTypeRowSize;
    // This exact match is what lets RowReader go unchecked. One type row and two data-type rows
    // need 16 + 31372 + 2 * 80 = 31548 bytes.
    if (size != expected) {
        error = "the file's size does not match its row counts";
        return -1;
    }
    tables->ownedDbTypes.resize(typeRows);
    tables->ownedDataTypes.resize(dataTypeRows);
    const unsigned char* at = bytes + kNDBFileHeaderSize;
    for (uint32_t i = 0; i < typeRows; ++i, at += kNDBFileTypeRowSize)
        readTypeRow(RowReader(at, *tables, error), tables->ownedDbTypes[i]);
    for (uint32_t i = 0; i < dataTypeRows; ++i, at += kNDBFileDataTypeRowSize) {
        RowReader row(at, *tables, error);
        NDataTypes_t& dt = tables->ownedDataTypes[i];
        dt.id = row.u32(0);
        dt.odbcType = row.i32(4);
        dt.name = row.text(8, 56);
        dt.precision = row.i32(64);
        dt.scale = row.i32(68);
        dt.flags = row.u32(72);
        dt.printType = row.i32(76);
    }
    // An earlier text error skips the filing check, so its message is not overwritten.
    if (!error.empty() || !rowsFileUnderTheirTypes(*tables, error)) return -1;
    // These point into the set's own vectors, which must not be resized from here on. Moving the
    // shared pointer leaves them in place; a copy of the struct would still point at the
    // original's rows.
    tables->dbTypes = tables->ownedDbTypes.data();
    tables->dbTypeCount = typeRows;
    tables->dataTypes = tables->ownedDataTypes.data();
    tables->dataTypeCount = dataTypeRows;
    out = std::move(tables);
    return 0;
}

int qvLoadDBTypeTablesFile(const char* path, std::string& error) {
    error.clear();
    if (path == nullptr) {
        error = "no file name";
        return -1;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the file cannot be opened";
        return -1;
    }
    constexpr size_t kMaxSize =
        kNDBFileHeaderSize + kNDBMaxTypes * kNDBFileTypeRowSize + kNDBFileMaxDataTypes * kNDBFileDataTypeRowSize;
    // The spare byte reveals an oversized file: reading more than kMaxSize bytes means it is too
    // large, without asking for its length.
    std::vector<unsigned char> bytes(kMaxSize + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const size_t got = static_cast<size_t>(file.gcount());
    if (got > kMaxSize) {
        error = "the file is too large";
        return -1;
    }
    std::shared_ptr<QvDBTypeTables> tables;
    if (qvParseDBTypeTables(bytes.data(), got, tables, error) != 0) return -1;
    // Reached only after a successful parse, so a failed load keeps the rows installed before.
    // Reading and parsing stay outside the lock.
    std::lock_guard<std::mutex> guard(s_tablesMutex);
    s_qvdbtypesInstalled = std::move(tables);
    return 0;
}
