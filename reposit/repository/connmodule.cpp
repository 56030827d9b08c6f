#include "reposit/repository/connmodule.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/nebmemory.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"

namespace {

constexpr size_t kMaxChunk = 32768;
constexpr size_t kMinSendChunk = 4096;
constexpr size_t kMinRecvChunk = 1024;
// A receive buffer or send archive larger than this is given back once its frame is through.
constexpr size_t kKeptBufferLimit = 16u * 1024u * 1024u;
// The first size of a connection's send archive.
constexpr unsigned kFirstSendSize = 2048;
// Reads that met no buffer space may be retried this many times after the last one that
// received data.
constexpr unsigned kNoBufferTries = 1000;
// Retries in a row that move no byte (interrupted, would block, a poll that says go on) before
// the operation gives up: a peer or a stream that never makes progress must not hold us forever.
constexpr unsigned kMaxStalls = 1000;
const NEBTimeValue kTlsHandshakeTimeout(30);

// A receive buffer of kHugeFrom bytes or more is mapped on its own and laid on whole huge pages
// where the system gives them: its first fill then takes one fault per 2 MiB rather than one per
// 4 KiB page, and where a fault costs microseconds (in a virtual machine, say) those faults are
// most of a fresh process's first large receive. The rounding costs at most three times what a
// frame at the threshold needs; mapping it apart leaves no advice behind on the heap.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = kHugePage / 4;

// At least size bytes; size becomes what was allocated, and mapped its size when it was mapped
// (0 when it came from malloc). Null when memory ran out.
char* allocateReceive(size_t& size, size_t& mapped) {
    mapped = 0;
#ifdef MADV_HUGEPAGE
    if (size >= kHugeFrom) {
        const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        // One huge page more than needed, so that an aligned run lies inside; the ends go back.
        void* area =
            mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(area);
        const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
        if (aligned > start) munmap(area, aligned - start);
        const uintptr_t end = start + rounded + kHugePage;
        if (end > aligned + rounded)
            munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
        // Without huge pages (switched off, or an old system) the buffer stays on small pages.
        (void)madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
        size = rounded;
        mapped = rounded;
        return reinterpret_cast<char*>(aligned);
    }
#endif
    return static_cast<char*>(std::malloc(size));
}

// The class record of the root object a payload holds, read from the root's prefix before
// anything is created (docs/archive-format.md); null when the prefix is malformed or the id
// unknown.
const TRuntimeClass* rootClassOf(const char* payload, uint32_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(payload);
    if (size < 5 || p[0] != QvArchive::kRootMark || p[1] != QvArchive::kVersion ||
        p[2] != QvArchive::kFormNew) {
        return nullptr;
    }
    unsigned short id = static_cast<unsigned short>(p[3] | (p[4] << 8));
    return QvRuntimeClassManager::getRuntimeClass(id);
}

int isAcceptedClass(const TRuntimeClass* rc) {
    return rc && (rc->IsDerivedFrom(&RTransport::classRTransport) ||
                  rc->IsDerivedFrom(&TIdentityRequest::classTIdentityRequest) ||
                  rc->IsDerivedFrom(&TIdentityReply::classTIdentityReply));
}

const char* classNameOf(const TObject* object) {
    const TRuntimeClass* rc = object ? object->GetRuntimeClass() : nullptr;
    return rc && rc->getClassName() ? rc->getClassName() : "";
}

}  // namespace

void RConnModule::FreeBuffer::operator()(char* p) const {
    if (mapped != 0)
        munmap(p, mapped);
    else
        std::free(p);
}

RConnModule::RConnModule(TRepositoryBase* repository) : m_repository(repository) {}

RConnModule::~RConnModule() {
    disconnect();
    m_appErrno = 0;
    m_appErrnoTarget = nullptr;
    m_sysErrnoTarget = nullptr;
    m_pollFunc = nullptr;
    m_pollData = nullptr;
}

