/*
 * Opens, accepts and runs IPv4 TCP streams whose transfers are tried at once and, when the socket
 * is not ready, waited for in poll() against a deadline fixed at the start of the call. A
 * connector or acceptor prepares a descriptor and gives it to a stream, which owns it from then on
 * and may put a TLS session over it. The TLS session reaches the same descriptor through a small
 * custom BIO, so plain and encrypted transfers share one waiting scheme. Failures come back as -1
 * after the system's error has gone through nebSetErrno, and connection and TLS failures are also
 * posted to the calling thread's log route.
 */
#include "reposit/platform/runtime/nebsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebtime.h"

namespace {

// Remaining time to a deadline for poll(): -1 for none, 0 when it has passed.
int pollMillis(const NEBTimeValue* deadline) {
    if (!deadline) return -1;
    NEBTimeValue now = NEBOS::getTimeOfDay();
    // A deadline already reached still lets poll() look once without waiting, so a socket that is
    // ready counts as ready.
    if (*deadline <= now) return 0;
    int64_t usec = (*deadline - now).totalUsec();
    // Rounds up so that a remainder below a millisecond still waits: 1500 usec gives (1500 + 999)
    // / 1000 = 2 ms, and 1 usec gives 1 ms, not 0.
    int64_t ms = (usec + 999) / 1000;
    // The cap keeps the narrowing from producing a negative number, which poll() would take as no
    // limit.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits until fd is ready for events. 0 when ready, -1 with errno set (ETIMEDOUT when the
// deadline passed).
[[nodiscard]] int waitReady(int fd, short events, const NEBTimeValue* deadline) {
    for (;;) {
        // The remaining time is worked out again on every turn, so a wait broken off by a signal
        // resumes with what is left and not with the full time-out.
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, pollMillis(deadline));
        // An error or hang-up on the descriptor also counts as ready; the transfer or SO_ERROR
        // query that follows brings out the actual cause.
        if (r > 0) return 0;
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (errno != EINTR) return -1;
    }
}

int setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int setBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    // Only O_NONBLOCK is taken out of the flags, and a descriptor that is already blocking costs
    // no second call.
    return (flags & O_NONBLOCK) ? fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) : 0;
}

// Expects a number already mapped by nebMapErrno. Callers keep their own copy of errno beforehand,
// because building and posting the text may change it.
void postSocketError(const char* what, int err) {
    QvUString text;
    NEBOS::getErrorMsg(err, text);
    std::string line = std::string(what) + " failed: error " + std::to_string(err);
    // The translator is optional; without one the record carries just the number and the error
    // text.
    if (NEBLogCallback::WinSockMsgFunc f = NEBLogCallback::getWinSockMsgFunc()) {
        line += " (message " + std::to_string(f(err)) + ")";
    }
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString(line.c_str()) + u": " + text);
}

// Posts what failed with the TLS layer's first queued reason, and gives the line posted.
std::string postTlsError(const char* what) {
    // The zeroed buffer marks the case of an empty error queue, in which the line only says what
    // failed.
    char buf[256] = {0};
    unsigned long e = ERR_get_error();
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    // Reasons still queued are dropped because the queue belongs to the thread, and SSL_get_error
    // would otherwise blame a later call for them.
    ERR_clear_error();
    std::string line = std::string(what) + " failed";
    if (buf[0] != 0) line += std::string(": ") + buf;
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString(line.c_str()));
    return line;
}

std::string nameText(const X509_NAME* name) {
    if (name == nullptr) return "(none)";
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return "(unknown)";
    std::string text;
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
        char* data = nullptr;
        // The pointer leads into the BIO's own memory, so the text is copied before BIO_free.
        long size = BIO_get_mem_data(bio, &data);
        if (data != nullptr && size > 0) text.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    return text.empty() ? "(empty)" : text;
}

// What a client's handshake records about the certificate it refused.
struct TlsPeerCheck {
    std::string peerName;  // the host name or address checked
    std::string refusal;   // the first refusal, once made
};

