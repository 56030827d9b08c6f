/*
 * Translates errno values to the runtime's own error numbers and back through one table, giving a
 * system number that equals one of the runtime's a shifted value so the two stay distinguishable.
 */
#include "reposit/platform/runtime/neberror.h"

#include <cerrno>

namespace {

struct ErrnoPair {
    int system;
    int neb;
};

// EAGAIN and EWOULDBLOCK are the same value on Linux; both rows are kept for other systems.
const ErrnoPair kErrnoMap[] = {
    {EINTR, NEB_ERR_INTERRUPTED}, {EAGAIN, NEB_ERR_WOULDBLOCK}, {EWOULDBLOCK, NEB_ERR_WOULDBLOCK},
    {EMSGSIZE, NEB_ERR_MSGSIZE},  {ENOBUFS, NEB_ERR_NOBUFS},    {ETIMEDOUT, NEB_ERR_TIMEOUT},
};

bool isOurNumber(int value) {
    for (const ErrnoPair& p : kErrnoMap) {
        if (p.neb == value) return true;
    }
    return false;
}

}  // namespace

int nebMapErrno(int systemErrno) {
    for (const ErrnoPair& p : kErrnoMap) {
        if (p.system == systemErrno) return p.neb;
    }
    // On Linux, errno 121 has no row but equals NEB_ERR_TIMEOUT, so it becomes 100121, and
    // nebSystemErrno turns that back into 121.
    return isOurNumber(systemErrno) ? NEB_ERR_SHIFTED_BASE + systemErrno : systemErrno;
}

int nebSystemErrno(int nebErrno) {
    // The first matching row wins, so NEB_ERR_WOULDBLOCK comes back as EAGAIN.
    for (const ErrnoPair& p : kErrnoMap) {
        if (p.neb == nebErrno) return p.system;
    }
    if (nebErrno > NEB_ERR_SHIFTED_BASE && isOurNumber(nebErrno - NEB_ERR_SHIFTED_BASE)) {
        return nebErrno - NEB_ERR_SHIFTED_BASE;
    }
    return nebErrno;
}

void nebSetErrno(int systemErrno) {
    errno = nebMapErrno(systemErrno);
}
