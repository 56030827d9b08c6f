/*
 * Builds and checks the fixed frame header, and writes and reads the two identity objects. A
 * sender constructs a THeader and then sets its payload length; a receiver hands raw bytes to
 * decode and can rely on the kind and length only after that has returned 1. Numbers are stored
 * byte by byte, lowest first, so the header does not depend on the host's byte order.
 */
#include "reposit/repository/rtransport.h"

#include <cstring>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

namespace {

const unsigned char kMarker[4] = {'R', 'F', 'R', 'M'};
// The frame kinds a receiver serves; any other is refused as a broken header.
const unsigned short kKnownKinds[] = {THeader::kObjectFrame};

void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

THeader::THeader(unsigned short kind) {
    for (int i = 0; i < 4; ++i) m_bytes[i] = kMarker[i];
    m_bytes[4] = kVersion;
    m_bytes[5] = 0;
    put16(m_bytes + 6, kind);
    setBufferSize(0);
}

// Length and check word are written together so they cannot fall out of step: a payload of 5 puts
// 0xFFFFFFFA at offset 12.
void THeader::setBufferSize(uint32_t payloadLength) {
    put32(m_bytes + 8, payloadLength);
    put32(m_bytes + 12, ~payloadLength);
}

uint32_t THeader::getBufferSize() const {
    return get32(m_bytes + 8);
}

unsigned short THeader::getKind() const {
    return static_cast<unsigned short>(m_bytes[6] | (m_bytes[7] << 8));
}

int THeader::isValid() const {
    for (int i = 0; i < 4; ++i) {
        if (m_bytes[i] != kMarker[i]) return 0;
    }
    if (m_bytes[4] != kVersion || m_bytes[5] != 0) return 0;
    int known = 0;
    for (unsigned short kind : kKnownKinds) known |= kind == getKind();
    if (!known) return 0;
    // A zeroed length and check pair fails here, because length 0 needs the check word 0xFFFFFFFF.
    return get32(m_bytes + 12) == static_cast<uint32_t>(~get32(m_bytes + 8)) ? 1 : 0;
}

int THeader::decode(const void* data, size_t size, THeader& header) {
    if (!data || size < kSize) return 0;
    std::memcpy(header.m_bytes, data, kSize);
    return header.isValid();
}

// ---- identity exchange ----

QV_IMPLEMENT_SERIAL(TIdentityRequest, TObject, CLASSID_TIdentityRequest)
QV_IMPLEMENT_SERIAL(TIdentityReply, TObject, CLASSID_TIdentityReply)

const QvField<TIdentityRequest> TIdentityRequest::s_fields[] = {
    {1, &TIdentityRequest::m_protocolVersion},
    {2, &TIdentityRequest::m_clientName},
};

void TIdentityRequest::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads the base part first, in the order serialize wrote it.
void TIdentityRequest::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

const QvField<TIdentityReply> TIdentityReply::s_fields[] = {
    {1, &TIdentityReply::m_protocolVersion},
    {2, &TIdentityReply::m_serverName},
    {3, &TIdentityReply::m_status},
};

void TIdentityReply::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TIdentityReply::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
