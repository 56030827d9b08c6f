#pragma once
// The XML schema model that XML sources, targets and mid-stream XML transformations share: an
// adapter holds the schema texts (the main namespace's and one per further namespace), the
// element tree read from them, and the simple types that the tree's leaves carry. The texts are
// loaded with the schema reader of the parser library; nothing outside the texts themselves is
// ever fetched (an import or include is served only from the adapter's own namespace texts).
//
// An adapter can also be built by code (declarations of complex types and elements); the
// schema writer turns those declarations into a schema text, and loading that text gives the
// element tree the same way as a stored schema does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

class TXMLAdapter;

// Names the schema layer writes into stored metadata. They are persisted, so they never change:
// the metaschema document of a definition (its root tag, origin, version and key datatype), the
// metatable root, the prefix bound to the schema-for-schemas namespace, and the namespace of the
// repository's own type attributes ("zolttype:type", "zolttype:length", "zolttype:scale").
struct TXMLDefines {
    static constexpr const QvUChar* XSD_PREFIX = u"xsd";
    // The version the current XML definitions write into their adapter documents.
    static constexpr const QvUChar* VALUE_CURRENT_VERSION = u"7.01";
    static constexpr const QvUChar* TAG_METASCHEMA = u"METASCHEMA";
    static constexpr const QvUChar* TAG_ORIGIN = u"ORIGIN";
    static constexpr const QvUChar* TAG_CHARACTERISTICS = u"CHARACTERISTICS";
    static constexpr const QvUChar* VALUE_IGNORE_NAMESPACES = u"IGNORE_NAMESPACES";
    static constexpr const QvUChar* TAG_NAMESPACEINFO = u"NAMESPACEINFO";
    static constexpr const QvUChar* TAG_NAMESPACE = u"NAMESPACE";
    static constexpr const QvUChar* TAG_PREFIX = u"PREFIX";
    static constexpr const QvUChar* TAG_ROOTNAMESPACE = u"ROOTNAMESPACE";
    static constexpr const QvUChar* TAG_KEYDATATYPE = u"KEYDATATYPE";
    // Wraps the markup that an annotation's documentation carries as text, so that it parses as
    // one document.
    static constexpr const QvUChar* ENCLOSING_ROOT = u"<ROOT>%s</ROOT>";
    static constexpr const QvUChar* TYPE_PREFIX = u"zolttype";
    static constexpr const QvUChar* TYPE_NAMESPACE_URI = u"urn:reposit:xml:types";
};
struct TXMLTableDefines {
    static constexpr const QvUChar* TAG_METATABLE = u"METATABLE";
};
struct TXMLBaseDefines {
    static constexpr const QvUChar* VALUE_TRUE = u"true";
};

// One entry of the built-in simple-type map: a schema type name and what the repository makes
// of it. Flag 1: the type takes a precision (length or total digits); 2: it takes a scale; the
// higher bits say how values travel (read by the C datatype choice).
struct TXMLXSDTypeMap {
    const char16_t* name;
    uint32_t flags;
    int precision;  // of the type without facets; TXMLWrapperHelper::getInfiniteValue for none
    int scale;
};

// Texts and limits of the schema layer.
class TXMLWrapperHelper {
  public:
    // The precision that stands for "no bound" in the schema model.
    static int getInfiniteValue() { return 0x7FFFFFFF; }
    // Names of the schema's integer and string types (no prefix).
    static QvUString getXSIInteger() { return u"integer"; }
    static QvUString getXSIString() { return u"string"; }
    // The namespace of the built-in schema types.
    static QvUString getSchemaForSchemasURI() { return u"http://www.w3.org/2001/XMLSchema"; }
    // text as UTF-8 bytes.
    static std::string getUTF_8Locale(const QvUString& text);
    // The NCName rules of XML 1.0 (letters, digits, ".", "-", "_", combining marks; no ":";
    // not starting with a digit, ".", "-").
    static int isValidNCName(const QvUString& name);
    static int isValidNameChar(QvUChar c);
    // Bounds of a stored schema or table text: larger or deeper texts are refused.
    static constexpr size_t kMaxTextBytes = size_t(16) << 20;
    static constexpr size_t kMaxDepth = 128;
    // The most nodes an element tree may have (recursive or fan-out schemas).
    static constexpr size_t kMaxTreeNodes = 200000;
};

