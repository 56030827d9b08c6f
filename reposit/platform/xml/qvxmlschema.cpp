/*
 * Turns XML Schema text into a tree of elements, attributes and simple types, and writes schema
 * text from declarations made in code. The texts are stored first; createTreeStructure then checks
 * them with the SAX parser, loads the further schemas and after them the main one through one
 * Xerces grammar pool, and has TXMLSchemaLoader walk the resulting model. Look-ups by path or name
 * work on the finished tree, so they need a successful build first. The roots own their nodes,
 * while m_rootIndex and the child indexes hold plain pointers to them and have to be cleared and
 * rebuilt with them. Simple type nodes belong to the adapter and tree nodes just point to them.
 */
#include "reposit/platform/xml/qvxmlschema.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/framework/psvi/XSAnnotation.hpp>
#include <xercesc/framework/psvi/XSAttributeDeclaration.hpp>
#include <xercesc/framework/psvi/XSAttributeUse.hpp>
#include <xercesc/framework/psvi/XSComplexTypeDefinition.hpp>
#include <xercesc/framework/psvi/XSElementDeclaration.hpp>
#include <xercesc/framework/psvi/XSModel.hpp>
#include <xercesc/framework/psvi/XSModelGroup.hpp>
#include <xercesc/framework/psvi/XSNamedMap.hpp>
#include <xercesc/framework/psvi/XSParticle.hpp>
#include <xercesc/framework/psvi/XSSimpleTypeDefinition.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <string>

#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// The largest int, which stands for "no limit" in the precision column. The loader also clamps
// larger facet values to it, so a huge limit and no limit look the same afterwards.
constexpr int kInf = 0x7FFFFFFF;

// Flag bits: 1 takes a precision, 2 takes a scale; the rest say how values travel.
const TXMLXSDTypeMap kXSDTypes[] = {
    {u"string", 0x800 | 1, kInf, 0},
    {u"normalizedString", 0x800 | 1, kInf, 0},
    {u"token", 0x800 | 1, kInf, 0},
    {u"language", 0x800 | 1, kInf, 0},
    {u"Name", 0x800 | 1, kInf, 0},
    {u"NCName", 0x800 | 1, kInf, 0},
    {u"NMTOKEN", 0x800 | 1, kInf, 0},
    {u"NMTOKENS", 0x800 | 1, kInf, 0},
    {u"ID", 0x800 | 1, kInf, 0},
    {u"IDREF", 0x800 | 1, kInf, 0},
    {u"IDREFS", 0x800 | 1, kInf, 0},
    {u"ENTITY", 0x800 | 1, kInf, 0},
    {u"ENTITIES", 0x800 | 1, kInf, 0},
    {u"QName", 0x800 | 1, kInf, 0},
    {u"NOTATION", 0x800 | 1, kInf, 0},
    {u"anyURI", 0x800 | 1, kInf, 0},
    {u"anySimpleType", 0x800 | 1, kInf, 0},
    {u"duration", 0x800, 50, 0},
    {u"decimal", 0x100 | 1 | 2, 28, 0},
    {u"integer", 0x100 | 1, 28, 0},
    {u"nonPositiveInteger", 0x100 | 1, 28, 0},
    {u"negativeInteger", 0x100 | 1, 28, 0},
    {u"nonNegativeInteger", 0x100 | 1, 28, 0},
    {u"positiveInteger", 0x100 | 1, 28, 0},
    {u"unsignedLong", 0x100 | 1, 20, 0},
    {u"long", 0x100, 19, 0},
    {u"int", 0x80, 10, 0},
    {u"unsignedInt", 0x100, 10, 0},
    {u"short", 0x400, 5, 0},
    {u"unsignedShort", 0x80, 5, 0},
    {u"byte", 0x400, 3, 0},
    {u"unsignedByte", 0x400, 3, 0},
    {u"boolean", 0x400, 1, 0},
    {u"float", 0x200, 7, 0},
    {u"double", 0x200, 15, 0},
    {u"dateTime", 0x1000, 29, 9},
    {u"date", 0x1000, 29, 9},
    {u"time", 0x1000, 29, 9},
    {u"gYear", 0x1000, 29, 9},
    {u"gYearMonth", 0x1000, 29, 9},
    {u"gMonth", 0x1000, 29, 9},
    {u"gMonthDay", 0x1000, 29, 9},
    {u"gDay", 0x1000, 29, 9},
    {u"hexBinary", 0x2000 | 1, kInf, 0},
    {u"base64Binary", 0x2000 | 1, kInf, 0},
};

// Xerces returns null for an absent name, namespace or message. Making that an empty string lets
// callers compare and test with isEmpty without a null check of their own.
QvUString fromX(const XMLCh* text) {
    return text != nullptr ? QvUString(text) : QvUString();
}

QvUString annotationText(XSAnnotation* annotation) {
    return annotation != nullptr ? fromX(annotation->getAnnotationString()) : QvUString();
}

// Just the first annotation of the list is used. A null or empty list gives an empty text, which
// the loader takes as "nothing to hand on".
QvUString firstAnnotationText(XSAnnotationList* list) {
    return list != nullptr && list->size() != 0 ? annotationText(list->elementAt(0)) : QvUString();
}

