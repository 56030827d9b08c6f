#pragma once
// Archive readers take bytes from outside. This drives one reader over every truncation of a good
// archive, large numbers written over every four-byte window (counts, lengths and class ids among
// them) and bent bytes. A read either fails cleanly or gives an object that writes again; a cut
// archive that still reads must be the whole record. The sanitizers catch an allocation sized by a
// bad number, a crash or a leak. Gives the sites of the misuse reports the bytes reached ("file:line"
// a line), empty when none: a caller whose readers refuse bad bytes without one checks it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/host/refassert.h"

template <class Bytes, class Read, class Write>
std::string expectHostileBytesReadOrFailWithoutHarm(const Bytes& whole, Read readRoot, Write writeRoot) {
    RefAssertScope asserts;
    for (size_t n = 0; n < whole.size(); ++n) {
        if (auto cut = readRoot(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))) {
            EXPECT_EQ(writeRoot(*cut), whole) << "cut at " << n;
        }
    }
    for (size_t at = 0; at + 4 <= whole.size(); ++at) {
        for (uint32_t huge : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00100000u}) {
            Bytes damaged = whole;
            std::memcpy(damaged.data() + at, &huge, 4);
            if (auto back = readRoot(damaged)) {
                EXPECT_FALSE(writeRoot(*back).empty()) << "number at " << at;
            }
        }
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            Bytes bent = whole;
            bent[i] = static_cast<char>(bent[i] ^ mask);
            if (auto back = readRoot(bent)) {
                EXPECT_FALSE(writeRoot(*back).empty()) << "bent byte " << i;
            }
        }
    }
    return asserts.sites();
}
