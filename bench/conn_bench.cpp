// Request/reply round trips through the connection module over 127.0.0.1, paired with a plain
// blocking socket exchange of the same bytes written with raw POSIX calls (the request frame
// out, the reply frame back; no archive, no module). Replies of about 100 B, 10 KB and 1 MB.
//
// Warm: both sides keep one connection and run many round trips per round.
// Fresh: each round starts a new process per side (this program again, told by an environment
// variable) that connects and times its first few round trips, so that first allocations and
// page faults count as they do for a host that has just started.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"

extern char** environ;

namespace {

const NEBTimeValue kWait(30);
const char* const kChildVariable = "CONN_BENCH_CHILD";

size_t frameSize(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(2048, THeader::kSize));
    ar->writeRootObject(&object);
    return ar->getSize();
}

RReplyMsg* makeReply(size_t textUnits) {
    auto* reply = new RReplyMsg;
    reply->word1 = 1;
    reply->insertTObject(new RErrorMsg(4, 0, QvUString(std::u16string(textUnits, u'r'))));
    return reply;
}

// A reply whose frame is about `bytes` long.
RReplyMsg* makeReplyOfSize(size_t bytes) {
    std::unique_ptr<RReplyMsg> empty(makeReply(0));
    const size_t base = frameSize(*empty);
    return makeReply(bytes > base ? (bytes - base) / 2 : 0);
}

RRequestMsg* makeRequest() {
    auto* request = new RRequestMsg;
    request->word1 = 7;
    request->insertTObject(new RObjectID(21, 1, 7, 42, 1));
    return request;
}


// ---- project: the module on both ends ----

struct ModuleSide {
    NEBSocketAcceptor acceptor;
    std::thread thread;
    RConnModule client;
    std::unique_ptr<RRequestMsg> request{makeRequest()};
    bool ok = false;

    explicit ModuleSide(size_t replyBytes) {
        NEBInetAddr local;
        local.set(0, "127.0.0.1");
        acceptor.open(local);
        NEBInetAddr bound;
        acceptor.getLocalAddr(bound);
        thread = std::thread([this, replyBytes] {
            auto* stream = new NEBSocketStream;
            if (acceptor.accept(*stream, nullptr, &kWait) != 0) {
                delete stream;
                return;
            }
            RConnModule conn;
            conn.connect(stream, new NEBInetAddr);
            conn.enableTCPNoDelay();
            std::unique_ptr<RReplyMsg> reply(makeReplyOfSize(replyBytes));
            for (;;) {
                RRequestMsg* got = nullptr;
                if (conn.receiveRequest(got, &kWait, nullptr, 1) != 0) return;
                delete got;
                if (conn.sendReply(reply.get(), &kWait, nullptr, 1) != 0) return;
            }
        });
        ok = client.connect(u"127.0.0.1", bound.getPort(), 1) == 0 && client.enableTCPNoDelay() == 0;
    }
    ~ModuleSide() {
        client.disconnect();
        thread.join();
    }
    bool roundTrip() {
        if (client.sendRequest(request.get(), &kWait, nullptr, 1) != 0) return false;
        RReplyMsg* reply = nullptr;
        if (client.receiveReply(reply, &kWait, nullptr, 1) != 0) return false;
        benchmark::DoNotOptimize(reply);
        delete reply;
        return true;
    }
};

// ---- anchor: blocking sockets, raw POSIX calls ----

bool sendAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool recvAll(int fd, char* p, size_t n) {
    while (n) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void noDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct PlainSide {
    int listener = -1;
    int client = -1;
    std::thread thread;
    std::vector<char> out, in;
    bool ok = false;

    PlainSide(size_t requestBytes, size_t replyBytes) : out(requestBytes, 'q'), in(replyBytes) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        thread = std::thread([this, requestBytes, replyBytes] {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            noDelay(fd);
            std::vector<char> request(requestBytes), reply(replyBytes, 'r');
            while (recvAll(fd, request.data(), request.size()) && sendAll(fd, reply.data(), reply.size())) {
            }
            ::close(fd);
        });
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ok = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (ok) noDelay(client);
    }
    ~PlainSide() {
        if (client >= 0) ::close(client);
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }
    bool roundTrip() {
        if (!sendAll(client, out.data(), out.size()) || !recvAll(client, in.data(), in.size())) return false;
        benchmark::DoNotOptimize(in.data());
        return true;
    }
};

