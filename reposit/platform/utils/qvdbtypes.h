#pragma once
// The database-type tables the registry is built from: one row per built-in database type
// (`NDBTypes`) and one per native data type (`NDTypes`). The library carries a small set of rows
// of its own; a host installs its real rows before the first registry is built, or reads them
// from a data file. Texts are 8-bit ASCII; a null text reads as empty.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

// Fixed list lengths of a row.
constexpr size_t kNDBMaxTypes = 17;
constexpr size_t kNDBTypeFieldAttrs = 9;
constexpr size_t kNDBSubTypes = 8;
constexpr size_t kNDBSubTypeFieldAttrs = 8;
constexpr size_t kNDBWidgetAttrs = 8;
constexpr size_t kNDBKeyTypes = 15;
constexpr size_t kNDBAllowedValues = 8;

// A field attribute entry; id 0 ends a list.
struct NFieldAttrEntry {
    uint32_t id;
    int32_t valueType;  // 0 character-valued, otherwise integer-valued
    uint32_t kindMask;  // 0 both sides
    uint32_t flags;     // 0x1: left out of displayable-only listings
    const char* name;
    const char* description;
};

// A widget attribute entry; object type 0 ends a list. The allowed values end at the first
// negative one.
struct NWidgetAttrEntry {
    uint32_t objectType;
    uint32_t attrId;
    uint32_t flags;
    int32_t allowedValues[kNDBAllowedValues];
};

// A key type entry; kind 0 ends a list.
struct QVKeyTypes {
    uint32_t kind;
    uint32_t code;
    const char* name;

    QvUString getName() const;
};

// A subtype entry; id 0 ends a list.
struct NDatabaseSubTypes {
    uint32_t id;
    const char* name;
    uint32_t kindMask;
    uint32_t hasWord;
    uint32_t editWord;
    uint32_t infoWord;
    NFieldAttrEntry fieldAttrs[kNDBSubTypeFieldAttrs];
    NWidgetAttrEntry widgetAttrs[kNDBWidgetAttrs];

    QvUString getName() const;
};

// A database type row; the table ends at the first row whose base id is 0 or negative.
struct NDatabaseTypes {
    int32_t id;  // equals the row index
    const char* name;
    int32_t baseId;
    uint32_t kindMask;
    uint32_t hasWord;
    uint32_t editWord;
    uint32_t infoWord;
    uint32_t defaultSubType;
    const char* separator;
    const char* nullTextSet;
    const char* nullTextClear;
    const char* dateTimeFormat;
    uint32_t dsqWidgetType;
    const char* invalidChars;
    const char* invalidFirstChars;
    NFieldAttrEntry fieldAttrs[kNDBTypeFieldAttrs];
    NDatabaseSubTypes subTypes[kNDBSubTypes];
    QVKeyTypes keyTypes[kNDBKeyTypes];
    NWidgetAttrEntry widgetAttrs[kNDBWidgetAttrs];

    QvUString getName() const;
};

// A native data type row; the table ends at the first row with id 0.
struct NDataTypes_t {
    uint32_t id;
    int32_t odbcType;
    int32_t precision;
    int32_t scale;
    uint32_t flags;  // 0x80 hides the type
    const char* name;
    int32_t printType;  // 1, 2, 3 or another value

    QvUString getName() const;
    int32_t getPrintType() const { return printType; }
};

// One set of rows. Rows installed by a host are the host's and must outlive the process's
// registries; rows read from a data file are kept in the set itself.
struct QvDBTypeTables {
    const NDatabaseTypes* dbTypes = nullptr;
    size_t dbTypeCount = 0;
    const NDataTypes_t* dataTypes = nullptr;
    size_t dataTypeCount = 0;

    std::vector<NDatabaseTypes> ownedDbTypes;
    std::vector<NDataTypes_t> ownedDataTypes;
    std::deque<std::string> ownedTexts;
};

// The rows the next registry build reads: the last installed or loaded set, else the library's
// own. The set stays alive while the caller holds it.
std::shared_ptr<const QvDBTypeTables> qvGetDBTypeTables();
// Installs rows the host keeps alive; counts may include the ending rows. Registries built
// afterwards read them.
void qvInstallDBTypeTables(const NDatabaseTypes* dbTypes, size_t dbTypeCount, const NDataTypes_t* dataTypes,
                           size_t dataTypeCount);
// Goes back to the library's own rows.
void qvResetDBTypeTables();

// The data file: the rows in their fixed binary layout (little-endian), after a header of the
// magic "NRTSTBL1" and the two row counts. At most 17 database-type rows and 17 x 99 data-type
// rows; every text must end inside its field.
constexpr size_t kNDBFileHeaderSize = 16;
constexpr size_t kNDBFileTypeRowSize = 31372;
constexpr size_t kNDBFileDataTypeRowSize = 80;
constexpr size_t kNDBFileMaxDataTypes = 17 * 99;
// Reads a data file image: 0 and the set, or -1 with a reason in error.
[[nodiscard]] int qvParseDBTypeTables(const unsigned char* bytes, size_t size,
                                      std::shared_ptr<QvDBTypeTables>& out, std::string& error);
// Reads the file and installs its rows: 0, or -1 with a reason in error (nothing installed).
[[nodiscard]] int qvLoadDBTypeTablesFile(const char* path, std::string& error);
