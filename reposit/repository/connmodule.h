#pragma once
// One end of a connection to the repository server: opens a TCP connection (optionally under
// TLS) or adopts one, sends one message object at a time as a framed buffer, and receives one
// frame at a time and re-creates its object. A frame is a 16-byte THeader followed by the buffer
// archive of one root object. The failure of the last operation stays behind as an application
// error number (RCMError) and, for socket failures, the system error number.
//
// A module is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebtime.h"

class NEBInetAddr;
class NEBSocketStream;
class NEBTlsContext;
class QvArchContext;
class QvBufferArchive;
class RReplyMsg;
class RRequestMsg;
class TIdentityReply;
class TIdentityRequest;
class TObject;
class TRepositoryBase;
struct TRuntimeClass;

// Application error numbers.
enum RCMError : unsigned {
    RCM_ERR_ADDRESS = 1,         // the remote address could not be set from the host name and port
    RCM_ERR_SOCKET = 2,          // a socket operation failed; the system error holds the reason
    RCM_ERR_NO_STREAM = 20,      // there is no socket stream
    RCM_ERR_NO_OBJECT = 22,      // there is no object to send
    RCM_ERR_WRITE = 23,          // the object could not be written or its buffer not sent
    RCM_ERR_CONNECTED = 24,      // the module already has a stream
    RCM_ERR_WRONG_CLASS = 30,    // the received object is not of an accepted or the expected class
    RCM_ERR_BAD_FRAME = 31,      // invalid or oversized header, empty or unallocatable payload
    RCM_ERR_NO_OBJECT_READ = 32  // the payload yielded no object
};

// Called when a socket operation stalls; returns -1 to stop the operation, leaving the error
// number to report in appErrno. The module passes 1 and 0 as the two numbers.
using RSockPollFunc = int (*)(void* data, unsigned& appErrno, QvUString& text, unsigned, unsigned);

// Per-call options: the archive context attached to every archive built or read for the call.
class RCMOptions {
  public:
    RCMOptions() = default;
    explicit RCMOptions(QvArchContext* context) : m_archContext(context) {}
    RCMOptions(const RCMOptions&) = default;
    RCMOptions& operator=(const RCMOptions&) = default;

    void setArchContext(QvArchContext* context) { m_archContext = context; }
    QvArchContext* getArchContex() const { return m_archContext; }

  private:
    QvArchContext* m_archContext = nullptr;  // not owned
};

class RConnModule {
  public:
    // Payload that a received header may announce, unless the host sets another limit.
    static constexpr uint32_t kDefaultMaxPayload = 256u * 1024u * 1024u;
    // A payload up to this size gets its whole buffer once its header is checked; a larger one's
    // buffer grows with the bytes that arrive, so that an announcement alone takes no more.
    static constexpr uint32_t kUpFrontPayload = 2u * 1024u * 1024u;
    // Time a frame may take from its first byte to its last, unless the host sets another.
    static constexpr int64_t kDefaultFrameTimeLimitSec = 60;
    // Refusals of single frames (empty, foreign or unreadable) logged per connection; a peer
    // that sends more cannot fill the log.
    static constexpr unsigned kMaxRefusalLogs = 16;

    // repository: not owned, may be null; its message context accompanies every log call.
    explicit RConnModule(TRepositoryBase* repository = nullptr);
    ~RConnModule();
    // A stream has one owner: no copies. Assignment takes the error state, the redirection
    // targets, the repository, the poll function and the settings, and leaves this module's own
    // stream and address as they are.
    RConnModule(const RConnModule&) = delete;
    RConnModule& operator=(const RConnModule& other);

    int isConnected() const { return m_remoteAddress && m_stream ? 1 : 0; }
    NEBSocketStream* getSocketStream() const { return m_stream; }
    NEBInetAddr* getRemoteAddress() const { return m_remoteAddress; }