// Apostrophes can stay as they are because the writer puts its attribute values in double quotes.
// Each input character is looked at once, so an ampersand that an earlier case put into the output
// is not escaped a second time.
QvUString qvxmlschemaEscape(const QvUString& text) {
    QvUString out;
    for (QvUChar c : text.str()) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Checks a text with the platform parser before the schema reader sees it: well formed, no
// external entity, and not nested deeper than the schema reader's recursion can take.
class DepthCheck : public TXMLSAXHandler {
  public:
    // The path leaves out the element itself, hence the 1 added: the root arrives with an empty
    // path and counts as depth 1. An element at exactly kMaxDepth still passes, the next level
    // sets the flag.
    void startElement(const TXMLElement&, const TXMLElementPath& path) override {
        if (path.entries() + 1 > TXMLWrapperHelper::kMaxDepth) m_tooDeep = true;
    }
    // The parser asks this after each event, so the parse ends at the first element that is too
    // deep, and parseBuffer then reports failure to checkText.
    int terminate() override { return m_tooDeep ? 1 : 0; }
    bool m_tooDeep = false;
};

// Returns 1, or 0 with the reason in error. The size is measured in UTF-8 bytes, while initialize
// and addNamespaceSchemaPair compare 16-bit units with the same bound, so a text with many
// non-ASCII characters can pass there and be refused here.
int checkText(const std::string& bytes, QvUString& error) {
    if (bytes.size() > TXMLWrapperHelper::kMaxTextBytes) {
        error = u"schema text too large";
        return 0;
    }
    DepthCheck depth;
    TXMLSAXModel parser;
    (void)parser.addSAXHandler(&depth);  // a new parser takes its first handler
    if (parser.parseBuffer(bytes.data(), bytes.size()) != 0) {
        // A stop by the handler and a real parse error both come back as non-zero, so the flag is
        // what tells the two messages apart. The second message also covers other failures, such
        // as a refused external entity.
        error = depth.m_tooDeep ? u"schema text nested too deeply" : u"schema text not well formed";
        return 0;
    }
    return 1;
}

// Collects errors without throwing, so loading goes on and one object can serve several schemas in
// turn. Warnings are not counted. createTreeStructure looks at the count once, after the last
// schema.
class Errors : public ErrorHandler {
  public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { note(e); }
    void fatalError(const SAXParseException& e) override { note(e); }
    void resetErrors() override {}
    void note(const SAXParseException& e) {
        // The first message is the one shown to the caller; later ones just raise the count.
        if (m_count++ == 0) m_first = fromX(e.getMessage());
    }
    unsigned m_count = 0;
    QvUString m_first;
};

// Serves the adapter's further namespaces to imports; everything else is refused.
class NamespaceResolver : public XMLEntityResolver {
  public:
    // Keeps a reference, not a copy: the vector has to outlive the resolver and stay unchanged
    // while a schema is being loaded.
    explicit NamespaceResolver(const std::vector<std::pair<QvUString, std::string>>& texts) : m_texts(texts) {}
    // Matches by namespace alone and ignores the location the import names. If two further schemas
    // declare the same namespace, the one added first is served. The caller takes over the
    // returned source, but the false argument leaves the bytes themselves with m_texts.
    InputSource* resolveEntity(XMLResourceIdentifier* id) override {
        if (id == nullptr) return nullptr;
        // Schema includes, redefinitions and DTD entities have other types and get null, which is
        // a refusal because the reader has default resolution switched off.
        if (id->getResourceIdentifierType() != XMLResourceIdentifier::SchemaImport) return nullptr;
        const QvUString ns = fromX(id->getNameSpace());
        for (const auto& [uri, bytes] : m_texts) {
            if (uri == ns)
                return new MemBufInputSource(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                             u"namespace-schema", false);
        }
        return nullptr;
    }

  private:
    const std::vector<std::pair<QvUString, std::string>>& m_texts;
};

QvUString targetNamespaceOf(const std::string& bytes) {
    // The import look-up needs the namespace a further schema declares; the schema reader
    // itself checks it again, so a rough find is enough here.
    const auto at = bytes.find("targetNamespace");
    if (at == std::string::npos) return QvUString();
    const auto q = bytes.find_first_of("\"'", at);
    if (q == std::string::npos) return QvUString();
    // Looks for the same kind of quote that opened the value, so the other kind may occur inside
    // it. With targetNamespace='urn:a' the search starts at the first apostrophe, ends at the
    // second and yields urn:a.
    const auto e = bytes.find(bytes[q], q + 1);
    if (e == std::string::npos) return QvUString();
    return qvM2U(bytes.substr(q + 1, e - q - 1).c_str());
}

}  // namespace

// ==== helper ====

std::string TXMLWrapperHelper::getUTF_8Locale(const QvUString& text) {
    return text.toUtf8();
}

// ASCII is settled by plain ranges and anything above it by ICU's character properties. The colon
// is not accepted, which is what makes isValidNCName refuse prefixed names.
int TXMLWrapperHelper::isValidNameChar(QvUChar c) {
    if (c == u'.' || c == u'-' || c == u'_') return 1;
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    // The middle dot is a name character in XML, but it is neither a letter, a digit nor a mark,
    // so the ICU tests below would turn it down.
    if (c == 0xB7) return 1;
    return u_isalnum(c) || u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK ||
                   u_charType(c) == U_COMBINING_SPACING_MARK
               ? 1
               : 0;
}

