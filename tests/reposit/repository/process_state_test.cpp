// Compile-time pins of the thread rules: the values every thread of a process shares are atomics
// that never fall back to a hidden lock, and repository objects cannot be copied (a copy would
// share the user, the lists and the linked repositories, and both copies would free them).

#include <atomic>
#include <type_traits>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "tests/host/refrepository.h"

// The error class word and the cache switch, read and written by every repository object.
static_assert(std::is_same_v<decltype(TRepositoryBase::m_lastErrorCode), std::atomic<int>>);
static_assert(std::is_same_v<decltype(TRepositoryBase::m_bRepCacheON), std::atomic<int>>);
static_assert(std::atomic<int>::is_always_lock_free);

// The process-wide hooks a host installs (creation function, assertion handler, message callbacks,
// log formatting) are held as atomic function pointers; a reader on another thread must never
// wait on a lock inside the atomic.
static_assert(std::atomic<TRepositoryCreationFunc>::is_always_lock_free);
static_assert(std::atomic<QvAssertHandler>::is_always_lock_free);
static_assert(std::atomic<RepCallbackFunc>::is_always_lock_free);
static_assert(std::atomic<RepContextCallbackFunc>::is_always_lock_free);
static_assert(std::atomic<QvxwdStatusFunc>::is_always_lock_free);
static_assert(std::atomic<NEBLog::MsgFormatFunc>::is_always_lock_free);
static_assert(std::atomic<NEBLogCallback::WinSockMsgFunc>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);  // a logger's enabled levels

// Repository objects are handed around by pointer only; so are the hosts derived from them.
static_assert(!std::is_copy_constructible_v<TRepositoryBase>);
static_assert(!std::is_copy_assignable_v<TRepositoryBase>);
static_assert(!std::is_move_constructible_v<TRepositoryBase>);
static_assert(!std::is_copy_constructible_v<TRefRepository>);
static_assert(!std::is_copy_assignable_v<TRefRepository>);
// Threads register a log callback by its address; a copy would receive none of their records.
static_assert(!std::is_copy_constructible_v<NEBLogCallback>);
