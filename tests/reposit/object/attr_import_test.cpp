// Attribute values read back from an import and written under an export context; the reader of
// a plug-in's allowed values.

#include <gtest/gtest.h>

#include <memory>

#include "tests/reposit/object/assertrecorder.h"
#include "tests/host/refrepository.h"
#include "reposit/object/tobjattr.h"
#include "reposit/repository/reppasswd.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Takes an attribute's name and value through XML and back, then reads a plug-in's allowed values
// against those an attribute already lists. The round trips fill a node, export it as a
// TABLEATTRIBUTE element, and hand that element's attributes to a second node through an import
// context. Reading stores the text as written; a separate iSetAttribute call turns display text
// into the stored value, so the two steps are checked one after the other. A password skips that
// second step, because its encoded text is already the stored form.
TRepObjectAttr makeImportAttr(int32_t type, uint32_t id, int32_t kind, int32_t dataType,
                              const char16_t* value, const char16_t* name) {
    TRepObjectAttr n;
    n.setObjectType(type);
    n.setAttrId(id);
    n.setAttrType(kind);
    n.setAttrDataType(dataType);
    n.setValue(value);
    n.setAttrName(name);
    return n;
}

// Writes the node under an export context and gives back the element's attributes in the
// parsed form an import hands to a reader.
TXMLAttributeList exportUnderContext(TRepObjectAttr& node, TRefRepository& repository) {
    TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"TRANSFORMATION");
    EXPECT_EQ(node.exportXMLNode(&root, context, nullptr), 0);
    TXMLNode child = root.getFirstChild();
    EXPECT_EQ(QvUString(child.getName()), QvUString(u"TABLEATTRIBUTE"));
    // The element handed out by getElement is freed here, so its values must be copied into the
    // parsed element before this function returns.
    std::unique_ptr<const TXMLElementLite> element(child.getElement());
    TXMLElement parsed;
    // Only these two names are looked up, so a further attribute would go unseen in this loop; the
    // count of 2 below catches it.
    for (const char16_t* name : {u"NAME", u"VALUE"}) {
        const QvUString* value = element->getAttributeValue(name);
        EXPECT_NE(value, nullptr) << "missing " << QvUString(name).toUtf8();
        // EXPECT_NE does not stop the function, so a missing attribute still has to be kept from
        // being dereferenced.
        if (value) parsed.addAttribute(QvUString(name), *value);
    }
    EXPECT_EQ(element->getAttributeCount(), 2u);
    return parsed.getXMLAttributes();
}

QvUString valueOf(const TXMLAttributeList& attributes) {
    for (const TXMLAttribute* a : attributes)
        if (a->getName() == QvUString(u"VALUE")) return a->getValue();
    // A marker that none of the expected values equals, so a missing VALUE fails the caller's
    // comparison with a readable text.
    return QvUString(u"<none>");
}

class AttrImport : public ::testing::Test {
  protected:
    TRefRepository m_repository;

    // The list goes in by address, so callers keep it in a local that outlives the context. The
    // log is null unless a test passes one.
    TImportContext contextFor(const TXMLAttributeList& attributes, zostream* log = nullptr) {
        return TImportContext(QvUString(u"TABLEATTRIBUTE"), 0, &attributes, nullptr, &m_repository, log,
                              nullptr, nullptr, 0);
    }
};

TEST_F(AttrImport, ElementValuesAreTakenAsTheyStand) {
    TXMLElement element;
    element.addAttribute(QvUString(u"name"), QvUString(u"Lookup policy on multiple match"));
    // Present to show that it does not end up in the node's comments, which are checked below.
    element.addAttribute(QvUString(u"DESCRIPTION"), QvUString(u"ignored"));
    element.addAttribute(QvUString(u"VALUE"), QvUString(u"Use Last Value"));
    const TXMLAttributeList attributes = element.getXMLAttributes();
    TImportContext context = contextFor(attributes);

    // The node starts with a name and a value of its own, so one that was replaced can be told
    // from one left alone.
    TRepObjectAttr node = makeImportAttr(11, 4, REP_ATTR_MULTIVALUED, 1, u"0", u"old");
    EXPECT_EQ(node.constructUsing(&context), 1);
    EXPECT_EQ(node.getRepository(), &m_repository);
    // The vocabulary knows the attribute names in capitals only, so "name" is not "NAME".
    EXPECT_EQ(node.getAttrName(), QvUString(u"old"));
    // The display text is not turned into the stored number here: the owner does that.
    EXPECT_EQ(node.getAttrValue(), QvUString(u"Use Last Value"));
    EXPECT_TRUE(node.getComments().isEmpty());
    EXPECT_EQ(context.getError(), 0);

    // An element without the attributes leaves name and value alone.
    TXMLAttributeList none;
    // The same node is read into again, so the value expected afterwards is the one the first
    // element gave it.
    TImportContext empty = contextFor(none);
    EXPECT_EQ(node.constructUsing(&empty), 1);
    EXPECT_EQ(node.getAttrValue(), QvUString(u"Use Last Value"));
}