// The first character has stricter rules than the rest: digits, dots and hyphens may follow but
// not lead. So "a-1" and "_a" pass, while "-a", "1a" and the empty string fail.
int TXMLWrapperHelper::isValidNCName(const QvUString& name) {
    if (name.isEmpty()) return 0;
    const QvUChar first = name.str()[0];
    if (first == u'.' || first == u'-' || (first >= u'0' && first <= u'9')) return 0;
    // Keeps combining marks, non-ASCII digits and the middle dot from starting a name, although
    // isValidNameChar accepts them further on.
    if (first >= 0x80 && !u_isalpha(first)) return 0;
    for (QvUChar c : name.str())
        if (!isValidNameChar(c)) return 0;
    return 1;
}

// ==== nodes ====

QvUString TXMLSimpleTypeNode::getCompleteName() const {
    // The prefix is the one outputSchemaDocument binds in the schemas it writes; it does not
    // depend on the prefix that a schema read from text uses.
    if (m_builtIn) return QvUString(u"xsd:") + m_name;
    return m_name;
}

// The loader has already put the prefix on a built-in global parent, so that value is returned as
// it stands. Nodes from getBuiltInSimpleType leave m_globalParent unset and take the second way:
// int gives xsd:int.
QvUString TXMLSimpleTypeNode::getGlobalParentName() const {
    if (!m_globalParent.isEmpty()) return m_globalParent;
    return QvUString(u"xsd:") + m_xsdParent;
}

// An attribute and an element may share a name, so the kind is compared too, by equality: pass
// exactly 0 or 1. Namespaces are not compared, and the first match wins.
TXMLTreeNode* TXMLTreeNode::findChild(const QvUString& name, int isAttribute) const {
    for (const auto& child : m_children)
        if (child->m_isAttribute == isAttribute && child->m_name == name) return child.get();
    return nullptr;
}

// Collects the chain from this node up to the root and then writes it in reverse. Attribute id of
// element b under root a gives /a/b/@id, the form resolveXPath reads.
QvUString TXMLTreeNode::getXPath() const {
    std::vector<const TXMLTreeNode*> chain;
    for (const TXMLTreeNode* n = this; n != nullptr; n = n->m_parent) chain.push_back(n);
    QvUString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u"/";
        if ((*it)->m_isAttribute) path += u"@";
        path += (*it)->m_name;
    }
    return path;
}

// ==== adapter ====

TXMLAdapter::TXMLAdapter() = default;
TXMLAdapter::~TXMLAdapter() = default;

// "int", "xs:int" and "xsd:int" all find the same row; case matters. The pointer refers to a
// static table, so it stays valid. Callers also use a null result as the sign that a name is not a
// built-in type.
const TXMLXSDTypeMap* TXMLAdapter::getXSDSimpleTypeMap(const QvUString& name) {
    QvUString bare = name;
    if (bare.str().rfind(u"xsd:", 0) == 0 || bare.str().rfind(u"xs:", 0) == 0)
        bare = QvUString(bare.str().substr(bare.str().find(u':') + 1));
    for (const auto& entry : kXSDTypes)
        if (bare == entry.name) return &entry;
    return nullptr;
}

// Makes at most one node for each built-in type and shares it among the tree nodes that use it, so
// a change to that node shows in all of them. Each node is allocated on its own, so the pointer
// survives growth of m_types.
TXMLSimpleTypeNode* TXMLAdapter::getBuiltInSimpleType(const QvUString& name) {
    const TXMLXSDTypeMap* map = getXSDSimpleTypeMap(name);
    if (map == nullptr) return nullptr;
    for (const auto& t : m_types)
        if (t->m_builtIn && t->m_name == map->name) return t.get();
    auto t = std::make_unique<TXMLSimpleTypeNode>();
    t->m_name = map->name;
    t->m_xsdParent = map->name;
    t->m_builtIn = 1;
    t->m_precision = map->precision;
    t->m_scale = map->scale;
    m_types.push_back(std::move(t));
    return m_types.back().get();
}

// Just stores the text; a tree built earlier stays until createTreeStructure runs. Clearing
// m_builtByCode matters, because otherwise the build would replace this text with the writer's
// output.
int TXMLAdapter::initialize(const QvUString& schemaText) {
    if (schemaText.isEmpty() || schemaText.length() > TXMLWrapperHelper::kMaxTextBytes) return 0;
    m_mainSchema = schemaText;
    m_builtByCode = 0;
    return 1;
}

// The order of the calls is kept and counts: createTreeStructure loads the schemas in this order
// and finds the prefix of each by its index. Pairs with the same prefix are not merged.
int TXMLAdapter::addNamespaceSchemaPair(const QvUString& prefix, const QvUString& schemaText) {
    if (schemaText.length() > TXMLWrapperHelper::kMaxTextBytes) return 0;
    m_nsSchemas.emplace_back(prefix, schemaText);
    return 1;
}

// Takes over the source texts, not the tree, so createTreeStructure still has to be called. An
// adapter that already has a main schema, or is built by code, keeps what it has, and the result
// is 1 all the same.
int TXMLAdapter::synchronize(const TXMLAdapter& other) {
    if (m_mainSchema.isEmpty() && !m_builtByCode) {
        m_mainSchema = other.m_mainSchema;
        m_nsSchemas = other.m_nsSchemas;
    }
    return 1;
}

// Gives a pointer into m_complexDecls itself, so changes made through it reach the schema that the
// writer puts out.
TXMLComplexDecl* TXMLAdapter::findComplexDecl(const QvUString& name) {
    for (auto& d : m_complexDecls)
        if (d.name == name) return &d;
    return nullptr;
}

