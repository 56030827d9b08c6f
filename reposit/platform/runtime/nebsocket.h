#pragma once
// IPv4 addresses and blocking socket streams of the base runtime, with an optional TLS layer.
// A stream moves exactly the bytes it is asked for, or fails with the bytes moved so far; the
// failure's number (neberror.h) is left in errno.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "reposit/platform/i18n/qvustring.h"

class NEBTimeValue;
class NEBTlsContext;

class NEBInetAddr {
  public:
    NEBInetAddr();
    NEBInetAddr(const NEBInetAddr&) = default;
    NEBInetAddr& operator=(const NEBInetAddr&) = default;
    virtual ~NEBInetAddr() = default;

    // Resolves host (a name or a dotted address) to an IPv4 address with the port; -1 on failure.
    // The third argument is kept for callers that pass it; names are always resolved.
    int set(uint16_t port, const char* host, int encode = 1);
    int set(uint16_t port, const QvUChar* host, int encode = 1);
    void setSockAddr(const sockaddr_in& addr) { m_addr = addr; }

    uint16_t getPort() const;
    // The address in dotted form.
    std::string getHostAddr() const;
    const sockaddr_in& getSockAddr() const { return m_addr; }

    // The unspecified local address, port 0.
    static const NEBInetAddr any;

  private:
    sockaddr_in m_addr;
};

enum NEBSocketOption : int {
    NEB_TCP_NODELAY = 1,  // send without coalescing small writes
};

class NEBSocketStream {
  public:
    NEBSocketStream();
    virtual ~NEBSocketStream();
    NEBSocketStream(const NEBSocketStream&) = delete;
    NEBSocketStream& operator=(const NEBSocketStream&) = delete;

    // The descriptor, -1 when closed. setHandle takes a connected descriptor over (and closes the
    // one held before). The descriptor is left blocking: every call but waitAndRecv asks for a
    // non-blocking transfer itself and waits in poll().
    int getHandle() const { return m_fd; }
    void setHandle(int fd);

    // Both move exactly n bytes within the time-out (null: no time-out), with the count moved in
    // *transferred. sendN returns n, or -1; recvN returns n, 0 when the peer closed first, or -1.
    // On -1 errno holds the mapped error (121 when the time-out expired).
    virtual int sendN(const void* buf, size_t n, const NEBTimeValue* timeout, size_t* transferred);
    virtual int recvN(void* buf, size_t n, const NEBTimeValue* timeout, size_t* transferred);
    // Waits within the time-out (null: no time-out) until bytes or the peer's close are there to
    // receive, and takes what has come, up to max bytes, in the same step where it can: 0 with
    // the count taken in *transferred (0 when the stream only waited, or the peer closed; the
    // next recvN tells which), or -1 with the mapped error in errno (121 when the time-out
    // expired). A plain socket blocks in the receive itself, so that a request/reply costs no
    // separate wait.
    [[nodiscard]] virtual int waitAndRecv(void* buf, size_t max, const NEBTimeValue* timeout,
                                          size_t* transferred);

    // enable(NEB_TCP_NODELAY) switches off send coalescing; 0 on success.
    [[nodiscard]] virtual int enable(int option);
    [[nodiscard]] virtual int setSendBufferSize(unsigned size);
    [[nodiscard]] virtual int setRecvBufferSize(unsigned size);
    [[nodiscard]] virtual int close();

    // Runs the TLS handshake over the connected descriptor. A client verifies the server's
    // certificate against the context's CA and against peerName (a host name or a dotted
    // address); a server presents the context's certificate. 0 on success; -1 with the stream
    // left unusable for TLS and the reason in getTlsFailure.
    [[nodiscard]] int startTlsClient(NEBTlsContext& context, const char* peerName,
                                     const NEBTimeValue* timeout = nullptr);
    [[nodiscard]] int startTlsServer(NEBTlsContext& context, const NEBTimeValue* timeout = nullptr);
    int isTls() const { return m_ssl ? 1 : 0; }
    // Why the last handshake failed, naming what was refused: a certificate no trusted authority
    // signed (its subject and issuer), one for another name (the name checked), or the TLS
    // layer's own reason. Empty after a handshake that went through.
    const std::string& getTlsFailure() const { return m_tlsFailure; }

  private:
    [[nodiscard]] int startTls(NEBTlsContext& context, const char* peerName, int asServer,
                               const NEBTimeValue* timeout);
    void freeTls();

    int m_fd = -1;
    void* m_ssl = nullptr;  // owned TLS session, when TLS is on
    std::string m_tlsFailure;
    int64_t m_recvTimeoutUsec = -1;  // the receive time-out last given to the socket; -1 unknown
};

class NEBSocketConnector {
  public:
    // Opens a TCP connection to remote into stream (protocolFamily 2 is IPv4, the only one
    // served). The time-out bounds the connection attempt (null: the system's own). The local
    // address, reuse, flags and permissions are taken for callers that pass them; only a local
    // address other than NEBInetAddr::any is used (bound before connecting). -1 on failure with
    // the mapped error in errno.
    [[nodiscard]] int connect(NEBSocketStream& stream, const NEBInetAddr& remote, const NEBTimeValue* timeout,
                              const NEBInetAddr& local, int reuse, int flags, int perms, int protocolFamily,
                              int protocol);
};

class NEBSocketAcceptor {
  public:
    NEBSocketAcceptor() = default;
    ~NEBSocketAcceptor();
    NEBSocketAcceptor(const NEBSocketAcceptor&) = delete;
    NEBSocketAcceptor& operator=(const NEBSocketAcceptor&) = delete;

    // Listens on local (port 0: an ephemeral port); 0 or -1.
    [[nodiscard]] int open(const NEBInetAddr& local, int backlog = 16);
    // The address actually bound; -1 when not open.
    [[nodiscard]] int getLocalAddr(NEBInetAddr& addr) const;
    // Waits for one connection within the time-out; 0 with the connected stream, -1 on failure
    // (121 when the time-out expired).
    [[nodiscard]] int accept(NEBSocketStream& stream, NEBInetAddr* remote, const NEBTimeValue* timeout);
    [[nodiscard]] int close();

  private:
    int m_fd = -1;
};

// TLS settings shared by the streams of one side. Not copied; streams do not own it.
class NEBTlsContext {
  public:
    ~NEBTlsContext();
    NEBTlsContext(const NEBTlsContext&) = delete;
    NEBTlsContext& operator=(const NEBTlsContext&) = delete;

    // A client that trusts the CA certificates of caFile (PEM); null when it cannot be loaded.
    static std::unique_ptr<NEBTlsContext> createClient(const char* caFile);
    // A server presenting the certificate chain of certFile with the key of keyFile (PEM).
    static std::unique_ptr<NEBTlsContext> createServer(const char* certFile, const char* keyFile);

    void* nativeHandle() const { return m_ctx; }

  private:
    explicit NEBTlsContext(void* ctx) : m_ctx(ctx) {}
    void* m_ctx;
};
