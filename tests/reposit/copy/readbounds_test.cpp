// What the readers of outside documents refuse for their bounds, and that each refusal says why:
// a control file's kind, bytes and elements; an import document's bytes, known before reading or
// counted from a stream that cannot seek, and the memory such a stream is held in.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/copy/cntlvalid.h"
#include "reposit/import/importmgr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "tests/host/refrepository.h"
#include "tests/support/temppath.h"

namespace {

const char* const kBoundsDepcntlDTD = TEST_DATA_DIR "/../../reposit/copy/depcntl.dtd";
const QvUString kBoundsImportDtdDir(TEST_DATA_DIR "/xml/lookup");

std::string boundsLog(const zostrstream& log) {
    return log.str().toUtf8();
}

void boundsWrite(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

size_t boundsLines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// Every refusal of a control file for what it is rather than what it says names its reason on the
// line that names the file: the bound and the file's value, or what kind of file it is.
TEST(ControlFileBounds, EachRefusalNamesItsReason) {
    qvSetMsgText(12454, QvUString(u"12454 %s"));
    const std::string folder = processTempPath("cntlbounds_folder");
    ::mkdir(folder.c_str(), 0700);
    const std::string large = processTempPath("cntlbounds_large.xml");
    const std::string largeText =
        "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\"><DEPLOYPARAMS><!--" +
        std::string(kMaxControlFileBytes, '-') + "--></DEPLOYPARAMS>";
    boundsWrite(large, largeText);
    const std::string largeReason = "it has " + std::to_string(largeText.size()) +
                                    " bytes, more than the 1048576 a control file may have";
    const std::string elements = TEST_DATA_DIR "/copy/deploy-elements-4097.xml";
    // The same file one element short: at the bound.
    std::string atBound;
    {
        std::ifstream in(elements, std::ios::binary);
        atBound.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t one = atBound.find("<DEPLOYFOLDER/>");
        ASSERT_NE(one, std::string::npos);
        atBound.erase(one, std::string("<DEPLOYFOLDER/>").size());
    }
    const std::string fits = processTempPath("cntlbounds_fits.xml");
    boundsWrite(fits, atBound);
    struct Case {
        const char* what;
        std::string path;
        std::string reason;  // empty: read
    } cases[] = {
        {"a file that is not there", processTempPath("cntlbounds_absent.xml"), "it cannot be read ("},
        {"a folder", folder, "not a regular file"},
        {"a file over the byte bound", large, largeReason},
        {"a file over the element bound", elements,
         "it holds 4097 elements, more than the 4096 a control file may hold"},
        {"a file at the element bound", fits, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zostrstream log;
        TXMLDOMModel model(2);
        const int result = buildControlFileTree(model, QvUString(c.path.c_str()),
                                                QvUString(kBoundsDepcntlDTD), {u"depcntl.dtd"}, &log);
        const std::string said = boundsLog(log);
        if (c.reason.empty()) {
            EXPECT_EQ(result, 0) << said;
            EXPECT_EQ(model.getNodeCount(), kMaxControlElements);
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(said.rfind("12454 " + c.path + ": " + c.reason, 0), 0u) << said;
        EXPECT_EQ(boundsLines(said), 1u) << said;
        EXPECT_EQ(model.getXMLRootNode(), nullptr);
    }
    ::rmdir(folder.c_str());
    std::remove(large.c_str());
    std::remove(fits.c_str());
}

namespace {

const std::string kBoundsHead =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN>"
    "<REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\"><FOLDER NAME=\"F\">";
const std::string kBoundsTail = "</FOLDER></REPOSITORY></QUARVELIN>";

// A document of the given size whose bulk is one comment in its folder.
std::string boundsImportDocument(size_t bytes) {
    const std::string open = kBoundsHead + "<!--";
    const std::string close = "-->" + kBoundsTail;
    return open + std::string(bytes - open.size() - close.size(), 'x') + close;
}

// Gives a document forward only, a block at a time, as a pipe does: it cannot be put back to its
// start. Its bulk, comments of one size in the folder, is made as it is read, so the test holds
// none of it.
class BoundsPipe : public std::streambuf {
  public:
    BoundsPipe(size_t comments, size_t commentBytes)
        : m_comment("<!--" + std::string(commentBytes - 7, 'x') + "-->"),
          m_bytes(kBoundsHead.size() + comments * commentBytes + kBoundsTail.size()) {}
    size_t size() const { return m_bytes; }
    size_t given = 0;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (given >= m_bytes) return traits_type::eof();
        const size_t n = std::min(kBlock, m_bytes - given);
        for (size_t i = 0; i < n; ++i) m_block[i] = at(given + i);
        setg(m_block, m_block, m_block + n);
        given += n;
        return traits_type::to_int_type(*gptr());
    }

  private:
    char at(size_t i) const {
        if (i < kBoundsHead.size()) return kBoundsHead[i];
        if (i >= m_bytes - kBoundsTail.size()) return kBoundsTail[i - (m_bytes - kBoundsTail.size())];
        return m_comment[(i - kBoundsHead.size()) % m_comment.size()];
    }
    static constexpr size_t kBlock = 4096;
    std::string m_comment;
    size_t m_bytes;
    char m_block[kBlock];
};

// A document that can seek, counting the bytes read from it.
class BoundsSeekable : public std::stringbuf {
  public:
    explicit BoundsSeekable(const std::string& text) : std::stringbuf(text, std::ios_base::in) {}
    size_t read = 0;

  protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize got = std::stringbuf::xsgetn(s, n);
        read += static_cast<size_t>(std::max<std::streamsize>(got, 0));
        return got;
    }
};

struct BoundsImport {
    TRefRepository host{u"R"};
    zostrstream log;
    std::unique_ptr<TImportManager> manager;
    BoundsImport() { EXPECT_EQ(host.initObjectTree(), 0); }
    int lookup(std::unique_ptr<TImportManager> made, unsigned long long bound) {
        manager = std::move(made);
        manager->setTargetReposit(&host);
        manager->setMessageStream(&log);
        manager->setImportOptions(TImportManager::eNoCRCCheck);
        manager->setImportLimits(TImportManager::kDefaultMaxImportObjects, bound);
        return manager->doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr);
    }
};

// Bytes of memory the process has touched at its height since the last reset, and the reset.
long boundsStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}
bool boundsResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

}  // namespace

