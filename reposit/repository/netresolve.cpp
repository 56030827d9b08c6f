/*
 * Turns host names into IPv4 addresses and back, and keeps a resolved address in a transport.
 * Lookups start at qvNameResolver, which hands out the installed resolver or the shared system
 * one; parsing and formatting work on text alone and look nothing up. Addresses stay in network
 * byte order from lookup or parse to comparison, so no byte swaps are made here.
 */
#include "reposit/repository/netresolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace {

// Null stands for the system's resolver. The release in the exchange pairs with the acquire in the
// load, so a thread that gets the pointer also sees the resolver fully built.
std::atomic<QvNameResolver*> s_netresolveInstalled{nullptr};

// Built on first use, so it is ready even for a call made during static initialization.
QvSystemResolver& systemResolver() {
    static QvSystemResolver resolver;
    return resolver;
}

int hexValue(QvUChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads count bytes of hexadecimal digits (two per byte) from text at pos.
[[nodiscard]] bool readHex(const QvUString& text, size_t pos, size_t count, uint8_t* out) {
    if (pos + 2 * count > text.length()) return false;
    for (size_t i = 0; i < count; ++i) {
        const int hi = hexValue(text[pos + 2 * i]);
        const int lo = hexValue(text[pos + 2 * i + 1]);
        // Bytes before the bad digit are already in out, so a caller must drop the buffer on
        // false.
        if (hi < 0 || lo < 0) return false;
        // "1F" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

}  // namespace

// ---- resolvers ----

int QvSystemResolver::addressOf(const std::string& hostName, uint32_t& address) {
    // A zero character would end the name early at c_str() and look up a different host.
    if (hostName.empty() || hostName.size() >= NI_MAXHOST || hostName.find('\0') != std::string::npos)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return -1;
    // Frees the whole result chain on both returns below.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(found, freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        return 0;
    }
    return -1;
}

int QvSystemResolver::nameOf(uint32_t address, std::string& hostName) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // A name is required: the numeric form of the address is not an answer.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return -1;
    hostName = host;
    return 0;
}

QvNameResolver& qvNameResolver() {
    QvNameResolver* installed = s_netresolveInstalled.load(std::memory_order_acquire);
    return installed ? *installed : systemResolver();
}

QvNameResolver* qvSetNameResolver(QvNameResolver* resolver) {
    return s_netresolveInstalled.exchange(resolver, std::memory_order_acq_rel);
}

// ---- addresses ----

int qvParseIPv4(const QvUString& text, uint32_t& address) {
    // Four decimal parts, each up to three digits and at most 255: "1.2.3.4" and nothing else.
    const size_t n = text.length();
    if (n < 7 || n > 15) return 0;
    uint8_t bytes[4];
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text[pos] != u'.') return 0;
            ++pos;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Up to four digits are taken so that a fourth is seen and refused below. Leading zeros
        // stay decimal: "010" is 10, not octal 8.
        while (pos < n && text[pos] >= u'0' && text[pos] <= u'9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - u'0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return 0;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (pos != n) return 0;
    // Bytes in text order are network byte order on every host. address is written only here, so a
    // failed parse leaves it unchanged.
    std::memcpy(&address, bytes, 4);
    return 1;
}

QvUString qvFormatIPv4(uint32_t address) {
    uint8_t b[4];
    std::memcpy(b, &address, 4);
    QvUString text;
    text.sprint(u"%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]});
    return text;
}

// ---- the transport ----

int SocketTransport::ValidateTCPIPHostAddress(const QvUString& text) {
    uint32_t address = 0;
    return qvParseIPv4(text, address);
}

int SocketTransport::SetTCPIPParameters(uint32_t address, uint16_t port, const QvUString& hostName) {
    m_family = eTCPIP;
    m_address = address;
    m_port = port;
    m_hostName = hostName;
    // Drops what an earlier IPX/SPX address may have left behind.
    std::memset(m_ipxNetwork, 0, sizeof m_ipxNetwork);
    std::memset(m_ipxNode, 0, sizeof m_ipxNode);
    return 1;
}

int SocketTransport::SetIPXSPXParameters(const QvUString& address) {
    uint8_t network[4];
    uint8_t node[6];
    uint8_t socket[2] = {0, 0};
    const size_t n = address.length();
    // 8 network digits, a dot and 12 node digits make 21 characters; a colon and 4 socket digits
    // make 26.
    if (n != 21 && n != 26) return 0;
    if (!readHex(address, 0, 4, network) || address[8] != u'.' || !readHex(address, 9, 6, node)) return 0;
    if (n == 26 && (address[21] != u':' || !readHex(address, 22, 2, socket))) return 0;
    // All parts have been parsed into local buffers by now, so a malformed address never leaves
    // the transport half changed.
    m_family = eIPXSPX;
    m_address = 0;
    std::memcpy(m_ipxNetwork, network, sizeof network);
    std::memcpy(m_ipxNode, node, sizeof node);
    // The socket bytes keep their text order, which is network order; without a socket part the
    // port becomes 0.
    std::memcpy(&m_port, socket, sizeof socket);
    m_hostName.clear();
    return 1;
}

int SocketTransport::isResolvedEqual(const SocketTransport& other) const {
    // A transport without an address equals nothing, not even itself.
    if (m_family == eNone || m_family != other.m_family) return 0;
    if (m_port != other.m_port) return 0;
    if (m_family == eTCPIP) return m_address == other.m_address ? 1 : 0;
    return std::memcmp(m_ipxNetwork, other.m_ipxNetwork, sizeof m_ipxNetwork) == 0 &&
                   std::memcmp(m_ipxNode, other.m_ipxNode, sizeof m_ipxNode) == 0
               ? 1
               : 0;
}
