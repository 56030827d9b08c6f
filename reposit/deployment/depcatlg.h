#pragma once
// The deployment catalogue: for every kind of deployed thing, the ordered repository tables to
// copy and the clause that selects the rows belonging to it, one catalogue per deployment mode and
// one for deployment groups; with the object-type names of status texts and the sequences from
// which new ids are drawn. The layouts are read by hosts, so they never change.

#include <cstdint>

// One catalogue row. tableId indexes RepTableInfo (-1 ends a list); where follows the table's
// SELECT text and holds exactly one "?", bound to the id of the deployed thing.
struct TableInfo_t {
    int32_t tableId;
    char where[1024];
};
static_assert(sizeof(TableInfo_t) == 1028);

constexpr unsigned kDeployTableRows = 156;

// One catalogue record; objectType 0 or below ends a catalogue. Rows after the end row are zero.
struct ObjectInfo_t {
    int32_t objectType;
    TableInfo_t tables[kDeployTableRows];
};
static_assert(sizeof(ObjectInfo_t) == 160372);

// Folder deployment in mode 1, in modes other than 1 and 9, in mode 9; deployment groups.
extern const ObjectInfo_t ObjectTypes_1[];
extern const ObjectInfo_t ObjectTypes_2[];
extern const ObjectInfo_t ObjectTypes_9[];
extern const ObjectInfo_t ObjectTypes_3[];

struct objectName_t {
    int32_t type;
    char name[32];
};
constexpr unsigned kObjectMapRows = 31;
// Read by direct index (the row at index type), never searched; row 30 ends it.
extern const objectName_t objectMap[kObjectMapRows];

struct seqMaps_t {
    int32_t id;
    char name[32];
    int32_t parent;
    int32_t counted;
    int32_t count;  // the only mutable column: ids still expected in the current deployment
    int32_t include;
    int32_t global;
};
static_assert(sizeof(seqMaps_t) == 56);
constexpr unsigned kSeqMapRows = 63;
// Process-wide; its counters are written without a lock (one deployment per process at a time).
extern seqMaps_t seqMap[kSeqMapRows];

// Sets out to row index of the list for objectType in the catalogue chosen by subjectType (1 folder,
// 20 deployment group) and mode, or to null when that catalogue has no record for objectType or
// index lies past the record's rows (reported).
void getObjectTableInfos(unsigned subjectType, unsigned objectType, int mode, const TableInfo_t*& out,
                         unsigned index);
// The sequence type that numbers objects of a repository object type; 0 for none.
int getSeqTypeFromObjType(unsigned objectType);
// Types 10000 and above name rows 57 to 61. A type outside 1 to 61 is reported and gives 0 here,
// -1 from the others; a type that is not counted gives 0 (include untouched), 0 from the count,
// -1 from add and set without change.
int includeSeqType(int seqType, int& include);
int getDeploySequenceCount(int seqType);
// Returns the count before; a sum below 0 leaves 0.
int addDeploySequenceCount(int seqType, int delta);
int setDeploySequenceCount(int seqType, int value);
int getParentSeqType(int seqType);
void resetDeploySequenceIds();