TXMLElementDecl* TXMLAdapter::findElementDecl(const QvUString& name) {
    for (auto& d : m_elementDecls)
        if (d.name == name) return &d;
    return nullptr;
}

// Simple and complex types share one set of names in XML Schema, hence the check against the
// complex declarations. If _SimpleType1 is taken there, the next round tries _SimpleType2. The
// counter moves on at each call, so two calls give different names even before the first name is
// used.
QvUString TXMLAdapter::getNextAnonymousSimpleTypeName() {
    for (;;) {
        QvUString name;
        name.sprint(u"_SimpleType%u", ++m_anonCount);
        if (findComplexDecl(name) == nullptr) return name;
    }
}

// Takes one step of the path per round and looks it up in the index of the level reached so far.
// For /a/b/@id that is "a" among the roots, "b" among the children of a, then "@id" among those of
// b. Steps are local names without a namespace prefix.
TXMLTreeNode* TXMLAdapter::resolveXPath(const QvUString& path) const {
    const std::u16string& p = path.str();
    if (p.empty() || p[0] != u'/') return nullptr;
    const std::unordered_map<std::u16string, TXMLTreeNode*>* level = &m_rootIndex;
    TXMLTreeNode* node = nullptr;
    size_t at = 1;
    // The test includes p.size() so that a trailing slash gets one more round, with an empty step,
    // and is refused. For "/a" the position goes from 1 to 3, past the size of 2, and the loop
    // ends with a found.
    while (at <= p.size()) {
        size_t end = p.find(u'/', at);
        if (end == std::u16string::npos) end = p.size();
        if (end == at || level == nullptr) return nullptr;
        auto found = level->find(p.substr(at, end - at));
        if (found == level->end()) return nullptr;
        node = found->second;
        level = &node->m_childIndex;
        at = end + 1;
    }
    return node;
}

const TXMLTreeNode* TXMLTreeNode::getTopNode() const {
    const TXMLTreeNode* node = this;
    while (node->m_parent != nullptr) node = node->m_parent;
    return node;
}

// The first match wins. The main schema holds the first entry, with an empty prefix, so its names
// stay unprefixed even if a further schema has the same namespace.
const TXMLNamespacePrefixPair* TXMLAdapter::getNamespacePrefix(const QvUString& ns) const {
    for (const TXMLNamespacePrefixPair& pair : m_prefixes)
        if (pair.m_namespace == ns) return &pair;
    return nullptr;
}

// A prefix is added just for an element whose namespace is listed with a non-empty prefix. Names
// from the main schema therefore come out bare.
QvUString TXMLAdapter::getQualifiedName(const TXMLTreeNode& node) const {
    const TXMLNamespacePrefixPair* pair = node.isElement() ? getNamespacePrefix(node.m_namespace) : nullptr;
    if (pair == nullptr || pair->m_prefix.isEmpty()) return node.getCompleteName();
    return pair->m_prefix + u":" + node.getCompleteName();
}

// Compares qualified names and so can tell apart roots with the same local name in different
// namespaces. getRootNode goes by local name and finds just the first of them.
TXMLTreeNode* TXMLAdapter::findRootNode(const QvUString& qualifiedName) const {
    for (const auto& root : m_roots)
        if (root->isElement() && getQualifiedName(*root) == qualifiedName) return root.get();
    return nullptr;
}

// Has to run again after children are added or removed, since the index holds plain pointers. A
// content model may name one element twice; emplace keeps the first, so paths lead to that one.
// The @ keeps an attribute apart from an element of the same name.
void TXMLTreeNode::indexChildren() {
    m_childIndex.clear();
    for (const auto& child : m_children) {
        std::u16string key = child->m_isAttribute ? u"@" + child->m_name.str() : child->m_name.str();
        m_childIndex.emplace(std::move(key), child.get());
        child->indexChildren();
    }
}

// Reads the parser library's schema model into the adapter's element tree.
struct TXMLSchemaLoader {
    TXMLAdapter& adapter;
    // Counts elements and attributes across all roots, because one loader serves the whole build;
    // the bound is thus on the whole tree, not on a single root.
    size_t nodes = 0;
    bool overflow = false;
    // The declarations being expanded, outermost first (bounded by the depth bound).
    std::vector<const XSElementDeclaration*> chain;

