#include <gtest/gtest.h>

#include "reposit/platform/utils/qvencrypt.h"

namespace {

TEST(SecretEncoding, RoundTripsAndNeverShowsTheClearText) {
    QvUString enc1, enc2, dec;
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

TEST(SecretEncoding, TamperedTruncatedOrForeignTextIsRefused) {
    QvUString enc, dec(u"stale");
    ASSERT_EQ(encryptString(u"password", enc), 0);
    QvUString tampered = enc;
    tampered.str()[tampered.length() - 3] = tampered[tampered.length() - 3] == u'A' ? u'B' : u'A';
    const QvUString bad[] = {tampered, enc.subString(0, enc.length() - 2), QvUString(u"not base-64!"),
                             QvUString(u"")};
    for (const auto& text : bad) {
        dec = u"stale";
        EXPECT_EQ(decryptString(text.c_str(), dec), -1) << text.toUtf8();
        EXPECT_TRUE(dec.isEmpty());
    }
}

TEST(SecretEncoding, HostKeyIsUsedAndDefaultRestored) {
    const unsigned char key[32] = {1, 2, 3};
    QvUString underDefault, underHost, dec;
    ASSERT_EQ(encryptString(u"pw", underDefault), 0);
    EXPECT_EQ(qvSetEncryptionKey(key, 16), -1);
    ASSERT_EQ(qvSetEncryptionKey(key, sizeof key), 0);
    EXPECT_EQ(decryptString(underDefault.c_str(), dec), -1);
    ASSERT_EQ(encryptString(u"pw", underHost), 0);
    ASSERT_EQ(decryptString(underHost.c_str(), dec), 0);
    EXPECT_EQ(dec, QvUString(u"pw"));
    ASSERT_EQ(qvSetEncryptionKey(nullptr, 0), 0);
    EXPECT_EQ(decryptString(underHost.c_str(), dec), -1);
    ASSERT_EQ(decryptString(underDefault.c_str(), dec), 0);
    EXPECT_EQ(dec, QvUString(u"pw"));
}

}  // namespace
