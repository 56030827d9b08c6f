// Single objects as XML text and back: the text is the object's element alone and reads back the
// same; the import protocol the handler drives (nested elements, the finishing of nested sessions
// and transformations, failures at each step); and texts that are not whole, too deep or that
// bring a document type.

#include "reposit/export/ieutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// What the import asked of the probes, and how many probes are alive.
struct LiteLog {
    // The entries run in call order and are compared as one string, so a step that moves, repeats
    // or goes missing fails the case.
    std::string events;
    // Raised by each probe's constructor and lowered by its destructor, so zero at the end of a
    // case means nothing leaked.
    int alive = 0;
    void add(const std::string& event) { events += (events.empty() ? "" : "; ") + event; }
};

// An object that records the import protocol. Its NAME decides how it answers: "bad" fails to
// build, "error" reports an error while building, "failpost" fails its finishing; a nested
// element BROKEN reports an error. Any other nested element becomes a child probe named after the
// element and its NAME.
class LiteProbe : public TRepositObject {
  public:
    // The log is borrowed and the destructor still writes to it, so it must outlive every probe.
    explicit LiteProbe(LiteLog* log) : m_log(log) { ++m_log->alive; }
    // A probe owns the children it made in handleElement. Deleting a top object frees its whole
    // tree, so whoever drives the import must not delete a nested probe itself.
    ~LiteProbe() override {
        for (LiteProbe* child : m_children) delete child;
        --m_log->alive;
    }
    // There are two separate ways to fail: "bad" returns 0, while "error" returns 1 and only marks
    // the context. The name is logged before either answer, so the log shows a refused object was
    // tried.
    int constructUsing(TImportContext* context) override {
        m_name = context->getAttrValue(QvUString(u"NAME"));
        m_log->add("build " + m_name.toUtf8());
        if (m_name == u"error") context->setError(1);
        return m_name == u"bad" ? 0 : 1;
    }
    // Children get their name here and not through constructUsing, which is why "build" appears in
    // the expected logs for top objects only.
    TRepositObject* handleElement(TImportContext* context) override {
        const QvUString element = context->getElementName();
        m_log->add(m_name.toUtf8() + " handles " + element.toUtf8());
        if (element == u"BROKEN") {
            context->setError(1);
            return nullptr;
        }
        auto* child = new LiteProbe(m_log);
        // The element is part of the name, so SESSION with NAME s logs as "SESSION:s" and can't be
        // confused with a top object called s.
        child->m_name = element + u":" + context->getAttrValue(QvUString(u"NAME"));
        m_children.push_back(child);
        return child;
    }
    // The phase is logged because it tells the two finishes apart: the expected logs have 1 for a
    // nested session or transformation, at its own end, and 0 for the top object. A nested GROUP
    // or ATTRIBUTE gets no finish.
    void onPostCreate(int phase, TImportContext* context) override {
        m_log->add("finish " + m_name.toUtf8() + " " + std::to_string(phase));
        if (m_name == u"failpost") context->setError(1);
    }
    QvUString getDispName() const override { return m_name; }

  private:
    LiteLog* m_log;
    QvUString m_name;
    std::vector<LiteProbe*> m_children;
};

// Builds a probe for every top-level element but NONE.
class LiteProbeHandler : public TObjectIEHandler {
  public:
    // The list belongs to the caller and is passed on by reference; the finished objects are
    // looked for there once the handler is gone.
    LiteProbeHandler(LiteLog* log, RWTValOrderedVector<TRepositObject*>& objects)
        : TObjectIEHandler(nullptr, objects), m_log(log) {}

  protected:
    // The new probe is still empty: constructUsing names it afterwards. For NONE the null answer
    // fails the text and leaves its nested SESSION unlogged, yet the SOURCE that follows is still
    // built.
    TRepositObject* createTopObject(TImportContext& context, int) override {
        if (context.getElementName() == u"NONE") return nullptr;
        return new LiteProbe(m_log);
    }

  private:
    LiteLog* m_log;
};

// An element named by SOURCE with NAME and then `extra` attributes more.
QvUString manyAttributesText(const char16_t* name, unsigned extra) {
    // NAME counts as an attribute too, so the element has extra + 1 of them: s_maxAttributes - 1
    // lands on the bound and s_maxAttributes goes one past it.
    QvUString text = QvUString(u"<SOURCE NAME=\"") + QvUString(name) + QvUString(u"\"");
    // The names are numbered A0, A1 and so on because XML forbids repeating an attribute name in
    // one element, which would fail the text for another reason.
    for (unsigned i = 0; i < extra; ++i) text += QvUString::format(u" A%u=\"v\"", i);
    return text + QvUString(u"/>");
}

