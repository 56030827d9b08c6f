// Feeds arbitrary bytes to the renaming a deployment applies to the rows it copies: the new folder
// and connection names (from the control file or the host's answers) and the rows a host hands
// over, through the manager's own step on one table. Whatever the names and rows:
//   - a folder row takes the new name of the last entry of its id that has one, a connection row
//     that of its kind's list, and either takes the deployment's start time;
//   - a connection attribute of a lookup, stored procedure or session naming a renamed connection
//     (the first entry of that name, ignoring case: a database connection for "Relational:", an
//     application connection for "Application:", a database then an application connection
//     without a prefix) takes the new name after its own prefix; every other cell stays as it was;
//   - a row without a column the step needs fails the table with 220 naming the column.
//
// Input: a byte choosing the table, a byte choosing the subject's type, then records separated by
// zero bytes. A record starting with d, a, f, l or q is a connection of the database, application,
// FTP, loader or queue list: an id byte, then its name, a byte 1 and its new name. One starting
// with s is a folder: an id byte, then its new name. Any other is a row: a width byte (its top bit
// makes the row narrower than the table's layout), a type byte, an attribute byte, an id byte,
// then its text. Ids are an id byte's low three bits, so that entries and rows meet.
// Bounds: the input's size (kMaxInput); each record makes one entry or one row.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/deprec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

using fuzzcommon::check;

struct NameSteps : TDeployManager {
    using TDeployManager::m_appCnxs;
    using TDeployManager::m_dbCnxs;
    using TDeployManager::m_ftpCnxs;
    using TDeployManager::m_loaderCnxs;
    using TDeployManager::m_queueCnxs;
    using TDeployManager::m_rows;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::modifyNames;
};

// The tables whose rows the step renames or stamps, and two it leaves alone.
constexpr int kTables[] = {0, 2, 24, 79, 94, 3, 25};
// Folders (1) and groups (20) rename folders and connection attributes; 11, 12, 13, 16 and 17 are
// the connection kinds; the rest copy their rows as they are.
constexpr int kSubjectTypes[] = {1, 20, 11, 12, 13, 16, 17, 10, 14, 15, 18, 19, 21};
// Transformation and task types: stored procedures, lookups, sessions, and two others.
constexpr uint32_t kTypes[] = {6, 11, 68, 12, 70};

QvUString textOf(const uint8_t* data, size_t size) {
    return qvM2U(reinterpret_cast<const char*>(data), size);
}

struct Cells {
    std::vector<uint32_t> ints;
    std::vector<QvUString> texts;
};

Cells cellsOf(const bindInfo_t& row) {
    Cells out;
    for (uint32_t i = 0; i < row.intCount; ++i) out.ints.push_back(row.intCols[i].value);
    for (uint32_t i = 0; i < row.charCount; ++i)
        out.texts.push_back(row.charCols[i].text ? QvUString(row.charCols[i].text) : QvUString());
    return out;
}

// The new name the first entry named name gives, ignoring case; empty when none does.
QvUString firstRename(const RWTPtrOrderedVector<cnxInfo_t>& list, const QvUString& name) {
    for (const cnxInfo_t* entry : list)
        if (entry->name.compareIgnoreCase(name) == 0) return entry->newName;
    return QvUString();
}

// The new name of the last entry of the id that has one; empty when none does.
template <class Entry>
QvUString lastRename(const RWTPtrOrderedVector<Entry>& list, uint32_t id) {
    QvUString out;
    for (const Entry* entry : list)
        if (entry->id == id && !entry->newName.isEmpty()) out = entry->newName;
    return out;
}

bool startsWith(const QvUString& text, const QvUString& prefix) {
    return text.length() >= prefix.length() && text.subString(0, prefix.length()) == prefix;
}

struct Column {
    const char* name;
    int text;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    const int tableId = kTables[data[0] % std::size(kTables)];
    const int subjectType = kSubjectTypes[data[1] % std::size(kSubjectTypes)];
    NameSteps m;
    m.m_startTime = u"START";
    RWTPtrOrderedVector<cnxInfo_t>* lists[] = {&m.m_dbCnxs, &m.m_appCnxs, &m.m_ftpCnxs, &m.m_loaderCnxs,
                                               &m.m_queueCnxs};