RConnModule& RConnModule::operator=(const RConnModule& other) {
    if (this == &other) return *this;
    m_appErrno = other.m_appErrno;
    m_appErrnoTarget = other.m_appErrnoTarget;
    m_sysErrno = other.m_sysErrno;
    m_sysErrnoTarget = other.m_sysErrnoTarget;
    m_errorText = other.m_errorText;
    m_repository = other.m_repository;
    m_pollFunc = other.m_pollFunc;
    m_pollData = other.m_pollData;
    m_tlsContext = other.m_tlsContext;
    m_maxPayload = other.m_maxPayload;
    m_noBufferPause = other.m_noBufferPause;
    m_frameTimeLimit = other.m_frameTimeLimit;
    return *this;
}

int RConnModule::logEnabled(NEBLogMessageLevel level) const {
    RCmnGlobalStorage* storage = g_pRepCmnStorage;
    NEBLog* logger = storage ? storage->getLogger() : nullptr;
    return logger && logger->logPriorityEnabled(level) ? 1 : 0;
}

template <class... A>
void RConnModule::log(NEBLogMessageLevel level, unsigned msgNo, A... args) const {
    QvLogFuncPtr func = g_logFuncPtr;
    if (!func) return;
    func(level, m_repository ? m_repository->getMessageContext() : nullptr, msgNo, args...);
}

int RConnModule::callSockPollFunc(unsigned& appErrno, QvUString& text, unsigned a, unsigned b) {
    return m_pollFunc ? m_pollFunc(m_pollData, appErrno, text, a, b) : 0;
}

// ---- connecting ----

int RConnModule::connect(const QvUChar* host, uint16_t port, int quiet) {
    resetAppErrno();
    m_errorText.clear();
    if (m_stream) {
        setAppErrno(RCM_ERR_CONNECTED);
        m_errorText = u"The connection module is connected already";
        return -1;
    }
    const QvUChar* hostText = host ? host : u"";
    auto address = std::make_unique<NEBInetAddr>();
    if (address->set(port, hostText, 1) == -1) {
        if (!quiet) log(NEB_LOG_ERROR, 51024, hostText, static_cast<unsigned>(port));
        setAppErrno(RCM_ERR_ADDRESS);
        m_errorText = QvUString::format(u"The address of %s, port %u, could not be resolved", hostText,
                                        static_cast<unsigned>(port));
        return -1;
    }
    auto stream = std::make_unique<NEBSocketStream>();
    NEBSocketConnector connector;
    int rc = connector.connect(*stream, *address, nullptr, NEBInetAddr::any, 0, 0, 0, 2, 0);
    bool handshake = false;
    if (rc == 0 && m_tlsContext) {
        handshake = true;
        rc = stream->startTlsClient(*m_tlsContext, qvU2M(hostText).c_str(), &kTlsHandshakeTimeout);
    }
    if (rc != 0) {
        int error = errno;
        setAppErrno(RCM_ERR_SOCKET);
        setSysErrno(static_cast<unsigned>(error));
        QvUString text;
        NEBOS::getErrorMsg(error, text);
        // A refused handshake is named by what it refused; the system's word for it says little.
        if (handshake && !stream->getTlsFailure().empty()) text = QvUString(stream->getTlsFailure().c_str());
        m_errorText = QvUString::format(u"Connecting to %s, port %u, failed: %s", hostText,
                                        static_cast<unsigned>(port), text.c_str());
        if (!quiet)
            log(NEB_LOG_ERROR, 51147, hostText, static_cast<unsigned>(port), static_cast<unsigned>(error),
                text.c_str());
        return -1;
    }
    m_stream = stream.release();
    m_remoteAddress = address.release();
    m_ownsStream = 1;
    return 0;
}

int RConnModule::connect(NEBSocketStream* stream, NEBInetAddr* address) {
    resetAppErrno();
    if (m_stream) {
        setAppErrno(RCM_ERR_CONNECTED);
        return -1;
    }
    QVASSERT(stream != nullptr);
    QVASSERT(address != nullptr);
    m_stream = stream;
    m_remoteAddress = address;
    m_ownsStream = 1;
    return 0;
}