size_t requestFrameBytes() {
    std::unique_ptr<RRequestMsg> request(makeRequest());
    return frameSize(*request);
}

size_t replyFrameBytes(size_t replyBytes) {
    std::unique_ptr<RReplyMsg> reply(makeReplyOfSize(replyBytes));
    return frameSize(*reply);
}

std::string sizeName(size_t bytes) {
    return bytes >= 1000000 ? "1 MB" : bytes >= 10000 ? "10 KB" : "100 B";
}

// Round trips per round, so that a round lasts about a millisecond or more.
int tripsFor(size_t bytes) {
    return bytes >= 1000000 ? 4 : bytes >= 10000 ? 100 : 200;
}

void BM_RoundTrip(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const double aim = bytes >= 1000000 ? 1.5 : 1.3;
    bench::Paired pair("request/reply " + sizeName(bytes) + ", warm", aim);
    ModuleSide module(bytes);
    PlainSide plain(requestFrameBytes(), replyFrameBytes(bytes));
    if (!module.ok || !plain.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int trips = tripsFor(bytes);
    bool ok = true;
    for (auto _ : state) {
        pair.round(
            [&] {
                for (int i = 0; i < trips && ok; ++i) ok = module.roundTrip();
            },
            [&] {
                for (int i = 0; i < trips && ok; ++i) ok = plain.roundTrip();
            });
    }
    if (!ok) state.SkipWithError("round trip failed");
    pair.report(state);
}

// ---- fresh processes ----

// Round trips a child times, from its first.
constexpr int kFreshTrips = 3;

// In a child: connects, times the first round trips, prints the seconds, and exits.
int runChild(const char* spec) {
    const bool isModule = spec[0] == 'm';
    const size_t bytes = static_cast<size_t>(std::strtoull(spec + 2, nullptr, 10));
    double seconds = -1;
    if (isModule) {
        ModuleSide side(bytes);
        bool ok = side.ok;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFreshTrips && ok; ++i) ok = side.roundTrip();
        if (ok) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
        PlainSide side(requestFrameBytes(), replyFrameBytes(bytes));
        bool ok = side.ok;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFreshTrips && ok; ++i) ok = side.roundTrip();
        if (ok) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf("%.9f\n", seconds);
    std::fflush(stdout);
    return seconds < 0 ? 1 : 0;
}

// Decided before main: a child never reaches the benchmark runner.
const int s_child = [] {
    const char* spec = std::getenv(kChildVariable);
    if (spec && *spec) std::_Exit(runChild(spec));
    return 0;
}();

// Runs this program as a child and returns the seconds it measured (negative on failure).
double spawnChild(const std::string& spec) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + spec);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text.c_str(), nullptr);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The pair's clock would add process start-up, so the children's own figures are paired here,
// alternating which side starts first, and reported under the same counters as bench::Paired.
void BM_FreshRoundTrip(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const double aim = bytes >= 1000000 ? 1.5 : 1.3;
    const std::string size = std::to_string(bytes);
    std::vector<double> modules, plains, ratios;
    for (auto _ : state) {
        double module = -1, plain = -1;
        if (modules.size() % 2 == 0) {
            module = spawnChild("m:" + size);
            plain = spawnChild("p:" + size);
        } else {
            plain = spawnChild("p:" + size);
            module = spawnChild("m:" + size);
        }
        if (module <= 0 || plain <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        modules.push_back(module);
        plains.push_back(plain);
        ratios.push_back(module / plain);
    }
    if (modules.empty()) return;
    state.counters["project_ms"] = median(modules) * 1e3;
    state.counters["anchor_ms"] = median(plains) * 1e3;
    state.counters["ratio"] = median(modules) / median(plains);
    state.counters["min_ratio"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["aim"] = aim;
    state.SetLabel("request/reply " + sizeName(bytes) + ", fresh process");
}

}  // namespace

BENCHMARK(BM_RoundTrip)->Arg(100)->Arg(10000)->Arg(1000000)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreshRoundTrip)->Arg(100)->Arg(10000)->Arg(1000000)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
