/*
 * Checks the output streams that turn 16-bit text into bytes of a chosen code page, or gather it
 * in memory. The file tests write through a stream, let it close at the end of a block, and then
 * compare the raw bytes on disk. They cover open modes, flushing, failed opens, surrogate pairs
 * split over writes, and text that is already UTF-8. The memory stream is used to check how
 * numbers and narrow text are formatted.
 */
#include "reposit/platform/utils/zostream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "reposit/platform/i18n/qvlocale.h"

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p) {
    // Binary mode keeps the bytes as they are on disk; text mode could translate line ends on some
    // systems.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ZofstreamTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folder carries the test's name, so tests running side by side do not share files.
        m_dir = fs::path(testing::TempDir()) /
                ("zofstream_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An earlier run that broke off may have left files behind, and the append test would add
        // to them.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    QvUString pathOf(const char* name) const { return QvUString((m_dir / name).string().c_str()); }

    fs::path m_dir;
};

TEST_F(ZofstreamTest, TextIsWrittenInTheFileCodePage) {
    const QvUChar eAcute[] = u"\u00e9";
    {
        zofstream latin(pathOf("latin.txt"), zios::out,
                        getLocaleManager()->getLocale(QvLocaleManager::eLatin1));
        latin << eAcute;
        EXPECT_EQ(latin.good(), 1);
    }
    {
        zofstream utf8(pathOf("utf8.txt"), zios::out, QvLocaleManager::eUTF8);  // by code page id
        utf8 << eAcute;
        EXPECT_EQ(utf8.good(), 1);
    }
    // The same letter is one byte in Latin-1 and two in UTF-8, so the bytes show which code page
    // was really used.
    EXPECT_EQ(readBytes(m_dir / "latin.txt"), "\xE9");
    EXPECT_EQ(readBytes(m_dir / "utf8.txt"), "\xC3\xA9");
}

TEST_F(ZofstreamTest, TruncateAndAppendModes) {
    QvUString file = pathOf("log.txt");
    {
        zofstream s(file, zios::out, QvLocaleManager::eUTF8);
        s << "first" << endl;
    }
    {
        zofstream s(file, zios::app, QvLocaleManager::eUTF8);
        s << u"second" << endl;
    }
    EXPECT_EQ(readBytes(m_dir / "log.txt"), "first\nsecond\n");
    {
        zofstream s(file, zios::out, QvLocaleManager::eUTF8);
        s << "again";
    }
    EXPECT_EQ(readBytes(m_dir / "log.txt"), "again");
}

TEST_F(ZofstreamTest, EndOfLineFlushesToTheFile) {
    zofstream s(pathOf("flushed.txt"), zios::out, QvLocaleManager::eUTF8);
    s << "line" << endl;
    // No closing block here: the file is read while the stream is still open, so only the flush
    // done by endl can have put the text there.
    EXPECT_EQ(readBytes(m_dir / "flushed.txt"), "line\n");  // visible while the stream is open
}

TEST_F(ZofstreamTest, FileInMissingDirectoryReportsFailure) {
    zofstream s(QvUString((m_dir / "no-such-dir" / "out.txt").string().c_str()), zios::out,
                QvLocaleManager::eUTF8);
    EXPECT_EQ(s.is_open(), 0);
    EXPECT_EQ(s.good(), 0);
    // Writing to a stream that failed to open is allowed; the text is dropped and the stream stays
    // in its failed state.
    s << "dropped" << endl;
    EXPECT_EQ(s.good(), 0);
    EXPECT_FALSE(fs::exists(m_dir / "no-such-dir"));

    // Reopening on a reachable file makes the stream usable again.
    EXPECT_EQ(s.open(pathOf("ok.txt"), zios::out), 1);
    EXPECT_EQ(s.good(), 1);
}

TEST_F(ZofstreamTest, CharacterOutsideTheBasicPlaneMayArriveInTwoWrites) {
    // A half must be held until the next write, because it cannot be encoded alone. If its partner
    // never comes, U+FFFD is written in its place: before the c that follows it, and once more
    // when the file is closed.
    const QvUChar high = 0xD83D, low = 0xDE00;  // U+1F600
    struct Case {
        int codePage;
        const char* name;
        // A std::string with a given length is needed because the UTF-16 bytes contain zeros, at
        // which a plain C string would end. The 18 bytes are five single units of two bytes and
        // two pairs of four.
        std::string expected;
    };
    const Case cases[] = {
        {QvLocaleManager::eUTF8, "utf8.txt", "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80\xEF\xBF\xBD" "c\xEF\xBF\xBD"},
        {QvLocaleManager::eUTF16LE, "utf16.txt",
         std::string("a\0\x3D\xD8\x00\xDE" "b\0\x3D\xD8\x00\xDE\xFD\xFF" "c\0\xFD\xFF", 18)},
    };
    for (const Case& c : cases) {
        {
            zofstream s(pathOf(c.name), zios::out, c.codePage);
            s << u"a" << high << low;          // halves in separate writes
            s << u"b" << high;
            s.flush();                         // a flush between the halves keeps the pair
            s << low;
            s << high << u"c";                 // a high surrogate without its low one
            s << high;                         // still waiting when the file is closed
            // A replaced half does not count as a stream error.
            EXPECT_EQ(s.good(), 1);
        }
        EXPECT_EQ(readBytes(m_dir / c.name), c.expected) << c.name;
    }
}

TEST_F(ZofstreamTest, Utf8TextGoesOutAsItIsOrConverted) {
    {
        zofstream utf8(pathOf("utf8.txt"), zios::out, QvLocaleManager::eUTF8);
        EXPECT_EQ(utf8.takesUtf8(), 1);
        utf8 << QvUChar(0xD83D);  // a half that UTF-8 text cannot complete
        // The waiting half is written as U+FFFD ahead of these bytes, so the order of the output
        // is kept. The length counts bytes, not characters: two for the letter and one for the
        // mark.
        utf8.writeUtf8("\xC3\xA9!", 3);
        zofstream latin(pathOf("latin.txt"), zios::out, QvLocaleManager::eLatin1);
        EXPECT_EQ(latin.takesUtf8(), 0);
        // A Latin-1 file cannot take the bytes as they are, so they are converted and the two-byte
        // letter comes out as the single byte E9.
        latin.writeUtf8("\xC3\xA9!", 3);
    }
    EXPECT_EQ(readBytes(m_dir / "utf8.txt"), "\xEF\xBF\xBD\xC3\xA9!");
    EXPECT_EQ(readBytes(m_dir / "latin.txt"), "\xE9!");
    zostrstream text;
    EXPECT_EQ(text.takesUtf8(), 0);
    text.writeUtf8("\xC3\xA9", 2);
    EXPECT_EQ(text.str(), QvUString(u"\u00e9"));
    zofstream closed;
    EXPECT_EQ(closed.takesUtf8(), 0);
    // This stream was never opened, so the write only leaves it in a failed state.
    closed.writeUtf8("x", 1);
    EXPECT_EQ(closed.good(), 0);
}

TEST(Zostrstream, WritesTextAndNumbersAsSixteenBitText) {
    zostrstream s(1, 256);
    // The smallest and largest 64-bit values catch a lost sign or a narrowing, and 0.1 must come
    // out short, without the digits of its binary value. Narrow text is read as UTF-8, so its two
    // bytes become one character.
    s << u"id=" << -42 << ' ' << 7u << ' ' << LLONG_MIN << ' ' << ULLONG_MAX << ' ' << static_cast<short>(-3)
      << ' ' << 1.5 << ' ' << 0.1 << ' ' << 1e20 << ' ' << "\xC3\xA9" << QvUString(u"\u00c4") << endl;
    EXPECT_TRUE(
        s.str() ==
        QvUString(u"id=-42 7 -9223372036854775808 18446744073709551615 -3 1.5 0.1 1e+20 \u00e9\u00c4\n"))
        << s.str().toUtf8();
    EXPECT_EQ(s.good(), 1);

    // The typed variable picks the overload for 16-bit text; a null pointer there must add
    // nothing, just like empty text.
    const QvUChar* none = nullptr;
    zostrstream empty;
    empty << none << "";
    EXPECT_EQ(empty.str().length(), 0u);
}

}  // namespace