    // Built-in types come back as shared nodes. Any other type gets a new node per call, even if
    // two elements use the same definition, so each can be changed without touching the other. The
    // adapter owns the result; null comes back just for a null definition.
    TXMLSimpleTypeNode* simpleType(XSSimpleTypeDefinition* def) {
        if (def == nullptr) return nullptr;
        const QvUString xsd = TXMLWrapperHelper::getSchemaForSchemasURI();
        if (!def->getAnonymous() && fromX(def->getNamespace()) == xsd) {
            if (TXMLSimpleTypeNode* t = adapter.getBuiltInSimpleType(fromX(def->getName()))) return t;
        }
        auto t = std::make_unique<TXMLSimpleTypeNode>();
        t->m_name = def->getAnonymous() ? QvUString() : fromX(def->getName());
        switch (def->getVariety()) {
            case XSSimpleTypeDefinition::VARIETY_LIST: t->m_variety = TXMLSimpleTypeNode::eList; break;
            case XSSimpleTypeDefinition::VARIETY_UNION: t->m_variety = TXMLSimpleTypeNode::eUnion; break;
            default: t->m_variety = TXMLSimpleTypeNode::eAtomic;
        }
        // The nearest named type and the built-in type below it.
        XSTypeDefinition* walk = def;
        // Climbs from the type itself towards its bases. For an unnamed restriction of Code, which
        // restricts string, m_globalParent becomes Code and m_xsdParent string. The guard and the
        // test for a type that is its own base make sure that the climb ends.
        for (int guard = 0; walk != nullptr && guard < 256; ++guard) {
            if (!walk->getAnonymous() && t->m_globalParent.isEmpty())
                t->m_globalParent = fromX(walk->getName());
            if (!walk->getAnonymous() && fromX(walk->getNamespace()) == xsd) {
                t->m_xsdParent = fromX(walk->getName());
                break;
            }
            XSTypeDefinition* base = walk->getBaseType();
            if (base == walk) break;
            walk = base;
        }
        if (t->m_xsdParent.isEmpty()) t->m_xsdParent = TXMLWrapperHelper::getXSIString();
        // Built-in names get their prefix here because getGlobalParentName returns this field
        // unchanged; names of user types stay bare.
        if (TXMLAdapter::getXSDSimpleTypeMap(t->m_globalParent) != nullptr)
            t->m_globalParent = QvUString(u"xsd:") + t->m_globalParent;
        const TXMLXSDTypeMap* map = TXMLAdapter::getXSDSimpleTypeMap(t->m_xsdParent);
        t->m_precision = map != nullptr ? map->precision : kInf;
        t->m_scale = map != nullptr ? map->scale : 0;
        const int facets = def->getDefinedFacets();
        // An absent facet leaves out as it was, so the value from the type table stands. Values
        // above the largest int are clamped: a maxLength of 4294967296 becomes 2147483647.
        auto facetNumber = [&](XSSimpleTypeDefinition::FACET facet, int& out) {
            if ((facets & facet) == 0) return;
            const QvUString text = fromX(def->getLexicalFacetValue(facet));
            const std::string digits = text.toUtf8();
            char* end = nullptr;
            const unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
            out = v > static_cast<unsigned long long>(kInf) ? kInf : static_cast<int>(v);
        };
        // The facets overwrite the defaults in this order. A decimal with totalDigits 10 and
        // fractionDigits 2 ends with precision 10 and scale 2 in place of 28 and 0.
        facetNumber(XSSimpleTypeDefinition::FACET_LENGTH, t->m_precision);
        facetNumber(XSSimpleTypeDefinition::FACET_MAXLENGTH, t->m_precision);
        facetNumber(XSSimpleTypeDefinition::FACET_TOTALDIGITS, t->m_precision);
        facetNumber(XSSimpleTypeDefinition::FACET_FRACTIONDIGITS, t->m_scale);
        adapter.m_types.push_back(std::move(t));
        TXMLSimpleTypeNode* made = adapter.m_types.back().get();
        const QvUString note = firstAnnotationText(def->getAnnotations());
        if (!note.isEmpty()) adapter.handleUserAttributes(*made, fromX(def->getNamespace()), note);
        return made;
    }

    // Builds the node for decl with everything below it. Null means one thing, that the node bound
    // was passed, and callers have to give up the whole tree. parent is a plain back pointer and
    // depth the number of elements above this one, 0 for a root.
    std::unique_ptr<TXMLTreeNode> element(XSElementDeclaration* decl, TXMLTreeNode* parent, size_t depth) {
        if (++nodes > TXMLWrapperHelper::kMaxTreeNodes) {
            overflow = true;
            return nullptr;
        }
        auto node = std::make_unique<TXMLTreeNode>();
        node->m_name = fromX(decl->getName());
        node->m_namespace = fromX(decl->getNamespace());
        node->m_parent = parent;
        // Ends a recursion at its first repeat: if part contains part, the inner one becomes a
        // leaf marked as a reference, without type or children. Declarations are compared, not
        // names, so different local elements that share a name are still expanded. Without the
        // option such a type unfolds down to the depth bound.
        if (adapter.m_keepCircularReferences && std::find(chain.begin(), chain.end(), decl) != chain.end()) {
            node->m_isReference = 1;
            return node;
        }
        XSTypeDefinition* type = decl->getTypeDefinition();
        if (type == nullptr) return node;
        if (type->getTypeCategory() == XSTypeDefinition::SIMPLE_TYPE) {
            node->m_simpleType = simpleType(static_cast<XSSimpleTypeDefinition*>(type));
            return annotated(std::move(node), decl, nullptr);
        }
        auto* complex = static_cast<XSComplexTypeDefinition*>(type);
        node->m_complexTypeName = complex->getAnonymous() ? QvUString() : fromX(complex->getName());
        node->m_localDerived = complex->getAnonymous() ? 1 : 0;
        // Simple content means text plus attributes, so such an element gets a value type and
        // still goes on to the attributes below.
        if (complex->getContentType() == XSComplexTypeDefinition::CONTENTTYPE_SIMPLE)
            node->m_simpleType = simpleType(complex->getSimpleType());
        // Recursive types would unfold forever: the tree stops at the depth bound.
        if (depth >= TXMLWrapperHelper::kMaxDepth) return annotated(std::move(node), decl, complex);
        // Attributes are added before the content model is read, so they stand ahead of the child
        // elements in m_children.
        if (XSAttributeUseList* uses = complex->getAttributeUses()) {
            for (XMLSize_t i = 0; i < uses->size(); ++i) {
                XSAttributeDeclaration* a = uses->elementAt(i)->getAttrDeclaration();
                if (a == nullptr) continue;
                if (++nodes > TXMLWrapperHelper::kMaxTreeNodes) {
                    overflow = true;
                    return nullptr;
                }
                auto attr = std::make_unique<TXMLTreeNode>();
                attr->m_name = fromX(a->getName());
                attr->m_isAttribute = 1;
                attr->m_parent = node.get();
                // An attribute has no occurrence range of its own: a required one gets minimum 1,
                // an optional one 0.
                attr->m_minOccurs = uses->elementAt(i)->getRequired() ? 1 : 0;
                attr->m_simpleType = simpleType(a->getTypeDefinition());
                const QvUString note = annotationText(a->getAnnotation());
                if (!note.isEmpty()) adapter.handleUserAttributes(*attr, eXMLAttributeDecl, note);
                node->m_children.push_back(std::move(attr));
            }
        }
        // The declaration is on the chain just while its content is read, so siblings may use the
        // same element without being taken for a recursion. The pop comes before the failure
        // return to keep pushes and pops paired. A type without a particle has no child elements,
        // which is not a failure.
        chain.push_back(decl);
        const bool read = complex->getParticle() == nullptr || particle(complex->getParticle(), node.get(), depth);
        chain.pop_back();
        if (!read) return nullptr;
        return annotated(std::move(node), decl, complex);
    }

