#pragma once
// A type registry holding our own native datatypes of the SAP database type (11) in place of the
// library's: "CHAR", "NUMC", "DEC" and a hidden "RAW". The other types keep the library's rows.

#include <memory>

#include "reposit/dbtypes/nrts.h"

namespace sap_test {

// The block of database type 11 opens at its base id 2100 + 1.
constexpr unsigned kChar = 2101;
constexpr unsigned kNumc = 2102;
constexpr unsigned kDec = 2103;
constexpr unsigned kHiddenRaw = 2104;

// Installs the rows (once) and builds a registry from them.
std::unique_ptr<NRTS> makeSapRegistry();

}  // namespace sap_test