int RConnModule::setSocketStream(NEBSocketStream* stream) {
    resetAppErrno();
    if (m_stream) {
        setAppErrno(RCM_ERR_CONNECTED);
        return -1;
    }
    m_stream = stream;
    m_ownsStream = 0;
    return 0;
}

int RConnModule::disconnect() {
    if (m_ownsStream) {
        if (m_stream) (void)m_stream->close();  // the stream goes: its descriptor is released either way
        delete m_stream;
        delete m_remoteAddress;
    }
    m_stream = nullptr;
    m_remoteAddress = nullptr;
    m_ownsStream = 0;
    m_refusalsLogged = 0;
    m_recvBuffer.reset();
    m_recvCapacity = 0;
    m_recvHeld = 0;
    m_sendArchive.reset();
    return 0;
}

int RConnModule::enableTCPNoDelay() {
    if (!m_stream) return -1;
    return m_stream->enable(NEB_TCP_NODELAY) == 0 ? 0 : -1;
}

int RConnModule::setSendBufferSize(unsigned size) {
    if (!QVASSERT(m_stream != nullptr)) return -1;
    return m_stream->setSendBufferSize(size);
}

int RConnModule::setRecvBufferSize(unsigned size) {
    if (!QVASSERT(m_stream != nullptr)) return -1;
    return m_stream->setRecvBufferSize(size);
}

// ---- sending ----

int RConnModule::sendRequest(const RRequestMsg* msg, const NEBTimeValue* timeout, const RCMOptions* options,
                             int quiet) {
    return sendObject(msg, timeout, options, quiet);
}

int RConnModule::sendReply(const RReplyMsg* msg, const NEBTimeValue* timeout, const RCMOptions* options,
                           int quiet) {
    return sendObject(msg, timeout, options, quiet);
}

int RConnModule::sendRequest(const TIdentityRequest* msg, const NEBTimeValue* timeout, int quiet) {
    return sendObject(msg, timeout, nullptr, quiet);
}

int RConnModule::sendReply(const TIdentityReply* msg, const NEBTimeValue* timeout) {
    return sendObject(msg, timeout, nullptr, 0);
}

int RConnModule::sendObject(const TObject* object, const NEBTimeValue* timeout, const RCMOptions* options,
                            int quiet) {
    resetAppErrno();
    if (!m_stream) {
        if (!quiet) log(NEB_LOG_TRACE, 51051);
        setAppErrno(RCM_ERR_NO_STREAM);
        return -1;
    }
    if (!object) {
        setAppErrno(RCM_ERR_NO_OBJECT);
        return -1;
    }
    // One archive writes every message of the connection, so that a run of messages reuses its
    // buffer instead of each taking fresh memory. It is held here while in use: a failed send
    // disconnects, which gives it back.
    std::unique_ptr<QvBufferArchive> archive = std::move(m_sendArchive);
    if (archive && archive->restart(THeader::kSize) != 0) archive.reset();
    if (!archive) archive.reset(QvBufferArchive::newInstance(kFirstSendSize, THeader::kSize));
    if (!QVASSERT(archive != nullptr)) {
        setAppErrno(RCM_ERR_WRITE);
        return -1;
    }
    archive->setArchContext(options ? options->getArchContex() : nullptr);
    const int written = archive->writeRootObject(object);
    archive->setArchContext(nullptr);
    if (written != 0) {
        if (!quiet) log(NEB_LOG_ERROR, 51046, classNameOf(object));
        setAppErrno(RCM_ERR_WRITE);
        if (archive->getSize() <= kKeptBufferLimit) m_sendArchive = std::move(archive);
        return -1;
    }
    if (sendBuffer(archive.get(), timeout, quiet) != 0) {
        if (!quiet && logEnabled(NEB_LOG_INFO)) log(NEB_LOG_INFO, 51046, classNameOf(object));
        setAppErrno(RCM_ERR_WRITE);
        return -1;
    }
    if (archive->getSize() <= kKeptBufferLimit) m_sendArchive = std::move(archive);
    return 0;
}

