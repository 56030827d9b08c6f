// Feeds arbitrary bytes to what deployment reads from the rows and records a host hands it: the
// connection names of its rows (a "Relational:" or "Application:" prefix, then the name), the
// column positions read from a catalogue record's SELECT text, and the row layout by table id.
// Whatever the bytes:
//   - a connection name gives type 73, 74 or 0, and the name is the text after the prefix;
//   - a column position is -1 or one of the record's 45 columns;
//   - the layout of any table id, known or not, answers a position below its width, or -1.
//
// Input: one control byte, a 16-bit table id, then a catalogue record's bytes (its SELECT text
// need not end in a zero), then, after the record, a connection name and a column name separated
// by a zero byte.
// Bounds: the input's size (kMaxInput); the SELECT text is read within its record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/reptables.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

using fuzzcommon::check;

// The record readers are the manager's own; they read nothing but the record.
struct RecordColumns : TDeployManager {
    using TDeployManager::integerColumnOf;
    using TDeployManager::textColumnOf;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > kMaxInput) return 0;
    const int tableId = static_cast<int16_t>(data[1] | (data[2] << 8));
    const char* rest = reinterpret_cast<const char*>(data + 3);
    size_t restSize = size - 3;

    RepositTableInfo record{};
    const size_t recordBytes = restSize < sizeof(record) ? restSize : sizeof(record);
    std::memcpy(&record, rest, recordBytes);
    rest += recordBytes;
    restSize -= recordBytes;
    const void* zero = std::memchr(rest, 0, restSize);
    const size_t cnxSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - rest) : restSize;
    const QvUString cnx = qvM2U(rest, cnxSize);
    const std::string column = zero ? std::string(rest + cnxSize + 1, restSize - cnxSize - 1) : std::string();

    QvUString name;
    const int type = parseCnxName(cnx, name);
    check(type == 0 || type == 73 || type == 74, "a connection name gives 73, 74 or 0");
    QvUString joined(type == 73 ? u"Relational:" : type == 74 ? u"Application:" : u"");
    joined += name;
    check(joined == cnx, "the name is the text after its prefix");

    const int integerAt = RecordColumns::integerColumnOf(record, column.c_str());
    const int textAt = RecordColumns::textColumnOf(record, column.c_str());
    check(integerAt >= -1 && integerAt < 45 && textAt >= -1 && textAt < 45,
          "a column position is -1 or a column");

    const int text = data[0] & 1;
    const int at = deployRowColumn(tableId, column.c_str(), text);
    check(at == -1 || (at >= 0 && at < deployRowWidth(tableId, text)),
          "a row position lies within the layout");
    (void)repTableName(static_cast<unsigned>(tableId));
    (void)repTableHasSelect(static_cast<unsigned>(tableId));
    return 0;
}