// A document over the import's byte bound is refused by that bound, said once as the lookup says
// its refusals: one whose size is known (a file, a stream that can seek) before a byte of it is
// read, one from a stream that cannot seek where the count crosses the bound, and never first as a
// document cut short there.
TEST(ImportByteBound, ADocumentOverTheBoundIsRefusedByTheBoundAlone) {
    constexpr unsigned long long kBound = 200000;
    const std::string over = boundsImportDocument(kBound + 50000);
    const std::string path = processTempPath("importbound_over.xml");
    boundsWrite(path, over);
    {
        SCOPED_TRACE("file");
        BoundsImport run;
        EXPECT_EQ(run.lookup(std::make_unique<TImportManager>(QvUString(path.c_str()), kBoundsImportDtdDir),
                             kBound),
                  -1);
        const std::string said = boundsLog(run.log);
        EXPECT_NE(
            said.find("Import refused: the document has 250000 bytes, more than the 200000 one import may "
                      "take (" +
                      path + ")"),
            std::string::npos)
            << said;
        EXPECT_EQ(said.find("comment"), std::string::npos) << said;
    }
    {
        SCOPED_TRACE("a stream that can seek");
        BoundsSeekable buf(over);
        std::istream in(&buf);
        BoundsImport run;
        EXPECT_EQ(run.lookup(std::make_unique<TImportManager>(&in, kBoundsImportDtdDir), kBound), -1);
        const std::string said = boundsLog(run.log);
        EXPECT_NE(
            said.find(
                "Import refused: the document has 250000 bytes, more than the 200000 one import may take"),
            std::string::npos)
            << said;
        EXPECT_EQ(buf.read, 0u) << "refused from its size, unread";
    }
    {
        SCOPED_TRACE("a stream that cannot seek");
        BoundsPipe pipe(250, 1000);
        ASSERT_GT(pipe.size(), kBound);
        std::istream in(&pipe);
        BoundsImport run;
        EXPECT_EQ(run.lookup(std::make_unique<TImportManager>(&in, kBoundsImportDtdDir), kBound), -1);
        const std::string said = boundsLog(run.log);
        EXPECT_NE(
            said.find("Import refused: the document has more than the 200000 bytes one import may take"),
            std::string::npos)
            << said;
        EXPECT_EQ(said.find("comment"), std::string::npos) << said;
        EXPECT_EQ(said.find("Import refused"), said.rfind("Import refused")) << said;
        EXPECT_LE(pipe.given, kBound + 4096);
    }
    std::remove(path.c_str());
    // At the bound each is read.
    const std::string at = boundsImportDocument(kBound);
    boundsWrite(path, at);
    BoundsImport file;
    EXPECT_EQ(
        file.lookup(std::make_unique<TImportManager>(QvUString(path.c_str()), kBoundsImportDtdDir), kBound),
        0)
        << boundsLog(file.log);
    std::remove(path.c_str());
    std::istringstream seekable(at);
    BoundsImport stream;
    EXPECT_EQ(stream.lookup(std::make_unique<TImportManager>(&seekable, kBoundsImportDtdDir), kBound), 0)
        << boundsLog(stream.log);
    BoundsPipe pipe(199, 1000);
    ASSERT_LE(pipe.size(), kBound);
    std::istream piped(&pipe);
    BoundsImport unsized;
    EXPECT_EQ(unsized.lookup(std::make_unique<TImportManager>(&piped, kBoundsImportDtdDir), kBound), 0)
        << boundsLog(unsized.log);
}