int RConnModule::sendBuffer(QvBufferArchive* archive, const NEBTimeValue* timeout, int quiet) {
    resetAppErrno();
    if (!QVASSERT(archive != nullptr) || !QVASSERT(archive->getSize() > THeader::kSize) ||
        !QVASSERT(archive->getBuffer() != nullptr)) {
        setAppErrno(RCM_ERR_NO_OBJECT);
        return -1;
    }
    if (!m_stream) {
        setAppErrno(RCM_ERR_NO_STREAM);
        return -1;
    }
    const size_t total = archive->getSize();
    THeader header(0);
    header.setBufferSize(static_cast<uint32_t>(total - THeader::kSize));
    QVASSERT(header.isValid());
    if (g_logFuncPtr) log(NEB_LOG_TRACE, 51047, static_cast<unsigned>(total + THeader::kSize));
    char* buffer = archive->getBuffer();
    std::memcpy(buffer, header.data(), THeader::kSize);

    size_t sent = 0;
    size_t chunk = kMaxChunk;
    unsigned stalls = 0;
    for (;;) {
        QVASSERT(sent < total);
        const size_t remaining = total - sent;
        const size_t n = (chunk != 0 && chunk < remaining) ? chunk : remaining;
        size_t transferred = 0;
        errno = 0;
        int rc = m_stream->sendN(buffer + sent, n, timeout, &transferred);
        int error = errno;
        if (transferred == remaining) return 0;
        if (!QVASSERT(transferred <= n)) transferred = 0;
        stalls = transferred ? 0 : stalls + 1;
        if (transferred == n) {
            sent += transferred;
            continue;
        }
        int retry = 0;
        if (rc != -1 && m_pollFunc) {
            unsigned pollErrno = 0;
            QvUString text;
            if (callSockPollFunc(pollErrno, text, 1, 0) == -1) {
                // Part of the frame may be on the wire: the byte stream is out of step.
                if (sent + transferred > 0) disconnect();
                setAppErrno(pollErrno);
                return -1;
            }
            retry = 1;
        } else {
            retry = continueToSend(n, error, chunk);
        }
        if (retry && stalls < kMaxStalls) {
            sent += transferred;
            continue;
        }
        setAppErrno(RCM_ERR_SOCKET);
        setSysErrno(static_cast<unsigned>(error));
        if (!quiet) {
            QvUString text;
            NEBOS::getErrorMsg(error, text);
            log(NEB_LOG_ERROR, 51048, static_cast<unsigned>(error), text.c_str());
            if (logEnabled(NEB_LOG_TRACE)) log(NEB_LOG_TRACE, 51049);
        }
        disconnect();
        return -1;
    }
}

int RConnModule::continueToSend(size_t failedSize, int error, size_t& chunk) {
    switch (error) {
        case NEB_ERR_INTERRUPTED:
        case NEB_ERR_WOULDBLOCK:
            return 1;
        case NEB_ERR_MSGSIZE:
        case NEB_ERR_NOBUFS:
            chunk = failedSize / 2;
            return chunk >= kMinSendChunk ? 1 : 0;
        default:
            return 0;
    }
}

// ---- receiving ----

void RConnModule::logReadFailure(int error, int result, size_t transferred, int quiet,
                                 unsigned traceMsg) const {
    if (quiet) return;
    if (error != 0) {
        QvUString text;
        NEBOS::getErrorMsg(error, text);
        log(NEB_LOG_ERROR, error == NEB_ERR_TIMEOUT ? 51447u : 51048u, static_cast<unsigned>(error),
            text.c_str());
        if (logEnabled(NEB_LOG_TRACE)) log(NEB_LOG_TRACE, traceMsg, static_cast<unsigned>(transferred));
    } else {
        log(NEB_LOG_ERROR, 51058);
        if (logEnabled(NEB_LOG_TRACE)) {
            log(NEB_LOG_TRACE, result == 0 ? 51057u : 51056u, static_cast<unsigned>(transferred));
        }
    }
}

