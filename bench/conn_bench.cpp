// Request/reply round trips through the connection module over 127.0.0.1, paired with a plain
// blocking socket exchange of the same bytes written with raw POSIX calls (the request frame
// out, the reply frame back; no archive, no module). Replies of about 100 B, 10 KB and 1 MB.
//
// Warm: both sides keep one connection and run many round trips per round.
// Fresh: each round starts a new process per side (this program again, told by an environment
// variable) that connects, waits until its peer thread has accepted and made its reply, and then
// times its first few round trips, so that first allocations and page faults count as they do for
// a host that has just started, and the peer's own start-up does not.
//
// The peer is a thread of the same process, so CPU time is the process's: both ends' work.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    if (ar->writeRootObject(&object) != 0) std::abort();  // a frame it cannot write measures nothing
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

// A peer thread's state: set once it has accepted and is about to wait for the first request,
// or once it failed to.
struct PeerReady {
    std::atomic<int> state{0};
    void set(bool ok) {
        state.store(ok ? 1 : -1);
        state.notify_all();
    }
    bool wait() {
        state.wait(0);
        return state.load() == 1;
    }
};

struct ModuleSide {
    NEBSocketAcceptor acceptor;
    PeerReady ready;
    std::thread thread;
    RConnModule client;
    std::unique_ptr<RRequestMsg> request{makeRequest()};
    bool ok = false;

    explicit ModuleSide(size_t replyBytes) {
        NEBInetAddr local;
        local.set(0, "127.0.0.1");
        if (acceptor.open(local) != 0) std::abort();
        NEBInetAddr bound;
        if (acceptor.getLocalAddr(bound) != 0) std::abort();
        thread = std::thread([this, replyBytes] {
            auto* stream = new NEBSocketStream;
            if (acceptor.accept(*stream, nullptr, &kWait) != 0) {
                delete stream;
                ready.set(false);
                return;
            }
            RConnModule conn;
            if (conn.connect(stream, new NEBInetAddr) != 0) std::abort();
            if (conn.enableTCPNoDelay() != 0) std::abort();
            std::unique_ptr<RReplyMsg> reply(makeReplyOfSize(replyBytes));
            ready.set(true);
            for (;;) {
                RRequestMsg* got = nullptr;
                if (conn.receiveRequest(got, &kWait, nullptr, 1) != 0) return;
                delete got;
                if (conn.sendReply(reply.get(), &kWait, nullptr, 1) != 0) return;
            }
        });
        ok = client.connect(u"127.0.0.1", bound.getPort(), 1) == 0 && client.enableTCPNoDelay() == 0;
        ok = ready.wait() && ok;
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
    PeerReady ready;
    std::thread thread;
    std::vector<char> out;
    // Allocated but not touched, as the module's receive buffer is before its first reply: in a
    // fresh process both sides take the first touch of their receive memory inside the timing.
    std::unique_ptr<char[]> in;
    size_t inSize;
    bool ok = false;

    PlainSide(size_t requestBytes, size_t replyBytes)
        : out(requestBytes, 'q'), in(new char[replyBytes]), inSize(replyBytes) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        thread = std::thread([this, requestBytes, replyBytes] {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                ready.set(false);
                return;
            }
            noDelay(fd);
            std::vector<char> request(requestBytes), reply(replyBytes, 'r');
            ready.set(true);
            while (recvAll(fd, request.data(), request.size()) && sendAll(fd, reply.data(), reply.size())) {
            }
            ::close(fd);
        });
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ok = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (ok) noDelay(client);
        // A failed connect leaves the peer in accept: closing the listener ends it.
        if (!ok) ::shutdown(listener, SHUT_RDWR);
        ok = ready.wait() && ok;
    }
    ~PlainSide() {
        if (client >= 0) ::close(client);
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }
    bool roundTrip() {
        if (!sendAll(client, out.data(), out.size()) || !recvAll(client, in.get(), inSize)) return false;
        benchmark::DoNotOptimize(in.get());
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
    bench::Paired pair("request/reply " + sizeName(bytes) + ", warm", aim, bench::Cpu::process);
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

// Page faults of the process so far. In a fresh process they are a large part of the first
// round trips' cost: each first touch of a code or data page of the library, and of fresh memory.
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// In a child: connects, waits for its peer, times the first round trips, prints the wall and
// CPU seconds, the assertions reported and the page faults taken, and exits.
int runChild(const char* spec) {
    const bool isModule = spec[0] == 'm';
    const size_t bytes = static_cast<size_t>(std::strtoull(spec + 2, nullptr, 10));
    bench::Sample sample{-1, -1};
    const unsigned long before = bench::assertionCount();
    long faults = 0;
    auto trips = [&](auto& side) {
        bool ok = side.ok;
        const long faultsBefore = pageFaults();
        const bench::Sample s = bench::measure(
            [&] {
                for (int i = 0; i < kFreshTrips && ok; ++i) ok = side.roundTrip();
            },
            bench::Cpu::process);
        faults = pageFaults() - faultsBefore;
        if (ok) sample = s;
    };
    if (isModule) {
        ModuleSide side(bytes);
        trips(side);
    } else {
        PlainSide side(requestFrameBytes(), replyFrameBytes(bytes));
        trips(side);
    }
    std::printf("%.9f %.9f %lu %ld\n", sample.wall, sample.cpu, bench::assertionCount() - before, faults);
    std::fflush(stdout);
    return sample.wall < 0 ? 1 : 0;
}

// Decided before main: a child never reaches the benchmark runner.
const int s_child = [] {
    const char* spec = std::getenv(kChildVariable);
    if (spec && *spec) std::_Exit(runChild(spec));
    return 0;
}();

struct ChildResult {
    bench::Sample sample{-1, -1};
    unsigned long assertions = 0;
    long faults = 0;
};

// Runs this program as a child and returns what it measured (a negative wall time on failure).
ChildResult spawnChild(const std::string& spec) {
    ChildResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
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
    for (ssize_t n; rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result;
    if (std::sscanf(text.c_str(), "%lf %lf %lu %ld", &result.sample.wall, &result.sample.cpu,
                    &result.assertions, &result.faults) != 4)
        result.sample.wall = -1;
    return result;
}

// The pair's clock would add process start-up, so the children's own figures are paired here,
// alternating which side starts first. The medians of the page faults each side took in its timed
// trips are reported beside the times (module_faults, plain_faults).
void BM_FreshRoundTrip(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const double aim = bytes >= 1000000 ? 1.5 : 1.3;
    const std::string size = std::to_string(bytes);
    bench::Paired pair("request/reply " + sizeName(bytes) + ", fresh process", aim, bench::Cpu::process);
    size_t round = 0;
    std::vector<long> moduleFaults, plainFaults;
    for (auto _ : state) {
        ChildResult module, plain;
        if (round++ % 2 == 0) {
            module = spawnChild("m:" + size);
            plain = spawnChild("p:" + size);
        } else {
            plain = spawnChild("p:" + size);
            module = spawnChild("m:" + size);
        }
        if (module.sample.wall <= 0 || plain.sample.wall <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        pair.add(module.sample, plain.sample, module.assertions + plain.assertions);
        moduleFaults.push_back(module.faults);
        plainFaults.push_back(plain.faults);
    }
    pair.report(state);
    auto median = [](std::vector<long> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : double(v[v.size() / 2]);
    };
    state.counters["module_faults"] = median(moduleFaults);
    state.counters["plain_faults"] = median(plainFaults);
}

}  // namespace

BENCHMARK(BM_RoundTrip)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FreshRoundTrip)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
