/*
 * Checks how TRepXMLInfo keeps its list of TXMLMetaInfo entries through XML export and import,
 * copying, replacing and archiving. Entries are built by hand or read from XMLTEXT elements, and
 * the results are examined through getMetaInfos or by exporting again. The export checks flatten
 * each child element to a list of attribute names and values, so one comparison covers content,
 * omission and order. The kind number of an entry decides whether it is exported and under which
 * TYPE word.
 */
#include "reposit/source_target/txmlinfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Returns a raw pointer that the caller must place: the tests hand it to addMetaInfo or
// setAttached and do not delete it afterwards, or hold it in a unique_ptr.
TXMLMetaInfo* entry(uint32_t kind, const QvUString& ns, const QvUString& text) {
    auto* e = new TXMLMetaInfo;
    e->m_kind = kind;
    e->m_namespace = ns;
    e->m_text = text;
    return e;
}

// The XMLTEXT children exported for info, each as its attribute names and values in order.
std::vector<std::vector<QvUString>> exported(TRepXMLInfo& info, TRefRepository& host) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    // EXPECT is used here because the fatal ASSERT macros need a function returning void, and this
    // one returns a vector.
    EXPECT_EQ(info.exportXMLNode(&root, context, &node), 0);
    EXPECT_EQ(QvUString(node.getDOMNode()->getName()), QvUString(u"XMLINFO"));
    EXPECT_EQ(node.getDOMNode()->getAttributeCount(), 0u);
    std::vector<TXMLDOMNode*> children;
    node.getDOMNode()->getChildren(children, TXMLDOMNode::eXMLElementNode, nullptr);
    std::vector<std::vector<QvUString>> out;
    for (TXMLDOMNode* c : children) {
        EXPECT_EQ(QvUString(c->getName()), QvUString(u"XMLTEXT"));
        std::vector<QvUString> attrs;
        // Names and values alternate in one flat list, so an attribute that was left out or moved
        // makes the comparison in the caller fail.
        for (unsigned i = 0; i < c->getAttributeCount(); ++i) {
            attrs.emplace_back(c->getAttributeName(i));
            attrs.emplace_back(c->getAttributeValue(i));
        }
        out.push_back(attrs);
    }
    return out;
}

// Reads one XMLTEXT element with the given attributes into info.
TRepositObject* importText(TRepXMLInfo& info, TRefRepository& host, std::vector<std::pair<QvUString, QvUString>> attrs) {
    TXMLElement e{QvUString(u"XMLTEXT")};
    for (auto& [n, v] : attrs) e.addAttribute(n, v);
    TXMLAttributeList list = e.getXMLAttributes();
    zostrstream log;
    TImportContext context(QvUString(u"XMLTEXT"), 124, &list, nullptr, &host, &log, nullptr, nullptr, 0);
    return info.handleElement(&context);
}

// Three entries give two elements: kind 2 is written as TABLE and kind 4 as SCHEMA, while kind 3
// is skipped. An empty namespace leaves out the NAMESPACE attribute altogether instead of writing
// it empty.
TEST(XmlInfo, OnlyEntriesOfExportedKindsBecomeXmlTextInOrder) {
    TRefRepository host;
    TRepXMLInfo info;
    info.addMetaInfo(entry(2, u"", u"<table/>"));
    info.addMetaInfo(entry(3, u"", u"legacy"));
    info.addMetaInfo(entry(4, u"urn:x", u"<schema/>"));
    const auto out = exported(info, host);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<QvUString>{u"TYPE", u"TABLE", u"TEXT", u"<table/>"}));
    EXPECT_EQ(out[1], (std::vector<QvUString>{u"TYPE", u"SCHEMA", u"NAMESPACE", u"urn:x", u"TEXT", u"<schema/>"}));
}

TEST(XmlInfo, ImportReadsKindsAndAnUnknownTypeExportsEmpty) {
    TRefRepository host;
    TRepXMLInfo info;
    TRepositObject* made = importText(info, host, {{u"TYPE", u"SCHEMA"}, {u"TEXT", u"s"}});
    ASSERT_NE(made, nullptr);
    importText(info, host, {{u"TYPE", u"NOSUCH"}, {u"TEXT", u"u"}, {u"NAMESPACE", u"n"}});
    ASSERT_EQ(info.getMetaInfos()->entries(), 2u);
    // The object handed back by handleElement is the stored entry itself, not a copy of it.
    EXPECT_EQ(made, (*info.getMetaInfos())[0]);
    EXPECT_EQ((*info.getMetaInfos())[0]->m_kind, 4u);
    EXPECT_EQ((*info.getMetaInfos())[0]->m_namespace, QvUString(u""));
    // An unrecognised TYPE word does not reject the element: the entry is still added, with kind
    // 0.
    EXPECT_EQ((*info.getMetaInfos())[1]->m_kind, 0u);
    RefAssertScope asserts;
    const auto out = exported(info, host);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<QvUString>{u"TYPE", u"SCHEMA", u"TEXT", u"s"}));
    // Kind 0 is exported with an empty TYPE, unlike kind 3, which is dropped. NAMESPACE comes
    // before TEXT although the import gave them the other way round, so the export order does not
    // follow the input.
    EXPECT_EQ(out[1], (std::vector<QvUString>{u"TYPE", u"", u"NAMESPACE", u"n", u"TEXT", u"u"}));
    // Any other child element is not the information's.
    TXMLElement other{QvUString(u"GROUP")};
    TXMLAttributeList list = other.getXMLAttributes();
    zostrstream log;
    TImportContext context(QvUString(u"GROUP"), 29, &list, nullptr, &host, &log, nullptr, nullptr, 0);
    EXPECT_EQ(info.handleElement(&context), nullptr);
    EXPECT_EQ(info.getMetaInfos()->entries(), 2u);
}

