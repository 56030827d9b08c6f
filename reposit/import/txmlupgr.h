#pragma once
// Upgrades of XML sources and targets that older releases exported: the oldest form, whose one
// record holds a prefix-less schema, becomes the current schema, metaschema and metatable
// records; the next form keeps its records but says datatypes in annotations, which become
// simple-type overrides.
//
// Each call keeps its state to itself, so threads may upgrade different tables at once.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlschema.h"

class TRepTable;
class zostream;

// The datatype of one element or attribute path of a table being upgraded.
class TTableDatatypeMap {
  public:
    TTableDatatypeMap() = default;
    TTableDatatypeMap(const QvUString& name, unsigned datatype, int length, int scale)
        : m_name(name), m_datatype(datatype), m_length(length), m_scale(scale) {}

    // By path name only, case-sensitive.
    bool operator==(const TTableDatatypeMap& other) const { return m_name == other.m_name; }
    bool operator<(const TTableDatatypeMap& other) const { return m_name.str() < other.m_name.str(); }

    const QvUString& getName() const { return m_name; }
    unsigned getDatatype() const { return m_datatype; }
    int getLength() const { return m_length; }
    int getScale() const { return m_scale; }

    QvUString m_name;
    unsigned m_datatype = 0;  // native datatype id
    int m_length = 0;
    int m_scale = 0;
};

class TXMLUpgr {
  public:
    // Rewrites an XML source (1) or target (2) of the oldest form: its field paths checked and
    // normalised, its schema rewritten, and the schema, metaschema and metatable records
    // appended. 0, or -1 with nothing changed (messages to log, which may be null).
    [[nodiscard]] static int upgrade7_0(TRepTable* table, zostream* log);
    // Rereads an XML source or target whose annotations carry datatypes and writes it back in the
    // current form: 0, or -1. Other tables: 0, unchanged.
    [[nodiscard]] static int upgrade7_0_7_1(TRepTable* table, zostream* log);
};

namespace xmlupgr {

// The first step of the oldest form's upgrade, on its own: reads the prefix-less schema with
// the platform parser and writes it as a schema document (names without prefixes, annotations
// dropped, declarations loose). rootName, when empty, becomes the first element name met;
// circularDepth gets the depth an annotation gives (unchanged without one); namespaceMode tells
// whether declared names had prefixes. 0, or -1 with the message written to log.
[[nodiscard]] int rewriteOldSchema(const QvUString& oldText, const QvUString& tableName, zostream* log,
                                   QvUString& rootName, QvUString& newText, unsigned& circularDepth,
                                   bool& namespaceMode);
// The second step, for a table whose fields give no datatypes: writes the declaration of
// rootName in schemaText (a schema document) as the upgrade writes it, recursions written
// circularDepth levels deep (~0u: none may occur). 0, or -1 with the message written to log.
[[nodiscard]] int writeUpgradedSchema(const QvUString& rootName, const QvUString& schemaText,
                                      unsigned circularDepth, zostream* log, QvUString& newText);

}  // namespace xmlupgr

// The schema adapter of the second upgrade: an annotation whose documentation names a type,
// precision or scale gives its node a simple-type override, and its component annotation
// becomes the node's annotation.
class TXMLUpgradeRepositAdapter : public TXMLAdapter {
  public:
    struct TXMLAnnotationData {
        QvUString m_typeName;
        QvUString m_typeURI;
        int m_precision = 0;
        int m_scale = 0;
        QvUString m_componentAnnotation;
    };

    void handleUserAttributes(TXMLTreeNode& node, eXMLDeclKind kind, const QvUString& text) override;
    void handleUserAttributes(TXMLSimpleTypeNode& type, const QvUString& ns, const QvUString& text) override;

    // Reads the annotation and installs the override on value (may be null): the component
    // annotation, or empty.
    QvUString handleAnnotation(const QvUString& ns, TXMLTreeNode* value, const QvUString& text);
    // The documentation of an annotation text, read as the markup it carries. A text that does
    // not parse leaves data as it was.
    static void parseAnnotation(const QvUString& text, TXMLAnnotationData& data);
};