int tlsCheckIndex() {
    // One slot number serves the whole process: startTls stores its TlsPeerCheck there and
    // noteRefusal finds it by the same number. The static is initialised once even when several
    // threads arrive together.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Verification goes as the library decides; the first refusal is put into words, naming the
// certificate and, for a name that does not match, the name checked.
int noteRefusal(int ok, X509_STORE_CTX* store) {
    // The verdict is passed back unchanged here and below, so this callback words a refusal but
    // never overrules one.
    if (ok) return ok;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check =
        ssl != nullptr ? static_cast<TlsPeerCheck*>(SSL_get_ex_data(ssl, tlsCheckIndex())) : nullptr;
    // Without an attached check there is nowhere to write. Once a refusal is recorded, later ones
    // for the same chain leave it alone.
    if (check == nullptr || !check->refusal.empty()) return ok;
    const int error = X509_STORE_CTX_get_error(store);
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    const std::string subject = cert != nullptr ? nameText(X509_get_subject_name(cert)) : "(none)";
    const std::string issuer = cert != nullptr ? nameText(X509_get_issuer_name(cert)) : "(none)";
    const std::string reason = X509_verify_cert_error_string(error);
    // A mismatch means the certificate belongs to someone else, so the name checked is the useful
    // detail; for other errors it is the issuer and the error number.
    if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH ||
        error == X509_V_ERR_EMAIL_MISMATCH)
        check->refusal = "the server's certificate (subject " + subject + ") is not for " + check->peerName +
                         ": " + reason;
    else
        check->refusal = "the server's certificate (subject " + subject + ", issued by " + issuer +
                         ") is not trusted: " + reason + " (error " + std::to_string(error) + ")";
    return ok;
}

// A socket BIO that sends with MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
int bioWrite(BIO* bio, const char* data, int len) {
    // The descriptor itself is stored in the BIO's data pointer by startTls, so nothing is
    // allocated or freed for it.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    // MSG_DONTWAIT makes this one send non-blocking although the descriptor is blocking; otherwise
    // a full send buffer could hold the thread past its deadline.
    ssize_t r = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The retry flag is what makes SSL_get_error answer SSL_ERROR_WANT_WRITE, and so makes tlsStep
    // wait instead of reporting a failure.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(r);
}

int bioRead(BIO* bio, char* data, int len) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t r = ::recv(fd, data, static_cast<size_t>(len), MSG_DONTWAIT);
    // A receive of 0 bytes sets no retry flag, so the TLS layer sees it as the end of the stream.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(r);
}

long bioCtrl(BIO*, int cmd, long, void*) {
    // Flushing has nothing to do because bioWrite hands its bytes straight to the socket, but it
    // must report success or the handshake would fail at its flush.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
    // The library refuses to read or write through a BIO that is not marked initialised. No
    // destroy method is set, so freeing the BIO leaves the descriptor to the stream.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "neb socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

// One step of a TLS call that returned r <= 0: 1 to retry after waiting, 0 for the peer's
// orderly close, -1 for a failure (errno set).
[[nodiscard]] int tlsStep(SSL* ssl, int fd, int r, const NEBTimeValue* deadline, std::string* posted = nullptr) {
    // Taken before anything else, since the calls below may change errno.
    int savedErrno = errno;
    int err = SSL_get_error(ssl, r);
    switch (err) {
        // The direction to wait for comes from the TLS layer, not from the caller: a write may
        // first need bytes from the peer, and a read may first have to send.
        case SSL_ERROR_WANT_READ:
            return waitReady(fd, POLLIN, deadline) == 0 ? 1 : -1;
        case SSL_ERROR_WANT_WRITE:
            return waitReady(fd, POLLOUT, deadline) == 0 ? 1 : -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            // No system error means the peer's end of stream was met, which is reported like an
            // orderly close.
            if (savedErrno == 0) return 0;
            errno = savedErrno;
            return -1;
        default: {
            // The line is already posted here; giving it to the caller lets startTls reuse it
            // without posting the same reason twice.
            const std::string line = postTlsError("TLS transfer");
            if (posted != nullptr) *posted = line;
            errno = EPROTO;
            return -1;
        }
    }
}

}  // namespace

// ---- NEBInetAddr ----

const NEBInetAddr NEBInetAddr::any;

NEBInetAddr::NEBInetAddr() {
    std::memset(&m_addr, 0, sizeof m_addr);
    m_addr.sin_family = AF_INET;
    m_addr.sin_addr.s_addr = htonl(INADDR_ANY);
}

int NEBInetAddr::set(uint16_t port, const char* host, int) {
    if (!host || !*host) return -1;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the copy of a sockaddr_in below valid. The
    // first address found is used, and a failed lookup leaves the old address in place.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1;
    std::memcpy(&m_addr, found->ai_addr, sizeof m_addr);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    m_addr.sin_port = htons(port);
    ::freeaddrinfo(found);
    return 0;
}

