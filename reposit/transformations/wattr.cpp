/*
 * Turns a 1-based attribute number into its display name, with one constant table per class. Each
 * getName passes its own table and its own source line to the shared template attrNameAt, which
 * checks the number against the table's length and then indexes it. The tables are constant arrays
 * of string literals, so lookups share no mutable state, need no set-up call, and return pointers
 * that stay valid for the whole run and must not be freed. Position in a table is the attribute's
 * number, so inserting, removing or reordering a name renumbers everything after it.
 */
#include "reposit/transformations/wattr.h"

#include "reposit/platform/assert/qvassert.h"

namespace {

// No caller passes a number outside the list: one that does is reported and gets "".
template <size_t N>
const char* attrNameAt(const char* const (&names)[N], uint32_t number, int line) {
    // N is deduced from the array argument, so the bound follows each table without being passed
    // by hand. The number is unsigned, so a negative value converted by a caller arrives as a huge
    // one and fails the upper test, while 0 needs the lower test: without it, number - 1 would
    // wrap around and index far outside the table.
    if (number < 1 || number > N) {
        // The line comes from the calling getName, so the report identifies which table was asked;
        // a __LINE__ written here would be the same for all of them.
        qvassert(__FILE__, line);
        return "";
    }
    // Shifts from 1-based numbers to 0-based indexes: with the nine sequence names, 1 gives
    // names[0], "Start Value", and 9 gives names[8], "Tracing Level".
    return names[number - 1];
}

}  // namespace

