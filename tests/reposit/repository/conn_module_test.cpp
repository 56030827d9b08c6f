/*
 * Drives the connection module over a ScriptedStream, which feeds it prepared input, plays back
 * scripted results and records the size of each call. The fixture lends the module such a stream
 * and routes its log calls to LogRecorder. A test then sends or receives and checks the return
 * value, the application and system error numbers, the messages logged and whether the module let
 * go of the stream. A script entry gives the result, the bytes moved, the error and, optionally,
 * how many times it repeats. Two tests check the decoding of headers and whole frames without a
 * module.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "tests/reposit/repository/conn_frames.h"
#include "tests/reposit/repository/conn_logrecorder.h"
#include "tests/reposit/repository/conn_scripted_stream.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

// A serialisable class that is no message: a peer must not be able to make the module create it.
int s_strangersCreated = 0;
// The counter also rises when a test makes its own instance, so tests set it back to 0 after that
// and before the receive they watch.
class TStranger : public TObject {
    QV_DECLARE_SERIAL(TStranger)
  public:
    TStranger() { ++s_strangersCreated; }
};
QV_IMPLEMENT_SERIAL(TStranger, TObject, 2998)

// A message kind the client does not wait for (a login travelling the wrong way), counting its
// deletions.
int s_loginsDeleted = 0;
// Derives from RTransport, so the general receive lets it pass, while a typed receive for another
// class has to reject and delete it.
class TLoginStandIn : public RTransport {
    QV_DECLARE_SERIAL(TLoginStandIn)
  public:
    ~TLoginStandIn() override { ++s_loginsDeleted; }
};
QV_IMPLEMENT_SERIAL(TLoginStandIn, RTransport, 2997)

class OpenConnModule : public RConnModule {
  public:
    using RConnModule::receiveObject;
};

// Replaces the assert handler, so a failed assert in the module does not end the run and the test
// can check the error that follows.
void ignoreAssert(const char*, int) {}

// Builds a header that is consistent in itself but has no payload behind it. The kind may be one
// the module does not know, and the announced length may be any value.
std::string headerOnly(uint32_t announced, unsigned short kind = THeader::kObjectFrame) {
    THeader header(kind);
    header.setBufferSize(announced);
    return std::string(reinterpret_cast<const char*>(header.data()), THeader::kSize);
}

// An archive of exactly `total` bytes, header room included.
std::unique_ptr<QvBufferArchive> archiveOfSize(unsigned total) {
    std::unique_ptr<TObject> message = messageOfSize(total);
    if (!message) return nullptr;
    // The archive leaves THeader::kSize bytes free at its front, where the frame header belongs;
    // the total size counts them.
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(2048, THeader::kSize));
    if (ar->writeRootObject(message.get()) != 0) return nullptr;
    return ar;
}

// The module uses a stream the test keeps, so the script and its records outlive a disconnect.
class ConnModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_oldAssert = qvSetAssertHandler(ignoreAssert);
        m_oldLog = RCmnShared::setLogFunctionPointer(recordLogCall);
        LogRecorder::instance().clear();
        // With no pause between no-buffer retries, the tests that go through a thousand of them
        // still finish quickly.
        module.setNoBufferPause(NEBTimeValue());
        ASSERT_EQ(0, module.setSocketStream(&stream));
    }
    // The module lets go of the stream while the recorder and the assert handler are still in
    // place; only then are the previous ones restored.
    void TearDown() override {
        module.disconnect();
        RCmnShared::setLogFunctionPointer(m_oldLog);
        qvSetAssertHandler(m_oldAssert);
    }
    // The module forgets its stream when it closes the connection. The stream object belongs to
    // the test and can still be inspected afterwards.
    int dropped() const { return module.getSocketStream() == nullptr ? 1 : 0; }

    // Declared before the module, so it is destroyed after it.
    ScriptedStream stream;
    RConnModule module;
    QvAssertHandler m_oldAssert = nullptr;
    QvLogFuncPtr m_oldLog = nullptr;
};

}  // namespace

TEST_F(ConnModuleTest, FrameGoesOutInChunksOfAtMost32768) {
    auto ar = archiveOfSize(70000);
    ASSERT_NE(nullptr, ar);
    ASSERT_EQ(0, module.sendBuffer(ar.get(), nullptr, 0));
    // 70000 bytes are two full chunks of 32768 and a rest of 4464.
    EXPECT_EQ((std::vector<size_t>{32768, 32768, 4464}), stream.sendSizes);
    ASSERT_EQ(70000u, stream.sent.size());
    THeader header;
    std::memcpy(header.data(), stream.sent.data(), THeader::kSize);
    EXPECT_EQ(1, header.isValid());
    // The header announces the payload alone: 70000 less its own 16 bytes.
    EXPECT_EQ(70000u - 16u, header.getBufferSize());
    EXPECT_EQ(0, std::memcmp(stream.sent.data() + 16, ar->getBuffer() + 16, 70000 - 16));
    // The message is logged once for the frame, not once for each of its three chunks.
    EXPECT_EQ(1, LogRecorder::instance().count(51047));
}

// Each no-buffer failure halves the chunk for the next attempt: 32768, 16384, 8192, 4096. A
// failure at 4096 ends the send and the connection.
TEST_F(ConnModuleTest, NoBuffersHalvesTheChunkDownTo4096ThenGivesUp) {
    auto ar = archiveOfSize(70000);
    ASSERT_NE(nullptr, ar);
    stream.sendScript.push_back({-1, 0, NEB_ERR_NOBUFS, 4});
    EXPECT_EQ(-1, module.sendBuffer(ar.get(), nullptr, 0));
    EXPECT_EQ((std::vector<size_t>{32768, 16384, 8192, 4096}), stream.sendSizes);
    EXPECT_EQ(2u, module.getAppErrno());
    // NEB_ERR_NOBUFS is reported as 10055, both in the system error and in the argument of message
    // 51048.
    EXPECT_EQ(10055u, module.getSysErrno());
    EXPECT_EQ(1, dropped());
    auto calls = LogRecorder::instance().calls();
    ASSERT_EQ(1, LogRecorder::instance().count(51048));
    for (const LoggedCall& c : calls) {
        if (c.msgNo == 51048) {
            EXPECT_EQ("10055", c.args);
        }
    }
}

// Two failures bring the chunk from 32768 to 8192, and it stays there for the rest of the frame
// instead of growing back.
TEST_F(ConnModuleTest, NoBuffersRecoversWithTheSmallerChunk) {
    auto ar = archiveOfSize(70000);
    ASSERT_NE(nullptr, ar);
    stream.sendScript.push_back({-1, 0, NEB_ERR_NOBUFS, 2});
    ASSERT_EQ(0, module.sendBuffer(ar.get(), nullptr, 0));
    std::vector<size_t> expected{32768, 16384};
    // No byte moved in the failed attempts, so the full 70000 are still to go: eight chunks of
    // 8192 and one of 4464.
    for (size_t left = 70000; left;) {
        size_t n = left < 8192 ? left : 8192;
        expected.push_back(n);
        left -= n;
    }
    EXPECT_EQ(expected, stream.sendSizes);
    EXPECT_EQ(70000u, stream.sent.size());
}

TEST_F(ConnModuleTest, InterruptedAndWouldBlockRetryTheSameChunkBounded) {
    auto ar = archiveOfSize(70000);
    ASSERT_NE(nullptr, ar);
    // A retry after a partial move goes on from where it stopped, with the same chunk.
    stream.sendScript.push_back({-1, 0, NEB_ERR_INTERRUPTED});
    stream.sendScript.push_back({-1, 100, NEB_ERR_WOULDBLOCK});
    ASSERT_EQ(0, module.sendBuffer(ar.get(), nullptr, 0));
    // The first attempt moves nothing and the second moves 100 bytes, which leaves 69900: two
    // chunks of 32768 and one of 4364. Unlike the no-buffer case, the chunk is not halved.
    EXPECT_EQ((std::vector<size_t>{32768, 32768, 32768, 32768, 4364}), stream.sendSizes);
    EXPECT_EQ(std::string(ar->getBuffer() + 16, 70000 - 16), stream.sent.substr(16));

    // A stream that never moves a byte is given up on.
    stream.sendSizes.clear();
    // The script would go on failing a million times, so the stop after 1000 attempts comes from
    // the module's own limit.
    stream.sendScript.push_back({-1, 0, NEB_ERR_WOULDBLOCK, 1000000});
    EXPECT_EQ(-1, module.sendBuffer(ar.get(), nullptr, 1));
    EXPECT_EQ(2u, module.getAppErrno());
    EXPECT_EQ(10035u, module.getSysErrno());
    EXPECT_EQ(1000u, stream.sendSizes.size());
    EXPECT_EQ(1, dropped());
    EXPECT_EQ(0, LogRecorder::instance().count(51048));  // quiet
}

// Sending an object reports error 23 where sendBuffer alone reports 2, and the system error of the
// failed write must survive that change. A missing stream gives 20 and a missing object 22.
TEST_F(ConnModuleTest, SendObjectReportsWriteFailureAndKeepsTheSystemError) {
    RRequestMsg request;
    stream.sendScript.push_back({-1, 0, ECONNRESET});
    EXPECT_EQ(-1, module.sendRequest(&request, nullptr, nullptr, 0));
    EXPECT_EQ(23u, module.getAppErrno());
    EXPECT_EQ(static_cast<unsigned>(ECONNRESET), module.getSysErrno());
    EXPECT_EQ(1, dropped());
    // Without a stream, and without an object.
    EXPECT_EQ(-1, module.sendRequest(&request, nullptr, nullptr, 0));
    EXPECT_EQ(20u, module.getAppErrno());
    ScriptedStream other;
    ASSERT_EQ(0, module.setSocketStream(&other));
    EXPECT_EQ(-1, module.sendRequest(static_cast<const RRequestMsg*>(nullptr), nullptr, nullptr, 0));
    EXPECT_EQ(22u, module.getAppErrno());
    // The borrowed stream is a local of this test, so the module has to let go of it before it is
    // destroyed.
    module.disconnect();
}

// Messages sent in turn on a connection go out as each would alone, whatever the one before left
// in the module, a send that failed part way included.
TEST_F(ConnModuleTest, MessagesSentInTurnGoOutAsEachWouldAlone) {
    auto send = [](RConnModule& m, const TObject& message) {
        if (auto* request = dynamic_cast<const TIdentityRequest*>(&message))
            return m.sendRequest(request, nullptr, 0);
        return m.sendReply(dynamic_cast<const TIdentityReply*>(&message), nullptr);
    };
    std::vector<std::unique_ptr<TObject>> messages;
    std::string expected;
    // Large and small messages alternate, so bytes left over from a longer one would show in the
    // next. The size 3 * 32768 + 5 makes the last chunk only 5 bytes long.
    for (size_t total : {70000, 200, 3 * 32768 + 5, 201, 70001}) {
        messages.push_back(messageOfSize(total));
        ASSERT_NE(nullptr, messages.back()) << total;
        expected += frameOf(*messages.back());
    }
    for (const auto& message : messages) ASSERT_EQ(0, send(module, *message));
    EXPECT_EQ(expected, stream.sent);

    ScriptedStream failing;
    // Breaks the send after 100 bytes, when most of the large frame is still unsent.
    failing.sendScript.push_back({-1, 100, ECONNRESET});
    module.disconnect();
    ASSERT_EQ(0, module.setSocketStream(&failing));
    EXPECT_EQ(-1, send(module, *messages[0]));
    EXPECT_EQ(1, dropped());
    ScriptedStream next;
    ASSERT_EQ(0, module.setSocketStream(&next));
    // The short message goes out on a new stream right after the broken one. None of the unsent
    // bytes of the large frame may appear in it.
    ASSERT_EQ(0, send(module, *messages[1]));
    EXPECT_EQ(frameOf(*messages[1]), next.sent);
    module.disconnect();
}

// A write that returns without an error but moves too little is handed to the poll function. Its
// return value decides: 0 goes on with the rest, -1 stops, and the error it set becomes the
// application error.
TEST_F(ConnModuleTest, ShortWriteAskedThePollFunctionWhichMayStop) {
    auto ar = archiveOfSize(70000);
    ASSERT_NE(nullptr, ar);
    struct Poll {
        int calls = 0;
        int stop = 0;
    } poll;
    module.setSockPollFunc(
        [](void* data, unsigned& err, QvUString&, unsigned a, unsigned b) {
            auto* p = static_cast<Poll*>(data);
            ++p->calls;
            EXPECT_EQ(1u, a);
            EXPECT_EQ(0u, b);
            if (!p->stop) return 0;
            err = 777;
            return -1;
        },
        &poll);
    // A write that returned without failing but moved less: the poll says go on.
    stream.sendScript.push_back({0, 1000, 0});
    ASSERT_EQ(0, module.sendBuffer(ar.get(), nullptr, 0));
    EXPECT_EQ(1, poll.calls);
    // The whole frame went out once: the send continued after the 1000 bytes already moved and did
    // not start over.
    EXPECT_EQ(70000u, stream.sent.size());
    // The poll stops the send part-way: the frame is broken, so the connection goes.
    poll.stop = 1;
    stream.sendScript.push_back({0, 1000, 0});
    EXPECT_EQ(-1, module.sendBuffer(ar.get(), nullptr, 0));
    EXPECT_EQ(777u, module.getAppErrno());
    EXPECT_EQ(1, dropped());
}

TEST_F(ConnModuleTest, ReceivesAFrameAndHandsTheObjectOver) {
    RObjectID id(21, 1, 2, 3, 4);
    RReplyMsg reply;
    reply.word6 = 66;
    reply.insertTObject(new RObjectID(id));
    stream.input = frameOf(reply);
    RReplyMsg* received = nullptr;
    ASSERT_EQ(0, module.receiveReply(received, nullptr, nullptr, 0));
    // A successful receive hands the object to the caller, who has to delete it.
    std::unique_ptr<RReplyMsg> owned(received);
    EXPECT_EQ(66u, received->word6);
    ASSERT_EQ(1u, received->numTObjects());
    auto* gotId = dynamic_cast<RObjectID*>(received->getTObject(0));
    ASSERT_NE(nullptr, gotId);
    EXPECT_TRUE(*gotId == id);
    EXPECT_EQ(0u, module.getAppErrno());
}

TEST_F(ConnModuleTest, EmptyPayloadKeepsTheStreamInStep) {
    RRequestMsg request;
    request.word1 = 5;
    stream.input = headerOnly(0) + frameOf(request);
    RRequestMsg* received = nullptr;
    // The refused frame consists of its 16 header bytes alone. They have all been read, so the
    // next read starts at the following header and the connection can stay.
    EXPECT_EQ(-1, module.receiveRequest(received, nullptr, nullptr, 0));
    EXPECT_EQ(31u, module.getAppErrno());
    EXPECT_EQ(0, dropped());
    EXPECT_EQ(1, LogRecorder::instance().count(51053));
    ASSERT_EQ(0, module.receiveRequest(received, nullptr, nullptr, 0));
    EXPECT_EQ(5u, received->word1);
    delete received;
}

TEST_F(ConnModuleTest, EmptyFramesKeepTheConnectionAndTheirLogLinesAreCappedPerConnection) {
    RRequestMsg request;
    request.word1 = 9;
    // Goes 25 frames past the cap, so the test sees both the last refusal that is logged and
    // refusals that are no longer logged. The cap affects only the log: each receive still fails
    // with error 31.
    const unsigned empties = RConnModule::kMaxRefusalLogs + 25;
    std::string input;
    for (unsigned i = 0; i < empties; ++i) input += headerOnly(0);
    stream.input = input + frameOf(request);
    RRequestMsg* received = nullptr;
    for (unsigned i = 0; i < empties; ++i) {
        ASSERT_EQ(-1, module.receiveRequest(received, nullptr, nullptr, 0)) << i;
        ASSERT_EQ(31u, module.getAppErrno()) << i;
        ASSERT_EQ(0, dropped()) << i;
    }
    EXPECT_EQ(static_cast<int>(RConnModule::kMaxRefusalLogs), LogRecorder::instance().count(51053));
    // Still in step: the frame after them reads.
    ASSERT_EQ(0, module.receiveRequest(received, nullptr, nullptr, 0));
    EXPECT_EQ(9u, received->word1);
    delete received;

    // A new connection logs afresh.
    ScriptedStream next;
    next.input = headerOnly(0);
    // setSocketStream refuses while a stream is in place, so the old one has to go first.
    module.disconnect();
    ASSERT_EQ(0, module.setSocketStream(&next));
    LogRecorder::instance().clear();
    EXPECT_EQ(-1, module.receiveRequest(received, nullptr, nullptr, 0));
    EXPECT_EQ(1, LogRecorder::instance().count(51053));
}

TEST(THeaderDecode, TakesSixteenValidBytesAndRefusesTheRest) {
    THeader good(THeader::kObjectFrame);
    good.setBufferSize(1234);
    std::string bytes(reinterpret_cast<const char*>(good.data()), THeader::kSize);
    std::string unknownKind = headerOnly(1234, 3);
    std::string badVersion = bytes;
    // Alters one byte of an otherwise good header, so only the version can be the reason for
    // refusing it.
    badVersion[4] = 2;
    struct Case {
        const char* name;
        std::string bytes;
        int valid;
    } cases[] = {
        {"valid", bytes, 1},
        {"valid with payload after it", bytes + "xyz", 1},
        {"short", bytes.substr(0, 15), 0},
        {"empty", "", 0},
        {"unknown kind", unknownKind, 0},
        {"other version", badVersion, 0},
    };
    for (const Case& c : cases) {
        THeader header;
        EXPECT_EQ(c.valid, THeader::decode(c.bytes.data(), c.bytes.size(), header)) << c.name;
        if (c.valid) {
            EXPECT_EQ(1234u, header.getBufferSize()) << c.name;
        }
    }
    THeader header;
    // A null pointer is refused even though the stated length would be enough.
    EXPECT_EQ(0, THeader::decode(nullptr, 16, header));
}

// Three error numbers separate the failures: 31 for a frame whose header or length is wrong, 30
// for a root object that is no message, and 32 for a payload that cannot be read. The data must be
// exactly one frame, so a missing byte and an extra byte are both refused.
TEST(ConnFrameDecode, DecodesAWholeFrameByTheRulesOfAReceive) {
    QvAssertHandler old = qvSetAssertHandler(ignoreAssert);
    RRequestMsg request;
    request.word2 = 22;
    request.insertTObject(new RObjectID(21, 1, 2, 3, 4));
    const std::string frame = frameOf(request);
    std::string garbled = frame;
    // The header and the first five payload bytes stay intact, so the frame passes the length
    // checks and fails only when its content is read.
    for (size_t i = THeader::kSize + 5; i < garbled.size(); ++i) garbled[i] = '\x07';
    TStranger stranger;
    s_strangersCreated = 0;
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t maxPayload;
        unsigned result;
    } cases[] = {
        {"a request", frame, RConnModule::kDefaultMaxPayload, 0},
        {"cut short", frame.substr(0, frame.size() - 1), RConnModule::kDefaultMaxPayload, 31},
        {"bytes after the frame", frame + "x", RConnModule::kDefaultMaxPayload, 31},
        {"header only", frame.substr(0, 10), RConnModule::kDefaultMaxPayload, 31},
        {"empty payload", headerOnly(0), RConnModule::kDefaultMaxPayload, 31},
        {"over the limit", frame, static_cast<uint32_t>(frame.size() - THeader::kSize - 1), 31},
        {"unknown kind", headerOnly(5, 9) + frame.substr(16, 5), RConnModule::kDefaultMaxPayload, 31},
        {"no message", frameOf(stranger), RConnModule::kDefaultMaxPayload, 30},
        {"garbled payload", garbled, RConnModule::kDefaultMaxPayload, 32},
    };
    for (const Case& c : cases) {
        // Starts with a pointer that is not null, so the test notices if a failed decode leaves it
        // alone. It must come back null, as the unique_ptr below would otherwise delete an object
        // on the stack.
        TObject* object = reinterpret_cast<TObject*>(&stranger);
        EXPECT_EQ(c.result, RConnModule::decodeFrame(c.bytes.data(), c.bytes.size(), object, c.maxPayload))
            << c.name;
        std::unique_ptr<TObject> owned(object);
        EXPECT_EQ(c.result == 0, object != nullptr) << c.name;
        if (auto* got = dynamic_cast<RRequestMsg*>(object)) {
            EXPECT_EQ(22u, got->word2);
            EXPECT_EQ(1u, got->numTObjects());
        }
    }
    // The frame with the foreign class was refused without constructing an instance; the counter
    // was reset after the test made its own.
    EXPECT_EQ(0, s_strangersCreated);
    qvSetAssertHandler(old);
}

// After a bad header the module cannot tell where the next frame begins, so it closes the
// connection, unlike after an empty frame.
TEST_F(ConnModuleTest, BadHeadersAreRefusedAndCloseTheConnection) {
    struct Case {
        const char* name;
        std::string input;
        uint32_t maxPayload;
    };
    std::string corrupt = headerOnly(10) + std::string(10, 'x');
    // Changes the header after its check word was computed, so the two no longer agree.
    corrupt[13] ^= 0x40;  // the check word no longer matches the length
    // Text from another protocol, long enough to fill the 16 header bytes, so it is refused for
    // its content and not for being short.
    std::string foreign = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const Case cases[] = {
        {"check word", corrupt, RConnModule::kDefaultMaxPayload},
        {"not a header", foreign, RConnModule::kDefaultMaxPayload},
        {"over the default limit", headerOnly(0xFFFFFFF0u), RConnModule::kDefaultMaxPayload},
        {"over a host limit", headerOnly(2000), 1000},
        {"unknown kind", headerOnly(10, 7) + std::string(10, 'x'), RConnModule::kDefaultMaxPayload},
    };
    for (const Case& c : cases) {
        ScriptedStream s;
        s.input = c.input;
        module.disconnect();
        ASSERT_EQ(0, module.setSocketStream(&s));
        // The host limit case announces 2000 bytes against a limit of 1000. The limit stays set on
        // the module, so each case sets its own.
        module.setMaxPayloadSize(c.maxPayload);
        LogRecorder::instance().clear();
        RRequestMsg* received = nullptr;
        EXPECT_EQ(-1, module.receiveRequest(received, nullptr, nullptr, 0)) << c.name;
        EXPECT_EQ(nullptr, received);
        EXPECT_EQ(31u, module.getAppErrno()) << c.name;
        EXPECT_EQ(1, dropped()) << c.name;
        EXPECT_EQ(1, LogRecorder::instance().count(51052)) << c.name;
        // Only the header was read: nothing was taken for the announced payload.
        EXPECT_EQ(1u, s.recvSizes.size()) << c.name;
    }
}

TEST_F(ConnModuleTest, PeerClosingMidFrameGivesSocketError) {
    RReplyMsg reply;
    reply.insertTObject(new RObjectID(1, 2, 3, 4, 5));
    std::string frame = frameOf(reply);
    // Cuts the input before the first byte, inside the 16-byte header and one byte before the end
    // of the payload. All three count as a lost connection.
    for (size_t cut : {size_t(0), size_t(7), frame.size() - 1}) {
        ScriptedStream s;
        s.input = frame.substr(0, cut);
        module.disconnect();
        ASSERT_EQ(0, module.setSocketStream(&s));
        LogRecorder::instance().clear();
        RReplyMsg* received = nullptr;
        EXPECT_EQ(-1, module.receiveReply(received, nullptr, nullptr, 0)) << cut;
        EXPECT_EQ(2u, module.getAppErrno()) << cut;
        // An orderly close by the peer is not a system failure, so the system error is 0.
        EXPECT_EQ(0u, module.getSysErrno()) << cut;
        EXPECT_EQ(1, dropped()) << cut;
        EXPECT_EQ(1, LogRecorder::instance().count(51058)) << cut;
    }
}

TEST_F(ConnModuleTest, ReadFailureWithTimeOutIsLoggedAsTimeOut) {
    // Three header bytes arrive and then the time runs out. No poll function is set here, so the
    // receive fails at once.
    stream.recvScript.push_back({-1, 3, NEB_ERR_TIMEOUT});
    stream.input = headerOnly(100);
    RReplyMsg* received = nullptr;
    EXPECT_EQ(-1, module.receiveReply(received, nullptr, nullptr, 0));
    EXPECT_EQ(2u, module.getAppErrno());
    // NEB_ERR_TIMEOUT is reported as system error 121, and message 51447 is logged for it.
    EXPECT_EQ(121u, module.getSysErrno());
    EXPECT_EQ(1, LogRecorder::instance().count(51447));
}

TEST_F(ConnModuleTest, NoBufferReadsGiveUpAfter1000WithoutProgress) {
    RReplyMsg reply;
    // 3000 objects make the payload larger than one read chunk, so the first payload read asks for
    // the full 32768 bytes.
    for (int i = 0; i < 3000; ++i) reply.insertTObject(new RObjectID(1, 2, 3, i, 5));
    std::string frame = frameOf(reply);
    ASSERT_GT(frame.size(), 16u + 32768u);

    // 1000 in a row without a byte: the read gives up.
    stream.input = frame;
    stream.recvScript.push_back({-1, 16, 0});  // the header
    stream.recvScript.push_back({-1, 0, NEB_ERR_NOBUFS, 1000});
    // These ten further failures must stay unused: the call count below shows that reading stopped
    // after the thousandth.
    stream.recvScript.push_back({-1, 0, NEB_ERR_NOBUFS, 10});
    RReplyMsg* received = nullptr;
    EXPECT_EQ(-1, module.receiveReply(received, nullptr, nullptr, 0));
    EXPECT_EQ(2u, module.getAppErrno());
    EXPECT_EQ(10055u, module.getSysErrno());
    // One read for the header and 1000 failed ones for the payload.
    ASSERT_EQ(1u + 1000u, stream.recvSizes.size());
    EXPECT_EQ(1, dropped());
    // The chunk halves with each retry, down to 1024.
    EXPECT_EQ((std::vector<size_t>{32768, 16384, 8192, 4096, 2048, 1024, 1024}),
              std::vector<size_t>(stream.recvSizes.begin() + 1, stream.recvSizes.begin() + 8));
    EXPECT_EQ(1024u, stream.recvSizes.back());

    // A byte received resets the count.
    ScriptedStream s;
    s.input = frame;
    s.recvScript.push_back({-1, 16, 0});
    s.recvScript.push_back({-1, 0, NEB_ERR_NOBUFS, 999});
    // One byte arrives together with the error. The count starts again there, so neither run of
    // 999 failures reaches the limit of 1000.
    s.recvScript.push_back({-1, 1, NEB_ERR_NOBUFS});
    s.recvScript.push_back({-1, 0, NEB_ERR_NOBUFS, 999});
    // No disconnect is needed here, because the module dropped the first stream when it gave up.
    ASSERT_EQ(0, module.setSocketStream(&s));
    ASSERT_EQ(0, module.receiveReply(received, nullptr, nullptr, 0));
    EXPECT_EQ(3000u, received->numTObjects());
    EXPECT_TRUE(s.recvScript.empty());  // all 1998 failed reads were retried
    delete received;
}

// The class is checked before an instance is made, so a peer cannot have arbitrary serialisable
// classes constructed. Error 30 concerns the content and not the framing, so the connection stays
// open.
TEST_F(ConnModuleTest, ForeignRootClassIsRefusedBeforeItIsCreated) {
    TStranger stranger;
    std::string frame = frameOf(stranger);
    RRequestMsg request;
    stream.input = frame + frameOf(request);
    s_strangersCreated = 0;
    RRequestMsg* received = nullptr;
    EXPECT_EQ(-1, module.receiveRequest(received, nullptr, nullptr, 0));
    EXPECT_EQ(30u, module.getAppErrno());
    EXPECT_EQ(0, s_strangersCreated);
    EXPECT_EQ(1, LogRecorder::instance().count(51045));
    // The whole frame was consumed: the next one reads.
    EXPECT_EQ(0, dropped());
    ASSERT_EQ(0, module.receiveRequest(received, nullptr, nullptr, 0));
    delete received;
}

TEST_F(ConnModuleTest, AnyMessagePassesTheGeneralReceiveButATypedOneDeletesAStranger) {
    TLoginStandIn login;
    std::string frame = frameOf(login);
    ScriptedStream s;
    s.input = frame + frame;
    OpenConnModule open;
    ASSERT_EQ(0, open.setSocketStream(&s));
    TObject* object = nullptr;
    ASSERT_EQ(0, open.receiveObject(object, nullptr, nullptr, 0));
    EXPECT_NE(nullptr, dynamic_cast<TLoginStandIn*>(object));
    delete object;
    // Reset after the first object was deleted. The single deletion counted below is then the
    // module's own, as the local login still exists at that point.
    s_loginsDeleted = 0;
    RReplyMsg* reply = nullptr;
    EXPECT_EQ(-1, open.receiveReply(reply, nullptr, nullptr, 0));
    EXPECT_EQ(30u, open.getAppErrno());
    EXPECT_EQ(nullptr, reply);
    EXPECT_EQ(1, s_loginsDeleted);
    open.disconnect();
}

// Both frames are well formed and hold messages, but neither is of the kind asked for. They are
// read in full and then refused, so the connection remains usable.
TEST_F(ConnModuleTest, TypedReceiveOfAnotherMessageKindIsRefused) {
    // A request passes the general receive but is not the reply a client waits for.
    RRequestMsg request;
    TIdentityReply identity(1, QvUString(u"server"), 0);
    stream.input = frameOf(request) + frameOf(identity);
    RReplyMsg* reply = nullptr;
    EXPECT_EQ(-1, module.receiveReply(reply, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, reply);
    EXPECT_EQ(30u, module.getAppErrno());
    auto calls = LogRecorder::instance().calls();
    ASSERT_EQ(1, LogRecorder::instance().count(51041));
    for (const LoggedCall& c : calls) {
        if (c.msgNo == 51041) {
            // The log names the class that was expected first and the one received second.
            EXPECT_EQ("RReplyMsg,RRequestMsg", c.args);
        }
    }
    RRequestMsg* notIdentity = nullptr;
    EXPECT_EQ(-1, module.receiveRequest(notIdentity, nullptr, nullptr, 0));
    EXPECT_EQ(30u, module.getAppErrno());
    EXPECT_EQ(0, dropped());
}

// When a read times out the poll function is asked, and its error 900 takes the place of the
// general socket error 2. Whether the connection survives depends on whether part of a frame has
// been read.
TEST_F(ConnModuleTest, StalledReadAsksThePollFunction) {
    struct Poll {
        int calls = 0;
    } poll;
    module.setSockPollFunc(
        [](void* data, unsigned& err, QvUString&, unsigned, unsigned) {
            ++static_cast<Poll*>(data)->calls;
            err = 900;
            return -1;
        },
        &poll);
    // A time-out before any byte: stopped, but the stream is still in step.
    stream.recvScript.push_back({-1, 0, NEB_ERR_TIMEOUT});
    RReplyMsg* received = nullptr;
    EXPECT_EQ(-1, module.receiveReply(received, nullptr, nullptr, 0));
    EXPECT_EQ(900u, module.getAppErrno());
    EXPECT_EQ(0, dropped());
    // A time-out after part of the header: the frame is broken and the connection goes.
    stream.input = headerOnly(50);
    stream.recvScript.push_back({-1, 5, NEB_ERR_TIMEOUT});
    EXPECT_EQ(-1, module.receiveReply(received, nullptr, nullptr, 0));
    EXPECT_EQ(900u, module.getAppErrno());
    EXPECT_EQ(1, dropped());
    // One question for each of the two stalled reads.
    EXPECT_EQ(2, poll.calls);
}

// Two ways of giving the module a stream differ in ownership: connect adopts it and disconnect
// deletes it, while setSocketStream only borrows it. The stream's destructor counts into
// destroyed, which makes the deletion visible.
TEST(ConnModuleState, ConnectTwiceIsRefusedAndOwnershipDecidesDeletion) {
    QvAssertHandler old = qvSetAssertHandler(ignoreAssert);
    int destroyed = 0;
    RConnModule module;
    EXPECT_EQ(-1, module.enableTCPNoDelay());
    auto* adopted = new ScriptedStream(&destroyed);
    ASSERT_EQ(0, module.connect(adopted, new NEBInetAddr));
    EXPECT_EQ(1, module.isConnected());
    EXPECT_EQ(0, module.enableTCPNoDelay());
    // Refused with error 24 because a stream is already in place; the existing connection is left
    // as it was.
    EXPECT_EQ(-1, module.connect(u"127.0.0.1", 1, 1));
    EXPECT_EQ(24u, module.getAppErrno());
    EXPECT_EQ(adopted, module.getSocketStream());
    ScriptedStream lent;
    EXPECT_EQ(-1, module.setSocketStream(&lent));
    EXPECT_EQ(24u, module.getAppErrno());
    EXPECT_EQ(0, module.disconnect());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(0, module.isConnected());

    ASSERT_EQ(0, module.setSocketStream(&lent));
    EXPECT_EQ(0, module.disconnect());
    EXPECT_EQ(0, lent.closed);  // the caller's stream is left alone

    // Redirected error numbers live in the caller's variables.
    unsigned app = 0, sys = 0;
    // From here on the module reads and writes its error numbers in these two variables, so a
    // value stored by the caller is also what getAppErrno returns.
    module.redirectErrno(&app, &sys);
    RRequestMsg request;
    EXPECT_EQ(-1, module.sendRequest(&request, nullptr, nullptr, 1));
    EXPECT_EQ(20u, app);
    app = 4711;
    EXPECT_EQ(4711u, module.getAppErrno());
    // Ends the redirection while app and sys still exist. They are destroyed before the module,
    // which would otherwise keep pointers to them.
    module.redirectErrno(nullptr, nullptr);
    EXPECT_EQ(0u, sys);
    qvSetAssertHandler(old);
}