// A simple type: a named or anonymous type of the schema, or one the table registered for a
// column that has no schema node. Owned by its adapter or table.
class TXMLSimpleTypeNode {
  public:
    enum eVariety { eAtomic = 1, eList = 2, eUnion = 3 };

    int isAtomicVariety() const { return m_variety == eAtomic ? 1 : 0; }
    int isListVariety() const { return m_variety == eList ? 1 : 0; }
    int isUnionVariety() const { return m_variety == eUnion ? 1 : 0; }
    int getPrecision() const { return m_precision; }
    int getScale() const { return m_scale; }
    void setPrecision(int precision) { m_precision = precision; }
    void setScale(int scale) { m_scale = scale; }
    // The type's own name (empty for an anonymous type).
    const QvUString& getName() const { return m_name; }
    void setQualifiedName(const QvUString& name) { m_name = name; }
    // The built-in schema type this one derives from (itself for a built-in type): the name
    // without prefix, and with the schema prefix.
    const QvUString& getXSDParentName() const { return m_xsdParent; }
    QvUString getCompleteName() const;
    // The name of the nearest named type, itself included, with the schema prefix for built-in
    // types ("union(...)" and "list(...)" texts of the repository name this one).
    QvUString getGlobalParentName() const;
    // The namespace of the type's name (an override names a type of any namespace).
    const QvUString& getTypeURI() const { return m_typeURI; }
    const QvUString& getAnnotation() const { return m_annotation; }
    void setAnnotation(const QvUString& text) { m_annotation = text; }

    QvUString m_name;
    QvUString m_typeURI;
    QvUString m_annotation;
    QvUString m_xsdParent;
    QvUString m_globalParent;  // nearest named type; empty means m_xsdParent
    int m_builtIn = 0;
    eVariety m_variety = eAtomic;
    int m_precision = 0;
    int m_scale = 0;
};

// An element or attribute of the schema tree.
class TXMLTreeNode {
  public:
    const QvUString& getName() const { return m_name; }
    QvUString getCompleteName() const { return m_name; }
    TXMLTreeNode* getParent() const { return m_parent; }
    int isElement() const { return m_isAttribute ? 0 : 1; }
    // A declaration met again inside itself: it stands for its nearest namesake ancestor and
    // has no children of its own (only adapters that keep circular references make these).
    int isReferenceNode() const { return m_isReference; }
    const QvUString& getAnnotation() const { return m_annotation; }
    void setAnnotation(const QvUString& text) { m_annotation = text; }
    TXMLSimpleTypeNode* getSimpleType() const { return m_simpleType; }
    void setSimpleType(TXMLSimpleTypeNode* type) { m_simpleType = type; }
    // The top-level element this node lies under (itself for a top-level element).
    const TXMLTreeNode* getTopNode() const;
    const std::vector<std::unique_ptr<TXMLTreeNode>>& getChildren() const { return m_children; }
    // The child element (or attribute, with isAttribute) of that name, or null.
    TXMLTreeNode* findChild(const QvUString& name, int isAttribute) const;
    // "/root/child/@attribute".
    QvUString getXPath() const;

    QvUString m_name;
    // Elements: the namespace their declaration belongs to (empty: no namespace).
    QvUString m_namespace;
    QvUString m_complexTypeName;  // empty: anonymous, or a simple-content leaf
    int m_isAttribute = 0;
    int m_localDerived = 0;  // an anonymous complex type
    int m_isReference = 0;
    int m_hasCardinality = 1;  // 0 for a global declaration, which no particle bounds
    QvUString m_annotation;
    uint32_t m_minOccurs = 1;
    uint32_t m_maxOccurs = 1;  // 0: unbounded
    TXMLSimpleTypeNode* m_simpleType = nullptr;  // the adapter's; null for element-only content
    TXMLTreeNode* m_parent = nullptr;
    std::vector<std::unique_ptr<TXMLTreeNode>> m_children;
    // Children by name ("@name" for attributes), so that paths resolve in constant time per step.
    std::unordered_map<std::u16string, TXMLTreeNode*> m_childIndex;
    void indexChildren();
};