    // Hands on the annotation of the complex type first and that of the element second.
    // Annotations of simple types are dealt with in simpleType.
    std::unique_ptr<TXMLTreeNode> annotated(std::unique_ptr<TXMLTreeNode> node, XSElementDeclaration* decl,
                                            XSComplexTypeDefinition* complex) {
        if (complex != nullptr) {
            const QvUString note = firstAnnotationText(complex->getAnnotations());
            if (!note.isEmpty()) adapter.handleUserAttributes(*node, eXMLComplexTypeDecl, note);
        }
        const QvUString note = annotationText(decl->getAnnotation());
        if (!note.isEmpty()) adapter.handleUserAttributes(*node, eXMLElementDecl, note);
        return node;
    }

    // Flattens the model groups: a sequence of a and a choice of b and c gives parent the three
    // children a, b and c. Groups add no level to the tree, so depth grows with elements alone.
    // Wildcards add no node and count as success.
    bool particle(XSParticle* p, TXMLTreeNode* parent, size_t depth) {
        if (p->getTermType() == XSParticle::TERM_ELEMENT) {
            auto child = element(p->getElementTerm(), parent, depth + 1);
            if (!child) return false;
            // The occurrence belongs to the particle, not to the declaration, so it is set here,
            // after element has built the node.
            child->m_minOccurs = static_cast<uint32_t>(p->getMinOccurs());
            // Zero stands for unbounded, which getCardinality relies on.
            child->m_maxOccurs = p->getMaxOccursUnbounded() ? 0 : static_cast<uint32_t>(p->getMaxOccurs());
            parent->m_children.push_back(std::move(child));
        } else if (p->getTermType() == XSParticle::TERM_MODELGROUP) {
            XSParticleList* list = p->getModelGroupTerm()->getParticles();
            for (XMLSize_t i = 0; list != nullptr && i < list->size(); ++i)
                if (!particle(list->elementAt(i), parent, depth)) return false;
        }
        return true;
    }
};

