#include "reposit/session_instances/tsesfile.h"

#include "reposit/platform/assert/qvassert.h"

QV_IMPLEMENT_SERIAL(TRepFileDesc, TRepositObject, 510)

int doParseDelimiters(const QvUString& /*text*/, QvUString& result, int /*binary*/) {
    // The delimiter forms belong to the file-description model, not yet in the library.
    qvassert(__FILE__, __LINE__);
    result.clear();
    return 0;
}