// Occurrence types of the declarations: exactly one, optional, one or more, any number; other
// bounds (maxOccurs="5") have no type of their own.
enum eXMLOccurrence : int {
    eXMLOccursOne = 0,
    eXMLOccursOptional = 1,
    eXMLOccursMany = 2,
    eXMLOccursAny = 3,
    eXMLOccursOther = 4
};

class TXMLAdapterHelper {
  public:
    // The occurrence type of a node's particle: 1, or 0 for a node without one (a global
    // declaration) and for a null node.
    static int getCardinality(const TXMLTreeNode* node, int& occurrence);
};

// Kinds of declaration whose annotations an adapter is shown while it reads a schema.
enum eXMLDeclKind : int { eXMLElementDecl = 1, eXMLAttributeDecl = 2, eXMLComplexTypeDecl = 3 };

// The declarations an adapter built by code holds, in the order they were made.
struct TXMLDeclChild {
    enum eKind { eLocalElement = 2, eElementRef = 4 };
    eKind kind = eLocalElement;
    QvUString name;  // the element's name, or the referenced global element's
    int occurrence = eXMLOccursOne;
    QvUString simpleType;  // local elements: a built-in name, or an anonymous type's name
    QvUString complexType;  // local elements of a complex type (group items)
};
struct TXMLComplexDecl {
    QvUString name;
    std::vector<TXMLDeclChild> children;
};
struct TXMLElementDecl {
    QvUString name;
    QvUString complexType;  // empty: a simple element of simpleType
    QvUString simpleType;
    int occurrence = eXMLOccursOne;
};
struct TXMLAnonSimpleDecl {
    QvUString name;
    QvUString base;
    int precision = 0;
    int scale = -1;  // -1: no scale facet
};

// A namespace of the adapter's schemas and the prefix its elements are written with (empty for
// the main schema's namespace).
struct TXMLNamespacePrefixPair {
    QvUString m_namespace;
    QvUString m_prefix;
};

class TXMLAdapter {
  public:
    TXMLAdapter();
    virtual ~TXMLAdapter();
    TXMLAdapter(const TXMLAdapter&) = delete;
    TXMLAdapter& operator=(const TXMLAdapter&) = delete;

    // 256 for an adapter built from tables; 1 otherwise.
    virtual int getAdapterType() const { return 1; }

    // ---- loading ----
    // The main namespace's schema text: 1, or 0 when it is empty or too large.
    int initialize(const QvUString& schemaText);
    // A further namespace's schema (served to imports of that namespace): 1, or 0.
    int addNamespaceSchemaPair(const QvUString& prefix, const QvUString& schemaText);
    // Reads the texts (the declarations, written out, when the adapter was built by code) into
    // the element tree: 1, or 0 with the reason in getError.
    [[nodiscard]] int createTreeStructure();
    // This adapter takes the other's schema when it has none of its own. 1.
    int synchronize(const TXMLAdapter& other);