int NEBInetAddr::set(uint16_t port, const QvUChar* host, int encode) {
    if (!host) return -1;
    return set(port, qvU2M(host).c_str(), encode);
}

uint16_t NEBInetAddr::getPort() const {
    return ntohs(m_addr.sin_port);
}

std::string NEBInetAddr::getHostAddr() const {
    char buf[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &m_addr.sin_addr, buf, sizeof buf);
    return buf;
}

// ---- NEBSocketStream ----

NEBSocketStream::NEBSocketStream() = default;

// During destruction the virtual close resolves to this class's version, so a derived class must
// release its own resources in its own destructor.
NEBSocketStream::~NEBSocketStream() {
    (void)close();  // the descriptor is released whatever close answers
}

// Must not be given the descriptor already held, because that one is closed first. A negative fd
// just leaves the stream closed.
void NEBSocketStream::setHandle(int fd) {
    (void)close();  // as above
    m_fd = fd;
    // The new socket has its own options, so the remembered time-out no longer applies; -1 matches
    // no value waitAndRecv computes and forces it to set the option again.
    m_recvTimeoutUsec = -1;
    // The connector delivers a non-blocking descriptor, while the plain receive in waitAndRecv
    // relies on blocking.
    if (m_fd >= 0) setBlocking(m_fd);
}

int NEBSocketStream::sendN(const void* buf, size_t n, const NEBTimeValue* timeout, size_t* transferred) {
    size_t done = 0;
    if (transferred) *transferred = 0;
    NEBTimeValue deadline;
    // One deadline covers the whole transfer, however many pieces it takes. Each turn tries to
    // send before it waits, so a zero time-out still sends what the socket accepts at once.
    if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
    const NEBTimeValue* dl = timeout ? &deadline : nullptr;
    const char* p = static_cast<const char*>(buf);
    // This stands unless the loop breaks off, so n = 0 returns 0 without touching the socket, even
    // on a closed stream.
    int result = static_cast<int>(n);
    while (done < n) {
        if (m_fd < 0) {
            errno = EBADF;
            result = -1;
            break;
        }
        size_t want = n - done;
        if (m_ssl) {
            int r = SSL_write(static_cast<SSL*>(m_ssl), p + done,
                              want > INT_MAX ? INT_MAX : static_cast<int>(want));
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            int step = tlsStep(static_cast<SSL*>(m_ssl), m_fd, r, dl);
            // Nothing was counted as done, so the retry passes the same pointer and length, as
            // SSL_write requires after an incomplete call.
            if (step == 1) continue;
            // A close by the peer is an error for a sender, so it gets the number a plain socket
            // would give.
            if (step == 0) errno = EPIPE;
            result = -1;
            break;
        }
        ssize_t r = ::send(m_fd, p + done, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A partial send moves the start: if 60 of 100 bytes are taken, the next turn sends the
        // remaining 40.
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // When the wait fails, control falls through to the failure below with the errno
            // waitReady left, such as ETIMEDOUT.
            if (waitReady(m_fd, POLLOUT, dl) == 0) continue;
        }
        result = -1;
        break;
    }
    if (transferred) *transferred = done;
    if (result < 0) nebSetErrno(errno);
    return result;
}

int NEBSocketStream::recvN(void* buf, size_t n, const NEBTimeValue* timeout, size_t* transferred) {
    size_t done = 0;
    if (transferred) *transferred = 0;
    NEBTimeValue deadline;
    if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
    const NEBTimeValue* dl = timeout ? &deadline : nullptr;
    char* p = static_cast<char*>(buf);
    // A request for 0 bytes also returns 0, the same answer as a close by the peer.
    int result = static_cast<int>(n);
    while (done < n) {
        if (m_fd < 0) {
            errno = EBADF;
            result = -1;
            break;
        }
        size_t want = n - done;
        if (m_ssl) {
            int r = SSL_read(static_cast<SSL*>(m_ssl), p + done,
                             want > INT_MAX ? INT_MAX : static_cast<int>(want));
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            int step = tlsStep(static_cast<SSL*>(m_ssl), m_fd, r, dl);
            if (step == 1) continue;
            // The 0 and -1 of tlsStep are the very results recvN gives for a close and a failure.
            result = step;
            break;
        }
        ssize_t r = ::recv(m_fd, p + done, want, MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        // The peer may close partway through; the caller then gets 0 as the result and the bytes
        // received so far in *transferred.
        if (r == 0) {
            result = 0;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitReady(m_fd, POLLIN, dl) == 0) continue;
        }
        result = -1;
        break;
    }
    if (transferred) *transferred = done;
    if (result < 0) nebSetErrno(errno);
    if (result == 0) errno = 0;  // an orderly close is no error; drop what waiting left behind
    return result;
}