    unsigned getAppErrno() const { return m_appErrnoTarget ? *m_appErrnoTarget : m_appErrno; }
    unsigned getSysErrno() const { return m_sysErrnoTarget ? *m_sysErrnoTarget : m_sysErrno; }
    // What the last connect that failed says about its failure: the address not resolved, the
    // socket's reason, or what the TLS handshake refused (the certificate's subject and issuer,
    // the name checked). Empty after a connect that went through.
    const QvUString& getErrorText() const { return m_errorText; }
    // The error numbers are kept in the caller's variables from now on (null: in the module).
    void redirectErrno(unsigned* appErrnoTarget, unsigned* sysErrnoTarget) {
        m_appErrnoTarget = appErrnoTarget;
        m_sysErrnoTarget = sysErrnoTarget;
    }
    void setSockPollFunc(RSockPollFunc func, void* data) {
        m_pollFunc = func;
        m_pollData = data;
    }

    // Opens a connection; under TLS when a TLS context is set, verifying the server against the
    // host name. 0, or -1 with the error numbers set.
    [[nodiscard]] int connect(const QvUChar* host, uint16_t port, int quiet);
    // Adopts a connection the caller opened; the module owns stream and address from now on.
    [[nodiscard]] int connect(NEBSocketStream* stream, NEBInetAddr* address);
    // Uses a stream the caller keeps owning.
    [[nodiscard]] int setSocketStream(NEBSocketStream* stream);
    // Closes and deletes an owned stream and address; forgets a lent stream. Returns 0.
    int disconnect();

    [[nodiscard]] int enableTCPNoDelay();
    [[nodiscard]] int setSendBufferSize(unsigned size);
    [[nodiscard]] int setRecvBufferSize(unsigned size);

    // TLS for connections this module opens (null: plain TCP). Not owned.
    void setTlsContext(NEBTlsContext* context) { m_tlsContext = context; }
    // The largest payload a received header may announce; a larger one is refused unread.
    void setMaxPayloadSize(uint32_t size) { m_maxPayload = size; }
    uint32_t getMaxPayloadSize() const { return m_maxPayload; }
    // The pause before retrying a read that found no buffer space (100 ms by default).
    void setNoBufferPause(const NEBTimeValue& pause) { m_noBufferPause = pause; }
    // The time a received frame may take, header and payload together, counted from its first
    // byte; when it passes, the receive fails with the time-out error and the connection is
    // closed. A peer that trickles bytes cannot hold a receive longer than this.
    void setFrameTimeLimit(const NEBTimeValue& limit) { m_frameTimeLimit = limit; }
    const NEBTimeValue& getFrameTimeLimit() const { return m_frameTimeLimit; }

    // Decodes one frame held whole in memory (header, then exactly the payload it announces), by
    // the rules a receive applies, without a socket. 0 with the object (the caller owns it), or
    // the application error number a receive would give (31, 30 or 32), with object null.
    static unsigned decodeFrame(const void* data, size_t size, TObject*& object,
                                uint32_t maxPayload = kDefaultMaxPayload);

    // Each time-out (null for none) bounds every socket call of the operation; quiet suppresses
    // the failure logs.
    [[nodiscard]] int sendRequest(const RRequestMsg* msg, const NEBTimeValue* timeout,
                                  const RCMOptions* options, int quiet);
    [[nodiscard]] int sendReply(const RReplyMsg* msg, const NEBTimeValue* timeout, const RCMOptions* options,
                                int quiet);
    [[nodiscard]] int sendRequest(const TIdentityRequest* msg, const NEBTimeValue* timeout, int quiet);
    [[nodiscard]] int sendReply(const TIdentityReply* msg, const NEBTimeValue* timeout);

    // On success the caller owns the received message.
    [[nodiscard]] int receiveRequest(RRequestMsg*& msg, const NEBTimeValue* timeout,
                                     const RCMOptions* options, int quiet);
    [[nodiscard]] int receiveReply(RReplyMsg*& msg, const NEBTimeValue* timeout, const RCMOptions* options,
                                   int quiet);
    [[nodiscard]] int receiveReply(TIdentityReply*& msg, const NEBTimeValue* timeout,
                                   const RCMOptions* options, int quiet);
    [[nodiscard]] int receiveRequest(TIdentityRequest*& msg, const NEBTimeValue* timeout,
                                     const RCMOptions* options);

