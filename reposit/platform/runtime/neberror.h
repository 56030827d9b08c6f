#pragma once
// The error numbers that callers of the base runtime test after a failed socket call. The
// operating system's errno is mapped to these in one place, so that every caller compares against
// the same values on every platform; other errors pass through unchanged, unless their number
// collides with one of ours.

enum NEBErrorNumber : int {
    NEB_ERR_TIMEOUT = 121,        // a base-runtime time-out expired
    NEB_ERR_INTERRUPTED = 10004,  // the call was interrupted
    NEB_ERR_WOULDBLOCK = 10035,   // the operation would block
    NEB_ERR_MSGSIZE = 10040,      // the message is too long
    NEB_ERR_NOBUFS = 10055,       // no buffer space is available
    // A system error whose own number is one of the numbers above (on Linux, 121 is a remote
    // I/O error) is passed on as this base plus its number, so that it cannot pass for another.
    NEB_ERR_SHIFTED_BASE = 100000,
};

// The number callers test for an errno value of the operating system.
int nebMapErrno(int systemErrno);
// The operating system's errno for a number from nebMapErrno (for its text).
int nebSystemErrno(int nebErrno);
// Stores the mapped number of systemErrno in errno.
void nebSetErrno(int systemErrno);
