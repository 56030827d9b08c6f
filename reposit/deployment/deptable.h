#pragma once
// The deployment's table catalogue: for every repository table a deployment copies, its columns in
// row order and what each holds (an id of which sequence, the row's own id or a reference, the
// owning column, the column kind the id assignment reads). The row layout of the host's fetch, the
// id assignment's descriptors and the row steps' column look-ups all come from here, so they cannot
// drift apart. A host whose tables carry more columns describes them with deployDescribeColumn
// before its first deployment.

#include <cstdint>
#include <string>
#include <vector>

#include "reposit/deployment/depbind.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/reptables.h"

// What the catalogue knows of one column.
struct DeployColumn {
    std::string name;
    int text = 0;            // 1 a text column, 0 an integer column
    int32_t sequence = -1;   // the sequence of the ids the column holds (1..56, 10000..10004); -1 none
    int16_t ownIdFlag = 0;   // 1 the row's own id or its object's family; 0 a reference elsewhere
    int16_t columnKind = 0;  // the id assignment's column kind (version, marked, visible, ...)
    std::string owner;       // the integer column holding the owning object's id; empty for none
};

// The columns of one table in row order; integer and text columns are numbered separately.
struct DeployTable {
    int tableId = -1;
    std::vector<DeployColumn> columns;
    // Position among the columns of its kind, or -1.
    [[nodiscard]] int index(const std::string& name, int text) const;
    // How many columns of the kind.
    int width(int text) const;
    const DeployColumn* find(const std::string& name) const;
};

// A copy of the table's entry; false (entry emptied) when the catalogue does not describe the
// table's columns.
bool deployTableEntry(int tableId, DeployTable& out);
// Position of a named column among the table's columns of its kind (text 1, integer 0); -1 when the
// catalogue does not know it. How many columns of the kind the table has (0 for an unknown table).
[[nodiscard]] int deployColumnIndex(int tableId, const char* column, int text);
int deployColumnCount(int tableId, int text);
// True when the catalogue describes the table's columns.
bool deployTableDescribed(int tableId);
// The facts of one column of a table; false when the catalogue does not know the column.
bool deployColumnFacts(int tableId, const std::string& column, DeployColumn& out);
// Fills an integer cell's descriptor (sequence, owner column, own-id flag, kind) from the facts of
// the table's column.
bool deploySetDescriptor(int tableId, const std::string& column, intParams_t& cell);

// The host's operation on the catalogue: describes a column of a table. A column the table does
// not have yet is added after the columns of its kind (the table is created when it has none); a
// column it has takes the new facts when its kind (integer or text) stays. Names are letters,
// digits and "_". 0, or -1 with why set (bad table id or name, a kind change, an owner that names
// no integer column, or a sequence out of range). Call it before deployments run: the catalogue
// is process-wide.
[[nodiscard]] int deployDescribeColumn(int tableId, const DeployColumn& column, QvUString& why);

// The one reader of a catalogue record's SELECT text: the record's columns in order (each with its
// kind from the record's column lengths), or an empty list when the record lists none.
std::vector<DeployColumn> deploySelectColumns(const RepositTableInfo& record);

// The built-in tables whose column text is malformed; empty when the catalogue is sound.
std::vector<int> deployCatalogueFaults();