    // Sends an archive that holds one root object behind 16 bytes of header room.
    [[nodiscard]] int sendBuffer(QvBufferArchive* archive, const NEBTimeValue* timeout, int quiet);

  protected:
    [[nodiscard]] int sendObject(const TObject* object, const NEBTimeValue* timeout,
                                 const RCMOptions* options, int quiet);
    [[nodiscard]] int receiveObject(TObject*& object, const NEBTimeValue* timeout, const RCMOptions* options,
                                    int quiet);
    // The send retry rule: 1 to retry (chunk possibly halved), 0 to give up.
    int continueToSend(size_t failedSize, int error, size_t& chunk);

    void setAppErrno(unsigned value) { (m_appErrnoTarget ? *m_appErrnoTarget : m_appErrno) = value; }
    void resetAppErrno() { setAppErrno(0); }
    void setSysErrno(unsigned value) { (m_sysErrnoTarget ? *m_sysErrnoTarget : m_sysErrno) = value; }
    int callSockPollFunc(unsigned& appErrno, QvUString& text, unsigned a, unsigned b);

  private:
    template <class T>
    [[nodiscard]] int receiveTyped(T*& out, const TRuntimeClass* expected, const NEBTimeValue* timeout,
                                   const RCMOptions* options, int quiet);
    [[nodiscard]] int waitForFrame(const NEBTimeValue* timeout, int quiet);
    [[nodiscard]] int readHeader(const NEBTimeValue* timeout, const NEBTimeValue& frameDeadline, int quiet);
    [[nodiscard]] int readPayload(uint32_t size, const NEBTimeValue* timeout,
                                  const NEBTimeValue& frameDeadline, int quiet);
    [[nodiscard]] int reserveReceive(size_t kept, size_t need, size_t total);
    void endFrame(size_t used);
    int frameExpired(int error, const NEBTimeValue& frameDeadline, size_t transferred, int quiet,
                     unsigned traceMsg);
    static unsigned decodePayload(const char* payload, uint32_t size, const RCMOptions* options,
                                  TObject*& object);
    void logReadFailure(int error, int result, size_t transferred, int quiet, unsigned traceMsg) const;
    int logEnabled(NEBLogMessageLevel level) const;
    template <class... A>
    void log(NEBLogMessageLevel level, unsigned msgNo, A... args) const;
    template <class... A>
    void logRefusal(unsigned msgNo, A... args);

    int m_ownsStream = 0;
    NEBSocketStream* m_stream = nullptr;     // owned when m_ownsStream is 1
    NEBInetAddr* m_remoteAddress = nullptr;  // owned when m_ownsStream is 1
    unsigned m_appErrno = 0;
    unsigned* m_appErrnoTarget = nullptr;
    unsigned m_sysErrno = 0;
    unsigned* m_sysErrnoTarget = nullptr;
    QvUString m_errorText;
    TRepositoryBase* m_repository;  // not owned
    RSockPollFunc m_pollFunc = nullptr;
    void* m_pollData = nullptr;

    NEBTlsContext* m_tlsContext = nullptr;  // not owned
    uint32_t m_maxPayload = kDefaultMaxPayload;
    NEBTimeValue m_noBufferPause = NEBTimeValue::fromMsec(100);
    NEBTimeValue m_frameTimeLimit = NEBTimeValue(kDefaultFrameTimeLimitSec);

    // Frees a receive buffer: one of `mapped` bytes mapped on its own, or one from malloc.
    struct FreeBuffer {
        FreeBuffer() : mapped(0) {}
        explicit FreeBuffer(size_t size) : mapped(size) {}
        void operator()(char* p) const;
        size_t mapped;
    };

    // Kept from one message to the next on a connection: the receive buffer, which holds the
    // frame being read from its header on and any bytes of the next frame read with it, and the
    // archive that messages are written into.
    std::unique_ptr<char, FreeBuffer> m_recvBuffer;
    size_t m_recvCapacity = 0;
    size_t m_recvHeld = 0;
    std::unique_ptr<QvBufferArchive> m_sendArchive;
    unsigned m_refusalsLogged = 0;
};
