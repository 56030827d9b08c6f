#include "reposit/import/txmlupgr.h"

#include "reposit/platform/assert/qvassert.h"

// The schema rewriting belongs to the XML-schema model, which the library does not have yet:
// both upgrades report the call and fail, so that an old XML definition is never imported as
// if it had been upgraded.

int TXMLUpgr::upgrade7_0(TRepTable* /*table*/, zostream* /*log*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int TXMLUpgr::upgrade7_0_7_1(TRepTable* /*table*/, zostream* /*log*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}