    // ---- the model ----
    const std::vector<std::unique_ptr<TXMLTreeNode>>& getRoots() const { return m_roots; }
    // The prefix pair of a namespace the loaded schemas declare, or null. Known once the tree
    // has been created.
    const TXMLNamespacePrefixPair* getNamespacePrefix(const QvUString& ns) const;
    // The node's name as a document writes it: "prefix:name", or the bare name when its
    // namespace has an empty prefix or is unknown.
    QvUString getQualifiedName(const TXMLTreeNode& node) const;
    // The first top-level element of that qualified name (getQualifiedName), or null.
    TXMLTreeNode* findRootNode(const QvUString& qualifiedName) const;
    // The node an XPath ("/a/b", "/a/@c") names, or null.
    TXMLTreeNode* resolveXPath(const QvUString& path) const;
    // The built-in type of that name (no prefix), made on first use; null when the name is not
    // a built-in type.
    TXMLSimpleTypeNode* getBuiltInSimpleType(const QvUString& name);
    static const TXMLXSDTypeMap* getXSDSimpleTypeMap(const QvUString& name);
    const QvUString& getMainSchema() const { return m_mainSchema; }
    // (prefix, text) of each further namespace, in the order they were added.
    const std::vector<std::pair<QvUString, QvUString>>& getNamespaceSchemas() const { return m_nsSchemas; }
    const QvUString& getError() const { return m_error; }
    // The global element declaration of that name, or null.
    TXMLTreeNode* getRootNode(const QvUString& name) const;
    // A new simple type (owned here) standing for the named type of any namespace, with that
    // precision and scale, over base (its variety and built-in parent; may be null).
    TXMLSimpleTypeNode* createSimpleTypeOverride(const QvUString& prefix, const QvUString& name,
                                                 const QvUString& uri, int precision, int scale,
                                                 const TXMLSimpleTypeNode* base);

    // ---- hooks while reading ----
    // The annotation text (as the parser library writes it) of a declaration that has one,
    // after the node is complete; a complex type's is shown on the element it types.
    virtual void handleUserAttributes(TXMLTreeNode& /*node*/, eXMLDeclKind /*kind*/, const QvUString& /*text*/) {}
    // The same for a simple type that is not built in; ns is its namespace.
    virtual void handleUserAttributes(TXMLSimpleTypeNode& /*type*/, const QvUString& /*ns*/,
                                      const QvUString& /*text*/) {}

    // ---- building by code ----
    std::vector<TXMLComplexDecl> m_complexDecls;
    std::vector<TXMLElementDecl> m_elementDecls;
    std::vector<TXMLAnonSimpleDecl> m_anonSimpleDecls;
    QvUString m_targetNamespace;
    int m_builtByCode = 0;
    TXMLComplexDecl* findComplexDecl(const QvUString& name);
    TXMLElementDecl* findElementDecl(const QvUString& name);
    QvUString getNextAnonymousSimpleTypeName();

  protected:
    // Non-zero: an element declaration met again among its own ancestors becomes a reference
    // node instead of being unfolded to the depth bound.
    int m_keepCircularReferences = 0;

  private:
    friend struct TXMLSchemaLoader;
    QvUString m_mainSchema;
    std::vector<std::pair<QvUString, QvUString>> m_nsSchemas;
    std::vector<std::unique_ptr<TXMLTreeNode>> m_roots;
    std::unordered_map<std::u16string, TXMLTreeNode*> m_rootIndex;
    // The main schema's namespace first, then each further one in the order added.
    std::vector<TXMLNamespacePrefixPair> m_prefixes;
    std::vector<std::unique_ptr<TXMLSimpleTypeNode>> m_types;
    QvUString m_error;
    unsigned m_anonCount = 0;
};

// An adapter that reads a schema as its declarations: every global element with its content,
// references resolved, and a recursion kept as one reference node to the recurring ancestor.
class TXMLSchemaAdapter : public TXMLAdapter {
  public:
    TXMLSchemaAdapter() { m_keepCircularReferences = 1; }
    // The declaration of the global element of that name; null when there is none.
    TXMLTreeNode* getSchemaDecl(const QvUString& name) const { return getRootNode(name); }
};

// Writes an adapter's schema: its declarations when it was built by code, else its texts.
class TXMLAdapterWriter {
  public:
    TXMLAdapterWriter(const TXMLAdapter& adapter, uint32_t flags) : m_adapter(adapter), m_flags(flags) {}
    int outputSchemaDocument();
    const QvUString& getMetaStream() const { return m_main; }
    const std::vector<std::pair<QvUString, QvUString>>& getAllStreamsPairs() const { return m_adapter.getNamespaceSchemas(); }

  private:
    const TXMLAdapter& m_adapter;
    [[maybe_unused]] uint32_t m_flags;
    QvUString m_main;
};