TEST_F(AttrImport, ExportedFormReadsBackUnderTheOwnersConversion) {
    // One round trip: a stored value, the text the export must write for it, and what the
    // conversion must make of that text. In the first case stored 2 is written as "Use Last Value"
    // and converted back to 2.
    struct Case {
        int32_t type, id, kind, dataType;
        const char16_t* value;
        const char16_t* name;
        const char16_t* written;
        const char16_t* restored;  // null: the owner's conversion refuses the written text
    };
    const Case cases[] = {
        {11, 4, REP_ATTR_MULTIVALUED, 1, u"2", u"Lookup policy on multiple match", u"Use Last Value", u"2"},
        // A value without a display text is written as stored, which no display text matches.
        {11, 4, REP_ATTR_MULTIVALUED, 1, u"7", u"Lookup policy on multiple match", u"7", nullptr},
        {11, 3, REP_ATTR_BOOLEAN, 1, u"1", u"Lookup caching enabled", u"YES", u"1"},
        {11, 3, REP_ATTR_BOOLEAN, 1, u"0", u"Lookup caching enabled", u"NO", u"0"},
        {3, 1, REP_ATTR_SQL, 2, u"SELECT a, \"b\" FROM t WHERE c < 3", u"Sql Query",
         u"SELECT a, \"b\" FROM t WHERE c < 3", u"SELECT a, \"b\" FROM t WHERE c < 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        TRepObjectAttr source = makeImportAttr(c.type, c.id, c.kind, c.dataType, c.value, c.name);
        const TXMLAttributeList attributes = exportUnderContext(source, m_repository);
        EXPECT_EQ(valueOf(attributes), QvUString(c.written));

        // The element carries only NAME and VALUE, so type, id, kind and data type have to be set
        // on the target beforehand, as an owner would do.
        TRepObjectAttr target = makeImportAttr(c.type, c.id, c.kind, c.dataType, u"", u"");
        TImportContext context = contextFor(attributes);
        ASSERT_EQ(target.constructUsing(&context), 1);
        EXPECT_EQ(target.getAttrName(), QvUString(c.name));
        // Before the conversion the target must still hold the written text, for instance YES
        // rather than 1.
        EXPECT_EQ(target.getAttrValue(), QvUString(c.written));
        // The owner's conversion of the display form restores the stored value.
        QvUString error;
        // Converts in place: the text just read is both the input and the value to be replaced.
        const int result = target.iSetAttribute(TRepObjectAttr::VK_TEXT, 1, target.getAttrValue(), error);
        if (c.restored) {
            EXPECT_EQ(result, 0) << error.toUtf8();
            EXPECT_EQ(target.getAttrValue(), QvUString(c.restored));
        } else {
            EXPECT_EQ(result, -1);
            // A refused conversion leaves the value as it was: 7 matches no display text, so the
            // result is -1 and the node still holds 7.
            EXPECT_EQ(target.getAttrValue(), QvUString(c.written));
        }
    }
}

TEST_F(AttrImport, PasswordTravelsEncodedOnly) {
    TRepObjectAttr source = makeImportAttr(57, 3, REP_ATTR_PASSWORD, 2, u"", u"Password");
    QvUString error;
    // Setting the password through iSetAttribute encodes it; setValue would store the text as
    // given.
    ASSERT_EQ(source.iSetAttribute(TRepObjectAttr::VK_TEXT, 0, u"s3cret!", error), 0);
    // The encoded form is taken from the node, so the test does not depend on what the encoding
    // produces.
    const QvUString stored = source.getAttrValue();

    const TXMLAttributeList attributes = exportUnderContext(source, m_repository);
    EXPECT_EQ(valueOf(attributes), stored);
    // Searches for the clear text without its last character, so a value that merely contains most
    // of it fails too.
    EXPECT_EQ(valueOf(attributes).find(QvUString(u"s3cret")), QvUString::npos);

    TRepObjectAttr target = makeImportAttr(57, 3, REP_ATTR_PASSWORD, 2, u"", u"");
    TImportContext context = contextFor(attributes);
    ASSERT_EQ(target.constructUsing(&context), 1);
    // No iSetAttribute follows here, unlike in the cases above: what was read is already the
    // stored form.
    EXPECT_EQ(target.getAttrValue(), stored);
    QvUString clear;
    // Decoding on the target proves that the text that travelled is enough to get the password
    // back.
    ASSERT_EQ(target.iGetAttribute(TRepObjectAttr::VK_TEXT, 0, clear, error), 0);
    EXPECT_EQ(clear, QvUString(u"s3cret!"));
}

// ---- allowed values of a plug-in attribute ----

class AllowedValueReader : public ::testing::Test {
  protected:
    // The two placeholders take the rejected value and the attribute's name, which lets a test
    // compare the whole log line.
    void SetUp() override { qvSetMsgText(58063, u"m58063[%s,%s]"); }
    // Empties the catalogue again, so the text set above is not left behind for other tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    static TXMLAttributeList named(const char16_t* value) {
        TXMLElement element;
        element.addAttribute(QvUString(u"NAME"), QvUString(value));
        // An index that must not be taken over: a reader that used it would answer 9 instead of 0.
        element.addAttribute(QvUString(u"INDEX"), QvUString(u"9"));
        return element.getXMLAttributes();
    }

    TRefRepository m_repository;
};

