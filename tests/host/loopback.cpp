/*
 * Runs a small server on the loopback address so that a client in the same process can exchange
 * real framed messages with a handler. start() binds and launches one accept thread, run(), which
 * hands each connection to a worker thread running serve(). The workers share the options, the
 * handler and the counters, so a handler can be entered by several threads at once when
 * maxConcurrent exceeds one. stop() only raises a flag that the loops poll, and join() returns
 * once run() has joined its workers.
 */
#include "tests/host/loopback.h"

#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"

namespace {

// The module's receiving side, opened up for a server that takes whatever message comes.
class ServerConn : public RConnModule {
  public:
    using RConnModule::receiveObject;
    using RConnModule::sendObject;
};

}  // namespace

RReplyMsg* LoopbackServer::echo(RRequestMsg& request) {
    auto* reply = new RReplyMsg;
    reply->word1 = request.word1;
    reply->word2 = request.word2;
    reply->word3 = request.word3;
    reply->word4 = request.word4;
    const unsigned count = request.numTObjects();
    reply->word5 = count;
    for (unsigned i = 0; i < count; ++i) reply->insertTObject(request.getTObject(i));
    // Must come before serve() deletes the request, and after the count and the copy loop, which
    // read the list.
    request.clearTObjects();  // the reply owns them now
    return reply;
}

LoopbackServer::LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), Options()) {}

LoopbackServer::LoopbackServer(Handler handler, Options options)
    : m_handler(std::move(handler)), m_options(options) {}

// The threads use this object's members, so they have to end before it goes.
LoopbackServer::~LoopbackServer() {
    stop();
    join();
}

int LoopbackServer::start() {
    NEBInetAddr local;
    // Port 0 lets the system pick a free port, which is read back below and stored before the
    // thread starts.
    if (local.set(0, "127.0.0.1") != 0 || m_acceptor.open(local) != 0) return -1;
    NEBInetAddr bound;
    if (m_acceptor.getLocalAddr(bound) != 0) return -1;
    m_port = bound.getPort();
    m_thread = std::thread([this] { run(); });
    return 0;
}

void LoopbackServer::join() {
    if (m_thread.joinable()) m_thread.join();
}

void LoopbackServer::stop() {
    m_stop = true;
}

// Returns false on stop or when no worker finishes within the idle time; either one ends the
// accept loop in run().
bool LoopbackServer::waitForSlot() {
    const NEBTimeValue deadline = NEBOS::getTimeOfDay() + m_options.idle;
    while (m_active.load() >= m_options.maxConcurrent) {
        if (m_stop || !(NEBOS::getTimeOfDay() < deadline)) return false;
        NEBOS::sleep(NEBTimeValue::fromMsec(5));
    }
    return true;
}

void LoopbackServer::run() {
    // Waits in short slices so that stop() is seen promptly; the idle time bounds the total.
    const NEBTimeValue slice = NEBTimeValue::fromMsec(50);
    for (int served = 0; served < m_options.maxConnections && !m_stop && waitForSlot();) {
        NEBTimeValue deadline = NEBOS::getTimeOfDay() + m_options.idle;
        auto* stream = new NEBSocketStream;
        auto* peer = new NEBInetAddr;
        int accepted = -1;
        while (!m_stop && NEBOS::getTimeOfDay() < deadline) {
            accepted = m_acceptor.accept(*stream, peer, &slice);
            if (accepted == 0) break;
        }
        if (accepted != 0) {
            delete stream;
            delete peer;
            break;
        }
        ++served;
        ++m_connections;
        // Raised here rather than in the worker, so the next waitForSlot() already counts this
        // connection: with maxConcurrent 1, a second accept waits until the first worker lowers
        // it.
        ++m_active;
        m_workers.emplace_back([this, stream, peer] {
            if (m_options.tls && stream->startTlsServer(*m_options.tls, &m_options.idle) != 0) {
                delete stream;
                delete peer;
            } else {
                serve(stream, peer);
            }
            --m_active;
        });
    }
    (void)m_acceptor.close();  // the workers end either way
    for (std::thread& worker : m_workers) worker.join();
}

void LoopbackServer::serve(NEBSocketStream* stream, NEBInetAddr* peer) {
    ServerConn conn;
    conn.setMaxPayloadSize(m_options.maxPayload);
    conn.setFrameTimeLimit(m_options.frameTimeLimit);
    // The module owns both from here; a fresh module always takes them.
    if (conn.connect(stream, peer) != 0) {
        m_lastAppErrno = conn.getAppErrno();
        delete stream;
        delete peer;
        return;
    }

    for (int i = 0; i < m_options.maxRequestsPerConnection && !m_stop; ++i) {
        TObject* object = nullptr;
        // A failed receive also uses up one of the maxRequestsPerConnection turns.
        if (conn.receiveObject(object, &m_options.idle, nullptr, 1) != 0) {
            m_lastAppErrno = conn.getAppErrno();
            // A frame the module refused without losing step leaves the connection usable.
            if (conn.isConnected()) continue;
            return;
        }
        // Identity requests are answered here without reaching the handler, and count in
        // m_identities, not m_requests.
        if (auto* identity = dynamic_cast<TIdentityRequest*>(object)) {
            TIdentityReply reply(identity->getProtocolVersion(), QvUString(u"loopback"), 0);
            delete object;
            ++m_identities;
            if (conn.sendReply(&reply, &m_options.idle) != 0) return;
            continue;
        }
        auto* request = dynamic_cast<RRequestMsg*>(object);
        if (!request) {
            delete object;
            return;
        }
        RReplyMsg* reply = m_handler(*request);
        // The request goes before the reply is sent, so a handler's reply must not point into it.
        delete request;
        ++m_requests;
        // A null reply from the handler sends nothing and ends the connection, though the request
        // has been counted.
        int rc = reply ? conn.sendReply(reply, &m_options.idle, nullptr, 1) : -1;
        delete reply;
        if (rc != 0) return;
    }
}
