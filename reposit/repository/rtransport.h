#pragma once
// What the connection module puts on the wire besides the messages: the 16-byte header in
// front of every frame (byte layout in docs/transport-header.md), and the two objects of the
// identity exchange with which a client and a server introduce themselves.

#include <cstddef>
#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class QvArchive;

class THeader {
  public:
    static constexpr unsigned kSize = 16;
    static constexpr uint8_t kVersion = 1;
    // The one kind of frame there is: it carries one root object.
    static constexpr unsigned short kObjectFrame = 0;

    // kind: kObjectFrame for a frame that carries one root object.
    explicit THeader(unsigned short kind = kObjectFrame);

    // Takes the first kSize bytes of data as a header, without a socket: 1 when there are that
    // many and they form a valid header, 0 otherwise (header then holds what was there, or is
    // left as it was when size is short).
    static int decode(const void* data, size_t size, THeader& header);

    void setBufferSize(uint32_t payloadLength);
    uint32_t getBufferSize() const;
    unsigned short getKind() const;
    // 1 when the bytes form a header this side can read: the marker, the version, the reserved
    // byte and the check word all agree, and the kind is one this side knows.
    int isValid() const;

    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }

  private:
    unsigned char m_bytes[kSize];
};

enum : unsigned short { CLASSID_TIdentityRequest = 2901, CLASSID_TIdentityReply = 2902 };

// The client's introduction: the protocol version it speaks and a name for itself.
class TIdentityRequest : public TObject {
    QV_DECLARE_SERIAL(TIdentityRequest)

  public:
    TIdentityRequest() = default;
    TIdentityRequest(uint32_t protocolVersion, const QvUString& clientName)
        : m_protocolVersion(protocolVersion), m_clientName(clientName) {}
    TIdentityRequest(const TIdentityRequest&) = default;
    TIdentityRequest& operator=(const TIdentityRequest&) = default;
    ~TIdentityRequest() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getProtocolVersion() const { return m_protocolVersion; }
    const QvUString& getClientName() const { return m_clientName; }

  private:
    static const QvField<TIdentityRequest> s_fields[];
    uint32_t m_protocolVersion = 0;
    QvUString m_clientName;
};

// The server's answer: its protocol version, its name, and 0 when it accepts the client.
class TIdentityReply : public TObject {
    QV_DECLARE_SERIAL(TIdentityReply)

  public:
    TIdentityReply() = default;
    TIdentityReply(uint32_t protocolVersion, const QvUString& serverName, int status)
        : m_protocolVersion(protocolVersion), m_serverName(serverName), m_status(status) {}
    TIdentityReply(const TIdentityReply&) = default;
    TIdentityReply& operator=(const TIdentityReply&) = default;
    ~TIdentityReply() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getProtocolVersion() const { return m_protocolVersion; }
    const QvUString& getServerName() const { return m_serverName; }
    int getStatus() const { return m_status; }

  private:
    static const QvField<TIdentityReply> s_fields[];
    uint32_t m_protocolVersion = 0;
    QvUString m_serverName;
    int m_status = 0;
};
