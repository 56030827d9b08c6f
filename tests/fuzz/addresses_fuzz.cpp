// Feeds arbitrary texts to the readers of server addresses: the strict dotted IPv4 form and the
// IPX/SPX form of a socket transport. Nothing is looked up. Whatever the text:
//   - an IPv4 address read is written back as a text that reads to the same address, and the
//     transport's check agrees with the reader;
//   - an IPX/SPX address taken is the same address as its hexadecimal digits in the other case,
//     and a refused one leaves the transport as it was.
//
// Input: the bytes as UTF-8, cut at the first zero byte into two texts.
// Bounds: the input's size (kMaxInput); both readers look at a fixed number of characters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/netresolve.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 256;

using fuzzcommon::check;

// The text with ASCII letters switched to the other case.
QvUString otherCase(const QvUString& text) {
    std::u16string out(text.view());
    for (QvUChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<QvUChar>(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z')
            c = static_cast<QvUChar>(c - u'A' + u'a');
    }
    return QvUString(std::move(out));
}

void readAddress(const QvUString& text) {
    uint32_t address = 0x01020304;
    const int parsed = qvParseIPv4(text, address);
    check(SocketTransport::ValidateTCPIPHostAddress(text) == parsed, "the transport's check agrees");
    if (parsed) {
        uint32_t again = 0;
        check(qvParseIPv4(qvFormatIPv4(address), again) == 1 && again == address, "IPv4 round trip");
    }

    SocketTransport tcp;
    tcp.SetTCPIPParameters(0x0100007F, 0x1F90, u"host");
    SocketTransport before(tcp);
    if (tcp.SetIPXSPXParameters(text)) {
        check(tcp.getFamily() == SocketTransport::eIPXSPX, "an IPX/SPX address is taken");
        SocketTransport other;
        check(other.SetIPXSPXParameters(otherCase(text)) == 1, "in either case");
        check(tcp.isResolvedEqual(other) == 1 && other.isResolvedEqual(tcp) == 1, "as the same address");
    } else {
        check(tcp.getFamily() == SocketTransport::eTCPIP && tcp.isResolvedEqual(before) == 1 &&
                  tcp.getHostName() == before.getHostName(),
              "a refused address changes nothing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    size_t cut = 0;
    while (cut < size && data[cut] != 0) ++cut;
    readAddress(qvM2U(reinterpret_cast<const char*>(data), cut));
    if (cut < size) readAddress(qvM2U(reinterpret_cast<const char*>(data) + cut + 1, size - cut - 1));
    return 0;
}