// Waits for the first bytes of the next frame within the call's time-out, taking what has come
// (up to a chunk) in the same step; the frame's own time starts when they arrive. Bytes held
// over from the last read need no wait. 0 when bytes are there; -1 with the error numbers set,
// by the header read's rules (nothing of the frame has been read, so only a socket failure
// closes).
int RConnModule::waitForFrame(const NEBTimeValue* timeout, int quiet) {
    if (m_recvHeld > 0) return 0;
    if (reserveReceive(0, kMaxChunk, kMaxChunk) != 0) {
        log(NEB_LOG_ERROR, 51054, static_cast<unsigned>(kMaxChunk));
        setAppErrno(RCM_ERR_BAD_FRAME);
        return -1;
    }
    for (unsigned stalls = 1;; ++stalls) {
        size_t transferred = 0;
        errno = 0;
        if (m_stream->waitAndRecv(m_recvBuffer.get(), kMaxChunk, timeout, &transferred) == 0) {
            m_recvHeld = transferred <= kMaxChunk ? transferred : 0;
            return 0;
        }
        int error = errno;
        if (error == NEB_ERR_TIMEOUT && m_pollFunc && stalls < kMaxStalls) {
            unsigned pollErrno = 0;
            QvUString text;
            if (callSockPollFunc(pollErrno, text, 1, 0) == -1) {
                setAppErrno(pollErrno);
                return -1;
            }
            continue;
        }
        if (error == NEB_ERR_INTERRUPTED && stalls < kMaxStalls) continue;
        setAppErrno(RCM_ERR_SOCKET);
        setSysErrno(static_cast<unsigned>(error));
        logReadFailure(error, -1, 0, quiet, 51042);
        disconnect();
        return -1;
    }
}

// The frame of `used` bytes at the front of the receive buffer is done with: bytes of the next
// frame read with it move to the front. A very large buffer is not kept for the frames after it.
void RConnModule::endFrame(size_t used) {
    if (m_recvHeld > used) {
        std::memmove(m_recvBuffer.get(), m_recvBuffer.get() + used, m_recvHeld - used);
        m_recvHeld -= used;
    } else {
        m_recvHeld = 0;
    }
    if (m_recvHeld == 0 && m_recvCapacity > kKeptBufferLimit) {
        m_recvBuffer.reset();
        m_recvCapacity = 0;
    }
}

namespace {

// The time-out for the next read of a frame: the call's, cut to what is left of the frame's.
NEBTimeValue stepTimeout(const NEBTimeValue* timeout, const NEBTimeValue& frameDeadline) {
    NEBTimeValue now = NEBOS::getTimeOfDay();
    NEBTimeValue left = now < frameDeadline ? frameDeadline - now : NEBTimeValue();
    return timeout && *timeout < left ? *timeout : left;
}

}  // namespace

// After a read that timed out: 1 (with the error numbers set and the connection closed) when
// the frame's own time has passed, whatever the poll function would say; 0 otherwise.
int RConnModule::frameExpired(int error, const NEBTimeValue& frameDeadline, size_t transferred, int quiet,
                              unsigned traceMsg) {
    if (error != NEB_ERR_TIMEOUT || NEBOS::getTimeOfDay() < frameDeadline) return 0;
    setAppErrno(RCM_ERR_SOCKET);
    setSysErrno(static_cast<unsigned>(NEB_ERR_TIMEOUT));
    logReadFailure(NEB_ERR_TIMEOUT, -1, transferred, quiet, traceMsg);
    disconnect();
    return 1;
}

