#pragma once
// TRepPeerCnxAttribute: one numeric attribute of a peer connection, by attribute type, with its
// numeric value. The host creates and reads them; the library only carries them in archives.

#include <cstdint>

#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

enum ePeerCnxClassId : unsigned short { CLASSID_TRepPeerCnxAttribute = 2109 };

class TRepPeerCnxAttribute : public TObject {
    QV_DECLARE_SERIAL(TRepPeerCnxAttribute)

  public:
    // The attribute types a peer knows: 1 is the only one.
    enum : uint32_t { kFirstType = 1, kLastType = 1 };

    // Type 0 and value 0 until a reader fills them.
    TRepPeerCnxAttribute() = default;
    // A type outside the known range is reported and kept: the meaning of types lies with the
    // host, and a newer peer may send one.
    TRepPeerCnxAttribute(uint32_t type, uint32_t value);
    TRepPeerCnxAttribute(const TRepPeerCnxAttribute&) = default;
    TRepPeerCnxAttribute& operator=(const TRepPeerCnxAttribute&) = default;
    ~TRepPeerCnxAttribute() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t type() const { return m_type; }
    uint32_t val() const { return m_val; }

  private:
    uint32_t m_type = 0;
    uint32_t m_val = 0;

    static const QvField<TRepPeerCnxAttribute> s_fields[];
};
