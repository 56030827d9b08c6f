// Request/reply round trips through the connection module over loopback, next to a bare socket
// exchange of the same bytes (same request and reply frame sizes, no archive and no module).
// Argument 0: a small reply (one object identity); 1: a reply of about 1 MB.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reposit/repository/connmodule.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

const NEBTimeValue kWait(30);

RReplyMsg* makeReply(bool large) {
    auto* reply = new RReplyMsg;
    reply->word1 = 1;
    if (large) {
        // 512K code units of text: a 1 MB payload.
        reply->insertTObject(new RErrorMsg(4, 0, QvUString(std::u16string(512 * 1024, u'r'))));
    } else {
        reply->insertTObject(new RObjectID(21, 1, 7, 42, 1));
    }
    return reply;
}

size_t frameSize(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(2048, THeader::kSize));
    ar->writeRootObject(&object);
    return ar->getSize();
}

class ServerConn : public RConnModule {
  public:
    using RConnModule::receiveObject;
};

// One connection, answered by the module until the client goes away.
struct ModuleServer {
    NEBSocketAcceptor acceptor;
    std::thread thread;
    uint16_t port = 0;

    explicit ModuleServer(bool large) {
        NEBInetAddr local;
        local.set(0, "127.0.0.1");
        acceptor.open(local);
        NEBInetAddr bound;
        acceptor.getLocalAddr(bound);
        port = bound.getPort();
        thread = std::thread([this, large] {
            auto* stream = new NEBSocketStream;
            if (acceptor.accept(*stream, nullptr, &kWait) != 0) {
                delete stream;
                return;
            }
            ServerConn conn;
            conn.connect(stream, new NEBInetAddr);
            conn.enableTCPNoDelay();
            std::unique_ptr<RReplyMsg> reply(makeReply(large));
            for (;;) {
                RRequestMsg* request = nullptr;
                if (conn.receiveRequest(request, &kWait, nullptr, 1) != 0) return;
                delete request;
                if (conn.sendReply(reply.get(), &kWait, nullptr, 1) != 0) return;
            }
        });
    }
    ~ModuleServer() { thread.join(); }
};

void BM_ModuleRoundTrip(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    ModuleServer server(large);
    RConnModule client;
    if (client.connect(u"127.0.0.1", server.port, 1) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    client.enableTCPNoDelay();
    RRequestMsg request;
    request.word1 = 7;
    request.insertTObject(new RObjectID(21, 1, 7, 42, 1));
    std::unique_ptr<RReplyMsg> sample(makeReply(large));
    const size_t bytes = frameSize(request) + frameSize(*sample);
    for (auto _ : state) {
        if (client.sendRequest(&request, &kWait, nullptr, 1) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        RReplyMsg* reply = nullptr;
        if (client.receiveReply(reply, &kWait, nullptr, 1) != 0) {
            state.SkipWithError("receive failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
        delete reply;
    }
    client.disconnect();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frame sizes over plain sockets: read the request frame, write the reply bytes.
void BM_BareSocketRoundTrip(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    RRequestMsg request;
    request.word1 = 7;
    request.insertTObject(new RObjectID(21, 1, 7, 42, 1));
    std::unique_ptr<RReplyMsg> sample(makeReply(large));
    const size_t requestBytes = frameSize(request);
    const size_t replyBytes = frameSize(*sample);

    NEBSocketAcceptor acceptor;
    NEBInetAddr local;
    local.set(0, "127.0.0.1");
    acceptor.open(local);
    NEBInetAddr bound;
    acceptor.getLocalAddr(bound);
    std::thread server([&] {
        NEBSocketStream stream;
        if (acceptor.accept(stream, nullptr, &kWait) != 0) return;
        stream.enable(NEB_TCP_NODELAY);
        std::vector<char> in(requestBytes), out(replyBytes, 'r');
        size_t moved = 0;
        while (stream.recvN(in.data(), in.size(), &kWait, &moved) == static_cast<int>(in.size())) {
            if (stream.sendN(out.data(), out.size(), &kWait, &moved) != static_cast<int>(out.size())) return;
        }
    });
    NEBSocketStream client;
    NEBSocketConnector connector;
    if (connector.connect(client, bound, nullptr, NEBInetAddr::any, 0, 0, 0, 2, 0) != 0) {
        state.SkipWithError("connect failed");
        server.join();
        return;
    }
    client.enable(NEB_TCP_NODELAY);
    std::vector<char> out(requestBytes, 'q'), in(replyBytes);
    size_t moved = 0;
    for (auto _ : state) {
        client.sendN(out.data(), out.size(), &kWait, &moved);
        client.recvN(in.data(), in.size(), &kWait, &moved);
        benchmark::DoNotOptimize(in.data());
    }
    client.close();
    server.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (requestBytes + replyBytes)));
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The archive's share of a module round trip: the request and reply written and read back, with
// no socket.
void BM_ArchiveOnly(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    RRequestMsg request;
    request.word1 = 7;
    request.insertTObject(new RObjectID(21, 1, 7, 42, 1));
    std::unique_ptr<RReplyMsg> reply(makeReply(large));
    for (auto _ : state) {
        for (const TObject* object :
             {static_cast<const TObject*>(&request), static_cast<const TObject*>(reply.get())}) {
            std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(2048, THeader::kSize));
            out->writeRootObject(object);
            QvBufferArchive in(out->getBuffer() + THeader::kSize, out->getSize() - THeader::kSize);
            std::unique_ptr<TObject> back(in.readRootObject());
            benchmark::DoNotOptimize(back.get());
        }
    }
}

}  // namespace

BENCHMARK(BM_ArchiveOnly)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ModuleRoundTrip)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_BareSocketRoundTrip)->Arg(0)->Arg(1)->UseRealTime();