// 0 with the header read; -1 with the error numbers set (and the connection closed where the
// stream is out of step).
int RConnModule::readHeader(const NEBTimeValue* timeout, const NEBTimeValue& frameDeadline, int quiet) {
    size_t done = m_recvHeld;
    unsigned char* header = reinterpret_cast<unsigned char*>(m_recvBuffer.get());
    unsigned stalls = 0;
    for (;;) {
        if (done >= THeader::kSize) {
            m_recvHeld = done;
            return 0;
        }
        const size_t want = THeader::kSize - done;
        size_t transferred = 0;
        const NEBTimeValue step = stepTimeout(timeout, frameDeadline);
        errno = 0;
        int rc = m_stream->recvN(header + done, want, &step, &transferred);
        int error = errno;
        if (transferred == want) {
            m_recvHeld = THeader::kSize;
            return 0;
        }
        if (!QVASSERT(transferred < want)) transferred = 0;
        if (frameExpired(error, frameDeadline, transferred, quiet, 51042)) return -1;
        stalls = transferred ? 0 : stalls + 1;
        if ((rc != -1 || error == NEB_ERR_TIMEOUT) && rc != 0 && m_pollFunc && stalls < kMaxStalls) {
            unsigned pollErrno = 0;
            QvUString text;
            if (callSockPollFunc(pollErrno, text, 1, 0) == -1) {
                if (done + transferred > 0) disconnect();
                setAppErrno(pollErrno);
                return -1;
            }
            done += transferred;
            continue;
        }
        if (error == NEB_ERR_INTERRUPTED && stalls < kMaxStalls) {
            done += transferred;
            continue;
        }
        setAppErrno(RCM_ERR_SOCKET);
        setSysErrno(static_cast<unsigned>(error));
        logReadFailure(error, rc, transferred, quiet, 51042);
        disconnect();
        return -1;
    }
}

// Room for `need` bytes of a frame of `total`, keeping the `kept` bytes already read. A frame
// whose payload is at most kUpFrontPayload gets its whole size at once; a larger one grows from
// there with what has arrived (to about twice that), never to what a header merely announces.
// 0, or -1 when memory ran out.
int RConnModule::reserveReceive(size_t kept, size_t need, size_t total) {
    if (need <= m_recvCapacity) return 0;
    constexpr size_t kUpFrontFrame = THeader::kSize + size_t(kUpFrontPayload);
    size_t capacity = total;
    if (total > kUpFrontFrame) capacity = std::max(m_recvCapacity * 2, kUpFrontFrame);
    if (capacity > total) capacity = total;
    if (capacity < need) capacity = need;
    size_t mapped = 0;
    char* fresh = allocateReceive(capacity, mapped);
    std::unique_ptr<char, FreeBuffer> bigger(fresh, FreeBuffer(mapped));
    if (!bigger) return -1;
    // The frame's bytes fill the buffer up to total: a large one gets those pages at once.
    nebPrefault(bigger.get(), std::min(capacity, total));
    if (kept) std::memcpy(bigger.get(), m_recvBuffer.get(), kept);
    m_recvBuffer = std::move(bigger);
    m_recvCapacity = capacity;
    return 0;
}

