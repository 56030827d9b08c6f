#include "reposit/session_instances/tsesfile.h"

#include "reposit/platform/assert/qvawaits.h"

QV_IMPLEMENT_SERIAL(TRepFileDesc, TRepositObject, 510)

int doParseDelimiters(const QvUString& /*text*/, QvUString& result, int /*binary*/) {
    result.clear();
    return REPOSIT_AWAITS("doParseDelimiters");
}