// Numbers run along each row and then down, so 2 is "Increment By" and 3 is "End Value". The bound
// here must equal the one in the class declaration. An extra name does not compile, but a missing
// one leaves a null pointer at the end that still passes the range check, so change the bound, the
// list and the separate literal in size() together.
const char* const TSequenceDefines::s_attrNames[9] = {
    "Start Value",   "Increment By",
    "End Value",     "Current Value",
    "Cycle",         "Number of Cached Values",
    "Reset",         "Is Current Value Shared",
    "Tracing Level",
};
const char* TSequenceDefines::getName(uint32_t number) {
    // __LINE__ has to be expanded here, in the caller, for the report to point at this class.
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Append new names at the end: putting one before "Tracing Level", now 9, would shift that number
// and the 17 after it. The datetime, thousand and decimal entries are 20 to 22 here, but 8 to 10
// for targets and 25 to 27 for sources.
const char* const TLookupDefines::s_attrNames[26] = {
    "Lookup Sql Override",
    "Lookup table name",
    "Lookup caching enabled",
    "Lookup policy on multiple match",
    "Lookup condition",
    "Connection Information",
    "Source Type",
    "Recache if Stale",
    "Tracing Level",
    "Lookup cache directory name",
    "Lookup cache initialize",
    "Lookup cache persistent",
    "Lookup Data Cache Size",
    "Lookup Index Cache Size",
    "Dynamic Lookup Cache",
    "Cache File Name Prefix",
    "Re-cache from lookup source",
    "Insert Else Update",
    "Update Else Insert",
    "Datetime Format",
    "Thousand Separator",
    "Decimal Separator",
    "Case Sensitive String Comparison",
    "Null ordering",
    "Sorted Input",
    "Output Old Value On Update",
};
const char* TLookupDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Tracing Level" is 2 here but 9 in the two tables above, so a number means nothing without the
// class it belongs to.
const char* const TFilterDefines::s_attrNames[2] = {
    "Filter Condition",
    "Tracing Level",
};
const char* TFilterDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Four names to a row, so "Tracing Level", which opens the second row, is 5. "Number Of Sorted
// Ports" has a capital "Of", unlike the entry in TERPDSQDefines, so a case-sensitive comparison
// treats the two as different.
const char* const TDSQDefines::s_attrNames[9] = {
    "Sql Query",     "User Defined Join", "Source Filter",    "Number Of Sorted Ports",
    "Tracing Level", "Select Distinct",   "Is Partitionable", "Pre SQL",
    "Post SQL",
};
const char* TDSQDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TUpdateStrategyDefines::s_attrNames[3] = {
    "Update Strategy Expression",
    "Forward Rejected Rows",
    "Tracing Level",
};
const char* TUpdateStrategyDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TGroupByDefines::s_attrNames[6] = {
    "Cache Directory",
    "Tracing Level",
    "Sorted Input",
    "Aggregator Data Cache Size",
    "Aggregator Index Cache Size",
    "Transformation Scope",
};
const char* TGroupByDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TSPDefines::s_attrNames[6] = {
    "Stored Procedure Name", "Connection Information", "Call Text",
    "Stored Procedure Type", "Execution Order",        "Tracing Level",
};
const char* TSPDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Similar to TMGEPDefines but not interchangeable with it: "Runtime Location" is 4 here and 3
// there, "Is Active" 8 here and 7 there.
const char* const TEPDefines::s_attrNames[8] = {
    "Type",
    "Module/Programmatic Identifier",
    "Procedure Name",
    "Runtime Location",
    "Configuration File",
    "Tracing Level",
    "Is Partitionable",
    "Is Active",
};
const char* TEPDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TSessionDefines::s_attrNames[2] = {
    "Connection Information",
    "Tracing Level",
};
const char* TSessionDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Reset" and "Restart" are 1 and 2 here, but 2 and 3 in TXMLDSQDefines, where "Tracing Level"
// comes first.
const char* const TNormalDefines::s_attrNames[4] = {
    "Reset",
    "Restart",
    "Tracing Level",
    "Is Partitionable",
};
const char* TNormalDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TRankDefines::s_attrNames[8] = {
    "Cache Directory", "Top/Bottom",           "Number of Ranks",       "Case Sensitive String Comparison",
    "Tracing Level",   "Rank Data Cache Size", "Rank Index Cache Size", "Transformation Scope",
};
const char* TRankDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// With a single entry, N is 1 and the range check accepts only the number 1.
const char* const TExprDefines::s_attrNames[1] = {
    "Tracing Level",
};
const char* TExprDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// The master and detail entries come in pairs, master first: 5 and 6 for null ordering, 7 and 8
// for the sorted check.
const char* const TJoinerDefines::s_attrNames[15] = {
    "Case Sensitive String Comparison",
    "Cache Directory",
    "Join Condition",
    "Join Type",
    "Null ordering in master",
    "Null ordering in detail",
    "Validate master is sorted",
    "Validate detail is sorted",
    "Tracing Level",
    "Joiner Data Cache Size",
    "Joiner Index Cache Size",
    "Join Algorithm",
    "Joiner Input Order",
    "Transformation Scope",
    "Sorted Input",
};
const char* TJoinerDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Unlike most tables here, this one has no "Tracing Level" entry, so code handling several kinds
// cannot assume that one exists.
const char* const TTargetDefines::s_attrNames[16] = {
    "Reject Truncated/Overflowed rows",
    "Update Override",
    "Table Name Prefix",
    "Duplicate Group Row Handling",
    "DTD Reference",
    "Pre SQL",
    "Post SQL",
    "Datetime Format",
    "Thousand Separator",
    "Decimal Separator",
    "On Commit",
    "Output 2nd level groups as separate XML documents",
    "Root Element",
    "Cache Directory",
    "Cache Size",
    "Load Scope",
};
const char* TTargetDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TFTPDefines::s_attrNames[6] = {
    "Hostname", "Username", "Password", "Default Remote Directory", "Remote Filename", "Is Staged",
};
const char* TFTPDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Three names to a row: "Enable Parallel Load" starts the third row and is 7, and the short last
// row holds 10 and 11.
const char* const TOraExtLoaderDefines::s_attrNames[11] = {
    "Database User",        "Database Password", "Database Connect String",
    "Error Limit",          "Load Mode",         "Load Method",
    "Enable Parallel Load", "Rows Per Commit",   "External Loader Executable Name",
    "Is Partitionable",     "Log File Name",
};
const char* TOraExtLoaderDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TSybExtLoaderDefines::s_attrNames[9] = {
    "Database User",          "Database Password",      "Database Server",
    "Indexspace Name",        "Indexset Type",          "Sort Memory (MB)",
    "Notify Interval (rows)", "Block Factor (records)", "Blocksize (bytes)",
};
const char* TSybExtLoaderDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Two names to a row, so the left column holds the odd numbers and the right column the even ones:
// "Load Mode" is 9 and "Drop Error Tables" is 10.
const char* const TTeraDataExtLoaderDefines::s_attrNames[14] = {
    "TDPID",          "User Name",
    "Password",       "Database Name",
    "Date Format",    "Error Limit",
    "Checkpoint",     "Tenacity",
    "Load Mode",      "Drop Error Tables",
    "Duplicate Rows", "External Loader Executable",
    "Max Sessions",   "Sleep",
};
const char* TTeraDataExtLoaderDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Block Factor(records)" has no space before the bracket, while TSybExtLoaderDefines has one, so
// the two strings do not compare equal.
const char* const TSybIQ12ExtLoaderDefines::s_attrNames[6] = {
    "Connection String", "Block Factor(records)",  "Blocksize (bytes)",
    "Checkpoint",        "Notify Interval (rows)", "Server Datafile Directory",
};
const char* TSybIQ12ExtLoaderDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Names are not unique here: "Tree Name" is both 4 and 13, "Effective Date" 3 and 15, "Set ID" 7
// and 14, "Set Control Value" 11 and 16. Going from a name back to a number is therefore
// ambiguous, and a search from the start would find only the lower one. "SetID", number 2, is yet
// another string.
const char* const TSourceDefines::s_attrNames[28] = {
    "Select Option",
    "SetID",
    "Effective Date",
    "Tree Name",
    "Detail Table Name",
    "Detail Field Name",
    "Set ID",
    "Set Table Name",
    "Physical Table Name",
    "Language Table Name",
    "Set Control Value",
    "Order By Ports",
    "Tree Name",
    "Set ID",
    "Effective Date",
    "Set Control Value",
    "Import Vertical Tree Attributes",
    "IDOC Type",
    "Basic IDOC Type",
    "Extension IDOC Type",
    "Base Table Name",
    "Search Specification",
    "Sort Specification",
    "Shift Sensitive Data Without Shift Code",
    "Datetime Format",
    "Thousand Separator",
    "Decimal Separator",
    "Owner Name",
};
const char* TSourceDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// Repeated names hold separate numbers: "Join Override" is 3, 4 and 17, "Extract Override" 5 and
// 16, "Number of Sorted Ports" 6 and 19, "Select Distinct" 8 and 20. Merging the repeats would
// renumber the entries that follow, so tell them apart by number and not by text.
const char* const TERPDSQDefines::s_attrNames[22] = {
    "Exec SQL",
    "Filter",
    "Join Override",
    "Join Override",
    "Extract Override",
    "Number of Sorted Ports",
    "Tracing Level",
    "Select Distinct",
    "Extract Current Rows",
    "Extract Date",
    "Effective Date Join Order",
    "Static filter",
    "Force Nested Loop",
    "Program Flow",
    "Is Partitionable",
    "Extract Override",
    "Join Override",
    "Source Filter",
    "Number of Sorted Ports",
    "Select Distinct",
    "IDOC Filter",
    "Form Name",
};
const char* TERPDSQDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Is Active" comes before "Is Partitionable" here, the reverse of their order in TEPDefines and
// TMGEPDefines.
const char* const TMappletDefines::s_attrNames[2] = {
    "Is Active",
    "Is Partitionable",
};
const char* TMappletDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TRouterDefines::s_attrNames[1] = {
    "Tracing Level",
};
const char* TRouterDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TXMLDSQDefines::s_attrNames[5] = {
    "Tracing Level", "Reset", "Restart", "Validate XML Source", "Is Partitionable",
};
const char* TXMLDSQDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TMQDSQDefines::s_attrNames[5] = {
    "Filter", "Tracing Level", "Is Partitionable", "Destructive Read", "Recovery Cache Folder",
};
const char* TMQDSQDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TMQCNXDefines::s_attrNames[4] = {
    "Queue Manager",
    "Queue Name",
    "Rows Per Message",
    "Message Format",
};
const char* TMQCNXDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Transformation Scope" is 7 here, and 6, 8, 14 and 10 in the group-by, rank, joiner and
// TMGEPDefines tables.
const char* const TSortDefines::s_attrNames[7] = {
    "Sorter Cache Size", "Case Sensitive",   "Work Directory",       "Distinct",
    "Tracing Level",     "Null Treated Low", "Transformation Scope",
};
const char* TSortDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TSDKDSQDefines::s_attrNames[1] = {
    "Tracing Level",
};
const char* TSDKDSQDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

const char* const TTransControlDefines::s_attrNames[2] = {
    "Transaction Control Condition",
    "Tracing Level",
};
const char* TTransControlDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}

// "Transaction Control" and "Update Strategy Transformation", 8 and 9, are attribute names of this
// class and do not refer to the tables of TTransControlDefines or TUpdateStrategyDefines.
const char* const TMGEPDefines::s_attrNames[12] = {
    "Module Identifier",
    "Function Identifier",
    "Runtime Location",
    "Tracing Level",
    "Is Partitionable",
    "Inputs Must Block",
    "Is Active",
    "Transaction Control",
    "Update Strategy Transformation",
    "Transformation Scope",
    "Generate Transaction",
    "Output Is Repeatable",
};
const char* TMGEPDefines::getName(uint32_t number) {
    return attrNameAt(s_attrNames, number, __LINE__);
}