    std::vector<Cells> before;
    for (size_t at = 2; at < size;) {
        const uint8_t* record = data + at;
        const void* zero = std::memchr(record, 0, size - at);
        const size_t length =
            zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - record) : size - at;
        at += length + 1;
        if (length < 2) continue;
        const char kind = static_cast<char>(record[0]);
        const uint32_t id = record[1] & 7u;
        // Database, application, FTP, loader and queue connections, in the order of lists.
        static const char kListKinds[] = "daflq";
        if (const char* which = std::strchr(kListKinds, kind); which != nullptr) {
            auto* entry = new cnxInfo_t;
            entry->id = id;
            const uint8_t* names = record + 2;
            const size_t namesSize = length - 2;
            const void* split = std::memchr(names, 1, namesSize);
            const size_t oldSize =
                split ? static_cast<size_t>(static_cast<const uint8_t*>(split) - names) : namesSize;
            entry->name = textOf(names, oldSize);
            if (split) entry->newName = textOf(names + oldSize + 1, namesSize - oldSize - 1);
            lists[which - kListKinds]->append(entry);
        } else if (kind == 's') {
            auto* folder = new subjectInfo_t;
            folder->id = id;
            folder->newName = textOf(record + 2, length - 2);
            m.m_subjectInfos.append(folder);
        } else if (length >= 5) {
            const uint8_t width = record[1];
            const unsigned ints = width & 0x80 ? (width & 0x7F) % kMaxBindColumns : kMaxBindColumns;
            const unsigned texts = width & 0x80 ? (width >> 2 & 0x1F) % kMaxBindColumns : kMaxBindColumns;
            auto row = std::make_unique<bindInfo_t>();
            row->init(ints, texts, 0);
            row->intCount = ints;
            row->charCount = texts;
            const uint32_t type = kTypes[record[2] % std::size(kTypes)];
            const uint32_t attr = record[3] % 10u;
            const uint32_t rowId = record[4] & 7u;
            const QvUString text = textOf(record + 5, length - 5);
            auto setInt = [&](const char* column, uint32_t value) {
                const int i = deployRowColumn(tableId, column, 0);
                if (i >= 0 && static_cast<unsigned>(i) < ints) row->intCols[i].value = value;
            };
            auto setText = [&](const char* column, const QvUString& value) {
                const int i = deployRowColumn(tableId, column, 1);
                if (i >= 0 && static_cast<unsigned>(i) < texts) row->charCols[i].set(value.c_str());
            };
            setInt(tableId == 24 ? "WIDGET_TYPE" : "TASK_TYPE", type);
            setInt("ATTR_ID", attr);
            setInt("SUBJ_ID", rowId);
            setInt("OBJECT_ID", rowId);
            setText("ATTR_VALUE", text);
            setText("SUBJ_NAME", text);
            setText("OBJECT_NAME", text);
            setText("CREATION_TIME", u"BEFORE");
            setText("LAST_SAVED", u"BEFORE");
            m.m_rows->append(row.get());
            before.push_back(cellsOf(*row));
            row.release();
        }
    }

    // What the step does to the table for the subject's type, and the columns it needs of a row.
    const bool folderLike = subjectType == 1 || subjectType == 20;
    const RWTPtrOrderedVector<cnxInfo_t>* cnxList = nullptr;
    for (const auto& [type, list] :
         {std::pair{11, lists[0]}, std::pair{12, lists[2]}, std::pair{13, lists[3]}, std::pair{16, lists[4]},
          std::pair{17, lists[1]}})
        if (subjectType == type) cnxList = list;
    std::vector<Column> needed;
    if (folderLike && tableId == 0)
        needed = {{"SUBJ_ID", 0}, {"SUBJ_NAME", 1}, {"CREATION_TIME", 1}};
    else if (folderLike && tableId == 2)
        needed = {{"CREATION_TIME", 1}};
    else if (folderLike && (tableId == 24 || tableId == 79))
        needed = {{tableId == 24 ? "WIDGET_TYPE" : "TASK_TYPE", 0}, {"ATTR_ID", 0}, {"ATTR_VALUE", 1}};
    else if (cnxList != nullptr && tableId == 94)
        needed = {{"OBJECT_ID", 0}, {"OBJECT_NAME", 1}, {"LAST_SAVED", 1}};
    const char* missing = nullptr;
    for (const bindInfo_t* row : *m.m_rows) {
        for (const Column& c : needed) {
            const int i = deployRowColumn(tableId, c.name, c.text);
            if (i < 0 || static_cast<uint32_t>(i) >= (c.text ? row->charCount : row->intCount)) {
                missing = c.name;
                break;
            }
        }
        if (missing) break;
    }

    TableInfo_t table{};
    table.tableId = tableId;
    const int result = m.modifyNames(&table, 0, subjectType);
    if (missing != nullptr) {
        check(result == -1 && m.getAppErrNo() == 220u,
              "a row without a needed column fails the table with 220");
        check(m.getAppErrMsg().contains(QvUString(missing)), "the failure names the missing column");
        return 0;
    }
    check(result == 0, "rows with every needed column are renamed");

    for (size_t r = 0; r < before.size(); ++r) {
        const bindInfo_t& row = *(*m.m_rows)[r];
        Cells expected = before[r];
        auto textAt = [&](const char* column) -> QvUString* {
            const int i = deployRowColumn(tableId, column, 1);
            return i >= 0 && static_cast<size_t>(i) < expected.texts.size() ? &expected.texts[i] : nullptr;
        };
        auto intAt = [&](const char* column) {
            const int i = deployRowColumn(tableId, column, 0);
            return i >= 0 && static_cast<size_t>(i) < expected.ints.size() ? expected.ints[i] : 0u;
        };
        if (!needed.empty()) {
            // Every step that reads a table's rows stamps them, but the attribute rows.
            if (QvUString* stamp = textAt(tableId == 94 ? "LAST_SAVED" : "CREATION_TIME");
                stamp != nullptr && tableId != 24 && tableId != 79)
                *stamp = u"START";
        }
        if (folderLike && tableId == 0) {
            if (QvUString renamed = lastRename(m.m_subjectInfos, intAt("SUBJ_ID")); !renamed.isEmpty())
                *textAt("SUBJ_NAME") = renamed;
        } else if (cnxList != nullptr && tableId == 94) {
            if (QvUString renamed = lastRename(*cnxList, intAt("OBJECT_ID")); !renamed.isEmpty())
                *textAt("OBJECT_NAME") = renamed;
        } else if (folderLike && (tableId == 24 || tableId == 79)) {
            const uint32_t type = intAt(tableId == 24 ? "WIDGET_TYPE" : "TASK_TYPE");
            const uint32_t attr = intAt("ATTR_ID");
            const bool names = tableId == 24 ? (type == 11 && attr == 6) || (type == 6 && attr == 2)
                                             : type == 68 && (attr == 7 || attr == 8);
            QvUString* value = textAt("ATTR_VALUE");
            if (names) {
                const QvUString relational(u"Relational:"), application(u"Application:");
                QvUString prefix, renamed;
                if (startsWith(*value, relational)) {
                    prefix = relational;
                    renamed = firstRename(m.m_dbCnxs, value->subString(prefix.length()));
                } else if (startsWith(*value, application)) {
                    prefix = application;
                    renamed = firstRename(m.m_appCnxs, value->subString(prefix.length()));
                } else {
                    renamed = firstRename(m.m_dbCnxs, *value);
                    if (renamed.isEmpty()) renamed = firstRename(m.m_appCnxs, *value);
                }
                if (!renamed.isEmpty()) *value = prefix + renamed;
            }
        }
        const Cells after = cellsOf(row);
        check(after.ints == expected.ints, "integer cells stay as they were");
        check(after.texts == expected.texts,
              "a row's names and times are renamed and stamped as its table and the renames say");
    }
    return 0;
}
