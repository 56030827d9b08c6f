#include "reposit/import/txmlupgr.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"

// Both upgrades rewrite the stored schema through schema adapters the library does not have yet:
// they report the call and fail, so that an old XML definition is never imported as if it had
// been upgraded.

int TXMLUpgr::upgrade7_0(TRepTable* /*table*/, zostream* /*log*/) {
    REPOSIT_AWAITS("TXMLSchemaAdapter");
    return -1;
}

int TXMLUpgr::upgrade7_0_7_1(TRepTable* /*table*/, zostream* /*log*/) {
    REPOSIT_AWAITS("TXMLUpgradeRepositAdapter");
    return -1;
}