// Reads the payload behind the header in the receive buffer, after what is held already.
int RConnModule::readPayload(uint32_t size, const NEBTimeValue* timeout, const NEBTimeValue& frameDeadline,
                             int quiet) {
    const size_t total = THeader::kSize + size_t(size);
    if (m_recvHeld >= total) return 0;
    size_t done = m_recvHeld - THeader::kSize;
    size_t chunk = kMaxChunk;
    unsigned tries = 0;
    unsigned lastProgress = 0;
    unsigned stalls = 0;
    auto progressText = [&](const char* what, size_t transferred) {
        char text[200];
        std::snprintf(text, sizeof text, "%s: read %zu bytes, %zu of %u in all, chunk %zu, try %u", what,
                      transferred, done, size, chunk, tries);
        return QvUString(text);
    };
    for (;;) {
        QVASSERT(done < size);
        const size_t remaining = size - done;
        const size_t n = chunk < remaining ? chunk : remaining;
        if (reserveReceive(THeader::kSize + done, THeader::kSize + done + n, total) != 0) {
            log(NEB_LOG_ERROR, 51054, static_cast<unsigned>(size));
            setAppErrno(RCM_ERR_BAD_FRAME);
            disconnect();
            return -1;
        }
        ++tries;
        size_t transferred = 0;
        const NEBTimeValue step = stepTimeout(timeout, frameDeadline);
        errno = 0;
        int rc = m_stream->recvN(m_recvBuffer.get() + THeader::kSize + done, n, &step, &transferred);
        int error = errno;
        if (transferred == remaining) {
            m_recvHeld = total;
            return 0;
        }
        if (!QVASSERT(transferred <= n)) transferred = 0;
        if (frameExpired(error, frameDeadline, transferred, quiet, 51055)) return -1;
        if (transferred > 0) {
            lastProgress = tries;
            stalls = 0;
            done += transferred;
            continue;
        }
        ++stalls;
        if ((rc != -1 || error == NEB_ERR_TIMEOUT) && rc != 0 && m_pollFunc && stalls < kMaxStalls) {
            unsigned pollErrno = 0;
            QvUString text;
            if (callSockPollFunc(pollErrno, text, 1, 0) == -1) {
                // The header is in: whatever the payload holds is still on its way.
                disconnect();
                setAppErrno(pollErrno);
                return -1;
            }
            continue;
        }
        if (error == NEB_ERR_INTERRUPTED && stalls < kMaxStalls) continue;
        if (error == NEB_ERR_NOBUFS && tries - lastProgress < kNoBufferTries) {
            if (logEnabled(NEB_LOG_TRACE)) {
                log(NEB_LOG_TRACE, kRepMsgFreeText, progressText("no buffer space", transferred).c_str());
            }
            NEBOS::sleep(m_noBufferPause);
            if (chunk > kMinRecvChunk) chunk /= 2;
            continue;
        }
        setAppErrno(RCM_ERR_SOCKET);
        setSysErrno(static_cast<unsigned>(error));
        logReadFailure(error, rc, transferred, quiet, 51055);
        if (!quiet && logEnabled(NEB_LOG_TRACE)) {
            log(NEB_LOG_TRACE, kRepMsgFreeText,
                progressText("message could not be read", transferred).c_str());
        }
        disconnect();
        return -1;
    }
}

// The payload's root object, checked to be a message before and after it is made. 0 with the
// object (the caller owns it), or the application error number.
unsigned RConnModule::decodePayload(const char* payload, uint32_t size, const RCMOptions* options,
                                    TObject*& object) {
    object = nullptr;
    const TRuntimeClass* rootClass = rootClassOf(payload, size);
    if (!rootClass) return RCM_ERR_NO_OBJECT_READ;
    if (!isAcceptedClass(rootClass)) return RCM_ERR_WRONG_CLASS;
    QvBufferArchive archive(payload, size);
    if (options && options->getArchContex()) archive.setArchContext(options->getArchContex());
    TObject* received = archive.readRootObject();
    if (!received) return RCM_ERR_NO_OBJECT_READ;
    if (!received->IsKindOf(&RTransport::classRTransport) &&
        !received->IsKindOf(&TIdentityRequest::classTIdentityRequest) &&
        !received->IsKindOf(&TIdentityReply::classTIdentityReply)) {
        delete received;
        return RCM_ERR_WRONG_CLASS;
    }
    object = received;
    return 0;
}

unsigned RConnModule::decodeFrame(const void* data, size_t size, TObject*& object, uint32_t maxPayload) {
    object = nullptr;
    THeader header(0);
    if (!THeader::decode(data, size, header)) return RCM_ERR_BAD_FRAME;
    const uint32_t length = header.getBufferSize();
    if (length == 0 || length > maxPayload || size - THeader::kSize != length) return RCM_ERR_BAD_FRAME;
    return decodePayload(static_cast<const char*>(data) + THeader::kSize, length, nullptr, object);
}

template <class... A>
void RConnModule::logRefusal(unsigned msgNo, A... args) {
    if (m_refusalsLogged >= kMaxRefusalLogs) return;
    ++m_refusalsLogged;
    log(NEB_LOG_ERROR, msgNo, args...);
}

