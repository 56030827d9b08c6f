/*
 * Checks that secrets are encoded under a key held for the whole process and come back only under
 * that same key. The fixture sets the key before each test, since some tests clear or replace it.
 * Encoding and decoding return 0 or -1, and the failures checked here leave the output empty.
 */
#include <gtest/gtest.h>

#include "reposit/platform/utils/qvencrypt.h"

namespace {

const unsigned char kHostKey[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};

// Every test starts with the host's key set, as a host sets it before storing secrets.
class SecretEncoding : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a key.
    void SetUp() override { ASSERT_EQ(qvSetEncryptionKey(kHostKey, sizeof kHostKey), 0); }
};

TEST_F(SecretEncoding, RoundTripsAndNeverShowsTheClearText) {
    QvUString enc1, enc2, dec;
    // The same text is encoded twice so that the results can be compared; both must decode
    // although they differ.
    ASSERT_EQ(encryptString(u"s\u00e9cret", enc1), 0);
    ASSERT_EQ(encryptString(u"s\u00e9cret", enc2), 0);
    EXPECT_EQ(enc1.find(QvUString(u"cret")), QvUString::npos);
    EXPECT_NE(enc1, enc2);  // a fresh nonce each time
    ASSERT_EQ(decryptString(enc1.c_str(), dec), 0);
    EXPECT_EQ(dec, QvUString(u"s\u00e9cret"));
    ASSERT_EQ(decryptString(enc2.c_str(), dec), 0);
    EXPECT_EQ(dec, QvUString(u"s\u00e9cret"));
    ASSERT_EQ(encryptString(u"", enc1), 0);
    ASSERT_EQ(decryptString(enc1.c_str(), dec), 0);
    EXPECT_TRUE(dec.isEmpty());
}

TEST_F(SecretEncoding, TamperedTruncatedOrForeignTextIsRefused) {
    QvUString enc, dec(u"stale");
    ASSERT_EQ(encryptString(u"password", enc), 0);
    QvUString tampered = enc;
    // Swapping between A and B is sure to change the character while keeping it within the base-64
    // alphabet, so the refusal cannot come from a bad character.
    tampered.str()[tampered.length() - 3] = tampered[tampered.length() - 3] == u'A' ? u'B' : u'A';
    const QvUString bad[] = {tampered, enc.subString(0, enc.length() - 2), QvUString(u"not base-64!"),
                             QvUString(u"")};
    for (const auto& text : bad) {
        // The output is refilled on each pass; otherwise the empty result of one failure would
        // hide a later one that leaves old text behind.
        dec = u"stale";
        EXPECT_EQ(decryptString(text.c_str(), dec), -1) << text.toUtf8();
        EXPECT_TRUE(dec.isEmpty());
    }
}

TEST_F(SecretEncoding, WithoutAHostKeyNothingIsEncodedOrDecoded) {
    QvUString underHost, out(u"stale");
    ASSERT_EQ(encryptString(u"pw", underHost), 0);
    EXPECT_EQ(qvIsEncryptionKeySet(), 1);
    // A null key of length 0 is the accepted way to remove the key, which is why it returns 0.
    ASSERT_EQ(qvSetEncryptionKey(nullptr, 0), 0);
    EXPECT_EQ(qvIsEncryptionKeySet(), 0);
    EXPECT_EQ(encryptString(u"pw", out), -1);
    EXPECT_TRUE(out.isEmpty());
    out = u"stale";
    EXPECT_EQ(decryptString(underHost.c_str(), out), -1);
    EXPECT_TRUE(out.isEmpty());
    // A key of the wrong size is refused and sets nothing.
    EXPECT_EQ(qvSetEncryptionKey(kHostKey, 16), -1);
    EXPECT_EQ(qvIsEncryptionKeySet(), 0);
    // Setting the same key again makes the earlier text readable, so removing a key does not spoil
    // what was encoded under it.
    ASSERT_EQ(qvSetEncryptionKey(kHostKey, sizeof kHostKey), 0);
    ASSERT_EQ(decryptString(underHost.c_str(), out), 0);
    EXPECT_EQ(out, QvUString(u"pw"));
}

TEST_F(SecretEncoding, AnotherKeyCannotReadWhatTheHostKeyWrote) {
    const unsigned char otherKey[32] = {1, 2, 3};
    QvUString underHost, out;
    ASSERT_EQ(encryptString(u"pw", underHost), 0);
    // A refused size must not disturb a key already in place, as the decoding that follows shows.
    EXPECT_EQ(qvSetEncryptionKey(kHostKey, 16), -1);  // the held key stays
    ASSERT_EQ(decryptString(underHost.c_str(), out), 0);
    ASSERT_EQ(qvSetEncryptionKey(otherKey, sizeof otherKey), 0);
    EXPECT_EQ(decryptString(underHost.c_str(), out), -1);
}

}  // namespace