int NEBSocketStream::waitAndRecv(void* buf, size_t max, const NEBTimeValue* timeout, size_t* transferred) {
    if (transferred) *transferred = 0;
    if (m_fd < 0) {
        nebSetErrno(EBADF);
        return -1;
    }
    // These cases only wait and take nothing. Under TLS the socket holds encrypted bytes that the
    // session must read itself, and a time-out of zero cannot go to SO_RCVTIMEO, where zero means
    // waiting without limit.
    if (m_ssl || max == 0 || (timeout && timeout->totalUsec() <= 0)) {
        // Bytes the TLS layer has already decrypted are not seen by poll().
        if (m_ssl && SSL_pending(static_cast<SSL*>(m_ssl)) > 0) return 0;
        NEBTimeValue deadline;
        if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
        if (waitReady(m_fd, POLLIN, timeout ? &deadline : nullptr) == 0) return 0;
        nebSetErrno(errno);
        return -1;
    }
    const int64_t usec = timeout ? timeout->totalUsec() : 0;  // 0: no time-out
    // The option stays on the socket, so repeated receives with the same time-out save the system
    // call.
    if (usec != m_recvTimeoutUsec) {
        // Splits the time into seconds and microseconds: 1500000 usec becomes 1 s and 500000 usec.
        timeval tv{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            nebSetErrno(errno);
            return -1;
        }
        m_recvTimeoutUsec = usec;
    }
    ssize_t r = ::recv(m_fd, buf, max, 0);
    if (r >= 0) {
        if (transferred) *transferred = static_cast<size_t>(r);
        return 0;
    }
    // An expired SO_RCVTIMEO shows up as EAGAIN; it is renamed so that callers see the same error
    // as from the poll() path.
    nebSetErrno(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    return -1;
}

int NEBSocketStream::enable(int option) {
    if (m_fd < 0 || option != NEB_TCP_NODELAY) return -1;
    int on = 1;
    return ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}

int NEBSocketStream::setSendBufferSize(unsigned size) {
    // The socket option takes an int, so larger sizes are capped instead of turning negative.
    int v = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) == 0 ? 0 : -1;
}

int NEBSocketStream::setRecvBufferSize(unsigned size) {
    int v = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) == 0 ? 0 : -1;
}

void NEBSocketStream::freeTls() {
    if (m_ssl) {
        // Frees the BIO along with the session, but not the descriptor.
        SSL_free(static_cast<SSL*>(m_ssl));
        m_ssl = nullptr;
    }
}

int NEBSocketStream::close() {
    // Has to come while both the session and the descriptor exist, because it sends the closing
    // notice through them.
    if (m_ssl && m_fd >= 0) SSL_shutdown(static_cast<SSL*>(m_ssl));  // best effort; no wait for the peer
    freeTls();
    if (m_fd < 0) return 0;
    int r = ::close(m_fd);
    // The descriptor is forgotten even when the system reports an error, so a second close returns
    // 0 and cannot hit a descriptor number reused elsewhere.
    m_fd = -1;
    return r == 0 ? 0 : -1;
}

int NEBSocketStream::startTlsClient(NEBTlsContext& context, const char* peerName,
                                    const NEBTimeValue* timeout) {
    // The name is what the certificate is checked against, so a client handshake does not start
    // without one.
    if (!peerName || !*peerName) return -1;
    return startTls(context, peerName, 0, timeout);
}

int NEBSocketStream::startTlsServer(NEBTlsContext& context, const NEBTimeValue* timeout) {
    return startTls(context, nullptr, 1, timeout);
}