TEST_F(AllowedValueReader, SameValueTwiceIsRejectedIgnoringCase) {
    TRepObjectAttr mode = makeImportAttr(300, 1, REP_ATTR_MULTIVALUED, 1, u"0", u"Mode");
    mode.addMultiValue(new TRepMultivaluedAttr(u"Fast", 0));
    mode.addMultiValue(new TRepMultivaluedAttr(u"Safe", 0));
    zostrstream log;
    int error = 0;

    TRepMultivaluedAttr fresh;
    const TXMLAttributeList third = named(u"Balanced");
    // Accepting returns 1 and fills the entry, but does not add it to the parent's list; that is
    // left to the caller.
    EXPECT_EQ(fresh.readPluginElement(&m_repository, &third, &mode, &log, error), 1);
    EXPECT_EQ(fresh.getValue(), QvUString(u"Balanced"));
    EXPECT_EQ(fresh.getIndex(), 0u);  // "INDEX" is not read: the list position numbers entries
    EXPECT_EQ(fresh.getRepository(), &m_repository);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(log.str().isEmpty());

    TRepMultivaluedAttr twice;
    // Differs from the listed "Safe" in case only, and matches the second entry, so the check has
    // to go past the first.
    const TXMLAttributeList again = named(u"sAFE");
    EXPECT_EQ(twice.readPluginElement(&m_repository, &again, &mode, &log, error), 0);
    EXPECT_EQ(error, 1);
    // The message shows the value as the new element spells it, not as the list holds it.
    EXPECT_EQ(log.str(), QvUString(u"m58063[sAFE,Mode]\n"));

    // Without a stream the rejection is only the flag.
    int quietError = 0;
    // A flag of its own is needed, because the rejection above has already set the other one to 1.
    TRepMultivaluedAttr quiet;
    const TXMLAttributeList first = named(u"FAST");
    EXPECT_EQ(quiet.readPluginElement(&m_repository, &first, &mode, nullptr, quietError), 0);
    EXPECT_EQ(quietError, 1);
    // Still Fast and Safe: neither the accepted Balanced nor the two rejected values were added.
    EXPECT_EQ(mode.getMultiValues()->entries(), 2u);
}

TEST_F(AllowedValueReader, OtherParentsAreNotChecked) {
    // The same list, log and error flag serve all three reads, so a rejection in any of them shows
    // in the checks at the end.
    const TXMLAttributeList attributes = named(u"Fast");
    zostrstream log;
    int error = 0;

    // A parent that is not an attribute: its business.
    TRepMultivaluedAttr otherParent(u"Fast", 0);
    TRepMultivaluedAttr underEntry;
    EXPECT_EQ(underEntry.readPluginElement(&m_repository, &attributes, &otherParent, &log, error), 1);
    EXPECT_EQ(underEntry.getValue(), QvUString(u"Fast"));

    // An attribute that lists no allowed values yet, and no parent at all.
    TRepObjectAttr bare = makeImportAttr(300, 2, REP_ATTR_MULTIVALUED, 1, u"0", u"Bare");
    TRepMultivaluedAttr underBare;
    EXPECT_EQ(underBare.readPluginElement(&m_repository, &attributes, &bare, &log, error), 1);
    TRepMultivaluedAttr orphan;
    EXPECT_EQ(orphan.readPluginElement(&m_repository, &attributes, nullptr, &log, error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(log.str().isEmpty());
}

}  // namespace