// Drops the old tree before anything else, so node pointers from earlier look-ups are dead after
// this call even when it fails. Returns 1 with the new tree, or 0 with the reason in m_error and
// no tree. Simple type nodes from earlier builds stay in m_types.
int TXMLAdapter::createTreeStructure() {
    m_rootIndex.clear();
    m_roots.clear();
    m_prefixes.clear();
    m_error.clear();
    // Declarations made in code are written out as text and read back, so both kinds of adapter go
    // through the same checks and the same loader.
    if (m_builtByCode) {
        TXMLAdapterWriter writer(*this, 0);
        writer.outputSchemaDocument();
        m_mainSchema = writer.getMetaStream();
    }
    if (m_mainSchema.isEmpty()) {
        m_error = u"no schema";
        return 0;
    }
    const std::string mainBytes = TXMLWrapperHelper::getUTF_8Locale(m_mainSchema);
    if (!checkText(mainBytes, m_error)) return 0;
    // Holds the bytes that the resolver and the input sources point into. It is declared outside
    // the try block, and so outlives them, and must not change once loading starts.
    std::vector<std::pair<QvUString, std::string>> further;
    for (const auto& [prefix, text] : m_nsSchemas) {
        std::string bytes = TXMLWrapperHelper::getUTF_8Locale(text);
        if (!checkText(bytes, m_error)) return 0;
        // std::move is just a cast here: the bytes leave the string inside emplace_back, after
        // targetNamespaceOf has read them.
        further.emplace_back(targetNamespaceOf(bytes), std::move(bytes));
    }
    // Xerces has to be initialised before its memory manager, pool and parser are used below.
    qvXMLInitialize();
    int result = 0;
    try {
        // Declared before the parser and so destroyed after it. The schema model belongs to the
        // pool too, so the loader copies the names and values it keeps instead of pointing into
        // the model.
        XMLGrammarPoolImpl pool(XMLPlatformUtils::fgMemoryManager);
        XercesDOMParser parser(nullptr, XMLPlatformUtils::fgMemoryManager, &pool);
        XercesDOMParser* reader = &parser;
        SecurityManager security;
        security.setEntityExpansionLimit(10000);
        reader->setDoNamespaces(true);
        reader->setDoSchema(true);
        reader->setLoadExternalDTD(false);
        // Makes a null from the resolver final; otherwise the library would try to open the named
        // location itself.
        reader->setDisableDefaultEntityResolution(true);
        reader->setHandleMultipleImports(true);
        reader->setSecurityManager(&security);
        Errors errors;
        NamespaceResolver resolver(further);
        reader->setErrorHandler(&errors);
        reader->setXMLEntityResolver(&resolver);
        // Slot 0 is kept for the main schema, whose namespace is known once it has been loaded.
        // Its prefix stays empty, and its place at the front gives it preference in
        // getNamespacePrefix.
        std::vector<TXMLNamespacePrefixPair> prefixes(1);
        // The further schemas go first, and the last argument of loadGrammar puts each into the
        // pool, where the main schema's imports can find it. Errors met here are counted in the
        // same object and fail the build after the main schema has been read.
        for (size_t i = 0; i < further.size(); ++i) {
            const std::string& bytes = further[i].second;
            MemBufInputSource in(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"namespace-schema", false);
            Grammar* loaded = reader->loadGrammar(in, Grammar::SchemaGrammarType, true);
            // The parser's reading of the namespace, not the rough one the import look-up uses.
            prefixes.push_back({loaded != nullptr ? fromX(loaded->getTargetNamespace()) : further[i].first,
                                m_nsSchemas[i].first});
        }
        MemBufInputSource in(reinterpret_cast<const XMLByte*>(mainBytes.data()), mainBytes.size(), u"schema", false);
        Grammar* grammar = reader->loadGrammar(in, Grammar::SchemaGrammarType, true);
        if (grammar == nullptr || errors.m_count != 0) {
            m_error = errors.m_first.isEmpty() ? QvUString(u"schema not read") : errors.m_first;
        } else {
            // The prefixes are published just on this branch, so a schema that was not read leaves
            // m_prefixes empty.
            prefixes[0].m_namespace = fromX(grammar->getTargetNamespace());
            m_prefixes = std::move(prefixes);
            bool changed = false;
            // The model covers all grammars in the pool, so global elements of the further schemas
            // become roots as well. A schema without global elements gives a result of 1 and no
            // roots.
            XSModel* model = pool.getXSModel(changed);
            XSNamedMap<XSObject>* elements =
                model != nullptr ? model->getComponents(XSConstants::ELEMENT_DECLARATION) : nullptr;
            TXMLSchemaLoader loader{*this, 0, false, {}};
            result = 1;
            for (XMLSize_t i = 0; elements != nullptr && i < elements->getLength(); ++i) {
                auto node = loader.element(static_cast<XSElementDeclaration*>(elements->item(i)), nullptr, 0);
                // The node bound was passed. Roots finished before this one are thrown away too,
                // so a caller does not get part of a schema.
                if (!node) {
                    m_error = u"schema tree too large";
                    m_rootIndex.clear();
                    m_roots.clear();
                    m_prefixes.clear();
                    result = 0;
                    break;
                }
                // A root has no particle and hence no occurrence range; getCardinality returns 0
                // for it.
                node->m_hasCardinality = 0;
                node->indexChildren();
                // The plain pointer is taken before the node is moved into m_roots and stays good,
                // since moving a unique_ptr does not move the node. Of several roots with one
                // local name, the first is indexed.
                m_rootIndex.emplace(node->m_name.str(), node.get());
                m_roots.push_back(std::move(node));
            }
        }
    } catch (const OutOfMemoryException&) {
        // Xerces does not derive this exception from its general one, so it is caught by itself
        // and gets its own message. As in the handler below, the partly built tree is dropped and
        // the exception stays inside.
        m_error = u"out of memory";
        m_rootIndex.clear();
        m_roots.clear();
        m_prefixes.clear();
        result = 0;
    } catch (...) {
        // A more precise message set before the exception is kept.
        if (m_error.isEmpty()) m_error = u"schema not read";
        m_rootIndex.clear();
        m_roots.clear();
        m_prefixes.clear();
        result = 0;
    }
    return result;
}

TXMLTreeNode* TXMLAdapter::getRootNode(const QvUString& name) const {
    auto found = m_rootIndex.find(name.str());
    return found != m_rootIndex.end() ? found->second : nullptr;
}

// Makes a new type node owned by the adapter; no tree node points to it until the caller sets
// that. Precision and scale are taken as given. base may be null; otherwise it supplies the
// variety and, for a type that is not built in, the built-in parent.
TXMLSimpleTypeNode* TXMLAdapter::createSimpleTypeOverride(const QvUString& prefix, const QvUString& name,
                                                          const QvUString& uri, int precision, int scale,
                                                          const TXMLSimpleTypeNode* base) {
    auto t = std::make_unique<TXMLSimpleTypeNode>();
    t->m_name = name;
    t->m_typeURI = uri;
    t->m_globalParent = prefix.isEmpty() ? name : prefix + u":" + name;
    // For a built-in type the caller's prefix is replaced by xsd: name int with prefix x gives
    // xsd:int, not x:int.
    if (uri == TXMLWrapperHelper::getSchemaForSchemasURI() && getXSDSimpleTypeMap(name) != nullptr) {
        t->m_xsdParent = name;
        t->m_globalParent = QvUString(u"xsd:") + name;
    } else {
        t->m_xsdParent = base != nullptr ? base->m_xsdParent : TXMLWrapperHelper::getXSIString();
    }
    if (base != nullptr) t->m_variety = base->m_variety;
    t->m_precision = precision;
    t->m_scale = scale;
    m_types.push_back(std::move(t));
    return m_types.back().get();
}

