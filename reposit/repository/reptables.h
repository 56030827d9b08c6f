#pragma once
// Fixed tables about the repository's own database tables, exported as data for the host and
// the deployment engine: the table catalogue, the definitions of the database-specific
// parameters a repository may be created with, and the releases a repository can be upgraded
// from. Their byte layouts are read by code outside the library, so they never change.

#include <array>
#include <cstddef>
#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

// One record of the table catalogue.
struct RepositTableInfo {
    int32_t tableId;
    // Reads every column in column order. Where the columns are not known here, the text is the
    // bare table name: the word after the last blank is always the table name.
    char selectText[620];
    int32_t columnLength[45];    // characters; -1 for a non-text column; 0 after the last column
    int32_t columnSequence[45];  // id sequence numbering the column's values; -1 none; 0 after the last
    int16_t columnValue[45];     // -1 for most columns
    uint8_t columnFlags[142];
};
static_assert(sizeof(RepositTableInfo) == 1216);
static_assert(offsetof(RepositTableInfo, selectText) == 4);
static_assert(offsetof(RepositTableInfo, columnLength) == 624);
static_assert(offsetof(RepositTableInfo, columnSequence) == 804);
static_assert(offsetof(RepositTableInfo, columnValue) == 984);
static_assert(offsetof(RepositTableInfo, columnFlags) == 1074);

constexpr unsigned kRepTableCount = 171;
// Record i describes table id i.
extern const std::array<RepositTableInfo, kRepTableCount> RepTableInfo;

// The table name of a catalogue record (the word after the last blank of its text); empty for an
// id out of range.
QvUString repTableName(unsigned tableId);
// 1 when the record's text is a SELECT statement, 0 when only the table name is known.
int repTableHasSelect(unsigned tableId);

// One row of the releases a repository can be upgraded from.
struct upgradeInfo {
    char releaseName[30];
    char releaseNumber[30];
    uint32_t repVersionBefore;
    uint32_t repVersionAfter;
    uint32_t reserved1;
    uint32_t dataVersionBefore;
    uint32_t dataVersionAfter;
    uint32_t reserved2;
};
static_assert(sizeof(upgradeInfo) == 84);

// Four releases and the row of zeros that ends the table.
constexpr unsigned kUpgradeHistoryRows = 5;
extern const upgradeInfo upgradeHistory[kUpgradeHistoryRows];

// The value checks of the DB2 tablespace parameter.
class DB2CreateParamDefine {
  public:
    // 1 when the text holds no white space (an empty text is valid), else 0.
    static int validateTablespaceName(const QvUString& text);
    // 1 when the text is not empty.
    static int keepTablespaceClause(const QvUString& text);
    static int keepTablespaceParamValue(const QvUString& text);
};

using RepoCreateParamCheck = int (*)(const QvUString&);

// The definition of one creation parameter. The unnamed words are read by the host; their values
// are fixed. (The record was 52 bytes with 32-bit pointers.)
struct RepoCreateParamDefine {
    uint32_t dbType;
    uint32_t paramId;
    const char* token;  // the placeholder of the creation script that the value replaces
    uint32_t messageNumber;
    uint32_t word1;
    uint32_t* address;
    uint32_t word2;
    uint32_t word3;
    uint32_t word4;
    uint32_t word5;
    RepoCreateParamCheck validateValue;
    RepoCreateParamCheck keepClause;
    RepoCreateParamCheck keepValue;
};

// The end row's database type.
constexpr uint32_t kRepoCreateParamsEnd = 16;
extern const RepoCreateParamDefine RepoCreateParams[];
// The process-wide word the DB2 row points at; zero at load.
extern uint32_t g_repoCreateParamWord;

// One creation-parameter value.
class RepoCreateParam {
  public:
    RepoCreateParam() = default;
    RepoCreateParam(uint32_t dbType, uint32_t paramId, const QvUString& name, const QvUString& value)
        : m_dbType(dbType), m_paramId(paramId), m_name(name), m_value(value) {}
    RepoCreateParam(const RepoCreateParam&) = default;
    RepoCreateParam& operator=(const RepoCreateParam&) = default;
    ~RepoCreateParam() = default;

    // Same database type and parameter id.
    bool operator==(const RepoCreateParam& other) const {
        return m_dbType == other.m_dbType && m_paramId == other.m_paramId;
    }

    // Sets the values of listed parameters from "name=value,name=value" (names ignoring case).
    // 0, or -1 for a malformed text or an unknown name; pairs before the fault keep their values.
    [[nodiscard]] static int mergeRepoCreateParams(RWTValOrderedVector<RepoCreateParam>& params,
                                                   const QvUString& text);
    // 1 when every listed value passes its definition's check, else 0. A database type without
    // definitions accepts only an empty list.
    static int validateParamValues(uint32_t dbType, const RWTValOrderedVector<RepoCreateParam>& params);

    uint32_t m_dbType = 0;
    uint32_t m_paramId = 0;
    QvUString m_name;
    QvUString m_value;
};