int RConnModule::receiveObject(TObject*& object, const NEBTimeValue* timeout, const RCMOptions* options,
                               int quiet) {
    object = nullptr;
    resetAppErrno();
    errno = 0;
    if (!m_stream) {
        if (logEnabled(NEB_LOG_TRACE)) log(NEB_LOG_TRACE, 51050);
        setAppErrno(RCM_ERR_NO_STREAM);
        return -1;
    }
    if (waitForFrame(timeout, quiet) != 0) return -1;
    const NEBTimeValue frameDeadline = NEBOS::getTimeOfDay() + m_frameTimeLimit;
    if (readHeader(timeout, frameDeadline, quiet) != 0) return -1;
    THeader header(0);
    if (!THeader::decode(m_recvBuffer.get(), THeader::kSize, header)) {
        log(NEB_LOG_ERROR, 51052);
        setAppErrno(RCM_ERR_BAD_FRAME);
        disconnect();
        return -1;
    }
    const uint32_t size = header.getBufferSize();
    if (size == 0) {
        // The frame ends with its header: the stream stays in step.
        endFrame(THeader::kSize);
        logRefusal(51053, static_cast<unsigned>(size));
        setAppErrno(RCM_ERR_BAD_FRAME);
        return -1;
    }
    if (size > m_maxPayload) {
        // Nothing is allocated for what a peer merely announces.
        log(NEB_LOG_ERROR, 51052);
        setAppErrno(RCM_ERR_BAD_FRAME);
        disconnect();
        return -1;
    }
    if (readPayload(size, timeout, frameDeadline, quiet) != 0) return -1;
    TObject* received = nullptr;
    const unsigned refused = decodePayload(m_recvBuffer.get() + THeader::kSize, size, options, received);
    endFrame(THeader::kSize + size_t(size));
    if (refused == RCM_ERR_WRONG_CLASS) {
        logRefusal(51045, RTransport::classRTransport.getClassName());
    } else if (refused != 0) {
        logRefusal(51044);
    }
    if (refused != 0) {
        setAppErrno(refused);
        return -1;
    }
    object = received;
    return 0;
}

template <class T>
int RConnModule::receiveTyped(T*& out, const TRuntimeClass* expected, const NEBTimeValue* timeout,
                              const RCMOptions* options, int quiet) {
    out = nullptr;
    TObject* object = nullptr;
    if (receiveObject(object, timeout, options, quiet) != 0) return -1;
    if (!QVASSERT(object != nullptr)) {
        setAppErrno(RCM_ERR_NO_OBJECT_READ);
        return -1;
    }
    // The registry's kinship and the C++ type must agree before the object is handed out as T.
    T* typed = object->IsKindOf(expected) ? dynamic_cast<T*>(object) : nullptr;
    if (typed) {
        out = typed;
        return 0;
    }
    logRefusal(51041, expected->getClassName(), classNameOf(object));
    delete object;
    setAppErrno(RCM_ERR_WRONG_CLASS);
    return -1;
}

int RConnModule::receiveRequest(RRequestMsg*& msg, const NEBTimeValue* timeout, const RCMOptions* options,
                                int quiet) {
    return receiveTyped(msg, &RRequestMsg::classRRequestMsg, timeout, options, quiet);
}

int RConnModule::receiveReply(RReplyMsg*& msg, const NEBTimeValue* timeout, const RCMOptions* options,
                              int quiet) {
    return receiveTyped(msg, &RReplyMsg::classRReplyMsg, timeout, options, quiet);
}

int RConnModule::receiveReply(TIdentityReply*& msg, const NEBTimeValue* timeout, const RCMOptions* options,
                              int quiet) {
    return receiveTyped(msg, &TIdentityReply::classTIdentityReply, timeout, options, quiet);
}

int RConnModule::receiveRequest(TIdentityRequest*& msg, const NEBTimeValue* timeout,
                                const RCMOptions* options) {
    return receiveTyped(msg, &TIdentityRequest::classTIdentityRequest, timeout, options, 0);
}