// A depth of 2 gives two GROUP elements, one inside the other. The cases wrap the result in a
// SOURCE, which adds one level, so s_maxDepth - 1 groups reach the bound exactly.
QvUString nestedText(unsigned depth) {
    QvUString text;
    for (unsigned i = 0; i < depth; ++i) text += u"<GROUP>";
    for (unsigned i = 0; i < depth; ++i) text += u"</GROUP>";
    return text;
}

TEST(ObjectIEHandler, DrivesTheImportProtocolAndHandsOutOnlyWholeObjects) {
    struct Case {
        const char* what;
        QvUString text;
        int result;
        const char* kept;  // after the object that was in the list before
        // Null means the log is not compared, as in the deep nesting cases, where it would hold an
        // entry for each level.
        const char* events;
    };
    // The result and the kept objects are checked apart because they don't follow each other: "e"
    // is handed out although the text fails, while a text that is not whole loses even "g", which
    // had been finished.
    const Case cases[] = {
        {"nested sessions and transformations are finished at their end",
         u"<SOURCE NAME=\"a\"><SESSION NAME=\"s\"><ATTRIBUTE NAME=\"x\"/></SESSION>"
         u"<TRANSFORMATION NAME=\"t\"/><GROUP NAME=\"g\"/></SOURCE>",
         0, "old,a",
         "build a; a handles SESSION; SESSION:s handles ATTRIBUTE; finish SESSION:s 1; a handles "
         "TRANSFORMATION; "
         "finish TRANSFORMATION:t 1; a handles GROUP; finish a 0"},
        {"an object that fails to build is left out, the next one is built",
         u"<SOURCE NAME=\"bad\"><SESSION NAME=\"s\"/></SOURCE><SOURCE NAME=\"c\"/>", -1, "old,c",
         "build bad; build c; finish c 0"},
        {"an error while building", u"<SOURCE NAME=\"error\"/>", -1, "old", "build error"},
        {"a failed finish leaves the object out and fails the text",
         u"<SOURCE NAME=\"failpost\"/><SOURCE NAME=\"d\"/>", -1, "old,d",
         "build failpost; finish failpost 0; build d; finish d 0"},
        {"a nested error fails the text, the object is still handed out",
         u"<SOURCE NAME=\"e\"><BROKEN/><GROUP NAME=\"g\"/></SOURCE>", -1, "old,e",
         "build e; e handles BROKEN; e handles GROUP; finish e 0"},
        {"an element that names no object", u"<NONE NAME=\"n\"><SESSION/></NONE><SOURCE NAME=\"f\"/>", -1,
         "old,f", "build f; finish f 0"},
        {"nothing at all", u"", 0, "old", ""},
        {"a text that is not whole hands out nothing", u"<SOURCE NAME=\"g\"/><SOURCE NAME=\"h\"><GROUP/>", -1,
         "old", "build g; finish g 0; build h; h handles GROUP"},
        {"a document type is refused",
         u"<!DOCTYPE SOURCE [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><SOURCE NAME=\"&e;\"/>", -1, "old",
         ""},
        {"a declaration is refused", u"<?xml version=\"1.0\"?><SOURCE NAME=\"i\"/>", -1, "old", ""},
        {"a stray end tag", u"<SOURCE NAME=\"j\"/></FOLDER><FOLDER><SOURCE NAME=\"k\"/>", -1, "old",
         "build j; finish j 0"},
        {"nesting deeper than the bound",
         u"<SOURCE NAME=\"l\">" + nestedText(TObjectIEHandler::s_maxDepth) + u"</SOURCE>", -1, "old",
         nullptr},
        {"nesting at the bound",
         u"<SOURCE NAME=\"m\">" + nestedText(TObjectIEHandler::s_maxDepth - 1) + u"</SOURCE>", 0, "old,m",
         nullptr},
        {"attributes at the bound", manyAttributesText(u"n", TObjectIEHandler::s_maxAttributes - 1), 0,
         "old,n", "build n; finish n 0"},
        {"more attributes than the bound stop the text",
         u"<SOURCE NAME=\"o\"/>" + manyAttributesText(u"p", TObjectIEHandler::s_maxAttributes) +
             u"<SOURCE NAME=\"q\"/>",
         -1, "old", "build o; finish o 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block below, so it is still there when the last probe is deleted
        // and can be checked after that.
        LiteLog log;
        {
            RWTValOrderedVector<TRepositObject*> objects;
            // Stands for what a caller already had in the list. A failing text must take back only
            // what it added itself and leave this entry alone.
            auto* old = new LiteProbe(&log);
            objects.append(old);
            {
                // This inner block destroys the handler before the list is read, so the objects
                // handed out must not depend on it.
                RefAssertScope asserts;
                LiteProbeHandler handler(&log, objects);
                log.events.clear();
                EXPECT_EQ(TObjectIEUtils::importObjectsLite(c.text, handler), c.result);
            }
            EXPECT_EQ(objects[0], old);
            // The slot is emptied so that the list holds no dangling pointer; the loops below
            // start at 1 and skip it.
            objects[0] = nullptr;
            delete old;
            std::string kept = "old";
            for (size_t i = 1; i < objects.entries(); ++i) kept += "," + objects[i]->getDispName().toUtf8();
            EXPECT_EQ(kept, c.kept);
            if (c.events != nullptr) EXPECT_EQ(log.events, c.events);
            // Objects handed out belong to the caller. Those left out must already have been
            // deleted by the import, or the count of live probes stays above zero.
            for (size_t i = 1; i < objects.entries(); ++i) delete objects[i];
        }
        EXPECT_EQ(log.alive, 0) << "every probe not handed out was deleted";
    }
}

// The caller owns the result. The first text mixes what is easily lost in an attribute: quotes, a
// literal &amp; that must not come back as a bare ampersand, a character needing two UTF-16 units,
// and tabs and line breaks, which an XML parser turns into spaces unless they are written as
// character references.
TRepXMLInfo* liteXmlInfo() {
    auto* info = new TRepXMLInfo;
    const struct {
        uint32_t kind;
        const QvUChar* ns;
        const QvUChar* text;
    } entries[] = {
        {TXMLMetaInfo::KIND_SCHEMA, u"urn:orders",
         u"<xsd:schema>\n\t<xsd:element name=\"Order\" type='t'/>&amp; "
         u"\u00e9\u20ac\U0001F600\r\n</xsd:schema>"},
        {TXMLMetaInfo::KIND_TABLE, u"", u"  leading and trailing  "},
        {TXMLMetaInfo::KIND_ADAPTER, u"", u"version=\"2\""},
    };
    for (const auto& e : entries) {
        auto* entry = new TXMLMetaInfo;
        entry->m_kind = e.kind;
        entry->m_namespace = e.ns;
        entry->m_text = e.text;
        info->addMetaInfo(entry);
    }
    return info;
}

TEST(ObjectIEUtils, ExportedTextIsTheElementAloneAndReadsBackTheSame) {
    TRefRepository host;
    std::unique_ptr<TRepXMLInfo> info(liteXmlInfo());
    // The string starts out filled to show that the export replaces its content: text appended to
    // it would fail the prefix check below.
    QvUString text = u"unchanged";
    ASSERT_EQ(TObjectIEUtils::exportObject(info.get(), &host, text), 0);
    const std::string utf8 = text.toUtf8();
    // Searching backwards from position 0 can match only there, so this tests how the text begins.
    EXPECT_EQ(utf8.rfind("<XMLINFO", 0), 0u) << utf8;
    EXPECT_EQ(utf8.find("FOLDER"), std::string::npos);
    // A declaration would also keep the text from being read back, since the import refuses one.
    EXPECT_EQ(utf8.find("<?xml"), std::string::npos);
    EXPECT_EQ(utf8.find("CRCVALUE"), std::string::npos);

    std::unique_ptr<TRepositObject> back(TObjectIEUtils::createObjectFromString(text, &host));
    auto* read = dynamic_cast<TRepXMLInfo*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->isNew(), 1);
    // This has to stop the test on a difference, because the loop indexes both lists by the count
    // of the first.
    ASSERT_EQ(read->getMetaInfos()->entries(), info->getMetaInfos()->entries());
    for (size_t i = 0; i < info->getMetaInfos()->entries(); ++i) {
        const TXMLMetaInfo* want = (*info->getMetaInfos())[i];
        const TXMLMetaInfo* got = (*read->getMetaInfos())[i];
        EXPECT_EQ(got->m_kind, want->m_kind);
        EXPECT_EQ(got->m_namespace, want->m_namespace);
        EXPECT_EQ(got->m_text, want->m_text) << "entry " << i;
    }
    QvUString again;
    // Exporting the copy again also catches a loss in anything the field comparison above leaves
    // out.
    ASSERT_EQ(TObjectIEUtils::exportObject(read, &host, again), 0);
    EXPECT_EQ(again, text);

    // The stream form writes the same text.
    zostrstream out;
    ASSERT_EQ(TObjectIEUtils::exportObject(info.get(), &host, &out), 0);
    EXPECT_EQ(out.str(), text);
}

