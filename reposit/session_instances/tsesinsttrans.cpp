// The transient set-up of a session instance for debugging and data-profiling runs.

#include "reposit/platform/assert/qvawaits.h"
#include "reposit/session_instances/tsesinst.h"

int TSessionInstance::createTransientSessionInst(QvDebuggerConfig*, const QvUString&) {
    REPOSIT_AWAITS("TSessionInstance::createTransientSessionInst");
    return -1;
}

int TSessionInstance::createShallowTransientSessionInst(QvDebuggerConfig*, const QvUString&) {
    REPOSIT_AWAITS("TSessionInstance::createShallowTransientSessionInst");
    return -1;
}
