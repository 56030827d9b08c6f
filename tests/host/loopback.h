#pragma once
// A repository server on the loopback interface for protocol tests: it listens on 127.0.0.1 on an
// ephemeral port, reads framed requests with the connection module and answers them, so that
// the module is exercised end to end over a real socket. Connections are served at the same
// time, each on its own thread, up to a bound; a connection over the bound waits for a free
// one. Every loop is bounded: the server serves a fixed number of connections and requests,
// gives up waiting after an idle time, and stops by itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reposit/repository/connmodule.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/runtime/nebtime.h"

class RReplyMsg;
class RRequestMsg;

class LoopbackServer {
  public:
    // Builds the reply to one request; the server sends it and deletes it. The request may be
    // emptied (its objects moved into the reply).
    using Handler = std::function<RReplyMsg*(RRequestMsg& request)>;

    struct Options {
        NEBTlsContext* tls = nullptr;  // not owned; TLS on every accepted connection
        int maxConnections = 1;
        int maxConcurrent = 8;  // connections served at once
        int maxRequestsPerConnection = 1000;
        NEBTimeValue idle = NEBTimeValue(10);  // longest wait for a connection or a request
        uint32_t maxPayload = RConnModule::kDefaultMaxPayload;
        NEBTimeValue frameTimeLimit = NEBTimeValue(RConnModule::kDefaultFrameTimeLimitSec);
    };

    // The default handler echoes: the reply takes the request's words and objects (in time
    // linear in their number), and word5 holds the number of objects.
    static RReplyMsg* echo(RRequestMsg& request);

    explicit LoopbackServer(Handler handler = echo);
    LoopbackServer(Handler handler, Options options);
    // Stops waiting and joins the server's threads.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens and starts serving; 0, or -1 when the socket could not be opened.
    int start();
    uint16_t port() const { return m_port; }
    // Waits until the server has stopped by itself (or was told to).
    void join();
    void stop();

    int requestsServed() const { return m_requests.load(); }
    int identitiesServed() const { return m_identities.load(); }
    int connectionsAccepted() const { return m_connections.load(); }
    // The application error of the last receive that ended a connection.
    unsigned lastAppErrno() const { return m_lastAppErrno.load(); }

  private:
    void run();
    void serve(NEBSocketStream* stream, NEBInetAddr* peer);
    // Waits until fewer than maxConcurrent connections are being served; false when stopped or
    // the idle time passed.
    bool waitForSlot();

    Handler m_handler;
    Options m_options;
    NEBSocketAcceptor m_acceptor;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<std::thread> m_workers;  // touched by the accepting thread only
    std::atomic<int> m_active{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_identities{0};
    std::atomic<int> m_connections{0};
    std::atomic<unsigned> m_lastAppErrno{0};
};

// Certificates for TLS tests, made afresh in a temporary directory: a CA, a server certificate
// for 127.0.0.1 signed by it, and a second CA that signed nothing the server presents.
struct LoopbackCerts {
    std::string dir;
    std::string caFile;
    std::string otherCaFile;
    std::string serverCertFile;
    std::string serverKeyFile;

    // 0 when every file was written.
    int create();
    // Removes the files and the directory.
    void remove();
};
