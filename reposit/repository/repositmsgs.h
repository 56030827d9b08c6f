#pragma once
// RTransport: the common base of every message that travels on its own between a client and the
// repository server. It carries no data; its archive block is always empty, and a receiver
// checks that a root object it read is a kind of RTransport before treating it as a message.

#include "reposit/platform/serial/tobject.h"

class QvArchive;

enum : unsigned short { CLASSID_RTransport = 2001 };

class RTransport : public TObject {
    QV_DECLARE_SERIAL(RTransport)

  public:
    RTransport() = default;
    RTransport(const RTransport&) = default;
    RTransport& operator=(const RTransport&) = default;
    ~RTransport() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};
