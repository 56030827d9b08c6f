#pragma once
// Frames as the connection module sends them, and messages whose frames have an exact size.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/rtransport.h"

// The frame the module sends for object.
inline std::string frameOf(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(2048, THeader::kSize));
    EXPECT_EQ(0, ar->writeRootObject(&object));
    THeader header(0);
    header.setBufferSize(ar->getSize() - THeader::kSize);
    std::string frame(ar->getBuffer(), ar->getSize());
    std::memcpy(frame.data(), header.data(), THeader::kSize);
    return frame;
}

// An identity request or reply whose frame is exactly `total` bytes, header included: its name
// is sized to fit, and the reply's extra field gives the other parity. Null when none fits.
inline std::unique_ptr<TObject> messageOfSize(size_t total) {
    auto make = [](int reply, size_t len) -> std::unique_ptr<TObject> {
        QvUString name(std::u16string(len, u'a'));
        if (reply) return std::make_unique<TIdentityReply>(1, name, 0);
        return std::make_unique<TIdentityRequest>(1, name);
    };
    for (int reply = 0; reply < 2; ++reply) {
        const size_t base = frameOf(*make(reply, 0)).size();
        const size_t step = frameOf(*make(reply, 1)).size() - base;
        if (total < base || (total - base) % step != 0) continue;
        auto message = make(reply, (total - base) / step);
        if (frameOf(*message).size() == total) return message;
    }
    return nullptr;
}
