/*
 * Tests how a SAX-style XML model reads documents, what it reports and what it refuses. A fixture
 * wires a TXMLSAXModel to an event recorder, an error collector and an entity handler that serves
 * document types from memory; a test feeds it text, then compares the return value, the recorded
 * events and the reported errors. Handlers are attached by address, so they have to outlive the
 * parses that call them. Later tests use fixtures whose entity handler names a required document
 * type, which covers reuse of a type already read. The last groups also check entity buffers, the
 * default error handler and parsing on several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reposit/platform/xml/qvxmlsax.h"
#include "tests/support/entitybomb.h"
#include "tests/support/temppath.h"

namespace {

// Both overloads turn the model's text into UTF-8, so that results can be compared with ordinary
// byte string literals.
std::string qvxmlsaxUtf8(const QvUString& s) {
    return s.toUtf8();
}
// Element text arrives as a pointer with a length, and the length decides where it ends rather
// than a terminator.
std::string qvxmlsaxUtf8(const QvUChar* s, size_t n) {
    return QvUString(s, n).toUtf8();
}

// Records every event as a line of text.
class Recorder : public TXMLSAXHandler {
  public:
    std::vector<std::string> events;
    // Element text of the whole parse, joined without separators across elements. It is not
    // cleared between parses, so a test that reuses a recorder has to allow for what is already
    // there.
    std::string text;
    // Negative means the recorder never asks to stop. Zero would ask at the first call of
    // terminate, before an element has been seen.
    int stopAfterStarts = -1;
    // Counts on across parses, so a recorder that once reached its stop count keeps asking to stop
    // until stopAfterStarts is changed.
    int starts = 0;

    // The line holds the name, the attributes in the order the model lists them, then "in" and the
    // names on the path. The path leaves out the element itself, so a root gives a line that ends
    // in "in" and a child C of R gives "start C in R".
    void startElement(const TXMLElement& e, const TXMLElementPath& path) override {
        std::string line = "start " + qvxmlsaxUtf8(e.getName());
        for (const TXMLAttribute* a : e.getXMLAttributes())
            line += " " + qvxmlsaxUtf8(a->getName()) + "=" + qvxmlsaxUtf8(a->getValue());
        line += " in";
        for (const TXMLElement* p : path) line += " " + qvxmlsaxUtf8(p->getName());
        events.push_back(line);
        ++starts;
    }
    void endElement(const TXMLElement& e, const TXMLElementPath& path) override {
        // The attribute count shows that the element still carries its attributes when it ends.
        std::string line =
            "end " + qvxmlsaxUtf8(e.getName()) + " attrs " + std::to_string(e.getAttributeCount());
        // Depth is the number of enclosing elements: 0 for the root, 1 for its children.
        line += " depth " + std::to_string(path.entries());
        events.push_back(line);
    }
    // The model may deliver one run of text in several pieces. The characters are appended each
    // time, but an event is added just when the last event is not already text of this element, so
    // expected event lists do not depend on where the pieces were cut. The rfind from position 0
    // is a test for "starts with".
    void elementValue(const TXMLElement& e, const QvUChar* t, size_t n) override {
        text += qvxmlsaxUtf8(t, n);
        if (events.empty() || events.back().rfind("text " + qvxmlsaxUtf8(e.getName()), 0) != 0)
            events.push_back("text " + qvxmlsaxUtf8(e.getName()));
    }
    // The public and system ids may be null when the declaration leaves them out, and are then
    // written as "-". The name is used without such a check.
    void docTypeDeclaration(const QvUChar* name, const QvUChar* pub, const QvUChar* sys) override {
        events.push_back("doctype " + qvxmlsaxUtf8(QvUString(name)) + " " +
                         (pub ? qvxmlsaxUtf8(QvUString(pub)) : "-") + " " +
                         (sys ? qvxmlsaxUtf8(QvUString(sys)) : "-"));
    }
    int terminate() override { return stopAfterStarts >= 0 && starts >= stopAfterStarts ? 1 : 0; }
};

// Keeps every problem reported.
class Errors : public TXMLDefaultErrorHandler {
  public:
    std::vector<TXMLParseException> all;
    // Zero or less sets no limit, and then the default handler alone decides whether to stop.
    int stopAfter = 0;
    void exception(const TXMLParseException& e) override {
        // The copy is kept before the default handler runs. That call must stay, because the
        // default handler keeps the counts, the last exception and the decision to terminate that
        // the tests read.
        all.push_back(e);
        TXMLDefaultErrorHandler::exception(e);
    }
    int terminate() override {
        // Stops when the default handler wants to, which it does after a critical error, or when
        // the number of kept problems reaches stopAfter.
        return TXMLDefaultErrorHandler::terminate() || (stopAfter > 0 && int(all.size()) >= stopAfter);
    }
    // One formatted message per line, used both as failure output and as text to search when the
    // position of a message in the list does not matter.
    std::string joined() const {
        std::string out;
        for (const auto& e : all) out += qvxmlsaxUtf8(e.getFormattedMessage()) + "\n";
        return out;
    }
};

// DOC may hold just ITEM elements, ITEM is empty, NAME is required and SIZE is optional. Many
// tests get their expected errors from these three declarations, so a change here shifts their
// counts.
const char* kSaxDtd =
    "<!ELEMENT DOC (ITEM*)>\n"
    "<!ELEMENT ITEM EMPTY>\n"
    "<!ATTLIST ITEM NAME CDATA #REQUIRED SIZE CDATA #IMPLIED>\n";

// Serves kSaxDtd for exactly "doc.dtd" and records what it was asked.
class DtdServer : public TXMLEntityHandler {
  public:
    std::vector<std::string> asked;
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar* systemId,
                                   const QvUChar*, const QvUChar*) override {
        // A null system id is recorded as an empty string, which keeps asked in step with the
        // number of requests.
        std::string sys = systemId ? qvxmlsaxUtf8(QvUString(systemId)) : "";
        asked.push_back(sys);
        // An empty buffer means "not resolved". The comparison is exact, so another spelling of
        // the same file, such as "./doc.dtd", is left unresolved.
        if (sys != "doc.dtd") return TXMLEntityBuffer();
        // The 0 asks the buffer to make its own copy. That makes the const_cast acceptable: the
        // literal is neither changed nor freed.
        return TXMLEntityBuffer(const_cast<char*>(kSaxDtd), 0);
    }
};

// The model holds the addresses of the members next to it, so a Parser has to stay where it was
// built and cannot be copied into another one.
struct Parser {
    TXMLSAXModel model;
    Recorder rec;
    Errors errors;
    DtdServer dtd;
    Parser() {
        EXPECT_EQ(0, model.addSAXHandler(&rec));
        model.setErrorHandler(&errors);
        model.setEntityHandler(&dtd);
        // In this mode a document is validated when it comes with a grammar and read unvalidated
        // when it has none.
        model.doValidation(TXMLBaseEnums::eValAuto);
    }
    // The name "doc.xml" is what reported errors carry as their system id; no such file is needed,
    // since the text comes from memory.
    int parse(const std::string& text) { return model.parseBuffer(text.data(), text.size(), u"doc.xml"); }
};

std::string tempPath(const std::string& name) {
    return processTempPath(name);
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends and odd bytes as given. The stream is a temporary, so the file
    // is flushed and closed by the time the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Two recorders on one model must see the same events. The attribute names are deliberately out of
// alphabetical order, and the expected lines keep z, a, m, so a sorted or hashed attribute list
// would fail.
TEST(XmlSax, HandlersSeeElementsWithAttributesInDocumentOrder) {
    Parser p;
    Recorder second;
    EXPECT_EQ(0, p.model.addSAXHandler(&second));
    const std::string doc =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<R z='1' a='2' m='&lt;3&gt;'>\n  <C b='x' a='y'>hello <!-- c --> world</C>\n  <D/>\n</R>";
    ASSERT_EQ(p.parse(doc), 0) << p.errors.joined();
    // White space between elements counts as text of the enclosing element, hence the "text R"
    // lines. The comment inside C splits its text in two, yet the recorder merges both pieces into
    // a single "text C".
    const std::vector<std::string> expected = {"start R z=1 a=2 m=<3> in",
                                               "text R",
                                               "start C b=x a=y in R",
                                               "text C",
                                               "end C attrs 2 depth 1",
                                               "text R",
                                               "start D in R",
                                               "end D attrs 0 depth 1",
                                               "text R",
                                               "end R attrs 3 depth 0"};
    EXPECT_EQ(p.rec.events, expected);
    EXPECT_EQ(second.events, expected);
    // The comment disappears but the blanks on both sides of it stay, which leaves two spaces.
    EXPECT_NE(p.rec.text.find("hello  world"), std::string::npos);

    EXPECT_EQ(p.model.addSAXHandler(&second), -1);  // already there
    // Removing succeeds once and fails the second time, so a caller can tell whether the handler
    // was registered.
    EXPECT_EQ(p.model.removeSAXHandler(&second), 0);
    EXPECT_EQ(p.model.removeSAXHandler(&second), -1);
    EXPECT_EQ(p.model.addSAXHandler(nullptr), -1);
    // Cleared first, so that an event from the next parse would show the removed handler is still
    // being called.
    second.events.clear();
    ASSERT_EQ(p.parse("<R/>"), 0);
    EXPECT_TRUE(second.events.empty());
}

// The value holds the euro sign and U+1F600. The second lies outside the 16-bit range and takes
// two UTF-16 units, so it comes back as the same four UTF-8 bytes only if the pair is kept
// together.
TEST(XmlSax, NonAsciiTextAndNamesComeThroughAsUtf16) {
    Parser p;
    ASSERT_EQ(p.parse("<R\xC3\xA9 v='\xE2\x82\xAC\xF0\x9F\x98\x80'/>"), 0) << p.errors.joined();
    EXPECT_EQ(p.rec.events.front(), "start R\xC3\xA9 v=\xE2\x82\xAC\xF0\x9F\x98\x80 in");
}

// The first half reads a valid document and the second an invalid one, both against the type that
// DtdServer hands out. The handler has to be asked exactly once for the valid one.
TEST(XmlSax, DocumentIsValidatedAgainstTheDtdTheHandlerServes) {
    Parser p;
    const std::string valid =
        "<?xml version='1.0'?>\n<!DOCTYPE DOC SYSTEM 'doc.dtd'>\n<DOC>\n<ITEM NAME='a'/>\n<ITEM NAME='b' "
        "SIZE='3'/>\n</DOC>";
    ASSERT_EQ(p.parse(valid), 0) << p.errors.joined();
    EXPECT_EQ(p.errors.all.size(), 0u);
    EXPECT_EQ(p.dtd.asked, std::vector<std::string>{"doc.dtd"});
    // The document type is announced before the first element, and "-" stands for the public id
    // the declaration does not give.
    EXPECT_EQ(p.rec.events.front(), "doctype DOC - doc.dtd");

    // Three problems on three lines: each reported once, with its line and column.
    const std::string invalid =
        "<?xml version='1.0'?>\n<!DOCTYPE DOC SYSTEM 'doc.dtd'>\n<DOC>\n"
        "<ITEM/>\n"                       // line 4: NAME missing
        "<ITEM NAME='b' COLOR='red'/>\n"  // line 5: COLOR undeclared
        "<OTHER/>\n"                      // line 6: OTHER undeclared (and not allowed in DOC)
        "</DOC>";
    Parser q;
    // Validity errors make the result -1 even though the document is read to its end.
    EXPECT_EQ(q.parse(invalid), -1);
    // At least three, not exactly three, because the undeclared OTHER may be reported both as
    // unknown and as not allowed in its parent.
    ASSERT_GE(q.errors.all.size(), 3u) << q.errors.joined();
    std::vector<unsigned long> lines;
    for (const auto& e : q.errors.all) {
        EXPECT_EQ(e.getType(), TXMLBaseEnums::eErrError);
        EXPECT_GT(e.getColumnNumber(), 0u);
        EXPECT_EQ(qvxmlsaxUtf8(e.getSystemId()), "doc.xml");
        lines.push_back(e.getLineNumber());
    }
    EXPECT_EQ(lines.front(), 4u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 4ul), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 5ul), 1);
    EXPECT_GE(std::count(lines.begin(), lines.end(), 6ul), 1);
    // The model's own count has to agree with what reached the error handler.
    EXPECT_EQ(q.model.getErrorCount(), q.errors.all.size());
    // Breaking the document type is an ordinary error here. Critical ones, such as malformed
    // markup, end the parse.
    EXPECT_EQ(q.errors.getCriticalCount(), 0u);
    // The parse went on after the errors: every element was seen.
    EXPECT_EQ(q.rec.starts, 4);
}

// Usable copies of the type are placed on disk under tempting names, then each id is requested
// while DtdServer knows just "doc.dtd". If the model fell back to the file system, the document
// would turn out valid and parse would return 0.
TEST(XmlSax, OnlyTheExactSystemIdIsServedAndNothingIsReadFromDisk) {
    // Real DTD files at the places a parser might look; they would make the document valid.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string absolute = tempPath("doc.dtd");
    writeFile(absolute, kSaxDtd);
    const std::string relativeDir = std::string(cwd) + "/sub";
    (void)mkdir(relativeDir.c_str(), 0700);
    writeFile(relativeDir + "/doc.dtd", kSaxDtd);
    writeFile(std::string(cwd) + "/DOC.dtd", kSaxDtd);

    // Each id differs from "doc.dtd" by a directory, a scheme, a host or just letter case, so a
    // normalised or case-insensitive comparison would be caught too.
    const std::string ids[] = {"./doc.dtd", "sub/doc.dtd",        absolute,
                               "DOC.dtd",   "file://" + absolute, "http://127.0.0.1:9/doc.dtd"};
    for (const std::string& id : ids) {
        Parser p;
        const std::string doc = "<!DOCTYPE DOC SYSTEM '" + id + "'><DOC><ITEM NAME='a'/></DOC>";
        EXPECT_EQ(p.parse(doc), -1) << id;
        // A single request with the id unchanged: it is neither resolved against the document's
        // name nor tried a second time in another form.
        EXPECT_EQ(p.dtd.asked, std::vector<std::string>{id}) << "the handler sees the id as written";
        ASSERT_EQ(p.errors.getCriticalCount(), 1u) << id;
        // The message has to name the id, so that a user can tell which document type could not be
        // found.
        EXPECT_NE(qvxmlsaxUtf8(p.errors.getLastException().getMessage()).find(id), std::string::npos)
            << qvxmlsaxUtf8(p.errors.getLastException().getMessage());
        EXPECT_TRUE(p.rec.events.size() <= 1u) << id;  // at most the doctype event
    }
    // Without any entity handler nothing is resolved either.
    TXMLSAXModel bare;
    // This model has no error handler either, so the error is read from the model's own count
    // below.
    bare.doValidation(TXMLBaseEnums::eValAuto);
    const std::string doc = "<!DOCTYPE DOC SYSTEM '" + absolute + "'><DOC/>";
    EXPECT_EQ(bare.parseBuffer(doc.data(), doc.size()), -1);
    EXPECT_EQ(bare.getErrorCount(), 1u);
    // The file goes first, because rmdir removes just an empty directory.
    std::remove((relativeDir + "/doc.dtd").c_str());
    rmdir(relativeDir.c_str());
    std::remove((std::string(cwd) + "/DOC.dtd").c_str());
}

// With validation off the external type is not needed, so the handler is not asked and the
// undeclared element passes.
TEST(XmlSax, WithoutValidationTheDtdIsNotRequested) {
    Parser p;
    p.model.doValidation(TXMLBaseEnums::eValNever);
    ASSERT_EQ(p.parse("<!DOCTYPE DOC SYSTEM 'http://127.0.0.1:9/x.dtd'><DOC><UNDECLARED/></DOC>"), 0)
        << p.errors.joined();
    EXPECT_TRUE(p.dtd.asked.empty());
    // Validation "always" refuses a document without a grammar; "auto" reads it unvalidated.
    Parser always;
    always.model.doValidation(TXMLBaseEnums::eValAlways);
    EXPECT_EQ(always.parse("<DOC/>"), -1);
    Parser autoVal;
    EXPECT_EQ(autoVal.parse("<DOC><X/></DOC>"), 0);
}

// A handler of the location kind answers with a file name instead of the text. The model may open
// that name as a local file but has to refuse it when it is written as a URL.
TEST(XmlSax, LocationHandlerMayNameALocalFileButNeverAUrl) {
    class Locator : public TXMLEntityHandler {
      public:
        QvUString where;
        // This answer makes the model call resolveEntityLocation in place of resolveEntity.
        TXMLBaseEnums::eEntityHandlerType getEntityHandlerType() const override {
            return TXMLBaseEnums::eEntityHandlerLocation;
        }
        QvUString resolveEntityLocation(eResourceIdentifierType, const QvUChar*, const QvUChar*,
                                        const QvUChar*, const QvUChar*) override {
            // The same answer whatever is asked, so the result depends on this string and not on
            // the id in the document.
            return where;
        }
    };
    const std::string path = tempPath("located.dtd");
    writeFile(path, kSaxDtd);
    const std::string doc = "<!DOCTYPE DOC SYSTEM 'whatever.dtd'><DOC><ITEM NAME='a'/></DOC>";
    struct Case {
        std::string where;
        int result;
    };
    const Case cases[] = {
        {path, 0}, {"file://" + path, -1}, {"FILE:" + path, -1}, {"", -1}, {path + ".missing", -1}};
    for (const Case& c : cases) {
        Locator loc;
        loc.where = QvUString(c.where.c_str());
        Errors errors;
        TXMLSAXModel m;
        m.doValidation(TXMLBaseEnums::eValAuto);
        m.setEntityHandler(&loc);
        m.setErrorHandler(&errors);
        EXPECT_EQ(m.parseBuffer(doc.data(), doc.size()), c.result) << c.where << "\n" << errors.joined();
    }
}

// The documents name an existing local file through a general entity, by path and by URL, and
// through a parameter entity. DtdServer resolves none of these ids, so each parse has to end in
// one critical error and no part of the file may turn up as text.
TEST(XmlSax, ExternalEntitiesPointingAtLocalFilesAreNotExpanded) {
    const std::string secret = tempPath("secret.txt");
    writeFile(secret, "TOPSECRET");
    const std::string docs[] = {
        "<!DOCTYPE a [<!ENTITY e SYSTEM '" + secret + "'>]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM 'file://" + secret + "'>]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM '" + secret + "'> %p;]><a/>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM '" + secret + "'>]><a b='x'>&e;</a>",
    };
    // Turning validation off must not open another way to the file, so each document is read in
    // both modes.
    for (TXMLBaseEnums::eValidationType v : {TXMLBaseEnums::eValNever, TXMLBaseEnums::eValAuto}) {
        for (const std::string& doc : docs) {
            Parser p;
            p.model.doValidation(v);
            EXPECT_EQ(p.parse(doc), -1) << doc;
            EXPECT_EQ(p.rec.text.find("TOPSECRET"), std::string::npos) << doc;
            EXPECT_EQ(p.errors.getCriticalCount(), 1u) << doc << "\n" << p.errors.joined();
        }
    }
}

// Each entity from lol2 to lol9 refers ten times to the one before it. Entity lol1 holds 10 copies
// of "lol" and lol9 stands for 1,000,000,000 copies, about 3 GB of text from a document of roughly
// a kilobyte.
TEST(XmlSax, EntityExpansionBombIsRefused) {
    std::string doc = "<?xml version='1.0'?>\n<!DOCTYPE lolz [\n<!ENTITY lol 'lol'>\n";
    doc += "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>\n";
    for (int i = 2; i <= 9; ++i) {
        // Entity i refers to entity i - 1, which is declared already; for i = 2 this gives
        // "&lol1;".
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        doc += "<!ENTITY lol" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) doc += prev;
        doc += "'>\n";
    }
    doc += "]>\n<lolz>&lol9;</lolz>";
    Parser p;
    p.model.doValidation(TXMLBaseEnums::eValNever);
    EXPECT_EQ(p.parse(doc), -1);
    ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
    EXPECT_NE(qvxmlsaxUtf8(p.errors.getLastException().getMessage()).find("entity expansions"),
              std::string::npos)
        << qvxmlsaxUtf8(p.errors.getLastException().getMessage());
    // One expansion delivers at most the three characters of "lol", so the text seen before the
    // refusal is bounded by three times the expansion limit, with room for one more expansion.
    EXPECT_LT(p.rec.text.size(), 3u * TXMLSAXModel::s_entityExpansionLimit + 3);
}

// A document that declares one internal entity of entitySize characters and uses it refs
// times, in content or in attribute values (refsPerAttribute per value).
std::string entityDocument(size_t entitySize, size_t refs, bool inAttributes, size_t refsPerAttribute = 1) {
    // The internal subset declares e, and the caller's references follow inside R. The entity text
    // is plain letters, so one reference delivers exactly entitySize characters.
    std::string doc = "<!DOCTYPE R [<!ENTITY e '" + std::string(entitySize, 'x') + "'>]>\n<R>";
    if (!inAttributes) {
        for (size_t i = 0; i < refs; ++i) doc += "&e;";
    } else {
        // The step is a whole attribute, so the total is rounded up to full attributes: 10,000
        // references at 300 each give 34 attributes and 10,200 references.
        for (size_t i = 0; i < refs; i += refsPerAttribute) {
            doc += "<A v='";
            for (size_t k = 0; k < refsPerAttribute; ++k) doc += "&e;";
            doc += "'/>";
        }
    }
    return doc + "</R>";
}

// Few expansions can still deliver a lot of text when the entity is large, so the delivered
// characters are bounded as well as the number of expansions.
TEST(XmlSax, EntityExpansionIsCappedByTheTextItDelivers) {
    struct Case {
        const char* what;
        std::string doc;
        const char* message;  // null: the document is read
    };
    // The single attribute value meets another limit first: at 10,000 characters a reference,
    // 4,194,304 is passed by the 420th one.
    const Case cases[] = {
        // 10,000 references to a 10 KB entity in a document of about 40 KB: 100 M characters.
        {"content", entityDocument(10000, 10000, false), "entity expansion delivers more than"},
        {"attribute values", entityDocument(10000, 10000, true, 300), "entity expansion delivers more than"},
        // One value of 10,000 references is built by the parser before any handler sees it: it
        // stops at the longest value a document may hold.
        {"one attribute value", entityDocument(10000, 10000, true, 10000),
         "is longer than 4194304 characters"},
        // Well under the floor: a real document with a boilerplate entity.
        {"modest use", entityDocument(10000, 100, false), nullptr},
    };
    for (const Case& c : cases) {
        Parser p;
        p.model.doValidation(TXMLBaseEnums::eValNever);
        if (!c.message) {
            EXPECT_EQ(p.parse(c.doc), 0) << c.what << "\n" << p.errors.joined();
            // 100 references of 10,000 characters deliver the full million, so a modest use is
            // neither refused nor cut short.
            EXPECT_EQ(p.rec.text.size(), 100u * 10000u) << c.what;
            continue;
        }
        EXPECT_EQ(p.parse(c.doc), -1) << c.what;
        ASSERT_EQ(p.errors.getCriticalCount(), 1u) << c.what << "\n" << p.errors.joined();
        // The refusal is reported once, with no second error following from the early stop.
        EXPECT_EQ(p.errors.all.size(), 1u) << c.what << "\n" << p.errors.joined();
        EXPECT_NE(qvxmlsaxUtf8(p.errors.getLastException().getMessage()).find(c.message), std::string::npos)
            << c.what << ": " << p.errors.joined();
        // The check may come after a piece has been handed over, so the text may exceed the floor
        // by up to one entity of 10,000 characters.
        EXPECT_LE(p.rec.text.size(), TXMLSAXModel::s_entityTextFloor + 10000) << c.what;
    }
}

TEST(XmlSax, EntityTextIsCountedWhereTheDocumentTypeAllowsNoText) {
    // R admits no text: the expansion's text is dropped unseen.
    std::string doc = nestedEntityDocument("R", "", "<R>", "</R>");
    // The find gives the position of the blank before the bracket, and adding 2 steps over both.
    // The declarations thus land at the very start of the internal subset, ahead of the entities.
    doc.insert(doc.find(" [") + 2, "<!ELEMENT R (A*)><!ELEMENT A EMPTY>");
    // Both modes have to count the text: the amount expanded matters, not whether a handler gets
    // to see it.
    for (auto validation : {TXMLBaseEnums::eValAuto, TXMLBaseEnums::eValNever}) {
        Parser p;
        p.model.doValidation(validation);
        EXPECT_EQ(p.parse(doc), -1);
        ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
        EXPECT_NE(qvxmlsaxUtf8(p.errors.getLastException().getMessage())
                      .find("entity expansion delivers more than"),
                  std::string::npos)
            << p.errors.joined();
        // The error still carries a position, although no text event was delivered at that point.
        EXPECT_GT(p.errors.getLastException().getLineNumber(), 0u);
    }
}

// Checks the depth limit at its exact edge: s_maxDepth levels are read, one level more is refused,
// and a million levels must end in an error rather than exhaust the stack.
TEST(XmlSax, NestingDeeperThanTheCapIsRefused) {
    auto nested = [](size_t depth) {
        std::string doc;
        // One level takes three characters to open and four to close.
        doc.reserve(depth * 7);
        for (size_t i = 0; i < depth; ++i) doc += "<a>";
        for (size_t i = 0; i < depth; ++i) doc += "</a>";
        return doc;
    };
    // Counts starts and the deepest path seen (the recorder's path text would grow quadratically).
    struct Counter : TXMLSAXHandler {
        size_t starts = 0, deepest = 0;
        void startElement(const TXMLElement&, const TXMLElementPath& path) override {
            ++starts;
            // The path leaves out the element being started, so one is added to get its own depth.
            deepest = std::max(deepest, path.entries() + 1);
        }
    };
    struct Case {
        size_t depth;
        int result;
    };
    for (const Case c :
         {Case{TXMLSAXModel::s_maxDepth, 0}, Case{TXMLSAXModel::s_maxDepth + 1, -1}, Case{1000000, -1}}) {
        TXMLSAXModel model;
        Counter counter;
        Errors errors;
        EXPECT_EQ(0, model.addSAXHandler(&counter));
        model.setErrorHandler(&errors);
        const std::string doc = nested(c.depth);
        EXPECT_EQ(model.parseBuffer(doc.data(), doc.size()), c.result) << c.depth;
        // Holds for the refused documents too: the element one past the limit is not announced, so
        // the deepest one seen is exactly at the limit.
        EXPECT_EQ(counter.deepest, TXMLSAXModel::s_maxDepth) << c.depth;
        if (c.result == 0) {
            EXPECT_EQ(errors.all.size(), 0u) << errors.joined();
            continue;
        }
        EXPECT_EQ(counter.starts, TXMLSAXModel::s_maxDepth) << c.depth;
        ASSERT_EQ(errors.getCriticalCount(), 1u) << errors.joined();
        EXPECT_NE(qvxmlsaxUtf8(errors.getLastException().getMessage()).find("nested deeper than 10000"),
                  std::string::npos)
            << errors.joined();
        EXPECT_EQ(errors.getLastException().getLineNumber(), 1u);
    }
}

// Counts events only, so that a large document costs the test nothing per element.
struct CountingHandler : TXMLSAXHandler {
    size_t starts = 0;
    // Length of the longest attribute value seen, in the string class's own characters; the value
    // itself is not kept.
    size_t longestValue = 0;
    void startElement(const TXMLElement& e, const TXMLElementPath&) override {
        ++starts;
        for (const TXMLAttribute* a : e.getXMLAttributes())
            longestValue = std::max(longestValue, a->getValue().length());
    }
};

// Walks the number of errors across the cap. One undeclared element gives two errors, its own and
// one for DOC's content, so cap - 1 elements make exactly cap errors and are read to the end,
// while cap elements make one too many and stop the parse.
TEST(XmlSax, TheParseStopsAtTheErrorCapWithOneMoreErrorSayingSo) {
    const size_t cap = TXMLSAXModel::s_maxReportedErrors;
    struct Case {
        size_t undeclared;  // elements the document type does not declare, one error each
        bool trailing;      // markup after the root: a critical error, if the parse gets there
    };
    // The last is a million errors in a 4 MB document.
    const Case cases[] = {{0, false},      {1, false},  {cap - 1, false}, {cap, false},
                          {cap + 1, true}, {300, true}, {1000000, false}};
    for (const Case& c : cases) {
        std::string doc = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC>";
        // Each "<x/>" takes four bytes, so reserving spares the million-element case repeated
        // growth.
        doc.reserve(doc.size() + 4 * c.undeclared + 16);
        for (size_t i = 0; i < c.undeclared; ++i) doc += "<x/>";
        doc += "</DOC>";
        if (c.trailing) doc += "<after/>";
        Parser p;
        CountingHandler counter;
        // The recorder would store a line per element, which is too much for the largest case, so
        // a counting handler takes its place.
        EXPECT_EQ(0, p.model.removeSAXHandler(&p.rec));
        EXPECT_EQ(0, p.model.addSAXHandler(&counter));
        // "Unknown element" for each, and once for DOC's content at its end.
        const size_t found = c.undeclared ? c.undeclared + 1 : 0;
        // Zero just for the document without undeclared elements or trailing markup.
        EXPECT_EQ(p.parse(doc), c.undeclared || c.trailing ? -1 : 0) << c.undeclared;
        if (found <= cap) {
            ASSERT_EQ(p.errors.all.size(), found + (c.trailing ? 1 : 0)) << c.undeclared;
            // The undeclared elements still reach the handler, plus DOC itself.
            EXPECT_EQ(counter.starts, c.undeclared + 1) << c.undeclared;
            EXPECT_EQ(p.errors.getCriticalCount(), c.trailing ? 1u : 0u);
            continue;
        }
        // The error past the cap stops the parse: nothing after it reaches a handler, the
        // critical error at the end is never met, and one more error says where it stopped.
        EXPECT_EQ(p.model.getErrorCount(), cap + 1) << c.undeclared;
        // The first cap errors are kept, and the summary takes the place of the one that went
        // past.
        ASSERT_EQ(p.errors.all.size(), cap + 1) << c.undeclared;
        // DOC and the first 100 undeclared elements. The next one raises the error past the cap
        // and is not announced.
        EXPECT_EQ(counter.starts, cap + 1) << c.undeclared;
        EXPECT_EQ(p.errors.getCriticalCount(), 0u);
        const TXMLParseException& summary = p.errors.all.back();
        EXPECT_EQ(qvxmlsaxUtf8(summary.getMessage()),
                  "more than 100 errors; the rest of the document was not read");
        EXPECT_EQ(summary.getType(), TXMLBaseEnums::eErrError);
        EXPECT_EQ(qvxmlsaxUtf8(summary.getSystemId()), "doc.xml");
        EXPECT_EQ(summary.getLineNumber(), 1u);
        // The document is a single line, so a larger column proves that the summary points past
        // the last ordinary error.
        EXPECT_GT(summary.getColumnNumber(), p.errors.all[cap - 1].getColumnNumber());
    }
}

// Probes the limits for names and values at exactly the cap, one character beyond, and far beyond.
// At the cap the document must be read in full; beyond it there is one critical error, and the
// element with the long part is not announced.
TEST(XmlSax, LongNamesAndValuesAreRefusedWithOneError) {
    const size_t maxName = TXMLSAXModel::s_maxNameLength;
    const size_t maxValue = TXMLSAXModel::s_maxValueLength;
    struct Case {
        const char* what;
        size_t elementName, attributeName, value;
        const char* message;  // null: the document is read
    };
    // The messages for the 100 MB cases are matched in part, because another check may refuse them
    // first and word the beginning differently.
    const Case cases[] = {
        {"names and value at their caps", maxName, maxName, maxValue, nullptr},
        {"element name", maxName + 1, 1, 1, "an element name is longer than 1048576 characters"},
        {"attribute name", 1, maxName + 1, 1, "an attribute name is longer than 1048576 characters"},
        {"value", 1, 1, maxValue + 1, "an attribute value is longer than 4194304 characters"},
        // Refused while the parser still reads it, long before the document's memory cap.
        {"100 MB value", 1, 1, size_t(100) << 20, " is longer than 4194304 characters"},
        {"100 MB name", size_t(100) << 20, 1, 1, " is longer than "},
    };
    for (const Case& c : cases) {
        std::string doc;
        doc.reserve(c.elementName + c.attributeName + c.value + 16);
        // The document has the form <R><eee aaa='vvv'/></R>, with the three lengths taken from the
        // case.
        doc += "<R><";
        doc.append(c.elementName, 'e');
        doc += ' ';
        doc.append(c.attributeName, 'a');
        doc += "='";
        doc.append(c.value, 'v');
        doc += "'/></R>";
        TXMLSAXModel model;
        CountingHandler counter;
        Errors errors;
        EXPECT_EQ(0, model.addSAXHandler(&counter));
        model.setErrorHandler(&errors);
        const int result = model.parseBuffer(doc.data(), doc.size());
        // Frees up to 100 MB before the checks; the parse has returned and needs the buffer no
        // longer.
        doc = std::string();
        if (!c.message) {
            EXPECT_EQ(result, 0) << c.what << "\n" << errors.joined();
            // R and the element inside it. When the inner one is refused, R alone is counted.
            EXPECT_EQ(counter.starts, 2u) << c.what;
            EXPECT_EQ(counter.longestValue, c.value) << c.what;
            continue;
        }
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(counter.starts, 1u) << c.what;
        ASSERT_EQ(errors.all.size(), 1u) << c.what << "\n" << errors.joined();
        EXPECT_EQ(errors.getCriticalCount(), 1u) << c.what;
        EXPECT_NE(qvxmlsaxUtf8(errors.getLastException().getMessage()).find(c.message), std::string::npos)
            << c.what << ": " << errors.joined();
        // Where the refusal happened: on the one line, inside the long name or value.
        EXPECT_EQ(errors.getLastException().getLineNumber(), 1u) << c.what;
        // "<R><" fills columns 1 to 4, so a larger column lies within the inner tag.
        EXPECT_GT(errors.getLastException().getColumnNumber(), 4u) << c.what;
    }
}

TEST(XmlSax, ALargeDocumentInMemoryIsReadInPlace) {
    // 40 MB, more than any one block the parser may take: the text comes in pieces, and the
    // document itself is not copied into one.
    struct TextCounter : TXMLSAXHandler {
        size_t text = 0;
        // Adding the lengths makes the result independent of how many pieces the text is delivered
        // in.
        void elementValue(const TXMLElement&, const QvUChar*, size_t length) override { text += length; }
    };
    // 41,943,040 characters. The total at the end must match exactly, so a piece lost or delivered
    // twice at a boundary would show.
    const size_t length = size_t(40) << 20;
    std::string doc = "<R>";
    doc.append(length, 't');
    doc += "</R>";
    TXMLSAXModel model;
    TextCounter counter;
    Errors errors;
    EXPECT_EQ(0, model.addSAXHandler(&counter));
    model.setErrorHandler(&errors);
    EXPECT_EQ(model.parseBuffer(doc.data(), doc.size()), 0) << errors.joined();
    EXPECT_EQ(counter.text, length);
}

TEST(XmlSax, NamespacesAreNotProcessed) {
    // Prefixes are part of the names and xmlns is a plain attribute; an unbound prefix is no error.
    Parser p;
    ASSERT_EQ(p.parse("<p:R xmlns:q='urn:q' p:a='1'><q:C/></p:R>"), 0) << p.errors.joined();
    ASSERT_GE(p.rec.events.size(), 2u);
    EXPECT_EQ(p.rec.events[0], "start p:R xmlns:q=urn:q p:a=1 in");
    EXPECT_EQ(p.rec.events[1], "start q:C in p:R");
}

// Built-in entities and character references do not count as expansions of declared entities. The
// document goes 1000 rounds past the expansion limit with three references each, and still has to
// be read.
TEST(XmlSax, PredefinedEntitiesAndCharacterReferencesAreNotLimited) {
    std::string doc = "<R v='&amp;&#65;'>";
    for (unsigned i = 0; i < TXMLSAXModel::s_entityExpansionLimit + 1000; ++i) doc += "&amp;&lt;&#x42;";
    doc += "</R>";
    Parser p;
    ASSERT_EQ(p.parse(doc), 0) << p.errors.joined();
    // Each round delivers three characters: "&", "<" and "B".
    EXPECT_EQ(p.rec.text.size(), 3u * (TXMLSAXModel::s_entityExpansionLimit + 1000));
}

// Covers documents that are empty, cut short, badly nested or wrongly encoded. Each must return -1
// and report something, since a silent failure would leave the caller without a reason.
TEST(XmlSax, MalformedDocumentsReportAnErrorAndNeverCrash) {
    // The last entry gives its length explicitly, because a string built from the literal alone
    // would end at the embedded zero byte and test just "<R>".
    const std::string bad[] = {
        "",
        "   ",
        "<",
        "<R>",
        "<R></S>",
        "<R a='1' a='2'/>",
        "<R a=1/>",
        "<R>&undefined;</R>",
        "<R/><S/>",
        "<R>\x01</R>",
        "<?xml version='1.0' encoding='NOPE'?><R/>",
        "<R>\xC3</R>",
        "<!DOCTYPE R [<!ELEMENT R (#PCDATA)",
        "<R><![CDATA[ never closed </R>",
        std::string("<R>\0</R>", 8),
    };
    for (const std::string& doc : bad) {
        Parser p;
        EXPECT_EQ(p.parse(doc), -1) << doc;
        EXPECT_GE(p.errors.all.size(), 1u) << doc;
        EXPECT_GE(p.errors.getCriticalCount(), 1u) << doc;
    }
    // Every truncation of a valid document fails cleanly; the whole document parses.
    const std::string full =
        "<?xml version='1.0'?>\n<!DOCTYPE DOC SYSTEM 'doc.dtd'>\n<DOC><ITEM NAME='a&amp;b' SIZE='1'/>"
        "<ITEM NAME='c'/></DOC>";
    // Runs from the empty prefix to the text lacking just its final ">", so the cut falls once at
    // each byte, including inside the declaration, the document type and the "&amp;" reference.
    for (size_t n = 0; n < full.size(); ++n) {
        Parser p;
        EXPECT_EQ(p.parse(full.substr(0, n)), -1) << n;
        EXPECT_GE(p.errors.all.size(), 1u) << n;
    }
    Parser ok;
    EXPECT_EQ(ok.parse(full), 0) << ok.errors.joined();
}

// A stop asked for by a handler gives -1 like a failure, but leaves no error behind. The caller
// tells the two apart by the empty error list.
TEST(XmlSax, HandlerTerminateStopsTheParse) {
    Parser p;
    p.rec.stopAfterStarts = 2;
    EXPECT_EQ(p.parse("<R><A/><B/><C/></R>"), -1);
    // The starts of R and A. After the second start the model stops, so not even the end of A is
    // delivered.
    ASSERT_EQ(p.rec.events.size(), 2u);
    EXPECT_EQ(p.rec.events.back(), "start A in R");
    EXPECT_EQ(p.errors.all.size(), 0u);
    // The same model parses again normally afterwards.
    p.rec.stopAfterStarts = -1;
    p.rec.events.clear();
    EXPECT_EQ(p.parse("<R/>"), 0);
    EXPECT_EQ(p.rec.events.size(), 2u);
}

// Three ITEM elements lack NAME. With stopAfter at 1 the first error ends the parse, and the
// second parser shows that the same document has three errors when nothing stops it.
TEST(XmlSax, ErrorHandlerTerminateStopsAfterTheFirstError) {
    Parser p;
    p.errors.stopAfter = 1;
    const std::string doc = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM/><ITEM/><ITEM/></DOC>";
    EXPECT_EQ(p.parse(doc), -1);
    EXPECT_EQ(p.errors.all.size(), 1u);
    Parser all;
    EXPECT_EQ(all.parse(doc), -1);
    EXPECT_EQ(all.errors.all.size(), 3u);
}

// The same events have to come from a file, a stream and a buffer. DtdServer still supplies the
// document type for the file, although the file lies on disk.
TEST(XmlSax, ParsesFilesAndStreams) {
    const std::string path = tempPath("sax_file.xml");
    writeFile(path, "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='f'/></DOC>");
    Parser p;
    ASSERT_EQ(p.model.parse(QvUString(path.c_str())), 0) << p.errors.joined();
    // Event 0 is the document type, so the root is at index 1. The stream document further down
    // has none, so index 1 there is the child X.
    EXPECT_EQ(p.rec.events[1], "start DOC in");

    Parser missing;
    EXPECT_EQ(missing.model.parse(QvUString((path + ".none").c_str())), -1);
    ASSERT_EQ(missing.errors.getCriticalCount(), 1u);
    // An error about a file that cannot be opened names the file as it was given.
    EXPECT_EQ(qvxmlsaxUtf8(missing.errors.getLastException().getSystemId()), path + ".none");

    // A name that looks like a URL is a file name like any other, never fetched.
    Parser url;
    EXPECT_EQ(url.model.parse(QvUString(u"http://127.0.0.1:9/doc.xml")), -1);

    std::istringstream in("<R><X a='1'/></R>");
    Parser s;
    ASSERT_EQ(s.model.parse(in), 0);
    EXPECT_EQ(s.rec.events[1], "start X a=1 in R");
    // Reading to the end leaves the stream's state flags set. They have to be cleared along with
    // the rewind for the second parse to read anything.
    in.clear();
    in.seekg(0);
    s.rec.events.clear();
    ASSERT_EQ(s.model.parse(in), 0);  // the same stream again, from its start
    // A start and an end for each of R and X.
    EXPECT_EQ(s.rec.events.size(), 4u);
}

// A model takes one parse at a time. The call from inside the handler fails with -1 while the
// outer parse carries on and succeeds.
TEST(XmlSax, AParseFromInsideAHandlerIsRefused) {
    class Nested : public TXMLSAXHandler {
      public:
        TXMLSAXModel* model = nullptr;
        // Starts at a value that neither success nor refusal gives, so the final check also proves
        // that the handler ran.
        int nested = 1;
        void startElement(const TXMLElement&, const TXMLElementPath&) override {
            nested = model->parseBuffer("<X/>", 4);
        }
    };
    TXMLSAXModel m;
    Nested n;
    n.model = &m;
    EXPECT_EQ(0, m.addSAXHandler(&n));
    EXPECT_EQ(m.parseBuffer("<R/>", 4), 0);
    EXPECT_EQ(n.nested, -1);
}

// The copy refers to the same handler objects instead of cloning them, so both models report to
// the members of p, and those must outlive the copy too.
TEST(XmlSax, CopiedModelSharesSettingsAndHandlers) {
    Parser p;
    TXMLSAXModel copy(p.model);
    EXPECT_EQ(copy.getValidationType(), TXMLBaseEnums::eValAuto);
    EXPECT_EQ(copy.getEntityHandler(), &p.dtd);
    EXPECT_EQ(copy.getErrorHandler(), &p.errors);
    std::string doc = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC/>";
    EXPECT_EQ(copy.parseBuffer(doc.data(), doc.size()), 0);
    // The document type, the start of DOC and its end, recorded through the copy.
    EXPECT_EQ(p.rec.events.size(), 3u);
}

// ---- entity buffers and error handlers ----

TEST(XmlEntityBuffer, AdoptsOrCopiesAndNullMeansUnresolved) {
    TXMLEntityBuffer none;
    EXPECT_EQ(none.hasText(), 0);
    // Null text counts as unresolved even when the caller asks the buffer to adopt it.
    TXMLEntityBuffer nullText(nullptr, 1);
    EXPECT_EQ(nullText.hasText(), 0);

    // The 1 hands the array over, so the pointer is the same one and the test must not delete it.
    // Without an explicit length the text is measured to its terminator, here 3.
    char* owned = new char[4]{'a', 'b', 'c', 0};
    TXMLEntityBuffer adopted(owned, 1);
    EXPECT_EQ(adopted.getText(), owned);
    EXPECT_EQ(adopted.getLength(), 3u);

    char local[] = "xyz";
    TXMLEntityBuffer copied(local, 0);
    EXPECT_NE(copied.getText(), local);
    // Changing the source after construction proves that the 0 made a real copy.
    local[0] = 'Q';
    EXPECT_EQ(std::string(copied.getText()), "xyz");

    // Copying duplicates the text even when the source had adopted its array, so two buffers never
    // free the same memory.
    TXMLEntityBuffer copy(adopted);
    EXPECT_NE(copy.getText(), adopted.getText());
    EXPECT_EQ(std::string(copy.getText()), "abc");
    TXMLEntityBuffer moved(std::move(copy));
    // Moving takes the text away, and the source then reads as unresolved.
    EXPECT_EQ(copy.hasText(), 0);
    EXPECT_EQ(std::string(moved.getText()), "abc");
    // Assignment replaces the text already held, and copied keeps its own.
    moved = copied;
    EXPECT_EQ(std::string(moved.getText()), "xyz");

    char withZero[] = {'a', 0, 'b'};
    // With an explicit length the zero byte is part of the text, and the character after it is
    // kept.
    TXMLEntityBuffer sized(withZero, 3, 0);
    EXPECT_EQ(sized.getLength(), 3u);
    EXPECT_EQ(sized.getText()[2], 'b');

    // The base class resolves nothing and declares itself a buffer handler, so a subclass that
    // serves texts just overrides resolveEntity.
    TXMLEntityHandler base;
    EXPECT_EQ(base.getEntityHandlerType(), TXMLBaseEnums::eEntityHandlerBuffer);
    EXPECT_EQ(
        base.resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr, u"trelmoss.dtd", nullptr, nullptr)
            .hasText(),
        0);
}

TEST(XmlErrorHandler, DefaultHandlerCountsForwardsCriticalAndResets) {
    Errors h;
    TXMLParseException err(TXMLBaseEnums::eErrError, u"bad attribute", u"a.xml", 3, 7);
    TXMLParseException fatal(TXMLBaseEnums::eErrFatal, u"not well-formed", u"", 9, 1);
    h.exception(err);
    // An ordinary error does not ask the model to stop, while the critical one below does.
    EXPECT_EQ(h.terminate(), 0);
    h.criticalException(fatal);
    EXPECT_EQ(h.terminate(), 1);
    EXPECT_EQ(h.getErrorCount(), 2u);
    EXPECT_EQ(h.getCriticalCount(), 1u);
    ASSERT_EQ(h.all.size(), 2u);  // the critical one came through exception too
    EXPECT_EQ(h.getLastException().getLineNumber(), 9u);
    // Resets the counts and the wish to stop. The list in Errors is its own and stays as it is, so
    // reusing the object for another document means clearing both.
    h.reset();
    EXPECT_EQ(h.getErrorCount(), 0u);
    EXPECT_EQ(h.terminate(), 0);

    // The severity picks the opening words, and the position and message follow.
    EXPECT_EQ(qvxmlsaxUtf8(err.getFormattedMessage()),
              "Error at file \"a.xml\", line 3, column 7: bad attribute");
    EXPECT_EQ(qvxmlsaxUtf8(fatal.getFormattedMessage()), "Fatal error at line 9, column 1: not well-formed");
    TXMLParseException warn(TXMLBaseEnums::eErrWarning, u"w", u"b.xml", 1, 2);
    EXPECT_EQ(qvxmlsaxUtf8(warn.getFormattedMessage()), "Warning at file \"b.xml\", line 1, column 2: w");
}

// Each thread builds its own parsers, while the document and the default type text are shared and
// just read.
TEST(XmlSax, SeparateModelsParseOnSeveralThreadsAtOnce) {
    const std::string doc = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a'/><ITEM NAME='b'/></DOC>";
    // Sized before the threads start. Each thread writes its own slot, so the counters need no
    // lock.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, because the loop variable has moved on by the time a
        // thread uses it.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                Parser p;
                // DOC and two ITEM elements give three starts.
                if (p.parse(doc) != 0 || p.rec.starts != 3) ++failures[t];
            }
        });
    }
    // Joining comes before the check, so that the counters are final and the captured locals are
    // still alive while the threads run.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

namespace {

std::string docParameterEntities(size_t entitySize, size_t refs) {
    // Fixes the root, the system id and the content, so that callers vary just the size of the
    // entity and the number of references.
    return parameterEntityDocument("DOC", "doc.dtd", "<DOC><ITEM NAME='a'/></DOC>", entitySize, refs);
}

// Serves kSaxDtd as "doc.dtd" and names it as the type every document is read against.
class RequiredDtdServer : public DtdServer {
  public:
    // Naming a type here makes the model validate documents that declare none, and refuse those
    // that bring an internal subset.
    QvUString getDocumentTypeId() const override { return QvUString(u"doc.dtd"); }
};

// The same wiring as Parser, with a handler that names a required type.
struct StrictParser {
    TXMLSAXModel model;
    Recorder rec;
    Errors errors;
    RequiredDtdServer dtd;
    StrictParser() {
        EXPECT_EQ(0, model.addSAXHandler(&rec));
        model.setErrorHandler(&errors);
        model.setEntityHandler(&dtd);
        model.doValidation(TXMLBaseEnums::eValAuto);
    }
    int parse(const std::string& text) { return model.parseBuffer(text.data(), text.size(), u"doc.xml"); }
    std::string lastMessage() const {
        // Guards against an empty list, for which back() would be undefined.
        return errors.all.empty() ? std::string() : qvxmlsaxUtf8(errors.all.back().getMessage());
    }
};

}  // namespace

TEST(XmlSax, ParameterEntityReferencesAreCountedLikeGeneralOnes) {
    // 260 KB that would scan 4 G characters: refused as soon as the count passes the bound.
    const std::string doc = docParameterEntities(100000, 40000);
    Parser p;
    p.model.doValidation(TXMLBaseEnums::eValNever);
    EXPECT_EQ(p.parse(doc), -1);
    ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
    EXPECT_NE(
        qvxmlsaxUtf8(p.errors.getLastException().getMessage()).find("entity expansion delivers more than"),
        std::string::npos)
        << p.errors.joined();
    // Parameter entities are expanded in the document type, so the refusal has to come before any
    // element.
    EXPECT_EQ(p.rec.starts, 0) << "refused before the root element";
    // A few references stay well under the bound and are read.
    Parser few;
    few.model.doValidation(TXMLBaseEnums::eValNever);
    // Ten references of 1,000 characters add up to 10,000.
    EXPECT_EQ(few.parse(docParameterEntities(1000, 10)), 0) << few.errors.joined();
}

// An internal subset could add declarations to the required type or replace its defaults, so the
// document is refused whatever the subset holds, even nothing. A document without a declaration is
// accepted and validated against the required type.
TEST(XmlSax, ADocumentTypeTheHandlerRequiresAdmitsNoInternalSubset) {
    struct Case {
        const char* what;
        std::string doc;
        const char* message;  // null: the document is read
    };
    const Case cases[] = {
        {"the required type", "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a'/></DOC>", nullptr},
        {"no document type", "<?xml version='1.0'?>\n<DOC><ITEM NAME='a'/></DOC>", nullptr},
        {"an attribute list added to the required type",
         "<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ATTLIST ITEM ZZZ CDATA #IMPLIED>]><DOC><ITEM NAME='a' "
         "ZZZ='1'/></DOC>",
         "internal subset"},
        {"an attribute default added to the required type",
         "<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ATTLIST ITEM SIZE CDATA 'X'>]><DOC><ITEM NAME='a'/></DOC>",
         "internal subset"},
        {"a document type of its own without a system id",
         "<!DOCTYPE DOC [<!ELEMENT DOC ANY><!ATTLIST DOC ZZZ CDATA #IMPLIED>]><DOC ZZZ='1'/>",
         "internal subset"},
        {"an empty internal subset", "<!DOCTYPE DOC SYSTEM 'doc.dtd' []><DOC/>", "internal subset"},
        {"a declaration that names no document type", "<!DOCTYPE DOC><DOC ZZZ='1'/>",
         "names no document type"},
        {"parameter entities", docParameterEntities(100000, 40000), "internal subset"},
        // Without a declaration the document is still read against the required type.
        {"an undeclared attribute without a document type", "<DOC><ITEM NAME='a' ZZZ='1'/></DOC>", "ZZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StrictParser p;
        if (!c.message) {
            EXPECT_EQ(p.parse(c.doc), 0) << p.errors.joined();
            // Success must also be silent: no errors at all, not merely a zero result.
            EXPECT_TRUE(p.errors.all.empty()) << p.errors.joined();
            continue;
        }
        EXPECT_EQ(p.parse(c.doc), -1);
        ASSERT_FALSE(p.errors.all.empty());
        // Searched in the joined text, because the undeclared attribute may not be the last error
        // reported.
        EXPECT_NE(p.errors.joined().find(c.message), std::string::npos) << p.errors.joined();
        // Refused before the root element: no handler saw an element.
        if (std::string(c.message) != "ZZZ") {
            EXPECT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
            // A document type event may have come before the refusal, so just the start events are
            // ruled out.
            for (const std::string& e : p.rec.events) EXPECT_NE(e.rfind("start", 0), 0u) << e;
        }
    }
    // A handler that names no required type leaves an internal subset to the document.
    Parser lax;
    // The extra attribute is accepted here because the plain DtdServer does not name a required
    // type.
    EXPECT_EQ(lax.parse("<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ATTLIST ITEM ZZZ CDATA #IMPLIED>]>"
                        "<DOC><ITEM NAME='a' ZZZ='1'/></DOC>"),
              0)
        << lax.errors.joined();
}

TEST(XmlSax, TheBytesBeforeTheRootOfAnUndeclaredDocumentAreBounded) {
    // Read once to find the root element and again with the document type inserted: what the
    // first reading keeps of a stream or file is bounded, and the document refused past it.
    const std::string doc = "<?xml version='1.0'?>\n<!--" +
                            std::string(TXMLSAXModel::s_maxUndeclaredPrologBytes + 10, 'x') +
                            "-->\n<DOC><ITEM NAME='a'/></DOC>";
    const std::string path = tempPath("sax_long_prolog.xml");
    writeFile(path, doc);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "stream" : "file");
        StrictParser p;
        std::istringstream in(doc);
        // Stream and file go through the same checks, since both are read forward and what the
        // first reading takes has to be kept for the second.
        EXPECT_EQ(kind == 0 ? p.model.parse(in) : p.model.parse(QvUString(path.c_str())), -1);
        ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
        EXPECT_NE(p.lastMessage().find("bytes before its document type"), std::string::npos)
            << p.errors.joined();
        // Not even a document type event, so the handlers get no part of a document that is
        // refused here.
        EXPECT_TRUE(p.rec.events.empty());
    }
    std::remove(path.c_str());
    // A short prolog is read as before, from a stream too.
    StrictParser s;
    std::istringstream small("<?xml version='1.0'?>\n<!-- a note -->\n<DOC><ITEM NAME='a'/></DOC>");
    EXPECT_EQ(s.model.parse(small), 0) << s.errors.joined();
}

// Each case gives the line and column where the first bad byte sequence starts. Columns count
// characters rather than bytes, and an incomplete sequence is reported at its first byte.
TEST(XmlSax, InvalidUtf8IsReportedWhereItIs) {
    struct Case {
        const char* what;
        std::string doc;
        unsigned long line;
        unsigned long column;
    };
    const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<R>\n";
    // More than the parser reads at once, on lines that end in each of the three ways.
    constexpr unsigned long kLongLines = 3000;
    // The lengths vary from 40 to 48 letters so that the ends of the parser's reads fall at
    // different places in the lines.
    std::string longLines;
    for (unsigned long i = 0; i < kLongLines; ++i)
        longLines += "<X a='" + std::string(40 + i % 9, 'x') + "'/>" +
                     (i % 3 == 0   ? "\r\n"
                      : i % 3 == 1 ? "\r"
                                   : "\n");
    const Case cases[] = {
        {"a stray continuation byte", head + "<X a='ok'/>\n<X a='b\x80'/>\n</R>", 4, 8},
        {"a truncated sequence", head + "<X a='\xC3\xA9\xC3\xA9'/>\n\n  text \xE2\x82 more</R>", 5, 8},
        {"an invalid lead byte", head + "\xFF</R>", 3, 1},
        {"on the first line after a byte order mark", "\xEF\xBB\xBF<R a='\xC3'/>", 1, 7},
        {"deep in a document of long lines",
         head + longLines + "<X a='" + std::string(53, 'y') + "\xE9'/>\n</R>", 3 + kLongLines, 60},
        {"after a character of two bytes in a long run",
         head + longLines + "<X a='\xC3\xA9" + std::string(30, 'x') + "\xC3'/>\n</R>", 3 + kLongLines, 38},
        {"inside a word of tabs and text", head + longLines + "<X a='\tab\t\tcd\xFF'/>\n</R>", 3 + kLongLines,
         14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parser p;
        p.model.doValidation(TXMLBaseEnums::eValNever);
        EXPECT_EQ(p.parse(c.doc), -1);
        ASSERT_FALSE(p.errors.all.empty());
        // The encoding error ends the parse, so it is the last one reported.
        const TXMLParseException& e = p.errors.all.back();
        EXPECT_EQ(e.getLineNumber(), c.line) << p.errors.joined();
        EXPECT_EQ(e.getColumnNumber(), c.column) << p.errors.joined();
    }
}

namespace {

// Serves a text for each system id it knows, counts what it was asked, and names "doc.dtd" as
// the type every document is read against. The texts may change between readings, as the file a
// host serves may.
class TypeFiles : public TXMLEntityHandler {
  public:
    std::map<std::string, std::string> texts;
    // Requests per system id, including ids that are not served. Tests use it to tell whether a
    // type was read again.
    std::map<std::string, int> asked;
    QvUString required = QvUString(u"doc.dtd");
    // Served in place of the text from this many askings on (0: never), for a file that changes
    // while a document is read.
    int changeAfter = 0;
    std::string changed;
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar* systemId,
                                   const QvUChar*, const QvUChar*) override {
        const std::string sys = systemId ? qvxmlsaxUtf8(QvUString(systemId)) : "";
        // Counted before the lookup, so n is the number of this request, starting at 1.
        const int n = ++asked[sys];
        auto it = texts.find(sys);
        if (it == texts.end()) return TXMLEntityBuffer();
        // With changeAfter at 2, requests 1 and 2 get the stored text and request 3 and later ones
        // get changed.
        const std::string& text = changeAfter && n > changeAfter ? changed : it->second;
        // The length is passed along and the 0 asks for a copy, so the map entry may be replaced
        // while the model still uses its buffer.
        return TXMLEntityBuffer(const_cast<char*>(text.data()), text.size(), 0);
    }
    QvUString getDocumentTypeId() const override { return required; }
};

struct TypedParser {
    TXMLSAXModel model;
    Recorder rec;
    Errors errors;
    explicit TypedParser(TypeFiles& files) {
        EXPECT_EQ(0, model.addSAXHandler(&rec));
        model.setErrorHandler(&errors);
        model.setEntityHandler(&files);
        model.doValidation(TXMLBaseEnums::eValAuto);
    }
    int parse(const std::string& text) {
        // One TypedParser reads many documents, so each parse starts with a clean slate. Both
        // calls are needed: reset clears the counts and the wish to stop, and the list has to be
        // emptied separately.
        errors.reset();
        errors.all.clear();
        rec.events.clear();
        rec.starts = 0;
        return model.parseBuffer(text.data(), text.size(), u"doc.xml");
    }
};

// A type of one test alone: the texts a thread has read stay kept, and another test's text under
// the same name is another type.
std::string itemType(const std::string& test, const std::string& attribute) {
    // The test's name goes into a leading comment, which makes the text differ between tests
    // without changing a declaration. The attribute passed in is the optional one next to the
    // required NAME.
    return "<!-- " + test +
           " -->\n<!ELEMENT DOC (ITEM*)>\n<!ELEMENT ITEM EMPTY>\n<!ATTLIST ITEM NAME CDATA #REQUIRED " +
           attribute + " CDATA #IMPLIED>\n";
}

}  // namespace

TEST(XmlSax, TheRequiredDocumentTypeIsReadOnceForTheDocumentsReadAgainstIt) {
    // The type takes its declarations from an external parameter entity, which the handler is
    // asked for whenever the type is read.
    TypeFiles files;
    files.texts["doc.dtd"] = "<!-- read once -->\n<!ENTITY % items SYSTEM 'items.ent'>\n%items;\n";
    files.texts["items.ent"] = itemType("read once", "SIZE");
    const std::string valid[] = {
        "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a' SIZE='1'/></DOC>",
        "<?xml version='1.0'?>\n<DOC><ITEM NAME='b'/></DOC>",
    };
    for (int round = 0; round < 3; ++round) {
        for (const std::string& doc : valid) {
            // A new model for each document, so the type that is kept cannot belong to a single
            // model.
            TypedParser p(files);
            EXPECT_EQ(p.parse(doc), 0) << p.errors.joined();
            EXPECT_TRUE(p.errors.all.empty()) << p.errors.joined();
            EXPECT_EQ(p.rec.starts, 2);
        }
        // Still validated against it: an attribute it does not declare, one it requires left out.
        TypedParser bad(files);
        EXPECT_EQ(bad.parse("<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a' ZZZ='1'/><ITEM/></DOC>"), -1);
        EXPECT_NE(bad.errors.joined().find("ZZZ"), std::string::npos) << bad.errors.joined();
        EXPECT_NE(bad.errors.joined().find("NAME"), std::string::npos) << bad.errors.joined();
    }
    // Nine documents were read, three in each of three rounds, yet the external entity inside the
    // type was fetched once. The request count of "doc.dtd" itself is not limited here.
    EXPECT_EQ(files.asked["items.ent"], 1);
}

TEST(XmlSax, AnInternalSubsetIsRefusedWhenTheRequiredTypeIsAlreadyRead) {
    TypeFiles files;
    files.texts["doc.dtd"] = itemType("internal subset", "SIZE");
    const std::string valid = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a'/></DOC>";
    const char* const refused[] = {
        "<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ATTLIST ITEM ZZZ CDATA #IMPLIED>]><DOC/>",
        "<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ATTLIST ITEM SIZE CDATA 'X'>]><DOC><ITEM NAME='a'/></DOC>",
        "<!DOCTYPE DOC SYSTEM 'doc.dtd' []><DOC/>",
        "<!DOCTYPE DOC SYSTEM 'doc.dtd' [<!ENTITY e 'x'>]><DOC>&e;</DOC>",
    };
    TypedParser p(files);
    for (const char* doc : refused) {
        SCOPED_TRACE(doc);
        // Reading a valid document first makes sure the required type is already kept when the
        // refused one arrives.
        ASSERT_EQ(p.parse(valid), 0) << p.errors.joined();
        EXPECT_EQ(p.parse(doc), -1);
        ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
        EXPECT_NE(p.errors.joined().find("internal subset"), std::string::npos) << p.errors.joined();
        for (const std::string& e : p.rec.events) EXPECT_NE(e.rfind("start", 0), 0u) << e;
    }
    // Nor does a refusal change the type the next documents are read against.
    EXPECT_EQ(p.parse("<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a' ZZZ='1'/></DOC>"), -1);
    EXPECT_NE(p.errors.joined().find("ZZZ"), std::string::npos) << p.errors.joined();
    // The kept type still works after the refusals and the invalid document.
    EXPECT_EQ(p.parse(valid), 0) << p.errors.joined();
}

TEST(XmlSax, DocumentsNamingDifferentTypeFilesEachValidateAgainstTheirOwn) {
    // Two files that declare a different attribute each; a document is valid against one only.
    TypeFiles files;
    files.texts["a.dtd"] = itemType("own type", "ONLY_A");
    files.texts["b.dtd"] = itemType("own type", "ONLY_B");
    auto doc = [](const char* type, const char* attribute) {
        return std::string("<!DOCTYPE DOC SYSTEM '") + type + "'><DOC><ITEM NAME='a' " + attribute +
               "='1'/></DOC>";
    };
    // Each file as the type required of every document, and as the other one named instead.
    for (const char* required : {"a.dtd", "b.dtd", "a.dtd"}) {
        SCOPED_TRACE(required);
        files.required = QvUString(required);
        // In the second round both types have been read already, so the same results have to come
        // from kept types.
        for (int round = 0; round < 2; ++round) {
            TypedParser p(files);
            EXPECT_EQ(p.parse(doc("a.dtd", "ONLY_A")), 0) << p.errors.joined();
            EXPECT_EQ(p.parse(doc("b.dtd", "ONLY_B")), 0) << p.errors.joined();
            EXPECT_EQ(p.parse(doc("a.dtd", "ONLY_B")), -1);
            EXPECT_NE(p.errors.joined().find("ONLY_B"), std::string::npos) << p.errors.joined();
            EXPECT_EQ(p.parse(doc("b.dtd", "ONLY_A")), -1);
            EXPECT_NE(p.errors.joined().find("ONLY_A"), std::string::npos) << p.errors.joined();
        }
    }
}

// The same system id may stand for another text later, so a kept type may be used just while the
// served text is unchanged. The two texts differ in one optional attribute, SIZE or WEIGHT, and
// the document uses SIZE.
TEST(XmlSax, AChangedTypeFileIsReadAgain) {
    TypeFiles files;
    const std::string withSize = itemType("changed", "SIZE");
    const std::string withoutSize = itemType("changed", "WEIGHT");
    const std::string doc = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a' SIZE='1'/></DOC>";
    TypedParser p(files);
    // The second round goes back to a text seen before, which must be accepted again and then
    // refused again.
    for (int round = 0; round < 2; ++round) {
        files.texts["doc.dtd"] = withSize;
        EXPECT_EQ(p.parse(doc), 0) << p.errors.joined();
        files.texts["doc.dtd"] = withoutSize;
        EXPECT_EQ(p.parse(doc), -1);
        EXPECT_NE(p.errors.joined().find("SIZE"), std::string::npos) << p.errors.joined();
    }
    // A file that changes while a document is read: the document is refused, not read against
    // either text.
    files.texts["doc.dtd"] = withSize;
    files.changed = withoutSize;
    // If N requests were made so far, request N + 1 still gets the text with SIZE and request N +
    // 2 gets the other. The switch therefore falls between two requests made for the same
    // document.
    files.changeAfter = files.asked["doc.dtd"] + 1;
    EXPECT_EQ(p.parse(doc), -1);
    ASSERT_EQ(p.errors.getCriticalCount(), 1u) << p.errors.joined();
    EXPECT_NE(p.errors.joined().find("changed while the document was read"), std::string::npos)
        << p.errors.joined();
    // The change is noticed before the root element, so no handler acts on a document read against
    // a doubtful type.
    EXPECT_EQ(p.rec.starts, 0);
}

TEST(XmlSax, EntitiesOfARequiredTypeAlreadyReadCountAsBefore) {
    // The type declares an entity of 1000 characters, and 5000 references deliver more than the
    // bound lets a document of this size have.
    TypeFiles files;
    files.texts["doc.dtd"] =
        "<!-- entities -->\n<!ELEMENT DOC (#PCDATA|ITEM)*>\n<!ELEMENT ITEM EMPTY>\n"
        "<!ATTLIST ITEM NAME CDATA #REQUIRED>\n<!ENTITY e '" +
        std::string(1000, 'x') + "'>\n";
    std::string bomb = "<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC>";
    for (int i = 0; i < 5000; ++i) bomb += "&e;";
    bomb += "</DOC>";
    TypedParser p(files);
    // In the second round the type is already kept. Its entity must still be counted then, or a
    // repeated document would escape the bound.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(p.parse("<!DOCTYPE DOC SYSTEM 'doc.dtd'><DOC><ITEM NAME='a'/></DOC>"), 0)
            << p.errors.joined();
        EXPECT_EQ(p.parse(bomb), -1);
        EXPECT_NE(p.errors.joined().find("entity expansion delivers more than"), std::string::npos)
            << p.errors.joined();
    }
}