// Works on a local session and stores it in m_ssl only after the handshake succeeds, so sendN and
// recvN never use a half-open session. On failure the session is freed but the descriptor stays
// open and owned by the stream.
int NEBSocketStream::startTls(NEBTlsContext& context, const char* peerName, int asServer,
                              const NEBTimeValue* timeout) {
    m_tlsFailure.clear();
    if (m_fd < 0 || m_ssl || !context.nativeHandle()) {
        m_tlsFailure = m_fd < 0 ? "TLS: the stream is not connected"
                       : m_ssl  ? "TLS: the stream runs TLS already"
                                : "TLS: no TLS context";
        errno = EINVAL;
        return -1;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context.nativeHandle()));
    BIO* bio = ssl ? BIO_new(socketBioMethod()) : nullptr;
    if (!ssl || !bio) {
        if (ssl) SSL_free(ssl);
        m_tlsFailure = postTlsError("TLS set-up");
        errno = ENOMEM;
        return -1;
    }
    // Lives on this stack frame while the session holds a pointer to it, so every path past the
    // handshake detaches it before returning.
    TlsPeerCheck check;
    check.peerName = peerName != nullptr ? peerName : "";
    SSL_set_ex_data(ssl, tlsCheckIndex(), &check);
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(m_fd)));
    // The session now owns the BIO, used for both directions, and SSL_free releases it; it must
    // not be freed separately.
    SSL_set_bio(ssl, bio, bio);
    if (!asServer) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        in_addr probe{};
        // A dotted address is compared with the certificate's address entries. Anything else is
        // sent to the server as the requested host name and compared with the certificate's names.
        int ok = ::inet_pton(AF_INET, peerName, &probe) == 1
                     ? X509_VERIFY_PARAM_set1_ip_asc(param, peerName)
                     : (SSL_set_tlsext_host_name(ssl, peerName) &&
                        X509_VERIFY_PARAM_set1_host(param, peerName, 0));
        if (!ok) {
            SSL_free(ssl);
            m_tlsFailure = postTlsError(("TLS: setting the peer name " + check.peerName).c_str());
            errno = EINVAL;
            return -1;
        }
        SSL_set_connect_state(ssl);
    } else {
        SSL_set_accept_state(ssl);
    }
    NEBTimeValue deadline;
    if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
    for (;;) {
        // Cleared on each turn so that tlsStep cannot take an old errno for the cause of this
        // step's failure.
        errno = 0;
        int r = SSL_do_handshake(ssl);
        if (r == 1) break;
        std::string layer;
        int step = tlsStep(ssl, m_fd, r, timeout ? &deadline : nullptr, &layer);
        if (step == 1) continue;
        if (step == 0) errno = ECONNRESET;
        // Kept because posting records and freeing the session may change errno before it is
        // mapped.
        int saved = errno;
        const std::string with =
            "TLS handshake with " + (asServer ? std::string("the client") : check.peerName);
        // The most telling reason wins: first the refusal noted during verification, then the line
        // tlsStep already posted, and last the system error or the peer's close.
        if (!check.refusal.empty()) {
            m_tlsFailure = with + " refused: " + check.refusal;
            NEBLogCallback::post(NEB_LOG_ERROR, QvUString(m_tlsFailure.c_str()));
        } else if (!layer.empty()) {
            m_tlsFailure = with + ": " + layer;
        } else {
            QvUString text;
            NEBOS::getErrorMsg(saved, text);
            m_tlsFailure = postTlsError(with.c_str()) +
                           (step == 0 ? ": the peer closed the connection" : ": " + text.toUtf8());
        }
        SSL_set_ex_data(ssl, tlsCheckIndex(), nullptr);
        SSL_free(ssl);
        nebSetErrno(saved);
        return -1;
    }
    SSL_set_ex_data(ssl, tlsCheckIndex(), nullptr);  // the check ends with this call
    m_ssl = ssl;
    return 0;
}

// ---- NEBSocketConnector ----

