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

}  // namespace

int nebMapErrno(int systemErrno) {
    for (const ErrnoPair& p : kErrnoMap) {
        if (p.system == systemErrno) return p.neb;
    }
    return systemErrno;
}

int nebSystemErrno(int nebErrno) {
    for (const ErrnoPair& p : kErrnoMap) {
        if (p.neb == nebErrno) return p.system;
    }
    return nebErrno;
}

void nebSetErrno(int systemErrno) {
    errno = nebMapErrno(systemErrno);
}