TEST(ObjectIEUtils, OneObjectOrNone) {
    TRefRepository host;
    std::unique_ptr<TRepXMLInfo> info(liteXmlInfo());
    QvUString one;
    ASSERT_EQ(TObjectIEUtils::exportObject(info.get(), &host, one), 0);
    struct Case {
        const char* what;
        QvUString text;
        bool found;
    };
    // An object comes back only when the text holds exactly one and has no error. One good object
    // followed by NOTHING therefore gives null, as does a pair of good ones.
    const Case cases[] = {
        {"one", one, true},
        {"one among white space and comments", u"\n <!-- kept apart -->\n" + one + u"\n", true},
        {"two, both deleted", one + one, false},
        {"none", u"", false},
        {"an element that names no object", u"<NOTHING/>", false},
        {"one and one that names no object", one + u"<NOTHING/>", false},
        {"not whole", u"<XMLINFO><XMLTEXT TYPE=\"SCHEMA\" TEXT=\"x\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> back(TObjectIEUtils::createObjectFromString(c.text, &host));
        EXPECT_EQ(back != nullptr, c.found);
    }
    RWTValOrderedVector<TRepositObject*> objects;
    // The same pair that createObjectFromString turned down is no error here, so that refusal
    // comes from the number of objects and not from the text.
    EXPECT_EQ(TObjectIEUtils::importObjectsLite(one + one, &host, objects), 0);
    EXPECT_EQ(objects.entries(), 2u);
    for (TRepositObject* object : objects) delete object;
}

// A text refused on the way leaves why in the repository's error text: an element with too many
// attributes (the readers look each one up among them all), or a text the parser does not read to
// its end.
TEST(ObjectIEUtils, ARefusedTextSaysWhyInTheRepositorysErrorText) {
    const struct {
        const char* what;
        QvUString text;
        const char* why;
    } cases[] = {
        {"too many attributes", manyAttributesText(u"s", TObjectIEHandler::s_maxAttributes),
         "SOURCE has more than 1000 attributes"},
        {"not whole", u"<SOURCE NAME=\"t\"><GROUP>", "The object text was not read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRefRepository host;
        // The last error is reached through the class and not through this host, so one left by an
        // earlier test or case would fail the final check.
        TRepositoryBase::resetLastError();
        RWTValOrderedVector<TRepositObject*> objects;
        EXPECT_EQ(TObjectIEUtils::importObjectsLite(c.text, &host, objects), -1);
        EXPECT_TRUE(objects.isEmpty());
        // Only a part is matched: for the text that is not whole, the expected words are just the
        // start of the message.
        EXPECT_NE(host.getError().toUtf8().find(c.why), std::string::npos) << host.getError().toUtf8();
        // Only the repository's own error text: nothing the next operation would take as its failure.
        EXPECT_EQ(TRepositoryBase::getLastError(), 0);
    }
}

TEST(ObjectIEUtils, MisuseIsReportedAndTooLongATextIsRefused) {
    TRefRepository host;
    RefAssertScope asserts;
    zostrstream out;
    EXPECT_EQ(TObjectIEUtils::exportObject(nullptr, &host, &out), -1);
    std::unique_ptr<TRepXMLInfo> info(liteXmlInfo());
    EXPECT_EQ(TObjectIEUtils::exportObject(info.get(), &host, static_cast<zostream*>(nullptr)), -1);
    // Both calls so far must have been reported. The count is taken before the string form is
    // tried, so this test does not fix whether that one reports too.
    EXPECT_EQ(asserts.count(), 2u);
    QvUString text = u"unchanged";
    EXPECT_EQ(TObjectIEUtils::exportObject(nullptr, &host, text), -1);
    // A failed export leaves the caller's string as it was.
    EXPECT_EQ(text, QvUString(u"unchanged"));

    QvUString huge;
    // One character over the limit is the shortest text that must be refused.
    huge.str().assign(TObjectIEUtils::s_maxTextLength + 1, u' ');
    RWTValOrderedVector<TRepositObject*> objects;
    EXPECT_EQ(TObjectIEUtils::importObjectsLite(huge, &host, objects), -1);
    EXPECT_TRUE(objects.isEmpty());
}

}  // namespace