int NEBSocketConnector::connect(NEBSocketStream& stream, const NEBInetAddr& remote,
                                const NEBTimeValue* timeout, const NEBInetAddr& local, int, int, int,
                                int protocolFamily, int protocol) {
    if (protocolFamily != AF_INET) {
        nebSetErrno(EAFNOSUPPORT);
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        // Saved before the cleanup and posting overwrite it. The log gets the mapped number, while
        // nebSetErrno is given the raw one.
        int err = errno;
        postSocketError("socket", nebMapErrno(err));
        nebSetErrno(err);
        return -1;
    }
    const sockaddr_in& la = local.getSockAddr();
    // A port alone is enough to bind; with neither address nor port set the system chooses both.
    if ((la.sin_addr.s_addr != htonl(INADDR_ANY) || la.sin_port != 0) &&
        ::bind(fd, reinterpret_cast<const sockaddr*>(&la), sizeof la) != 0) {
        int err = errno;
        ::close(fd);
        postSocketError("bind", nebMapErrno(err));
        nebSetErrno(err);
        return -1;
    }
    // Lets connect return at once, so that the attempt can be bounded by the deadline in poll().
    setNonBlocking(fd);
    const sockaddr_in& ra = remote.getSockAddr();
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&ra), sizeof ra);
    // An interrupted connect goes on in the background like one in progress, so it is waited for
    // and not started again.
    if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        NEBTimeValue deadline;
        if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
        if (waitReady(fd, POLLOUT, timeout ? &deadline : nullptr) == 0) {
            // Becoming writable only says that the attempt has ended; SO_ERROR says how. It is put
            // into errno so that the failure path below handles both kinds of error alike.
            int soErr = 0;
            socklen_t len = sizeof soErr;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
            errno = soErr;
            r = soErr == 0 ? 0 : -1;
        } else {
            r = -1;
        }
    }
    if (r != 0) {
        int err = errno;
        ::close(fd);
        postSocketError("connect", nebMapErrno(err));
        nebSetErrno(err);
        return -1;
    }
    // Only now is the stream touched: a failed attempt leaves its earlier connection in place, a
    // successful one closes and replaces it.
    stream.setHandle(fd);
    return 0;
}

// ---- NEBSocketAcceptor ----

NEBSocketAcceptor::~NEBSocketAcceptor() {
    (void)close();  // the descriptor is released whatever close answers
}

int NEBSocketAcceptor::open(const NEBInetAddr& local, int backlog) {
    if (m_fd >= 0) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        nebSetErrno(errno);
        return -1;
    }
    // Allows the port to be bound again while connections of an earlier listener are still winding
    // down.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in& la = local.getSockAddr();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&la), sizeof la) != 0 || ::listen(fd, backlog) != 0) {
        int err = errno;
        ::close(fd);
        nebSetErrno(err);
        return -1;
    }
    // Accepting must not block by itself, since a connection seen by poll() can be gone before it
    // is taken and the time-out would then be lost.
    setNonBlocking(fd);
    m_fd = fd;
    return 0;
}

int NEBSocketAcceptor::getLocalAddr(NEBInetAddr& addr) const {
    if (m_fd < 0) return -1;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Asks the system and not the address given to open, so a listener opened with port 0 learns
    // its real port.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
    addr.setSockAddr(sa);
    return 0;
}

int NEBSocketAcceptor::accept(NEBSocketStream& stream, NEBInetAddr* remote, const NEBTimeValue* timeout) {
    if (m_fd < 0) {
        nebSetErrno(EBADF);
        return -1;
    }
    NEBTimeValue deadline;
    // Set once for the call, so connections that vanish and are skipped do not lengthen the wait.
    if (timeout) deadline = NEBOS::getTimeOfDay() + *timeout;
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (remote) remote->setSockAddr(sa);
            stream.setHandle(fd);
            return 0;
        }
        // A connection its peer gave up while still queued is no failure of the listener, so the
        // next one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitReady(m_fd, POLLIN, timeout ? &deadline : nullptr) == 0) {
            continue;
        }
        nebSetErrno(errno);
        return -1;
    }
}

int NEBSocketAcceptor::close() {
    if (m_fd < 0) return 0;
    int r = ::close(m_fd);
    m_fd = -1;
    return r == 0 ? 0 : -1;
}

// ---- NEBTlsContext ----

NEBTlsContext::~NEBTlsContext() {
    // Each session holds its own reference to the native context, so streams already running TLS
    // outlive this object.
    SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
}

std::unique_ptr<NEBTlsContext> NEBTlsContext::createClient(const char* caFile) {
    if (!caFile || !*caFile) return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A peer that drops the connection without the closing notice is treated as having closed, so
    // recvN returns 0 with the count received and not an error.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Verification is mandatory, so a refused certificate ends the handshake; noteRefusal records
    // why for startTls.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, noteRefusal);
    if (SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1) {
        postTlsError("loading the CA certificates");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<NEBTlsContext>(new NEBTlsContext(ctx));
}

std::unique_ptr<NEBTlsContext> NEBTlsContext::createServer(const char* certFile, const char* keyFile) {
    if (!certFile || !keyFile) return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The order matters: the last check compares the key with the certificate, so both must be
    // loaded first. The first step that fails skips the rest.
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        postTlsError("loading the server certificate");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return std::unique_ptr<NEBTlsContext>(new NEBTlsContext(ctx));
}