// Here the attributes sit on XMLINFO itself and are read by constructUsing. TEXT turns into an
// entry of kind 3 and NAME adds nothing. Since kind 3 is not exported, the old text is kept in
// memory but gives no XMLTEXT child.
TEST(XmlInfo, LegacyTextAttributesBecomeLegacyEntries) {
    TRefRepository host;
    TRepXMLInfo info;
    TXMLElement e{QvUString(u"XMLINFO")};
    e.addAttribute(QvUString(u"TEXT"), QvUString(u"old"));
    e.addAttribute(QvUString(u"NAME"), QvUString(u"ignored"));
    TXMLAttributeList list = e.getXMLAttributes();
    zostrstream log;
    TImportContext context(QvUString(u"XMLINFO"), 123, &list, nullptr, &host, &log, nullptr, nullptr, 0);
    EXPECT_EQ(info.constructUsing(&context), 1);
    ASSERT_EQ(info.getMetaInfos()->entries(), 1u);
    EXPECT_EQ((*info.getMetaInfos())[0]->m_kind, 3u);
    EXPECT_EQ((*info.getMetaInfos())[0]->m_text, QvUString(u"old"));
    EXPECT_TRUE(exported(info, host).empty());
}

// The first pair differs in text and still compares equal. The second pair shares its text but
// differs in the case of the namespace, n against N, and compares unequal.
TEST(XmlInfo, EntriesCompareByKindAndNamespaceOnly) {
    std::unique_ptr<TXMLMetaInfo> a(entry(2, u"n", u"one")), b(entry(2, u"n", u"two")), c(entry(2, u"N", u"one"));
    EXPECT_EQ(*a == *b, 1);
    EXPECT_EQ(*a == *c, 0);
}

TEST(XmlInfo, CopyDuplicatesEntriesAndReplaceGoesByPosition) {
    TRepXMLInfo from;
    from.m_linkValue = 5;
    from.addMetaInfo(entry(2, u"", u"t"));
    from.addMetaInfo(entry(4, u"s", u"schema"));
    from.setAttached(new TXMLMetaInfo);
    TRepXMLInfo copy;
    ASSERT_EQ(copy.copyObject(&from, 0, nullptr), 1);
    EXPECT_EQ(copy.m_linkValue, 5u);
    ASSERT_EQ(copy.getMetaInfos()->entries(), 2u);
    // Different pointers show that the copy has entries of its own, so changing or resetting one
    // object leaves the entries of the other alone.
    EXPECT_NE((*copy.getMetaInfos())[0], (*from.getMetaInfos())[0]);
    EXPECT_EQ((*copy.getMetaInfos())[1]->m_text, QvUString(u"schema"));
    // The attached object is not carried over by copyObject, whereas the archive does keep it.
    EXPECT_EQ(copy.getAttached(), nullptr);

    TRepXMLInfo three;
    three.addMetaInfo(entry(1, u"", u"a"));
    three.addMetaInfo(entry(2, u"", u"b"));
    three.addMetaInfo(entry(4, u"", u"c"));
    // Remembered before the replacement to prove that the entry at position 0 is overwritten in
    // place, not exchanged for a new object.
    TXMLMetaInfo* first = (*three.getMetaInfos())[0];
    TRepXMLInfo one;
    one.addMetaInfo(entry(4, u"x", u"new"));
    ASSERT_EQ(three.replaceObject(&one, 0, nullptr), 1);
    // With three entries against one, position 0 takes the new values and positions 1 and 2 are
    // removed.
    ASSERT_EQ(three.getMetaInfos()->entries(), 1u);
    EXPECT_EQ((*three.getMetaInfos())[0], first);
    EXPECT_EQ(first->m_text, QvUString(u"new"));
    EXPECT_EQ(first->m_kind, 4u);
    // Replacing from a longer list appends copies of the extra entries.
    ASSERT_EQ(one.replaceObject(&from, 0, nullptr), 1);
    ASSERT_EQ(one.getMetaInfos()->entries(), 2u);
    EXPECT_EQ((*one.getMetaInfos())[1]->m_namespace, QvUString(u"s"));
    one.reset();
    // After reset the list still exists and is merely empty.
    EXPECT_EQ(one.getMetaInfos()->entries(), 0u);
}

TEST(XmlInfo, ArchiveRoundTripKeepsEntriesAndAttachedObject) {
    TRepXMLInfo info;
    info.m_linkValue = 9;
    info.addMetaInfo(entry(2, u"n", u"text"));
    info.setAttached(entry(1, u"", u"carried"));
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&info), 0);
    // The reading archive is built on the buffer of the writing one, which is declared earlier and
    // therefore destroyed later.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> read(in.readRootObject());
    // The archive returns a plain TObject, so the cast also checks that the concrete class was
    // restored.
    auto* back = dynamic_cast<TRepXMLInfo*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_linkValue, 9u);
    ASSERT_EQ(back->getMetaInfos()->entries(), 1u);
    EXPECT_EQ((*back->getMetaInfos())[0]->m_text, QvUString(u"text"));
    auto* attached = dynamic_cast<TXMLMetaInfo*>(back->getAttached());
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->m_text, QvUString(u"carried"));
}

}  // namespace