// Returns 0 and leaves occurrence alone for a null node or one without a range, such as a root.
// Ranges outside the four common ones, for example 0 to 3 or 2 to 2, give eXMLOccursOther.
int TXMLAdapterHelper::getCardinality(const TXMLTreeNode* node, int& occurrence) {
    if (node == nullptr || !node->m_hasCardinality) return 0;
    const uint32_t lo = node->m_minOccurs, hi = node->m_maxOccurs;  // hi 0: unbounded
    if (lo == 1 && hi == 1)
        occurrence = eXMLOccursOne;
    else if (lo == 0 && hi == 1)
        occurrence = eXMLOccursOptional;
    else if (lo == 1 && hi == 0)
        occurrence = eXMLOccursMany;
    else if (lo == 0 && hi == 0)
        occurrence = eXMLOccursAny;
    else
        occurrence = eXMLOccursOther;
    return 1;
}

// ==== writer ====

namespace {

// Names of user types pass unchanged, which fits a written schema without a target namespace. The
// name has to come without a prefix, because one is put in front as it stands.
QvUString typeRef(const QvUString& name) {
    return TXMLAdapter::getXSDSimpleTypeMap(name) != nullptr ? QvUString(u"xsd:") + name : name;
}

// Both bounds default to 1 in XML Schema, so exactly one needs no text, optional states just the
// minimum and many just the maximum.
QvUString occurs(int occurrence) {
    switch (occurrence) {
        case eXMLOccursOptional: return u" minOccurs=\"0\"";
        case eXMLOccursMany: return u" maxOccurs=\"unbounded\"";
        case eXMLOccursAny: return u" minOccurs=\"0\" maxOccurs=\"unbounded\"";
        default: return QvUString();
    }
}

}  // namespace

// A schema given as text is passed on unchanged; otherwise m_main is written afresh from the
// declarations. Simple types come first, then complex types and elements, though XML Schema lets a
// type be used before it is declared.
int TXMLAdapterWriter::outputSchemaDocument() {
    if (!m_adapter.m_builtByCode) {
        m_main = m_adapter.getMainSchema();
        return 1;
    }
    QvUString& s = m_main;
    s = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"";
    s += TXMLWrapperHelper::getSchemaForSchemasURI();
    s += u"\">\n";
    for (const auto& a : m_adapter.m_anonSimpleDecls) {
        const TXMLXSDTypeMap* map = TXMLAdapter::getXSDSimpleTypeMap(a.base);
        s += u"<xsd:simpleType name=\"" + qvxmlschemaEscape(a.name) + u"\"><xsd:restriction base=\"" +
             typeRef(a.base) + u"\">";
        // A precision of zero or less, or the infinite value, means no limit, so the restriction
        // is written without a length or digits facet.
        if (a.precision > 0 && a.precision != TXMLWrapperHelper::getInfiniteValue()) {
            QvUString facet;
            // The 0x100 bit of the base type's row picks the facet: decimal with precision 10 gets
            // totalDigits 10, string with precision 20 gets maxLength 20. A base that is not in
            // the table is handled like string.
            facet.sprint(map != nullptr && (map->flags & 0x100) ? u"<xsd:totalDigits value=\"%d\"/>"
                                                                : u"<xsd:maxLength value=\"%d\"/>",
                         a.precision);
            s += facet;
        }
        // A negative scale means that none was given. Zero is written out, since it forbids
        // fraction digits.
        if (a.scale >= 0) {
            QvUString facet;
            facet.sprint(u"<xsd:fractionDigits value=\"%d\"/>", a.scale);
            s += facet;
        }
        s += u"</xsd:restriction></xsd:simpleType>\n";
    }
    for (const auto& c : m_adapter.m_complexDecls) {
        s += u"<xsd:complexType name=\"" + qvxmlschemaEscape(c.name) + u"\"><xsd:sequence>\n";
        for (const auto& child : c.children) {
            if (child.kind == TXMLDeclChild::eElementRef) {
                s += u"<xsd:element ref=\"" + qvxmlschemaEscape(child.name) + u"\"" +
                     occurs(child.occurrence) + u"/>\n";
            } else {
                // A complex type name takes precedence over a simple one. It does not go through
                // typeRef, so it is written without a prefix.
                s += u"<xsd:element name=\"" + qvxmlschemaEscape(child.name) + u"\" type=\"" +
                     qvxmlschemaEscape(child.complexType.isEmpty() ? typeRef(child.simpleType)
                                                                   : child.complexType) +
                     u"\"" + occurs(child.occurrence) + u"/>\n";
            }
        }
        s += u"</xsd:sequence></xsd:complexType>\n";
    }
    // These global elements are what the references above point to and what become roots when the
    // text is read back. XML Schema allows no occurrence attributes on them, so none are written.
    for (const auto& e : m_adapter.m_elementDecls) {
        s += u"<xsd:element name=\"" + qvxmlschemaEscape(e.name) + u"\" type=\"" +
             qvxmlschemaEscape(e.complexType.isEmpty() ? typeRef(e.simpleType) : e.complexType) + u"\"/>\n";
    }
    s += u"</xsd:schema>\n";
    return 1;
}
