/*
 * Tests of building an element tree and of the exact text written from it. A TXMLGenerate holds
 * the document, TXMLNode handles add to and walk its tree, and outputXMLFile turns the tree or a
 * subtree into text. Most writer tests build the expected string next to the tree and compare the
 * two whole, so a change of layout shows in many of them. Output is taken as 16-bit text from a
 * string stream or as bytes from a UTF-8 file, and several tests demand the same characters from
 * both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pthread.h>

#include <sstream>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "tests/host/refassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

std::string xmliewrpUtf8(const QvUString& s) {
    return s.toUtf8();
}

// The text the writer produces for node (the root when null), as UTF-8.
std::string written(TXMLGenerate& doc, const TXMLNode* node = nullptr) {
    zostrstream out;
    EXPECT_EQ(doc.outputXMLFile(out, node), 0);
    return xmliewrpUtf8(out.str());
}

std::string attributeOf(const TXMLNode& node, const QvUChar* name) {
    const QvUChar* value = node.getDOMNode()->getAttribute(name);
    return value ? xmliewrpUtf8(QvUString(value)) : std::string("<none>");
}

std::string escaped(const QvUChar* text) {
    QvUString out;
    TXMLWriter::toXMLString(text, out);
    return xmliewrpUtf8(out);
}

// The prefix keeps these directories apart from the imppars_test_ ones, even where two tests have
// the same name.
std::filesystem::path xmlIeWrpTempDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("xmliewrp_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

// Reads the bytes as they are. A file that cannot be opened gives an empty string, so the
// comparison in the caller fails.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TElement, NameAndOptionalValue) {
    // A null value means that there is none, while an empty QvUString is a value of no length.
    // hasValue is what tells the two apart.
    TElement withNull(u"SOURCE", static_cast<const QvUChar*>(nullptr));
    EXPECT_EQ(withNull.getElement().getName(), QvUString(u"SOURCE"));
    EXPECT_EQ(withNull.getElement().hasValue(), 0);

    TElement withEmpty(QvUString(u"SOURCE"), QvUString());
    EXPECT_EQ(withEmpty.getElement().hasValue(), 1);
    EXPECT_TRUE(withEmpty.getElement().getValue().isEmpty());

    // Index 24 of the element names is FOLDER; a change in the order of that table shows up here.
    TElement byName(*getElementName(24), nullptr);
    EXPECT_EQ(byName.getElement().getName(), QvUString(u"FOLDER"));
    EXPECT_EQ(byName.getElement().hasValue(), 0);

    TElement copy(withEmpty);
    copy = byName;
    EXPECT_EQ(copy.getElement().getName(), QvUString(u"FOLDER"));

    TElement none;
    EXPECT_TRUE(none.getElement().getName().isEmpty());
    EXPECT_EQ(none.getElement().hasValue(), 0);
}

TEST(TXMLNode, EmptyHandlesAndWalking) {
    TXMLNode empty;
    EXPECT_EQ(empty.isEmpty(), 1);
    EXPECT_EQ(TXMLNode(nullptr, nullptr).isEmpty(), 1);

    TXMLGenerate doc;
    // A document without a root gives an empty handle and not an error.
    EXPECT_EQ(doc.getRootNode().isEmpty(), 1);
    TXMLNode root = doc.addRootNode(u"R");
    ASSERT_EQ(root.isEmpty(), 0);
    EXPECT_EQ(root.isElementNode(), 1);
    // The walk upwards ends at the root: the document itself is not handed out as a parent.
    EXPECT_EQ(root.getParent().isEmpty(), 1);
    EXPECT_EQ(root.getFirstChild().isEmpty(), 1);

    TXMLNode a = root.addChild(TElement(u"A", nullptr));
    TXMLNode c = root.addChild(TElement(u"C", nullptr));
    // The second argument is the child to insert in front of, so B, though added last, comes
    // before C.
    TXMLNode b = root.addChild(TElement(u"B", nullptr), &c);
    EXPECT_EQ(a.getGenerator(), &doc);
    EXPECT_TRUE(a.getParent() == root);

    std::u16string names;
    // Past the last sibling comes an empty handle, which ends the loop.
    for (TXMLNode n = root.getFirstChild(); !n.isEmpty(); n = n.getNextSibling()) names += n.getName();
    EXPECT_EQ(names, u"ABC");
    EXPECT_EQ(b.getNextSibling().getName(), QvUString(u"C"));
    EXPECT_TRUE(doc.getRootNode() == root);
}

TEST(TXMLNode, MisuseOfEmptyHandleIsReported) {
    RefAssertScope asserts;
    TXMLNode empty;
    EXPECT_EQ(empty.addChild(TElement(u"X", nullptr)).isEmpty(), 1);
    EXPECT_EQ(empty.getFirstChild().isEmpty(), 1);
    empty.setAttribute(u"NAME", u"x");
    EXPECT_EQ(empty.getName(), nullptr);
    // One report each for addChild, getFirstChild, setAttribute and getName. The isEmpty calls add
    // none, so asking an empty handle whether it is empty is allowed.
    EXPECT_EQ(asserts.count(), 4u);

    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    EXPECT_EQ(doc.addRootNode(u"R2").isEmpty(), 1);  // one root per document
    TXMLNode orphan(root.getDOMNode(), nullptr);     // a handle without its document
    EXPECT_EQ(orphan.addChild(TElement(u"X", nullptr)).isEmpty(), 1);
    // Four from above, one for the second root and one for the handle without a document.
    EXPECT_EQ(asserts.count(), 6u);
    // The refused calls left the tree as it was: neither X nor R2 was attached.
    EXPECT_EQ(root.getFirstChild().isEmpty(), 1);
}

TEST(TXMLNode, AttributeTexts) {
    TXMLGenerate doc;
    TXMLNode n = doc.addRootNode(u"R");
    n.setBoolAttribute(u"F0", 0);
    n.setBoolAttribute(u"F2", 2);
    // Whatever is not 0 counts as true, negative numbers included.
    n.setBoolAttribute(QvUString(u"FNEG"), -1);
    // The number is an index into the vocabulary of attribute names: 28 is CRCVALUE, 27 is COUNT
    // and 369 is YES, read back by name below. The value is written as unsigned, so 0xFFFFFFFF
    // gives 4294967295 and not -1.
    n.setAttribute(28u, 0xFFFFFFFFu);
    n.setAttribute(27u, 0u);
    n.setULAttribute(u"UL", 1234567u);
    n.setBoolAttribute(369u, 1);
    n.setAttribute(u"EMPTY", QvUString(), 1);

    EXPECT_EQ(attributeOf(n, u"F0"), "NO");
    EXPECT_EQ(attributeOf(n, u"F2"), "YES");
    EXPECT_EQ(attributeOf(n, u"FNEG"), "YES");
    EXPECT_EQ(attributeOf(n, u"CRCVALUE"), "4294967295");
    EXPECT_EQ(attributeOf(n, u"COUNT"), "0");
    EXPECT_EQ(attributeOf(n, u"UL"), "1234567");
    EXPECT_EQ(attributeOf(n, u"YES"), "YES");
    EXPECT_EQ(attributeOf(n, u"EMPTY"), "");
}

TEST(TXMLNode, AttributeByIdAndByNameAreTheSame) {
    TXMLGenerate doc;
    TXMLNode n = doc.addRootNode(u"R");
    // ID 181 is ORDER, so the call by name two lines down meets the same attribute and replaces
    // its value instead of adding a third.
    n.setAttribute(181u, QvUString(u"1"), 1);
    n.setAttribute(u"NAME", u"n");
    n.setAttribute(u"ORDER", u"2");
    ASSERT_EQ(n.getDOMNode()->getAttributeCount(), 2u);
    EXPECT_EQ(attributeOf(n, u"ORDER"), "2");
    // The attribute keeps the place it was first set at.
    EXPECT_EQ(QvUString(n.getDOMNode()->getAttributeName(0)), QvUString(u"ORDER"));

    // The caller owns the returned element and has to delete it.
    std::unique_ptr<const TXMLElementLite> view(n.getElement());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getName(), QvUString(u"R"));
    ASSERT_EQ(view->getAttributeCount(), 2u);
    EXPECT_EQ(view->getAttribute(0)->getValue(), QvUString(u"2"));
    EXPECT_EQ(view->getAttribute(1)->getName(), QvUString(u"NAME"));
}

TEST(TXMLNode, GetChildrenFiltersByNameLastChildFirst) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    TXMLNode f1 = root.addChild(TElement(u"FIELD", nullptr));
    root.addChild(TElement(u"OTHER", nullptr));
    TXMLNode f2 = root.addChild(TElement(u"FIELD", nullptr));

    RWTValOrderedVector<TXMLNode> out;
    out.append(root);  // what was there stays
    // Returns the number added, 2, and not the length of the vector, 3. The last child comes
    // first, so a caller that needs document order has to read the new entries backwards.
    EXPECT_EQ(root.getChildren(out, TXMLDOMNode::eXMLElementNode, u"FIELD"), 2u);
    ASSERT_EQ(out.entries(), 3u);
    EXPECT_TRUE(out[0] == root);
    EXPECT_TRUE(out[1] == f2);
    EXPECT_TRUE(out[2] == f1);
    EXPECT_EQ(out[1].getGenerator(), &doc);

    RWTValOrderedVector<TXMLNode> all;
    // A null name matches whatever the element is called; the root itself is not among its
    // children.
    EXPECT_EQ(root.getChildren(all, TXMLDOMNode::eXMLElementNode, nullptr), 3u);
    EXPECT_EQ(all.entries(), 3u);
    EXPECT_EQ(f1.getChildren(all, TXMLDOMNode::eXMLElementNode, nullptr), 0u);
}

TEST(TXMLNode, EqualityAndMove) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    TXMLNode a = root.addChild(TElement(u"A", nullptr));
    TXMLNode b = root.addChild(TElement(u"B", nullptr));
    TXMLNode sameA(a.getDOMNode(), nullptr);
    EXPECT_TRUE(a == sameA);  // documents are not compared
    EXPECT_FALSE(a == b);

    // Taken before the move, to show that moving relinks the node and does not replace it: handles
    // made earlier still refer to it.
    TXMLNode copy = b;
    TXMLNode moved = b.move(root, a);  // b goes before a
    EXPECT_TRUE(moved == copy);
    EXPECT_TRUE(b == copy);
    EXPECT_EQ(written(doc), "<R>\n    <B/>\n    <A/>\n</R>");

    b.move(a, TXMLNode());  // under a, at the end
    EXPECT_TRUE(b.getParent() == a);
    EXPECT_EQ(written(doc), "<R>\n    <A>\n        <B/>\n    </A>\n</R>");
}

TEST(TXMLWriter, WritesTheSixLineLayout) {
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    r.setAttribute(u"A", u"x<y");
    TXMLNode c1 = r.addChild(TElement(u"C1", nullptr));
    c1.setAttribute(u"B", u"1");
    TXMLNode c2 = r.addChild(TElement(u"C2", nullptr));
    c2.addChild(TElement(u"D", nullptr));
    // Children are indented by four blanks per level. The line feed comes before a child or an end
    // tag and not after it, so the text does not end in one, and a blank stands before the equals
    // sign.
    EXPECT_EQ(written(doc),
              "<R A =\"x&lt;y\">\n"
              "    <C1 B =\"1\"/>\n"
              "    <C2>\n"
              "        <D/>\n"
              "    </C2>\n"
              "</R>");
}

TEST(TXMLWriter, LoneElementAndEmptyValue) {
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    // Writing leaves the tree unchanged, so the same document can be given attributes and written
    // again.
    EXPECT_EQ(written(doc), "<R/>");
    r.setAttribute(u"E", u"");
    r.setAttribute(u"F", u"v");
    EXPECT_EQ(written(doc), "<R E =\"\" F =\"v\"/>");
}

TEST(TXMLWriter, SubtreeStartsOnItsOwnIndentedLine) {
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    TXMLNode a = r.addChild(TElement(u"A", nullptr));
    a.addChild(TElement(u"B", nullptr)).addChild(TElement(u"C", nullptr));
    // The subtree keeps the indentation of its place in the document: A is at level 1 and so
    // starts with a line feed and four blanks. The root at level 0 starts with neither.
    EXPECT_EQ(written(doc, &a), "\n    <A>\n        <B>\n            <C/>\n        </B>\n    </A>");
    EXPECT_EQ(written(doc), "<R>\n    <A>\n        <B>\n            <C/>\n        </B>\n    </A>\n</R>");
}

TEST(TXMLWriter, EscapesTheNineCharactersOnly) {
    // Tab, line feed and carriage return become character references because an XML reader would
    // turn the bare characters in an attribute value into blanks. The comparison is exact, so the
    // case of the hex digits matters: &#xA; but &#x5c;.
    EXPECT_EQ(escaped(u"a\tb\nc\rd\"e&f'g<h>i\\j"),
              "a&#x9;b&#xA;c&#xD;d&quot;e&amp;f&apos;g&lt;h&gt;i&#x5c;j");
    // The input is taken as plain text: an ampersand that already starts an entity is escaped once
    // more.
    EXPECT_EQ(escaped(u"&amp;"), "&amp;amp;");
    EXPECT_EQ(escaped(u"\\\\"), "&#x5c;&#x5c;");
    // Non-ASCII text passes unchanged; other control characters cannot be carried by XML.
    EXPECT_EQ(escaped(u"\x01\x1f\u00e9\u4e2d/"), QvUString(u"\uFFFD\uFFFD\u00e9\u4e2d/").toUtf8());
    EXPECT_EQ(escaped(u"plain"), "plain");

    // An empty text leaves the output string alone, while a text with content replaces it: the
    // result below is "&gt;" and not "kept&gt;".
    QvUString out(u"kept");
    TXMLWriter::toXMLString(u"", out);
    EXPECT_EQ(out, QvUString(u"kept"));
    TXMLWriter::toXMLString(u">", out);
    EXPECT_EQ(out, QvUString(u"&gt;"));

    // A null text is reported and leaves the output as it was.
    RefAssertScope asserts;
    TXMLWriter::toXMLString(nullptr, out);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(out, QvUString(u"&gt;"));
}

TEST(TXMLWriter, AttributeValuesAreEscapedInTheTree) {
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    r.setAttribute(u"V", u"\"a\" & 'b'\n");
    EXPECT_EQ(written(doc), "<R V =\"&quot;a&quot; &amp; &apos;b&apos;&#xA;\"/>");
}

// The writer takes the tree's texts eight units at a time: a unit that needs a look, put at
// every position around a step, and names of every length around one (ending in a non-ASCII
// letter), come out as they should, in 16-bit text and in UTF-8.
TEST(TXMLWriter, SpecialUnitsAtEveryPositionOfAStep) {
    struct Special {
        std::u16string unit;
        std::u16string written;
    };
    // One unit of each kind: escaped, outside ASCII, a surrogate pair and not allowed in XML. The
    // pair takes two units, so at some positions a step boundary falls between its halves.
    const Special specials[] = {
        {u"&", u"&amp;"}, {u"\u00e9", u"\u00e9"}, {u"\U0001F600", u"\U0001F600"}, {u"\x01", u"\uFFFD"}};
    const auto dir = xmlIeWrpTempDir();
    const auto path = dir / "step.xml";
    for (const Special& special : specials) {
        // The 17 filler characters are split at this position, so the value keeps its length while
        // the special unit moves from the start, over two steps of eight, to the end.
        for (size_t at = 0; at <= 17; ++at) {
            TXMLGenerate doc;
            // Takes the warnings that the \x01 case gives rise to.
            TXMLDefaultErrorHandler quiet;
            doc.setErrorHandler(&quiet);
            const std::u16string name = std::u16string(at + 1, u'N') + u"\u00e9";
            const std::u16string value =
                std::u16string(at, u'a') + special.unit + std::u16string(17 - at, u'b');
            TXMLNode r = doc.addRootNode(name.c_str());
            r.setAttribute(QvUString(name.c_str()), QvUString(value.c_str()));
            const std::u16string expected = u"<" + name + u" " + name + u" =\"" + std::u16string(at, u'a') +
                                            special.written + std::u16string(17 - at, u'b') + u"\"/>";
            zostrstream out;
            EXPECT_EQ(doc.outputXMLFile(out), 0);
            EXPECT_EQ(out.str().str(), expected) << "at " << at;
            {
                // The enclosing block closes the file, so its bytes are complete before readFile
                // opens it.
                zofstream file(QvUString(path.string().c_str()), zios::out, QvLocaleManager::eUTF8);
                EXPECT_EQ(doc.outputXMLFile(file), 0);
            }
            EXPECT_EQ(readFile(path), QvUString(expected.c_str()).toUtf8()) << "at " << at;
            // quiet was declared after doc and is destroyed first, so the document has to let go
            // of it here.
            doc.setErrorHandler(nullptr);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(TXMLWriter, LargeTreeCrossesTheOutputChunks) {
    // Many elements so that the text leaves the writer in several pieces; every element must
    // come out once and in order.
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    std::string expected = "<R>";
    // A line takes 15 units and the digits of i, so 16 for 9 and 19 for 4999. The whole text comes
    // to 93,898 units.
    for (unsigned i = 0; i < 5000; ++i) {
        TXMLNode c = r.addChild(TElement(u"C", nullptr));
        c.setAttribute(u"N", QvUString::format(u"%u", i));
        expected += "\n    <C N =\"" + std::to_string(i) + "\"/>";
    }
    expected += "\n</R>";
    EXPECT_EQ(written(doc), expected);
}

TEST(TXMLWriter, FileOutput) {
    const auto dir = xmlIeWrpTempDir();
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    r.setAttribute(u"A", u"\u00e9<");
    r.addChild(TElement(u"C", nullptr));

    const auto path = dir / "out.xml";
    EXPECT_EQ(doc.outputXMLFile(QvUString(path.string().c_str())), 0);
    // The accented letter is one 16-bit unit and two bytes in the file. The file is complete when
    // the call returns, so it can be read at once.
    EXPECT_EQ(readFile(path), "<R A =\"\xc3\xa9&lt;\">\n    <C/>\n</R>");

    const auto missing = dir / "no such dir" / "out.xml";
    // The missing directory is not created; the call fails and leaves nothing behind.
    EXPECT_EQ(doc.outputXMLFile(QvUString(missing.string().c_str())), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove_all(dir);
}

TEST(TXMLWriter, WriterKeepsTheNodeListAndCopies) {
    TXMLGenerate doc;
    doc.addRootNode(u"R").addChild(TElement(u"C", nullptr));
    RWTValOrderedVector<TXMLNode> nodes;
    TXMLWriter writer(doc, &nodes);
    TXMLWriter copy(writer);
    zostrstream a;
    zostrstream b;
    EXPECT_EQ(writer.outputXMLFile(a, nullptr), 0);
    EXPECT_EQ(copy.outputXMLFile(b, nullptr), 0);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_EQ(xmliewrpUtf8(a.str()), "<R>\n    <C/>\n</R>");
    // Writing the whole document added nothing to the list that the writer was given.
    EXPECT_TRUE(nodes.isEmpty());
}

}  // namespace

namespace {

// Keeps the problems the writer reports.
class WarningRecorder : public TXMLDefaultErrorHandler {
  public:
    // Copies of the reports in the order they came. They add up over several writes of the same
    // document.
    std::vector<TXMLParseException> all;
    void exception(const TXMLParseException& e) override {
        all.push_back(e);
        // The default handling still runs after the report has been recorded.
        TXMLDefaultErrorHandler::exception(e);
    }
};

// Counts what it is given and, from failAfter units on, refuses every write.
class CountingStream : public zostream {
  public:
    // The default limit is so high that the stream takes whatever it is given.
    explicit CountingStream(size_t failAfter = SIZE_MAX) : m_failAfter(failAfter) {}
    size_t units = 0;    // taken
    size_t offered = 0;  // taken or refused
    std::u16string tail;  // the last units taken

  protected:
    // The limit is tested before a write and not within it. With failAfter 1 the first piece of
    // text is taken whole, however long it is, and the next is refused. offered grows in both
    // cases, which shows how much the writer went on to format.
    bool put(std::u16string_view text) override {
        offered += text.size();
        if (units >= m_failAfter) return false;
        units += text.size();
        tail.append(text);
        // Keeps the last 64 units only, so output of many millions of units costs no memory.
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
        return true;
    }

  private:
    size_t m_failAfter;
};

}  // namespace

TEST(TXMLWriter, CharactersXmlCannotCarryBecomeTheReplacementWithAWarning) {
    struct Case {
        std::u16string value;
        std::u16string written;
        bool warned;
    };
    // The first literal is split in two because the b would otherwise be read as another digit of
    // the hex escape.
    const Case cases[] = {
        {u"a\x01" u"b", u"a\uFFFDb", true},
        {u"\x08\x0B\x0C\x1F", u"\uFFFD\uFFFD\uFFFD\uFFFD", true},
        {u"x\uFFFEy\uFFFF", u"x\uFFFDy\uFFFD", true},
        {std::u16string(u"end") + QvUChar(0xD800), u"end\uFFFD", true},             // lone high at the end
        {std::u16string(1, QvUChar(0xDC00)) + u"z", u"\uFFFDz", true},                // lone low
        {std::u16string(u"p") + QvUChar(0xD83D) + u"q", u"p\uFFFDq", true},          // high, then no low
        {u"\U0001F600 \uFFFD \u007F \uE000", u"\U0001F600 \uFFFD \u007F \uE000", false},  // all allowed
        {u"\t\n\r", u"&#x9;&#xA;&#xD;", false},
    };
    for (const Case& c : cases) {
        TXMLGenerate doc;
        WarningRecorder warnings;
        doc.setErrorHandler(&warnings);
        TXMLNode r = doc.addRootNode(u"R");
        TXMLNode e = r.addChild(TElement(u"E", nullptr));
        // A harmless attribute next to the bad one: the warning has to name the right one of the
        // two.
        e.setAttribute(u"OK", u"plain");
        e.setAttribute(u"DESCRIPTION", QvUString(c.value.c_str()));
        zostrstream out;
        EXPECT_EQ(doc.outputXMLFile(out), 0);
        const std::u16string expected = u"<R>\n    <E OK =\"plain\" DESCRIPTION =\"" + c.written + u"\"/>\n</R>";
        EXPECT_EQ(out.str().str(), expected) << xmliewrpUtf8(QvUString(c.value.c_str()));
        // A UTF-8 file takes the text encoded by the writer itself: the same characters.
        const auto dir = xmlIeWrpTempDir();
        const auto path = dir / "chars.xml";
        {
            zofstream file(QvUString(path.string().c_str()), zios::out, QvLocaleManager::eUTF8);
            EXPECT_EQ(doc.outputXMLFile(file), 0);
        }
        EXPECT_EQ(readFile(path), QvUString(expected.c_str()).toUtf8());
        std::filesystem::remove_all(dir);
        // The document was written twice, to the string stream and to the file, and each write
        // warns once per attribute, however many characters it replaces. The second case replaces
        // four and still gives 2.
        ASSERT_EQ(warnings.all.size(), c.warned ? 2u : 0u) << xmliewrpUtf8(QvUString(c.value.c_str()));
        if (c.warned) {
            EXPECT_EQ(warnings.all[0].getType(), TXMLBaseEnums::eErrWarning);
            const std::string message = xmliewrpUtf8(warnings.all[0].getMessage());
            EXPECT_NE(message.find("DESCRIPTION"), std::string::npos) << message;
            // The blanks around the name keep this from matching the E inside DESCRIPTION.
            EXPECT_NE(message.find(" E "), std::string::npos) << message;
        }
        // warnings ends before doc does, so the handler is taken off first.
        doc.setErrorHandler(nullptr);
    }
}

TEST(TXMLWriter, NothingToWriteOrAFailedStreamIsAFailure) {
    TXMLGenerate empty;
    zostrstream out;
    // A document without a root has nothing to write, and that counts as a failure, not as empty
    // output.
    EXPECT_EQ(empty.outputXMLFile(out), -1);
    TXMLNode none;
    TXMLGenerate doc;
    TXMLNode r = doc.addRootNode(u"R");
    // A null pointer stands for the root, but a pointer to an empty handle is refused.
    EXPECT_EQ(doc.outputXMLFile(out, &none), -1);
    EXPECT_TRUE(out.str().isEmpty());

    for (unsigned i = 0; i < 100000; ++i)
        r.addChild(TElement(u"CHILD", nullptr)).setAttribute(u"N", QvUString::format(u"%u", i));
    // Takes the first piece and refuses the second, so the failure comes early in a long output.
    CountingStream failing(1);
    EXPECT_EQ(doc.outputXMLFile(failing), -1);
    EXPECT_EQ(failing.good(), 0);
    // The writer stops once the stream has failed instead of formatting the rest.
    CountingStream whole;
    ASSERT_EQ(doc.outputXMLFile(whole), 0);
    // A quarter is a loose bound, so that the test does not depend on the size of the writer's
    // pieces.
    EXPECT_LT(failing.offered, whole.units / 4);

    // On Linux this device opens normally and then fails writes for lack of space, so the error
    // can appear only while writing or closing.
    EXPECT_EQ(doc.outputXMLFile(QvUString(u"/dev/full")), -1);
}

// Writes a chain of elements depth deep on a thread with a small stack.
void* writeDeepChain(void* arg) {
    // The pair and the stream belong to the test, which waits for this thread and so keeps them
    // alive.
    auto* result = static_cast<std::pair<int, CountingStream*>*>(arg);
    const unsigned kDepth = 2000;
    TXMLGenerate doc;
    TXMLNode n = doc.addRootNode(u"E");
    // Starts at 1 because the root is the first level. The document is also destroyed on this
    // thread, so tearing the tree down has to fit the small stack as well.
    for (unsigned i = 1; i < kDepth; ++i) n = n.addChild(TElement(u"E", nullptr));
    result->first = doc.outputXMLFile(*result->second);
    return nullptr;
}

TEST(TXMLWriter, DeepTreeIsWrittenWithoutRecursion) {
    // With one call per level, 2000 levels do not fit a 128 KiB stack.
    CountingStream out;
    // -2 is neither success nor the writer's failure value, so a thread that stored no result is
    // noticed.
    std::pair<int, CountingStream*> result{-2, &out};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, writeDeepChain, &result), 0);
    // The result and the counts may be read only after the thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result.first, 0);
    // Level d (from 0) starts with a line feed and 4d spaces ("<E>" or, innermost, "<E/>"); every
    // level but the innermost closes with a line feed, 4d spaces and "</E>".
    const size_t depth = 2000;
    // 2000 levels make about 16 million units, hence a stream that counts them instead of keeping
    // them.
    size_t expected = 0;
    // For a depth of 2: level 0 gives 3 for its start tag and 1 + 4 for its end, level 1 gives 1 +
    // 4 + 4. The sum of 17 is the length of "<E>\n    <E/>\n</E>".
    for (size_t d = 0; d < depth; ++d) {
        expected += (d ? 1 + 4 * d : 0) + (d + 1 < depth ? 3 : 4);
        if (d + 1 < depth) expected += (d ? 1 + 4 * d : 1) + 4;
    }
    EXPECT_EQ(out.units, expected);
    const std::u16string end = u"\n    </E>\n</E>";
    ASSERT_GE(out.tail.size(), end.size());
    EXPECT_EQ(out.tail.substr(out.tail.size() - end.size()), end);
}

namespace {

// The tree written to a UTF-8 file through the writer's own encoding, read back.
std::string writtenToUtf8File(TXMLGenerate& doc) {
    // The inner block closes the file before it is read, and the text is held in memory by the
    // time the directory is removed.
    const auto dir = xmlIeWrpTempDir();
    const auto path = dir / "doc.xml";
    {
        zofstream file(QvUString(path.string().c_str()), zios::out, QvLocaleManager::eUTF8);
        EXPECT_EQ(doc.outputXMLFile(file), 0);
    }
    std::string text = readFile(path);
    std::filesystem::remove_all(dir);
    return text;
}

std::u16string writtenAs16Bit(TXMLGenerate& doc) {
    zostrstream out;
    EXPECT_EQ(doc.outputXMLFile(out), 0);
    return out.str().str();
}

}  // namespace

// Exports repeat a few attribute names on every element; a document that also uses more names
// than any writer would keep at hand, names that are not ASCII, long ones, and values with
// escapes and characters outside ASCII comes out exactly, in 16-bit text and in UTF-8.
TEST(TXMLWriter, RepeatedAndManyAttributeNamesComeOutExactly) {
    // 47 characters and 40 more: a name of 87 units.
    const std::u16string longName =
        u"A_VERY_LONG_ATTRIBUTE_NAME_THAT_GOES_ON_AND_ON_" + std::u16string(40, u'X');
    struct Attribute {
        std::u16string name;
        std::u16string value;
        std::u16string written;
    };
    const Attribute fixed[] = {
        {u"NAME", u"COLUMN", u"COLUMN"},
        {u"DESCRIPTION", u"Field's \"description\" <a & b>",
         u"Field&apos;s &quot;description&quot; &lt;a &amp; b&gt;"},
        {u"B\u00c9ZIER", u"caf\u00e9 \u4e2d\u6587 \U0001F600", u"caf\u00e9 \u4e2d\u6587 \U0001F600"},
        {longName, u"C:\\dir\tx", u"C:&#x5c;dir&#x9;x"},
        {u"\u4e2d", u"", u""},
    };
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ROOT");
    std::u16string expected = u"<ROOT>";
    for (unsigned e = 0; e < 600; ++e) {
        TXMLNode field = root.addChild(TElement(e % 2 ? u"FIELD" : u"F\u00c9LD", nullptr));
        expected += u"\n    <";
        expected += e % 2 ? u"FIELD" : u"F\u00c9LD";
        for (const Attribute& a : fixed) {
            // Leaves out a different set from one element to the next. The name lengths 4, 11, 6,
            // 87 and 1 leave 1, 2, 0, 0 and 1 when divided by 3, so element 0 lacks the third and
            // fourth names, element 1 the second, and element 2 the first and last.
            if ((e + a.name.size()) % 3 == 0) continue;  // not every element carries every name
            field.setAttribute(QvUString(a.name.c_str()), QvUString(a.value.c_str()));
            expected += u" " + a.name + u" =\"" + a.written + u"\"";
        }
        // One of 500 more names, each used on one or two elements.
        const QvUString many = QvUString::format(u"ATTR_%u", e % 500);
        field.setAttribute(many, QvUString::format(u"%u<", e));
        expected += u" " + many.str() + u" =\"" + QvUString::format(u"%u", e).str() + u"&lt;\"";
        expected += u"/>";
    }
    expected += u"\n</ROOT>";
    EXPECT_EQ(writtenAs16Bit(doc), expected);
    EXPECT_EQ(writtenToUtf8File(doc), QvUString(expected.c_str()).toUtf8());
}

// Every unit of the basic plane in an attribute value, at varying places of the writer's
// eight-unit steps: escaped, replaced (with one warning per attribute) or kept, as XML 1.0 needs.
TEST(TXMLWriter, EveryUnitOfTheBasicPlaneIsWrittenAsXmlCarriesIt) {
    TXMLGenerate doc;
    WarningRecorder warnings;
    doc.setErrorHandler(&warnings);
    TXMLNode root = doc.addRootNode(u"R");
    std::u16string expected = u"<R>";
    size_t replaced = 0;
    // Starts at 1 because a zero unit would end the text passed through c_str().
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        const auto unit = static_cast<QvUChar>(c);
        // Between 0 and 10 letters in front, so neighbouring units fall on different places of a
        // step: 12 has one letter before it, 13 has two.
        const std::u16string lead(c % 11, u'a');
        // The b that follows keeps a high surrogate from finding a low one, so every surrogate
        // here stands alone.
        const std::u16string value = lead + unit + u"b";
        std::u16string written;
        switch (c) {
            case u'\t':
                written = u"&#x9;";
                break;
            case u'\n':
                written = u"&#xA;";
                break;
            case u'\r':
                written = u"&#xD;";
                break;
            case u'"':
                written = u"&quot;";
                break;
            case u'&':
                written = u"&amp;";
                break;
            case u'\'':
                written = u"&apos;";
                break;
            case u'<':
                written = u"&lt;";
                break;
            case u'>':
                written = u"&gt;";
                break;
            case u'\\':
                written = u"&#x5c;";
                break;
            default:
                // Tab, line feed and carriage return were dealt with above, which leaves 28
                // control characters. With 2048 surrogates and the last two units of the plane,
                // 2078 are replaced.
                if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) {
                    written = u"\uFFFD";
                    ++replaced;
                } else {
                    written = std::u16string(1, unit);
                }
        }
        // An element of its own for each unit, so that one warning per attribute equals one per
        // replaced unit.
        TXMLNode e = root.addChild(TElement(u"E", nullptr));
        e.setAttribute(QvUString(u"V"), QvUString(value.c_str()));
        expected += u"\n    <E V =\"" + lead + written + u"b\"/>";
    }
    expected += u"\n</R>";
    EXPECT_EQ(writtenAs16Bit(doc), expected);
    EXPECT_EQ(warnings.all.size(), replaced);
    EXPECT_EQ(writtenToUtf8File(doc), QvUString(expected.c_str()).toUtf8());
    // The second write reports the same problems again: nothing in the tree was corrected by the
    // first.
    EXPECT_EQ(warnings.all.size(), 2 * replaced);
    doc.setErrorHandler(nullptr);
}
