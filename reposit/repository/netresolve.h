#pragma once
// Name resolution and socket addresses of registered servers. Lookups go through one small
// resolver interface: the system's (getaddrinfo/getnameinfo, safe on any thread) unless a host or
// a test installs its own. A socket transport holds one resolved address: a TCP/IP address and
// port, or an IPX/SPX address, which is kept as data and checked for form but never looked up.

#include <atomic>
#include <cstdint>
#include <string>

#include "reposit/platform/i18n/qvustring.h"

class QvNameResolver {
  public:
    QvNameResolver() = default;
    QvNameResolver(const QvNameResolver&) = delete;
    QvNameResolver& operator=(const QvNameResolver&) = delete;
    virtual ~QvNameResolver() = default;

    // The first IPv4 address of a host name, in network byte order: 0, or -1 when it has none.
    [[nodiscard]] virtual int addressOf(const std::string& hostName, uint32_t& address) = 0;
    // The official name of an IPv4 address (network byte order): 0, or -1 when it has none.
    [[nodiscard]] virtual int nameOf(uint32_t address, std::string& hostName) = 0;
};

// The system's resolver. Names with a zero character or longer than a host name can be are
// refused without a lookup.
class QvSystemResolver : public QvNameResolver {
  public:
    [[nodiscard]] int addressOf(const std::string& hostName, uint32_t& address) override;
    [[nodiscard]] int nameOf(uint32_t address, std::string& hostName) override;
};

// The resolver in use: the installed one, else the system's.
QvNameResolver& qvNameResolver();
// Installs a resolver (null restores the system's) and returns the one installed before (null
// for the system's). The caller keeps ownership and keeps it alive while installed.
QvNameResolver* qvSetNameResolver(QvNameResolver* resolver);

// A strict dotted IPv4 address ("10.1.2.3") in network byte order: 1, else 0.
int qvParseIPv4(const QvUString& text, uint32_t& address);
// "%u.%u.%u.%u" of an address in network byte order.
QvUString qvFormatIPv4(uint32_t address);

class SocketTransport {
  public:
    enum eFamily { eNone = 0, eTCPIP = 1, eIPXSPX = 2 };

    SocketTransport() = default;
    SocketTransport(const SocketTransport&) = default;
    SocketTransport& operator=(const SocketTransport&) = default;
    virtual ~SocketTransport() = default;

    // 1 when the text is a TCP/IP host address (a dotted IPv4 address), else 0.
    static int ValidateTCPIPHostAddress(const QvUString& text);
    // The address and port in network byte order, and the host's name. Returns 1.
    int SetTCPIPParameters(uint32_t address, uint16_t port, const QvUString& hostName);
    // An IPX/SPX address "NNNNNNNN.HHHHHHHHHHHH" (network and node in hexadecimal), optionally
    // followed by ":SSSS" (socket). 1 when well formed and taken, else 0 with nothing changed.
    [[nodiscard]] int SetIPXSPXParameters(const QvUString& address);

    // Whether both hold an address and address the same socket; the host names play no part.
    int isResolvedEqual(const SocketTransport& other) const;

    eFamily getFamily() const { return m_family; }
    uint32_t getAddress() const { return m_address; }
    uint16_t getPort() const { return m_port; }
    const QvUString& getHostName() const { return m_hostName; }

  private:
    eFamily m_family = eNone;
    uint32_t m_address = 0;  // IPv4, network byte order
    uint16_t m_port = 0;     // TCP port or IPX socket, network byte order
    uint8_t m_ipxNetwork[4] = {};
    uint8_t m_ipxNode[6] = {};
    QvUString m_hostName;
};
