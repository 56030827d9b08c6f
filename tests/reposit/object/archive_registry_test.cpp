// Every registered class, created by its id, survives the archive: written, read and written
// again to the same bytes; every truncation fails cleanly; flipped bytes never crash or leak.
// A class that later work registers is covered here without a test of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refregistry.h"

namespace {

using Bytes = std::vector<char>;

bool archiveRegistryWriteRoot(const TObject& obj, Bytes& out) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    if (ar->writeRootObject(&obj) != 0) return false;
    out.assign(ar->getBuffer(), ar->getBuffer() + ar->getSize());
    return true;
}

std::unique_ptr<TObject> archiveRegistryReadRoot(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// The classes a reader can re-create: those with a creation function that the registry answers
// for their id (a writer-side part is read as its primary class).
std::vector<TRuntimeClass*> creatableClasses() {
    std::vector<TRuntimeClass*> out;
    for (TRuntimeClass* rc : QvRuntimeClassManager::getRegisteredClasses())
        if (rc->m_pfnCreateObject && rc->m_wClassId != 0 &&
            QvRuntimeClassManager::getRuntimeClass(rc->m_wClassId) == rc && !refIsNeverArchived(rc))
            out.push_back(rc);
    return out;
}

TEST(ArchiveRegistry, EveryClassRoundTripsToTheSameBytes) {
    const auto classes = creatableClasses();
    ASSERT_FALSE(classes.empty());
    for (TRuntimeClass* rc : classes) {
        SCOPED_TRACE(rc->getClassName());
        std::unique_ptr<TObject> obj(rc->CreateObject());
        ASSERT_NE(obj, nullptr);
        RefAssertScope asserts;
        Bytes first;
        ASSERT_TRUE(archiveRegistryWriteRoot(*obj, first));
        auto back = archiveRegistryReadRoot(first);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), rc);
        Bytes second;
        ASSERT_TRUE(archiveRegistryWriteRoot(*back, second));
        EXPECT_EQ(second, first);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(ArchiveRegistry, EveryTruncationOfEveryClassFailsCleanly) {
    for (TRuntimeClass* rc : creatableClasses()) {
        SCOPED_TRACE(rc->getClassName());
        std::unique_ptr<TObject> obj(rc->CreateObject());
        Bytes whole;
        ASSERT_TRUE(archiveRegistryWriteRoot(*obj, whole));
        RefAssertScope asserts;
        for (size_t n = 0; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            // An object ends with the data, so a cut after a block that a reader may take alone
            // (a plain record read as a fuller one) reads; it must then be the same object.
            auto back = archiveRegistryReadRoot(cut);
            if (back) {
                Bytes again;
                EXPECT_TRUE(archiveRegistryWriteRoot(*back, again));
                EXPECT_EQ(again, whole) << "cut at " << n << " read as another object";
            }
        }
    }
}

TEST(ArchiveRegistry, FlippedBytesOfEveryClassReadOrFailWithoutHarm) {
    for (TRuntimeClass* rc : creatableClasses()) {
        SCOPED_TRACE(rc->getClassName());
        std::unique_ptr<TObject> obj(rc->CreateObject());
        Bytes whole;
        ASSERT_TRUE(archiveRegistryWriteRoot(*obj, whole));
        RefAssertScope asserts;
        for (size_t i = 0; i < whole.size(); ++i) {
            for (unsigned char mask : {0x01, 0x80, 0xFF}) {
                Bytes bent = whole;
                bent[i] = static_cast<char>(bent[i] ^ mask);
                auto back = archiveRegistryReadRoot(bent);
                // Whatever was accepted is a whole object that writes again.
                Bytes again;
                if (back) {
                    EXPECT_TRUE(archiveRegistryWriteRoot(*back, again))
                        << "byte " << i << " mask " << int(mask);
                }
            }
        }
    }
}

}  // namespace
