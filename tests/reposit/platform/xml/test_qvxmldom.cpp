/*
 * Exercises the XML node tree in two ways: built by hand through the model's create calls, and
 * read from files on disk. The hand-built tests start from Tree, change nodes through it or
 * through the nodes, and compare child lists written as comma-separated strings, forwards and
 * backwards. The reading tests write a document with writeTemp, pass its path to createDOMTree,
 * and then walk the nodes it made; those that validate must set an entity handler first, as it
 * supplies the document type. A last test covers the detached element that carries names, values
 * and attributes into and out of the tree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlentity.h"
#include "reposit/platform/xml/qvxmlerror.h"
#include "tests/support/temppath.h"

namespace {

// Follows the next-sibling links from the first child, so a whole order is checked in one
// comparison. A parent without children gives an empty string.
std::u16string names(const TXMLDOMNode* parent) {
    std::u16string out;
    for (const TXMLDOMNode* c = parent->getFirstChild(); c; c = c->getNextSibling()) {
        if (!out.empty()) out += u',';
        out += c->getName();
    }
    return out;
}

// Children listed backwards through the previous-sibling links, to check both directions.
std::u16string namesBackwards(const TXMLDOMNode* parent) {
    // Starts at the last child, so a stale last-child or previous-sibling link shows here even
    // when names gives the right order.
    std::u16string out;
    for (const TXMLDOMNode* c = parent->getLastChild(); c; c = c->getPreviousSibling()) {
        if (!out.empty()) out += u',';
        out += c->getName();
    }
    return out;
}

// Splits at the commas and joins the parts from last to first, giving what namesBackwards must
// return for a list that names returned. An empty list stays empty.
std::u16string reversed(const std::u16string& list) {
    std::vector<std::u16string> parts;
    size_t from = 0;
    // For "A,B1" the first pass takes "A" and sets from to 2; the second finds no comma, takes
    // "B1" up to size 4 and sets from to 5, which ends the loop.
    while (from <= list.size() && !list.empty()) {
        size_t comma = list.find(u',', from);
        if (comma == std::u16string::npos) comma = list.size();
        parts.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    std::u16string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out += u',';
        out += *it;
    }
    return out;
}

// Gives an element with a name but no value and no attributes, so a node made from it has a null
// value until a test sets one.
TXMLElementLite element(const QvUChar* name) {
    TXMLElementLite e(20);
    e.setName(QvUString(name));
    return e;
}

// The order of the members matters: root is made by calling model, so model must be declared, and
// thus constructed, before it. add passes on the model's null result when a node is refused, and
// with no before node it appends.
struct Tree {
    TXMLDOMModel model{TXMLBaseEnums::eDOMGenerate};
    TXMLDOMNode* root = model.createXMLRootNode(u"R");
    TXMLDOMNode* add(TXMLDOMNode* parent, const QvUChar* name, TXMLDOMNode* before = nullptr) {
        return model.createXMLChildNode(parent, element(name), before, 0);
    }
};

}  // namespace

// The names are given in neither alphabetical nor length order, so a store that sorted them would
// fail the index checks.
TEST(XmlDom, AttributesKeepTheOrderTheyWereFirstSet) {
    Tree t;
    TXMLDOMNode* n = t.root;
    const QvUChar* order[] = {u"NAME", u"DESCRIPTION", u"VERSION", u"A", u"Z", u"B", u"ORDER", u"X1", u"X2"};
    for (const QvUChar* a : order) ASSERT_EQ(n->setAttribute(a, u"v"), 0);
    // Setting one again, with a longer and then a shorter value, keeps its place.
    ASSERT_EQ(n->setAttribute(u"Z", u"a much longer value than before"), 0);
    // NAME gets a shorter value and Z above got a longer one; the count must stay 9, since setting
    // an existing name replaces its value and adds no entry.
    ASSERT_EQ(n->setAttribute(u"NAME", u"n"), 0);
    ASSERT_EQ(n->getAttributeCount(), 9u);
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(std::u16string(n->getAttributeName(i)), order[i]) << i;
    EXPECT_EQ(std::u16string(n->getAttribute(u"Z")), u"a much longer value than before");
    EXPECT_EQ(std::u16string(n->getAttribute(u"NAME")), u"n");
    EXPECT_EQ(n->getAttribute(u"name"), nullptr);  // names are case-sensitive
    EXPECT_EQ(n->getAttribute(u"MISSING"), nullptr);
    // The valid indexes are 0 to 8; one past the end gives null.
    EXPECT_EQ(n->getAttributeName(9), nullptr);
    // An empty or null name is refused with -1 and adds nothing, which the count of 9 in the view
    // below confirms.
    EXPECT_EQ(n->setAttribute(u"", u"x"), -1);
    EXPECT_EQ(n->setAttribute(nullptr, u"x"), -1);

    // The caller owns the element that getXMLElement returns, hence the unique_ptr.
    std::unique_ptr<TXMLElementLite> view(t.model.getXMLElement(n));
    ASSERT_EQ(view->getAttributeCount(), 9u);
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(view->getAttribute(i)->getName(), QvUString(order[i]));
    EXPECT_EQ(view->getName(), QvUString(u"R"));
    EXPECT_EQ(view->hasValue(), 0);
}

TEST(XmlDom, ManyNodesGrowingAttributesDoNotShareStorage) {
    // Attribute arrays freed while one node grows are handed to the next: values must stay apart.
    Tree t;
    std::vector<TXMLDOMNode*> nodes;
    // Node i gets i % 140 + 1 attributes: node 0 has 1, node 139 has 140 and node 140 starts again
    // at 1. Small lists thus follow large ones, when storage given up during growth is there to be
    // taken.
    for (int i = 0; i < 200; ++i) {
        TXMLDOMNode* n = t.add(t.root, u"E");
        nodes.push_back(n);
        // The names stay distinct within a node: the digit is a % 10 and the run of x grows by one
        // for each ten, so a = 3 gives "A3x" and a = 13 gives "A3xx". A repeated name would
        // replace a value and spoil the counts below.
        for (int a = 0; a <= i % 140; ++a) {
            std::u16string name =
                u"A" + std::u16string(1, QvUChar(u'0' + a % 10)) + std::u16string(a / 10 + 1, u'x');
            // The value is one letter chosen by the node's index, so neighbouring nodes differ and
            // a value overwritten by a neighbour is noticed. Node 0 writes "a", node 1 "b", and
            // node 26 "a" again.
            std::u16string value(1, QvUChar(u'a' + i % 26));
            EXPECT_EQ(0, n->setAttribute(name.c_str(), value.c_str()));
        }
    }
    // Checked in a second pass, after the last node has grown, so damage done to an earlier node
    // by a later one is seen.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(nodes[i]->getAttributeCount(), unsigned(i % 140 + 1)) << i;
        for (unsigned a = 0; a < nodes[i]->getAttributeCount(); ++a)
            ASSERT_EQ(nodes[i]->getAttributeValue(a)[0], QvUChar(u'a' + i % 26)) << i << " " << a;
    }
    // The 200 children and the root.
    EXPECT_EQ(t.model.getNodeCount(), 201u);
}

TEST(XmlDom, RootHasNoParentAndOnlyOneRootIsCreated) {
    TXMLDOMModel m(TXMLBaseEnums::eDOMGenerate);
    EXPECT_EQ(m.getXMLRootNode(), nullptr);
    // An empty name makes no root and leaves the model able to make one on the next call.
    EXPECT_EQ(m.createXMLRootNode(u""), nullptr);
    TXMLDOMNode* r = m.createXMLRootNode(u"QUARVELIN");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getParent(), nullptr);
    EXPECT_EQ(r->getNextSibling(), nullptr);
    EXPECT_EQ(r->getPreviousSibling(), nullptr);
    EXPECT_EQ(r->getNodeType(), TXMLDOMNode::eXMLElementNode);
    // Pins the number itself, so renumbering the enumeration fails here.
    EXPECT_EQ(int(TXMLDOMNode::eXMLElementNode), 8);
    EXPECT_EQ(m.getXMLRootNode(), r);
    // While a root exists a second is refused, and the first stays in place; destroyDOM has to
    // come before another can be made.
    EXPECT_EQ(m.createXMLRootNode(u"OTHER"), nullptr);
    // The tree goes away with this call, so r must not be used after it.
    m.destroyDOM();
    EXPECT_EQ(m.getXMLRootNode(), nullptr);
    EXPECT_NE(m.createXMLRootNode(u"AGAIN"), nullptr);
}

// The list grows as B; B,D; A,B,D; A,B,C,D; A,B,C,D,E. This covers an insertion before the first
// child, one between two children and an append, which touch different links.
TEST(XmlDom, ChildrenAreAppendedOrInsertedBeforeASibling) {
    Tree t;
    TXMLDOMNode* b = t.add(t.root, u"B");
    TXMLDOMNode* d = t.add(t.root, u"D");
    t.add(t.root, u"A", b);  // before the first child
    t.add(t.root, u"C", d);  // in the middle
    t.add(t.root, u"E");     // at the end
    EXPECT_EQ(names(t.root), u"A,B,C,D,E");
    EXPECT_EQ(namesBackwards(t.root), u"E,D,C,B,A");
    EXPECT_EQ(b->getParent(), t.root);
    // A reference node that is not a child of the parent is refused.
    TXMLDOMNode* inner = t.add(b, u"X");
    // inner is a child of b, so it cannot mark a place among the root's children.
    EXPECT_EQ(t.add(t.root, u"Y", inner), nullptr);
    // A null parent, or an element that was given no name, creates nothing; the order checked last
    // shows that the three refusals left the list as it was.
    EXPECT_EQ(t.model.createXMLChildNode(nullptr, element(u"Y"), nullptr, 0), nullptr);
    EXPECT_EQ(t.model.createXMLChildNode(t.root, TXMLElementLite(), nullptr, 0), nullptr);
    EXPECT_EQ(names(t.root), u"A,B,C,D,E");
}

// The last argument decides whether the element's attributes are taken over: with 0 the node gets
// the name and value alone, with 1 the two attributes as well.
TEST(XmlDom, ChildNodeTakesNameValueAndOptionallyAttributes) {
    Tree t;
    TXMLElementLite e = element(u"FIELD");
    // Setting an empty string still counts as setting a value. The node then returns a pointer to
    // an empty text, while the node N below, whose element had no value set, returns null.
    e.setValue(QvUString());
    e.setAttribute(u"NAME", u"f1");
    e.setAttribute(u"TYPE", u"int");
    TXMLDOMNode* plain = t.model.createXMLChildNode(t.root, e, nullptr, 0);
    TXMLDOMNode* full = t.model.createXMLChildNode(t.root, e, nullptr, 1);
    ASSERT_NE(plain->getValue(), nullptr);  // an empty value is a value
    EXPECT_EQ(plain->getValue()[0], 0);
    EXPECT_EQ(plain->getAttributeCount(), 0u);
    ASSERT_EQ(full->getAttributeCount(), 2u);
    EXPECT_EQ(std::u16string(full->getAttributeName(1)), u"TYPE");
    TXMLDOMNode* noValue = t.add(t.root, u"N");
    EXPECT_EQ(noValue->getValue(), nullptr);
}

TEST(XmlDom, MoveGivesTheExpectedSiblingOrders) {
    // The names refer to a tree built afresh for each row: R holds A, B, C and D, and B holds B1.
    // rootOrder and bOrder are the children of R and of B after the move; a refused move must
    // leave both as they were.
    struct Case {
        const char* what;
        const QvUChar* node;
        const QvUChar* parent;  // R or a child name
        const QvUChar* before;  // null: at the end
        int result;
        std::u16string rootOrder;
        std::u16string bOrder;
    };
    const Case cases[] = {
        {"to the end", u"A", u"R", nullptr, 0, u"B,C,D,A", u"B1"},
        {"to the front", u"D", u"R", u"A", 0, u"D,A,B,C", u"B1"},
        {"before its own next sibling", u"B", u"R", u"C", 0, u"A,B,C,D", u"B1"},
        {"before itself", u"C", u"R", u"C", 0, u"A,B,C,D", u"B1"},
        {"into another parent", u"C", u"B", u"B1", 0, u"A,B,D", u"C,B1"},
        {"out of a parent", u"B1", u"R", u"A", 0, u"B1,A,B,C,D", u""},
        {"into its own subtree", u"B", u"B1", nullptr, -1, u"A,B,C,D", u"B1"},
        {"before a node of another parent", u"A", u"R", u"B1", -1, u"A,B,C,D", u"B1"},
        {"the root", u"R", u"B", nullptr, -1, u"A,B,C,D", u"B1"},
    };
    // A new tree for each row keeps one move from changing the start of the next.
    for (const Case& c : cases) {
        Tree t;
        TXMLDOMNode* n[5];
        n[0] = t.add(t.root, u"A");
        n[1] = t.add(t.root, u"B");
        n[2] = t.add(t.root, u"C");
        n[3] = t.add(t.root, u"D");
        n[4] = t.add(n[1], u"B1");
        // Turns a name from the table into a node. A null name gives a null node, which move takes
        // as "at the end", and R is handled apart because n holds just the five nodes below it.
        // Matching by name keeps working after a move, as the array does not depend on positions.
        auto find = [&](const QvUChar* name) -> TXMLDOMNode* {
            if (!name) return nullptr;
            if (std::u16string(name) == u"R") return t.root;
            for (TXMLDOMNode* x : n)
                if (std::u16string(x->getName()) == name) return x;
            return nullptr;
        };
        TXMLDOMNode* moving = find(c.node);
        EXPECT_EQ(moving->move(find(c.parent), find(c.before)), c.result) << c.what;
        EXPECT_EQ(names(t.root), c.rootOrder) << c.what;
        EXPECT_EQ(names(n[1]), c.bOrder) << c.what;
        // Both parents are checked backwards too, since a move has to mend the links at the place
        // it leaves and at the place it enters. For "out of a parent" the root must read
        // D,C,B,A,B1 and B must be empty.
        EXPECT_EQ(namesBackwards(t.root), reversed(c.rootOrder)) << c.what;
        EXPECT_EQ(namesBackwards(n[1]), reversed(c.bOrder)) << c.what;
        // The parent is compared only after a successful move; in a refused row the table's parent
        // is the one that was turned down.
        if (c.result == 0) {
            EXPECT_EQ(moving->getParent(), find(c.parent)) << c.what;
        }
    }
}

TEST(XmlDom, MoveAcrossDocumentsIsRefused) {
    Tree a, b;
    TXMLDOMNode* child = a.add(a.root, u"C");
    // Appending to the other root needs no reference node, so the refusal can come only from the
    // two nodes belonging to different models. The checks after it show that neither tree changed.
    EXPECT_EQ(child->move(b.root, nullptr), -1);
    EXPECT_EQ(names(a.root), u"C");
    EXPECT_EQ(b.root->getFirstChild(), nullptr);
}

TEST(XmlDom, ChildrenFilteredByTypeAndName) {
    Tree t;
    t.add(t.root, u"SOURCE");
    TXMLDOMNode* t1 = t.add(t.root, u"TARGET");
    t.add(t.root, u"SOURCE");
    TXMLDOMNode* t2 = t.add(t.root, u"TARGET");
    t.add(t1, u"TARGET");  // a grandchild is not a child
    std::vector<TXMLDOMNode*> out;
    // Matches come back in document order with their number as the result. The TARGET under t1 is
    // not found, since the search does not go below the direct children.
    EXPECT_EQ(t.root->getChildren(out, TXMLDOMNode::eXMLElementNode, u"TARGET"), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], t1);
    EXPECT_EQ(out[1], t2);
    out.clear();
    // A null name matches any name, so the four direct children count and the grandchild does not.
    EXPECT_EQ(t.root->getChildren(out, TXMLDOMNode::eXMLElementNode, nullptr), 4u);
    out.clear();
    // These three calls share one vector: a name in the wrong case, a name no node has, and a type
    // none of the children has. As nothing matches, it must still be empty at the end.
    EXPECT_EQ(t.root->getChildren(out, TXMLDOMNode::eXMLElementNode, u"target"), 0u);
    EXPECT_EQ(t.root->getChildren(out, TXMLDOMNode::eXMLElementNode, u"NEVERUSED"), 0u);
    EXPECT_EQ(t.root->getChildren(out, TXMLDOMNode::eXMLNodeUnknown, nullptr), 0u);
    EXPECT_TRUE(out.empty());
}

// Equality is identity: two siblings with the same name and no content still differ, while a node
// reached by another path equals itself.
TEST(XmlDom, NodesAreEqualOnlyToThemselves) {
    Tree t;
    TXMLDOMNode* a = t.add(t.root, u"A");
    TXMLDOMNode* a2 = t.add(t.root, u"A");
    EXPECT_TRUE(*a == *t.root->getFirstChild());
    EXPECT_FALSE(*a == *a2);
    EXPECT_TRUE(*a != *a2);
}

// Goes from short to longer to a single character, so a value must cope with outgrowing its first
// length and must not show the tail of a longer one left behind.
TEST(XmlDom, ValuesCanBeReplacedAndCleared) {
    Tree t;
    t.root->setValue(u"short");
    t.root->setValue(u"a longer value");
    EXPECT_EQ(std::u16string(t.root->getValue()), u"a longer value");
    t.root->setValue(u"x");
    EXPECT_EQ(std::u16string(t.root->getValue()), u"x");
    // Null removes the value, so getValue gives null again; this is not the same as setting an
    // empty text.
    t.root->setValue(static_cast<const QvUChar*>(nullptr));
    EXPECT_EQ(t.root->getValue(), nullptr);
}

// ---- reading a document into the tree ----

namespace {

// The tests rely on three rules here: an ITEM without NAME is invalid, an ITEM without KIND gets
// "A", and CTL holds elements only, so white space between its children is not content.
const char* kDomDtd =
    "<!ELEMENT CTL (ITEM*)>\n"
    "<!ELEMENT ITEM (#PCDATA|SUB)*>\n"
    "<!ELEMENT SUB EMPTY>\n"
    "<!ATTLIST ITEM NAME CDATA #REQUIRED KIND (A|B) \"A\">\n";

class FixedDtd : public TXMLEntityHandler {
  public:
    // Answers for "ctl.dtd" and gives an empty buffer for other names; a null system id is treated
    // as an empty one. The text is a string literal, so it outlives a buffer that points to it.
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar* systemId,
                                   const QvUChar*, const QvUChar*) override {
        if (std::u16string(systemId ? systemId : u"") != u"ctl.dtd") return TXMLEntityBuffer();
        return TXMLEntityBuffer(const_cast<char*>(kDomDtd), 0);
    }
};

// The stream is a temporary, so the file is flushed and closed before the path is returned and can
// be parsed at once. Binary mode keeps the line ends as written, and a name used again overwrites
// the earlier file.
std::string writeTemp(const std::string& name, const std::string& text) {
    std::string path = processTempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(XmlDomRead, ValidDocumentBecomesATreeWithDefaultsAndValues) {
    std::string path = writeTemp("dom_ok.xml",
                                 "<?xml version='1.0'?>\n<!DOCTYPE CTL SYSTEM 'ctl.dtd'>\n<CTL>\n"
                                 "  <ITEM NAME='one'>text &amp; more</ITEM>\n"
                                 "  <ITEM NAME='two' KIND='B'>\n    <SUB/>\n  </ITEM>\n"
                                 "  <!-- a comment --><ITEM NAME='three'/>\n</CTL>\n");
    // Both handlers are passed to the model by address, so they are declared before it and are
    // destroyed after it.
    FixedDtd dtd;
    TXMLDefaultErrorHandler errors;
    TXMLDOMModel m(TXMLBaseEnums::eDOMDocument);
    m.doValidation(TXMLBaseEnums::eValAuto);
    m.setEntityHandler(&dtd);
    m.setErrorHandler(&errors);
    ASSERT_EQ(m.createDOMTree(QvUString(path.c_str())), 0)
        << errors.getLastException().getFormattedMessage().toUtf8();
    TXMLDOMNode* root = m.getXMLRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(std::u16string(root->getName()), u"CTL");
    EXPECT_EQ(root->getValue(), nullptr);  // only white space between its children
    EXPECT_EQ(names(root), u"ITEM,ITEM,ITEM");
    TXMLDOMNode* one = root->getFirstChild();
    EXPECT_EQ(std::u16string(one->getValue()), u"text & more");
    ASSERT_EQ(one->getAttributeCount(), 2u);  // the DTD's default comes after the given one
    EXPECT_EQ(std::u16string(one->getAttributeName(1)), u"KIND");
    EXPECT_EQ(std::u16string(one->getAttribute(u"KIND")), u"A");
    TXMLDOMNode* two = one->getNextSibling();
    // ITEM may hold text, yet the white space around SUB does not become a value.
    EXPECT_EQ(two->getValue(), nullptr);
    EXPECT_EQ(names(two), u"SUB");
    // CTL, three ITEM and one SUB; the comment in the document adds no node, and names(root) above
    // shows it is no sibling either.
    EXPECT_EQ(m.getNodeCount(), 5u);
    EXPECT_EQ(errors.getErrorCount(), 0u);
}

TEST(XmlDomRead, InvalidOrMalformedDocumentKeepsThePreviousTree) {
    FixedDtd dtd;
    TXMLDefaultErrorHandler errors;
    TXMLDOMModel m(TXMLBaseEnums::eDOMDocument);
    m.doValidation(TXMLBaseEnums::eValAuto);
    m.setEntityHandler(&dtd);
    m.setErrorHandler(&errors);
    // A hand-made root stands for the previous tree. Its name occurs in none of the documents
    // below, so finding it afterwards proves that the failed read did not replace it.
    ASSERT_NE(m.createXMLRootNode(u"KEEP"), nullptr);
    const std::string bad[] = {
        "<!DOCTYPE CTL SYSTEM 'ctl.dtd'><CTL><ITEM/></CTL>",    // NAME is required
        "<!DOCTYPE CTL SYSTEM 'ctl.dtd'><CTL><ITEM NAME='x'>",  // truncated
        "<CTL><ITEM NAME='x'></CTL>",                           // mismatched tags
        "",                                                     // empty
    };
    for (const std::string& text : bad) {
        // Cleared before each document, so the error count belongs to this one and not to those
        // before it.
        errors.reset();
        std::string path = writeTemp("dom_bad.xml", text);
        EXPECT_EQ(m.createDOMTree(QvUString(path.c_str())), -1) << text;
        EXPECT_GT(errors.getErrorCount(), 0u) << text;
        EXPECT_EQ(std::u16string(m.getXMLRootNode()->getName()), u"KEEP") << text;
    }
    errors.reset();
    // A file that cannot be opened is reported as one critical error; the reset above makes the
    // exact count meaningful.
    EXPECT_EQ(m.createDOMTree(QvUString((testing::TempDir() + "no/such/file.xml").c_str())), -1);
    EXPECT_EQ(errors.getCriticalCount(), 1u);
}

TEST(XmlDomRead, ParsedAttributesKeepDocumentOrderAndADoctypeNeedsAHandler) {
    std::string doc = "<R";
    // The names run from a2999 down to a0, so index i holds the name with number 2999 - i: index 0
    // is a2999, index 1 is a2998 and index 2999 has the value 0.
    for (int i = 2999; i >= 0; --i) doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    doc += "/>";
    std::string path = writeTemp("dom_attrs.xml", doc);
    TXMLDOMModel m;
    ASSERT_EQ(m.createDOMTree(QvUString(path.c_str())), 0);
    TXMLDOMNode* r = m.getXMLRootNode();
    ASSERT_EQ(r->getAttributeCount(), 3000u);
    EXPECT_EQ(std::u16string(r->getAttributeName(0)), u"a2999");
    EXPECT_EQ(std::u16string(r->getAttributeValue(2999)), u"0");
    std::unique_ptr<TXMLElementLite> view(m.getXMLElement(r));
    EXPECT_EQ(view->getAttribute(1)->getName(), QvUString(u"a2998"));

    // Without an entity handler the document type cannot be read, so validation cannot pass.
    std::string typed = writeTemp("dom_typed.xml", "<!DOCTYPE CTL SYSTEM 'ctl.dtd'><CTL/>");
    TXMLDefaultErrorHandler errors;
    TXMLDOMModel v;
    v.doValidation(TXMLBaseEnums::eValAuto);
    v.setErrorHandler(&errors);
    EXPECT_EQ(v.createDOMTree(QvUString(typed.c_str())), -1);
    EXPECT_EQ(errors.getCriticalCount(), 1u);
    // This model had no tree before, so the failed read leaves it without a root.
    EXPECT_EQ(v.getXMLRootNode(), nullptr);
}

// Comparing each name with those before it would take about 20 billion comparisons for 200000
// attributes (200000 squared, halved).
TEST(XmlDomRead, TwoHundredThousandAttributesAreTakenOverWithoutASearch) {
    // Setting each parsed attribute through a duplicate search made this quadratic.
    const int kCount = 200000;
    std::string doc = "<R";
    for (int i = 0; i < kCount; ++i) doc += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
    doc += "/>";
    std::string path = writeTemp("dom_many_attrs.xml", doc);
    TXMLDOMModel m;
    ASSERT_EQ(m.createDOMTree(QvUString(path.c_str())), 0);
    TXMLDOMNode* r = m.getXMLRootNode();
    ASSERT_EQ(r->getAttributeCount(), unsigned(kCount));
    // Samples both ends and the middle; index i must hold the name a followed by i and the value v
    // followed by i.
    for (int i : {0, 1, kCount / 2, kCount - 1}) {
        EXPECT_EQ(std::u16string(r->getAttributeName(unsigned(i))),
                  QvUString(("a" + std::to_string(i)).c_str()).str());
        EXPECT_EQ(std::u16string(r->getAttributeValue(unsigned(i))),
                  QvUString(("v" + std::to_string(i)).c_str()).str());
    }
    // A lookup by name must still reach the last attribute, although the names were not searched
    // while being taken over.
    EXPECT_EQ(std::u16string(r->getAttribute(u"a199999")), u"v199999");
}

// Siblings whose names and attribute lists differ from the one before them in length, in content
// of the same length, and in order: each node keeps its own document's names, and one name is one
// interned text however it was found.
TEST(XmlDomRead, ParsedNamesFollowTheDocumentWhereNeighboursDiffer) {
    struct Case {
        const char* markup;
        const char16_t* name;
        const char16_t* attributes;  // names in order, comma-separated
    };
    // Each row changes something against the one before. The second swaps the order but keeps both
    // lengths, the third changes the name but not its length, and the sixth drops the attributes.
    // The last holds a nested ab, used below.
    const Case cases[] = {
        {"<ab x='1' y='2'/>", u"ab", u"x,y"},
        {"<ab y='3' x='4'/>", u"ab", u"y,x"},
        {"<ac x='5'/>", u"ac", u"x"},
        {"<a xy='6' x='7' z='8'/>", u"a", u"xy,x,z"},
        {"<ab x='9' yy='10'/>", u"ab", u"x,yy"},
        {"<ab/>", u"ab", u""},
        {"<ab x='11' y='12'/>", u"ab", u"x,y"},
        {"<abc y='13' x='14'><ab z='15'/></abc>", u"abc", u"y,x"},
    };
    std::string doc = "<R>";
    for (const Case& c : cases) doc += c.markup;
    doc += "</R>";
    TXMLDOMModel m;
    ASSERT_EQ(m.createDOMTree(QvUString(writeTemp("dom_neighbours.xml", doc).c_str())), 0);
    const TXMLDOMNode* node = m.getXMLRootNode()->getFirstChild();
    std::vector<const TXMLDOMNode*> children;
    for (const Case& c : cases) {
        ASSERT_NE(node, nullptr) << c.markup;
        children.push_back(node);
        EXPECT_EQ(std::u16string(node->getName()), c.name) << c.markup;
        std::u16string attributes;
        for (unsigned i = 0; i < node->getAttributeCount(); ++i) {
            if (i) attributes += u',';
            attributes += node->getAttributeName(i);
            EXPECT_EQ(node->getAttributeNameLength(i), std::u16string(node->getAttributeName(i)).size());
        }
        EXPECT_EQ(attributes, c.attributes) << c.markup;
        node = node->getNextSibling();
    }
    // The eight rows account for the children of R; the nested element must not appear as a ninth.
    EXPECT_EQ(node, nullptr);
    std::vector<TXMLDOMNode*> found;
    // Rows 1, 2, 5, 6 and 7 are named ab; the ab inside abc is a grandchild and is not counted.
    EXPECT_EQ(m.getXMLRootNode()->getChildren(found, TXMLDOMNode::eXMLElementNode, u"ab"), 5u);
    const TXMLDOMNode* nested = m.getXMLRootNode()->getLastChild()->getFirstChild();
    ASSERT_NE(nested, nullptr);
    // Compares the pointers and not the characters, unlike the checks above that build strings
    // first. The nested ab must share its name's storage with the first ab found, and its z with
    // the third attribute of the fourth row.
    EXPECT_EQ(nested->getName(), found.front()->getName());
    EXPECT_EQ(nested->getAttributeName(0), children[3]->getAttributeName(2));
}

TEST(XmlDomRead, ParsedNodesTakeMoreAttributesAndKnowTheirLengths) {
    std::string path = writeTemp("dom_grow.xml", "<R><C a='1' b='22' c='333'>text</C><D/></R>");
    TXMLDOMModel m;
    ASSERT_EQ(m.createDOMTree(QvUString(path.c_str())), 0);
    TXMLDOMNode* c = m.getXMLRootNode()->getFirstChild();
    TXMLDOMNode* d = c->getNextSibling();
    // Both arrays grow past their parsed size; neither may overwrite the other.
    for (int i = 0; i < 30; ++i) {
        // The names are n0 to n29, set on the two nodes in turn so that their arrays grow side by
        // side. c ends with 3 + 30 = 33 attributes and d, which was parsed with none, with 30.
        const std::u16string n = u"n" + QvUString::format(u"%d", i).str();
        ASSERT_EQ(c->setAttribute(n.c_str(), u"c"), 0);
        ASSERT_EQ(d->setAttribute(n.c_str(), u"d"), 0);
    }
    // b was parsed as the second attribute, so it keeps index 1 and the count stays 33 while its
    // length goes from 2 to 8.
    ASSERT_EQ(c->setAttribute(u"b", u"replaced"), 0);
    ASSERT_EQ(c->getAttributeCount(), 33u);
    ASSERT_EQ(d->getAttributeCount(), 30u);
    EXPECT_EQ(std::u16string(c->getAttributeName(1)), u"b");
    EXPECT_EQ(std::u16string(c->getAttributeValue(1)), u"replaced");
    EXPECT_EQ(c->getAttributeValueLength(1), 8u);
    EXPECT_EQ(c->getAttributeValueLength(2), 3u);
    // Index 32 is the last one, n29, hence three characters.
    EXPECT_EQ(c->getAttributeNameLength(32), 3u);
    EXPECT_EQ(std::u16string(c->getAttributeValue(32)), u"c");
    EXPECT_EQ(std::u16string(d->getAttributeValue(29)), u"d");
    EXPECT_EQ(c->getNameLength(), 1u);
    EXPECT_EQ(c->getValueLength(), 4u);
    c->setValue(u"ab");  // shorter: replaced in place
    EXPECT_EQ(c->getValueLength(), 2u);
    c->setValue(u"a longer value");
    EXPECT_EQ(c->getValueLength(), 14u);
    EXPECT_EQ(std::u16string(c->getValue()), u"a longer value");
    // A node without a value has length 0, and so has an attribute index past the end, so a length
    // of 0 alone does not prove that a value exists.
    EXPECT_EQ(d->getValueLength(), 0u);
    EXPECT_EQ(c->getAttributeValueLength(99), 0u);
}

// Elements of a document repeat their attribute values; changing one element's value leaves
// every other element's alone, whatever the length of the new value.
TEST(XmlDomRead, ChangingAParsedValueLeavesEqualValuesOfOtherElementsAlone) {
    const std::string path = writeTemp("dom_repeats.xml",
                                       "<R><F a='same' b='x1'/><F a='same' b='x2'/><F a='same' b='x1'/>"
                                       "<G a='same'>same</G></R>");
    // Against the parsed "same" these are shorter, of equal length and longer, so a change made in
    // place and one that needs new room are both tried.
    const std::u16string replacements[] = {u"s", u"SAME", u"a much longer value"};
    for (const std::u16string& replacement : replacements) {
        SCOPED_TRACE(std::string(replacement.begin(), replacement.end()));
        // The file is read again for each replacement, so each round starts from the parsed
        // values.
        TXMLDOMModel m;
        ASSERT_EQ(m.createDOMTree(QvUString(path.c_str())), 0);
        TXMLDOMNode* first = m.getXMLRootNode()->getFirstChild();
        ASSERT_EQ(first->setAttribute(u"a", replacement.c_str()), 0);
        ASSERT_EQ(first->setAttribute(u"b", replacement.c_str()), 0);
        first->setValue(replacement.c_str());
        EXPECT_EQ(std::u16string(first->getAttribute(u"a")), replacement);
        EXPECT_EQ(std::u16string(first->getAttribute(u"b")), replacement);
        // The count shows that the loop really visited the two other F elements and G.
        size_t others = 0;
        for (const TXMLDOMNode* n = first->getNextSibling(); n; n = n->getNextSibling(), ++others) {
            EXPECT_EQ(std::u16string(n->getAttribute(u"a")), u"same");
            EXPECT_EQ(n->getAttributeValueLength(0), 4u);
        }
        EXPECT_EQ(others, 3u);
        // The third element had the same b as the first, and G has "same" both as an attribute and
        // as its text; a change written into shared text would show in one of them.
        const TXMLDOMNode* third = first->getNextSibling()->getNextSibling();
        EXPECT_EQ(std::u16string(third->getAttribute(u"b")), u"x1");
        EXPECT_EQ(std::u16string(third->getNextSibling()->getValue()), u"same");
    }
}

TEST(XmlElementLite, SetReplacesAddAppendsAndCopiesAreDeep) {
    TXMLElementLite e(20);
    e.setName(u"E");
    e.setAttribute(u"A", u"1");
    e.setAttribute(u"B", u"2");
    // A exists already, so its value is replaced and the count stays 2.
    e.setAttribute(u"A", u"3");
    ASSERT_EQ(e.getAttributeCount(), 2u);
    EXPECT_EQ(*e.getAttributeValue(u"A"), QvUString(u"3"));
    EXPECT_EQ(e.getAttributeValue(u"C"), nullptr);
    e.addAttribute(u"C", u"4");
    TXMLElementLite copy(e);
    // Changed after the copy was made, so the copy still reading 4 shows that it has its own
    // value.
    e.setAttribute(u"C", u"changed");
    EXPECT_EQ(*copy.getAttributeValue(u"C"), QvUString(u"4"));
    // Compares addresses: the copy holds attribute objects of its own.
    EXPECT_NE(copy.getAttribute(0), e.getAttribute(0));
    EXPECT_EQ(copy.getXMLAttributes().entries(), 3u);
    // With three entries the indexes are 0 to 2, and one past the end gives null.
    EXPECT_EQ(copy.getXMLAttributes()[3], nullptr);
}
