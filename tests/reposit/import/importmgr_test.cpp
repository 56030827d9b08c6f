// The import manager's parser: set-up per document-type file, handlers, parsing.

#include "reposit/import/importmgr.h"

#include <gtest/gtest.h>

#include <thread>

#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "tests/host/refassert.h"

namespace {

// Both files are used with the one document below: parsing it gives 0 under the plugin file and -1
// under the frame file, so the result shows which set-up was in force.
const QvUString kPluginDtd(TEST_DATA_DIR "/plugin/plugin.dtd");
const QvUString kFrameDtd(TEST_DATA_DIR "/plugin/frame_only.dtd");
const QvUString kDocument(TEST_DATA_DIR "/plugin/no_components.xml");

// Counts the elements reported to it, which shows whether the parser reached its handlers; for the
// document above a full parse gives 3.
struct Counter : TXMLSAXHandler {
    void startElement(const TXMLElement&, const TXMLElementPath&) override { ++starts; }
    int starts = 0;
};

// Sets up, parses and cleans up in one go. It returns -2 when the set-up fails, which keeps that
// apart from a parse result of -1, and then leaves starts untouched. A null stream is allowed.
int parseWith(const QvUString& dtd, zostream* stream, int& starts) {
    if (TImportManager::initParser(dtd) != 0) return -2;
    TImportParser parser;
    parser.setMessageStream(stream);
    Counter counter;
    EXPECT_EQ(parser.addHandler(&counter), 0);
    const int result = parser.parse(kDocument);
    // The parser was given the address of a local, so the handler is taken off before counter goes
    // out of scope.
    EXPECT_EQ(parser.removeHandler(&counter), 0);
    starts = counter.starts;
    return result;
}

}  // namespace

TEST(ImportParser, EachSetUpServesItsOwnDocumentTypeFile) {
    zostrstream messages;
    int starts = 0;
    EXPECT_EQ(parseWith(kPluginDtd, &messages, starts), 0);
    EXPECT_EQ(starts, 3);
    EXPECT_TRUE(messages.str().isEmpty());
    // Another path takes effect instead of the first one being kept.
    EXPECT_EQ(parseWith(kFrameDtd, &messages, starts), -1);
    EXPECT_FALSE(messages.str().isEmpty());  // the error handler wrote to the stream
    // Going back to the first file works too, and so does parsing with no message stream.
    EXPECT_EQ(parseWith(kPluginDtd, nullptr, starts), 0);
}

TEST(ImportParser, AFileThatCannotBeReadLeavesTheSetUpAsItWas) {
    EXPECT_EQ(TImportManager::initParser(kPluginDtd), 0);
    EXPECT_EQ(TImportManager::initParser(QvUString(TEST_DATA_DIR "/plugin/absent.dtd")), -1);
    EXPECT_EQ(TImportManager::initParser(QvUString(TEST_DATA_DIR "/plugin")), -1);  // a directory
    int starts = 0;
    EXPECT_EQ(parseWith(kPluginDtd, nullptr, starts), 0);
    // Opened only now, so the count covers the empty path alone and not the two unreadable paths
    // before it.
    RefAssertScope asserts;
    EXPECT_EQ(TImportManager::initParser(QvUString()), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ImportParser, HandlersAreRegisteredOnce) {
    ASSERT_EQ(TImportManager::initParser(kPluginDtd), 0);
    TImportParser parser;
    Counter counter;
    EXPECT_EQ(parser.addHandler(&counter), 0);
    EXPECT_EQ(parser.addHandler(&counter), -1);
    EXPECT_EQ(parser.addHandler(nullptr), -1);
    EXPECT_EQ(parser.removeHandler(&counter), 0);
    // One removal was enough, so the refused second add left no extra entry behind.
    EXPECT_EQ(parser.removeHandler(&counter), -1);
}

// A set-up belongs to the thread that made it: another thread setting up another file does not
// change what this one reads, and a thread that set nothing up has no parser to borrow.
TEST(ImportParserThreads, ASetUpServesOnlyItsOwnThread) {
    ASSERT_EQ(TImportManager::initParser(kPluginDtd), 0);
    // 99 is neither 0 nor -1, so a thread that never stored its result would show.
    int otherSetUp = 99;
    std::thread([&otherSetUp] { otherSetUp = TImportManager::initParser(kFrameDtd); }).join();
    EXPECT_EQ(otherSetUp, 0);
    TImportParser parser;
    Counter counter;
    ASSERT_EQ(parser.addHandler(&counter), 0);
    // Had the other thread's frame file taken effect here, this would be -1, as in the first test.
    EXPECT_EQ(parser.parse(kDocument), 0);
    EXPECT_EQ(parser.removeHandler(&counter), 0);
    EXPECT_EQ(counter.starts, 3);

    int added = 99;
    size_t reported = 0;
    // The scope is opened and counted on the thread that makes the call; the values are compared
    // after the join.
    std::thread([&added, &reported] {
        RefAssertScope asserts;
        TImportParser unset;
        Counter unseen;
        added = unset.addHandler(&unseen);
        reported = asserts.count();
    }).join();
    EXPECT_EQ(added, -1);
    EXPECT_EQ(reported, 1u);
}

TEST(ImportManager, KeepsWhatItIsGiven) {
    // Nothing is looked up or parsed here, so the two names are just handed back.
    TImportManager manager(u"in.xml", u"plugin.dtd");
    EXPECT_EQ(manager.getImportFileName(), QvUString(u"in.xml"));
    EXPECT_EQ(manager.getDTDPath(), QvUString(u"plugin.dtd"));
    EXPECT_EQ(manager.getTargetReposit(), nullptr);
    zostrstream stream;
    manager.setMessageStream(&stream);
    EXPECT_EQ(manager.getMessageStream(), &stream);
}