// A stream that cannot seek is kept for the later passes, up to the bound: what it is held in
// grows with what it gave, never to twice that.
TEST(ImportByteBound, AStreamThatCannotSeekIsHeldInAboutTheBound) {
    constexpr unsigned long long kBound = (32ULL << 20) + (64 << 10);
    BoundsPipe pipe(static_cast<size_t>(kBound) / 65536 + 128, 65536);
    std::istream in(&pipe);
    BoundsImport run;
    auto manager = std::make_unique<TImportManager>(&in, kBoundsImportDtdDir);
    {
        // The reader's setup on its first document is not what the stream is held in.
        BoundsPipe small(199, 1000);
        std::istream first(&small);
        BoundsImport warm;
        ASSERT_EQ(warm.lookup(std::make_unique<TImportManager>(&first, kBoundsImportDtdDir), kBound), 0)
            << boundsLog(warm.log);
    }
    if (!boundsResetPeak()) GTEST_SKIP() << "the peak of the process's memory cannot be reset here";
    // The library's code pages the import touches for the first time count in the resident size
    // too, as many as the kernel maps around each fault: they are taken out, so that what is
    // measured is the memory the stream is held in.
    const long before = boundsStatusKb("VmRSS:");
    const long codeBefore = boundsStatusKb("RssFile:");
    EXPECT_EQ(run.lookup(std::move(manager), kBound), -1);
    const long peak = boundsStatusKb("VmHWM:") - (boundsStatusKb("RssFile:") - codeBefore);
    const std::string said = boundsLog(run.log);
    EXPECT_NE(
        said.find("Import refused: the document has more than the " + std::to_string(kBound) + " bytes"),
        std::string::npos)
        << said;
    ASSERT_GT(before, 0);
    const double grown = static_cast<double>(peak - before) * 1024;
    EXPECT_LT(grown, 1.5 * static_cast<double>(kBound)) << "the bound is " << kBound;
}
