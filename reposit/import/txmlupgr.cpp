/*
 * Brings the stored XML metadata of a source or target table forward in two independent upgrades.
 * The first checks and normalises the XML paths of the fields, turns the single legacy schema text
 * into a parseable schema document, reads that as a tree and writes a new schema carrying the
 * fields' datatypes. One Conversion object holds the state of that run; the field pass must come
 * first, because it supplies the root name and the datatype maps that the schema writer looks up.
 * The second copies the table through a wrapper whose adapter takes type overrides out of
 * annotation texts.
 */
#include "reposit/import/txmlupgr.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/source_target/xsrctarg.h"

namespace {

enum : int {
    MSG_DATATYPE_CONFLICT = 61000,
    MSG_BAD_OCCURRENCE = 61001,
    MSG_PREFIXES_REMOVED = 61002,
    MSG_OLD_SCHEMA_UNREAD = 61005,
    // Used in two cases: the old schema asks for more than kMaxCircularDepth levels, or it
    // contains a recursion but gave no depth at all.
    MSG_CIRCULAR_DEPTH = 61009,
    MSG_PATHS_COLLIDE = 61031,
    MSG_NAME_REPEATS = 61032,
    MSG_XMLNS_RENAMED = 61035,
};

// The key datatype of a table without a generated key.
constexpr unsigned kDefaultKeyType = 4224;
constexpr int kDefaultKeyLength = 10;
// How many levels of a recursion an old schema may ask to be written out.
constexpr unsigned kMaxCircularDepth = 16;
// Marks that no depth was given. It must differ from 0, which is a valid depth and means that
// references are not written out.
constexpr unsigned kNoCircularDepth = ~0u;

const QvUString SCHEMA_ANNOTATION = u"annotation";
const QvUString SCHEMA_DOCUMENTATION = u"documentation";
const QvUString SCHEMA_MIXED = u"mixed";
const QvUString SCHEMA_OPTIONAL = u"optional";
const QvUString SCHEMA_ELEMENT = u"element";
const QvUString SCHEMA_ATTRIBUTE = u"attribute";
const QvUString SCHEMA_TYPE = u"type";
const QvUString SCHEMA_NAME = u"name";
const QvUString SCHEMA_USE = u"use";
const QvUString SCHEMA_CONTENT = u"content";
const QvUString XSD_STRING = u"string";
const QvUString SCHEMA_SEQUENCE = u"sequence";
const QvUString SCHEMA_COMPLEXTYPE = u"complexType";
const QvUString SCHEMA_MINOCCURS = u"minOccurs";
const QvUString SCHEMA_MAXOCCURS = u"maxOccurs";
const QvUString SCHEMA_UNBOUNDED = u"unbounded";
const QvUString SCHEMA_REF = u"ref";
const QvUString SCHEMA_TRUE = u"true";
const QvUString XMLNS = u"xmlns";
const QvUString XML_HEADER = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const QvUString CLOSE_SCHEMA_ROOT_TAG = u"</xsd:schema>";

QvUString openSchemaRootTag() {
    return QvUString(u"<xsd:schema xmlns:xsd=\"") + TXMLWrapperHelper::getSchemaForSchemasURI() +
           u"\" xmlns:" + TXMLDefines::TYPE_PREFIX + u"=\"" + TXMLDefines::TYPE_NAMESPACE_URI + u"\">";
}

// Works character by character and does not recognise entities, so text that is already escaped is
// escaped again: &lt; becomes &amp;lt;. Apostrophes pass unchanged, so a result used as an
// attribute value must stand in double quotes.
QvUString escapeXML(const QvUString& text) {
    QvUString out;
    for (QvUChar c : text.str()) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The arguments must match the format that belongs to the number, as nothing checks them. Strings
// are passed as c_str(), since a QvUString object cannot be read by a printf-like format.
void writeMessage(zostream* log, int number, ...) {
    if (log == nullptr) return;
    const QvUString format = qvGetMsg(number);
    va_list args;
    va_start(args, number);
    QvUString text;
    text.vsprint(format.c_str(), args);
    va_end(args);
    *log << text << endl;
}

// part is a leading part of "xmlns" (the empty part too).
bool leadsXmlns(const std::u16string& part) {
    // For example "x", "xml" and "xmlns" give true, while "xs" and "xmlnsa" give false.
    return part.size() <= XMLNS.length() && XMLNS.str().compare(0, part.size(), part) == 0;
}

// The field attributes that hold a field's XML binding, by table kind.
struct BindingAttrs {
    // These are the numbers handed to iGetFieldAttr, not values of the attributes themselves.
    uint32_t path, isElement, pivot;
};
// Sources and targets keep the same three facts under different numbers. upgrade7_0 picks the set
// by object type, so the code after it need not know the table kind.
constexpr BindingAttrs kSourceBinding{6, 7, 8};
constexpr BindingAttrs kTargetBinding{1, 2, 3};

// What a failed upgrade puts back.
struct FieldState {
    // The pointers are borrowed from the table, so a state is usable only while the table keeps
    // its fields and attributes in place.
    TTableField* field;
    int precision, scale;
    uint32_t cDataType;
    // Null when the field has no path attribute; then just the numbers are put back.
    TTableFieldAttr* path;
    QvUString pathText;
};

// The state of one upgrade.
struct Conversion {
    TRepTable* table = nullptr;
    zostream* log = nullptr;
    NRTS* registry = nullptr;
    QvUString tableName;
    // Keyed by the normalised path, without prefixes, pivot index or the "@" of attributes.
    // Lookups pass zeros for the type, length and scale, so they depend on entries being ordered
    // by path alone.
    std::set<TTableDatatypeMap> elemDatatypes;
    std::set<TTableDatatypeMap> attrDatatypes;
    // The slash-separated path of the node being written, built in the same form as the keys of
    // the datatype maps.
    QvUString curXMLMap;
    // The number of references that may be open inside one another; kNoCircularDepth until an old
    // schema states one.
    unsigned nCircularRefCount = kNoCircularDepth;
    // The number of references open at this moment. It is one count for the whole branch, not one
    // for each element name.
    unsigned iCircularRefCount = 0;
    const TXMLSchemaAdapter* adapter = nullptr;
    size_t depth = 0;
    QvUString out;

    // The registry's name of a native datatype; false when it has none.
    bool nativeTypeName(unsigned id, QvUString& name) const {
        // Without a registry there are no names, so upgrade7_0 cannot succeed then: it needs at
        // least the name of the key's datatype.
        return registry != nullptr && registry->getNativeTypeName(id, name) == 0 && !name.isEmpty();
    }
};

// Gives null for a table that is neither a source nor a target, and also for a null table, as
// dynamic_cast passes null through.
TRepXMLInfo* xmlInfoOf(TRepTable* table) {
    if (auto* source = dynamic_cast<TRepSource*>(table)) return source->getXMLInfo();
    if (auto* target = dynamic_cast<TRepTarget*>(table)) return target->getXMLInfo();
    return nullptr;
}

// ---- the fields ----

// Checks and normalises the XML paths of the fields and collects their datatypes: 1, or 0.
int cacheTableInfo(Conversion& c, const BindingAttrs& binding, QvUString& rootName, TTableDatatypeMap& key,
                   bool& keyFound) {
    // The sets must start empty because their sizes are compared with the number of distinct paths
    // at the end. A failure returns with some fields already changed; the caller has to put them
    // back.
    QVASSERT(c.elemDatatypes.empty() && c.attrDatatypes.empty());
    rootName.clear();
    // The paths as they were stored, before renaming and prefix removal, so that the end of the
    // pass can tell whether two different paths became one.
    std::unordered_set<std::u16string> elemPaths, attrPaths;
    bool prefixesRemoved = false;
    for (TTableField* f = c.table->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        if (f->isDeleted()) continue;
        // Precision and scale are cleared first because the C datatype is computed from the
        // precision and the datatype maps compare both values.
        if (c.registry != nullptr && c.registry->isFlagSet(static_cast<int>(f->m_nativeType), 4))
            f->m_precision = 0;
        if (c.registry != nullptr && c.registry->isFlagSet(static_cast<int>(f->m_nativeType), 2))
            f->m_scale = 0;
        f->m_cDataType = CRTSGetCDatatype(f->m_dataType, 0, f->m_precision, 0, 1);
        // A generated key takes no part in the path handling, so it leaves the loop here with an
        // empty path. Where several exist, the first one supplies the key datatype.
        if (f->isGeneratedPrimaryKey()) {
            if (!keyFound) key = TTableDatatypeMap(QvUString(), f->m_nativeType, f->m_precision, f->m_scale);
            keyFound = true;
            continue;
        }
        TTableFieldAttr* pathAttr = f->iGetFieldAttr(binding.path);
        // A field without a path is not bound to XML. It adds nothing to the maps, though its
        // precision, scale and C datatype have been adjusted by now.
        if (!QVASSERT(pathAttr != nullptr) || pathAttr->m_textValue.isEmpty()) continue;
        TTableFieldAttr* elemAttr = f->iGetFieldAttr(binding.isElement);
        QVASSERT(elemAttr != nullptr);
        // Anything but the value 1, a lacking attribute included, makes the field an XML
        // attribute.
        const bool isElement = elemAttr != nullptr && elemAttr->m_intValue == 1;
        std::u16string path = pathAttr->m_textValue.str();
        (isElement ? elemPaths : attrPaths).insert(path);

        // Attribute names that look like namespace declarations are renamed here exactly as
        // rewriteName does in the schema, otherwise path and declaration would no longer meet.
        // Only the last step names the attribute: "a/xmlns" becomes "a/_xmlns" and "a/xmlns:b"
        // becomes "a/xmlns_b".
        if (!isElement) {
            const size_t slash = path.rfind(u'/');
            const size_t stepAt = slash == std::u16string::npos ? 0 : slash + 1;
            const std::u16string step = path.substr(stepAt);
            const size_t colon = step.find(u':');
            bool changed = false;
            if (step == XMLNS.str()) {
                path.insert(stepAt, 1, u'_');
                changed = true;
            } else if (colon != std::u16string::npos &&
                       (leadsXmlns(step.substr(0, colon)) || step.substr(colon + 1) == XMLNS.str())) {
                // Replacing the colon has to happen before the prefixes are stripped below, which
                // would otherwise shorten "xmlns:b" to "b". The length stays the same, so stepAt
                // remains valid.
                path[stepAt + colon] = u'_';
                changed = true;
            }
            if (changed) {
                pathAttr->m_textValue = QvUString(path);
                writeMessage(c.log, MSG_XMLNS_RENAMED, f->m_name.c_str(), c.tableName.c_str());
            }
        }

        std::u16string normal = path;
        // Each step loses what stands before its first colon, so "p:a/q:b" becomes "a/b".
        if (path.find(u':') != std::u16string::npos) {
            normal.clear();
            size_t at = 0;
            for (;;) {
                size_t end = path.find(u'/', at);
                const std::u16string step =
                    path.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
                const size_t colon = step.find(u':');
                normal += colon == std::u16string::npos ? step : step.substr(colon + 1);
                if (end == std::u16string::npos) break;
                normal += u'/';
                at = end + 1;
            }
            pathAttr->m_textValue = QvUString(normal);
            // The flag limits this message to one for the table, however many fields lose
            // prefixes.
            if (!prefixesRemoved) writeMessage(c.log, MSG_PREFIXES_REMOVED, c.tableName.c_str());
            prefixesRemoved = true;
        }
        // The first bound field decides the root element, and the schema rewriter keeps a name
        // that is already set. For "a/b/c" the root is "a".
        if (rootName.isEmpty()) rootName = QvUString(normal.substr(0, normal.find(u'/')));

        TTableFieldAttr* pivotAttr = f->iGetFieldAttr(binding.pivot);
        QVASSERT(pivotAttr != nullptr);
        std::u16string stored = normal;
        const size_t last = stored.rfind(u'/');
        // The "@" goes in behind the last slash, so the position in last still holds when the
        // pivot index is inserted at it.
        if (!isElement) stored.insert(last == std::u16string::npos ? 0 : last + 1, 1, u'@');
        const int pivot = pivotAttr != nullptr ? pivotAttr->m_intValue : 0;
        // The index belongs to the parent step: "a/b/c" with pivot 2 is stored as "a/b[2]/c", and
        // the attribute form as "a/b[2]/@c". A path of one step has no parent, so its pivot is
        // left out.
        if (pivot != 0 && last != std::u16string::npos) {
            QvUString index;
            index.sprint(u"[%d]", pivot);
            stored.insert(last, index.str());
        }
        pathAttr->m_textValue = QvUString(stored);

        std::set<TTableDatatypeMap>& maps = isElement ? c.elemDatatypes : c.attrDatatypes;
        // The key is the normalised path and not the stored one, because the schema writer builds
        // its paths without "@" and index.
        const TTableDatatypeMap entry(QvUString(normal), f->m_nativeType, f->m_precision, f->m_scale);
        auto found = maps.find(entry);
        // Several fields may share a path, for instance with different pivots, as long as
        // datatype, precision and scale agree.
        if (found == maps.end()) {
            maps.insert(entry);
        } else if (found->m_datatype != entry.m_datatype || found->m_length != entry.m_length ||
                   found->m_scale != entry.m_scale) {
            writeMessage(c.log, MSG_DATATYPE_CONFLICT);
            return 0;
        }
    }
    // A smaller map means that different paths fell together. With "p:a/b" and "q:a/b" there are
    // two original paths but one entry, "a/b", even when their datatypes agree.
    if (c.elemDatatypes.size() != elemPaths.size() || c.attrDatatypes.size() != attrPaths.size()) {
        writeMessage(c.log, MSG_PATHS_COLLIDE, c.tableName.c_str());
        return 0;
    }
    return 1;
}

// ---- the old schema ----

// Rewrites the prefix-less schema of the oldest form as a schema document while the platform
// parser reads it: every element gets the schema prefix, annotations give the depth of circular
// references and are dropped, names lose their prefixes, and declarations become loose (any
// content mixed, every type a string, every use optional). Character data is not kept.
class OldSchemaRewriter : public TXMLSAXHandler {
  public:
    OldSchemaRewriter(Conversion& c, QvUString& rootName) : m_c(c), m_rootName(rootName) {}

    void startElement(const TXMLElement& element, const TXMLElementPath& path) override {
        // After an error the handlers write nothing more, and terminate() reports the state to the
        // parser.
        if (m_error != 0) return;
        const QvUString& name = element.getName();
        // Inside an annotation, depth 1 is the annotation itself and depth 2 a direct child. A
        // deeper element switches the flag off again, so documentation with nested elements gives
        // no depth.
        if (m_skipDepth != 0) {
            ++m_skipDepth;
            m_inDocumentation = m_skipDepth == 2 && name == SCHEMA_DOCUMENTATION;
            if (m_inDocumentation) m_documentation.clear();
            return;
        }
        // An empty path is taken as the outermost element. Its own attributes are not copied; just
        // the declaration of the xsd prefix is written, which the prefixed tags need.
        if (path.isEmpty()) {
            m_c.out += u"<xsd:" + name + u" xmlns:xsd=\"" +
                       escapeXML(TXMLWrapperHelper::getSchemaForSchemasURI()) + u"\">";
            return;
        }
        if (name == SCHEMA_ANNOTATION) {
            m_skipDepth = 1;
            return;
        }
        const bool isElement = name == SCHEMA_ELEMENT, isAttribute = name == SCHEMA_ATTRIBUTE;
        // (name, value) in order; a later value of one name replaces the earlier one, as setting
        // an attribute twice does.
        std::vector<std::pair<QvUString, QvUString>> attrs;
        // XML allows an attribute name once in a tag, and two input attributes can end up as one:
        // "content" is written as "mixed", which may be present already.
        auto set = [&](const QvUString& n, const QvUString& v) {
            for (auto& a : attrs)
                if (a.first == n) {
                    a.second = v;
                    return;
                }
            attrs.emplace_back(n, v);
        };
        for (unsigned i = 0; i < element.getAttributeCount(); ++i) {
            const TXMLAttribute* a = element.getAttribute(i);
            const QvUString& an = a->getName();
            QvUString value = a->getValue();
            if ((isElement || isAttribute) && (an == SCHEMA_NAME || an == SCHEMA_REF)) {
                // On false the error is set and the tag has not been started, so no half-written
                // tag is left behind by this return.
                if (!rewriteName(isAttribute, an == SCHEMA_NAME, value)) return;
            }
            if (an == SCHEMA_USE)
                set(an, SCHEMA_OPTIONAL);
            else if (an == SCHEMA_CONTENT)
                set(SCHEMA_MIXED, TXMLBaseDefines::VALUE_TRUE);
            else if (an == SCHEMA_TYPE)
                set(an, QvUString(TXMLDefines::XSD_PREFIX) + u":" + XSD_STRING);
            else
                set(an, value);
        }
        m_c.out += u"<xsd:" + name;
        // Escaping is needed because upgradeSchema parses this text again: a value a&b has to be
        // written as a&amp;b.
        for (const auto& [n, v] : attrs) m_c.out += u" " + n + u"=\"" + escapeXML(v) + u"\"";
        m_c.out += u">";
    }

    void elementValue(const TXMLElement&, const QvUChar* text, size_t length) override {
        // Appends, so text that arrives in several pieces is joined before endElement looks at it.
        if (m_inDocumentation) m_documentation.str().append(text, length);
    }

    void endElement(const TXMLElement& element, const TXMLElementPath&) override {
        if (m_error != 0) return;
        if (m_skipDepth != 0) {
            if (m_inDocumentation && m_skipDepth == 2) {
                m_inDocumentation = false;
                // The depth is what follows the last equals sign, so a text ending in "=3" gives
                // 3. Without an equals sign the former value stays; with several such annotations
                // the last one counts.
                const size_t eq = m_documentation.rfind(u'=');
                if (eq != QvUString::npos) {
                    // The comparison is made on the unsigned long, before the cast, so a large
                    // number is refused and not cut down to a small one. A depth of 16 passes and
                    // 17 ends the conversion.
                    const unsigned long depth = qvUToUL(m_documentation.c_str() + eq + 1);
                    if (depth > kMaxCircularDepth) {
                        writeMessage(m_c.log, MSG_CIRCULAR_DEPTH);
                        m_error = MSG_CIRCULAR_DEPTH;
                        return;
                    }
                    m_c.nCircularRefCount = static_cast<unsigned>(depth);
                }
            }
            --m_skipDepth;
            return;
        }
        m_c.out += u"</xsd:" + element.getName() + u">";
    }

    int terminate() override { return m_error != 0 ? 1 : 0; }

    // The number of the message already written, or 0. rewriteOldSchema reads it to tell these
    // errors from a text that does not parse.
    int m_error = 0;
    // Becomes true with the first declared element name that has a prefix and stays so. Attribute
    // names and references do not set it.
    bool m_namespaceMode = false;

  private:
    // false when the conversion ends.
    bool rewriteName(bool inAttribute, bool isNameAttr, QvUString& value) {
        std::u16string t = value.str();
        const size_t colon = t.find(u':');
        // The same renaming as in cacheTableInfo: "xmlns" becomes "_xmlns" and "xmlns:a" becomes
        // "xmlns_a". It must come before the prefix is dropped; a change here needs the same
        // change there.
        if (inAttribute) {
            if (t == XMLNS.str()) {
                value = QvUString(u"_") + value;
                return true;
            }
            if (colon != std::u16string::npos &&
                (t.substr(colon + 1) == XMLNS.str() || leadsXmlns(t.substr(0, colon)))) {
                t[colon] = u'_';
                value = QvUString(t);
                return true;
            }
        }
        if (colon != std::u16string::npos) t = t.substr(colon + 1);
        value = QvUString(t);
        // Attributes stop here: different elements may have attributes of the same name, and an
        // attribute cannot be the root.
        if (inAttribute) return true;
        if (isNameAttr) {
            if (colon != std::u16string::npos) m_namespaceMode = true;
            // Declared names only: a reference names a declaration already met.
            if (!m_names.insert(t).second && m_namespaceMode) {
                writeMessage(m_c.log, MSG_NAME_REPEATS, m_c.tableName.c_str());
                m_error = MSG_NAME_REPEATS;
                return false;
            }
        }
        // Takes effect only when no field path gave a root; the first element name or reference
        // met is used then.
        if (m_rootName.isEmpty()) m_rootName = value;
        return true;
    }

    Conversion& m_c;
    QvUString& m_rootName;
    std::unordered_set<std::u16string> m_names;
    // Zero outside annotations, otherwise the number of open elements counted from the annotation
    // down.
    unsigned m_skipDepth = 0;
    bool m_inDocumentation = false;
    QvUString m_documentation;
};

// ---- the new schema ----

void addDocumentation(Conversion& c, const TTableDatatypeMap& map, const QvUString& typeName) {
    // Adds attributes to the tag being written, so it must be called before the closing bracket of
    // that tag. The escaped name is a temporary that lives until the sprint call is over.
    QvUString text;
    text.sprint(u" zolttype:type=\"xsd:%s\" zolttype:length=\"%d\" zolttype:scale=\"%d\" ",
                escapeXML(typeName).c_str(), map.m_length, map.m_scale);
    c.out += text;
}

// Only the value is escaped; the name goes out as it is, and the tag must still be open.
void writeAttr(Conversion& c, const QvUString& name, const QvUString& value) {
    c.out += u" " + name + u"=\"" + escapeXML(value) + u"\"";
}

[[nodiscard]] int addOccurences(Conversion& c, const TXMLTreeNode* node) {
    QVASSERT(node != nullptr && node->isElement());
    int occurrence = 0;
    // With no cardinality nothing is written, and the schema default of exactly one applies, the
    // same as for eXMLOccursOne.
    if (!TXMLAdapterHelper::getCardinality(node, occurrence)) return 0;
    switch (occurrence) {
        case eXMLOccursOne:
            return 0;
        case eXMLOccursOptional:
            writeAttr(c, SCHEMA_MINOCCURS, u"0");
            writeAttr(c, SCHEMA_MAXOCCURS, u"1");
            return 0;
        case eXMLOccursMany:
            writeAttr(c, SCHEMA_MINOCCURS, u"1");
            writeAttr(c, SCHEMA_MAXOCCURS, SCHEMA_UNBOUNDED);
            return 0;
        case eXMLOccursAny:
            writeAttr(c, SCHEMA_MINOCCURS, u"0");
            writeAttr(c, SCHEMA_MAXOCCURS, SCHEMA_UNBOUNDED);
            return 0;
        default:
            writeMessage(c.log, MSG_BAD_OCCURRENCE, node->getName().c_str());
            return -1;
    }
}

void endTag(Conversion& c, const QvUString& name) {
    c.out += u"</xsd:" + name + u">";
}

// A reference at the limit is left out of the document. The parent asks this beforehand, because
// it decides whether the parent is written as a complex type.
bool atLimit(const Conversion& c, const TXMLTreeNode* node) {
    return node->isReferenceNode() && c.iCircularRefCount == c.nCircularRefCount;
}

// Writes node; bounds is the node whose particle gives the occurrences (a reference node when
// its ancestor is written in its place).
[[nodiscard]] int upgradeSchemaHelper(Conversion& c, const TXMLTreeNode* node, const TXMLTreeNode* bounds) {
    if (node->isReferenceNode()) {
        if (c.nCircularRefCount == kNoCircularDepth) {
            writeMessage(c.log, MSG_CIRCULAR_DEPTH);
            return -1;
        }
        // With depth 2 and an element "a" that refers to itself, "a" is written, then inside it
        // twice more; the third reference finds the count at 2 and writes nothing.
        if (c.iCircularRefCount == c.nCircularRefCount) return 0;
        // The nearest enclosing element of the same name is the one the reference stands for; its
        // whole subtree is written again in this place.
        const TXMLTreeNode* ancestor = node->getParent();
        while (ancestor != nullptr && ancestor->getName() != node->getName())
            ancestor = ancestor->getParent();
        if (!QVASSERT(ancestor != nullptr)) return -1;
        // Counts this reference as open while its subtree is written. A failure gives up the whole
        // document, so the count is not wound back then; upgradeSchema resets it at each start.
        ++c.iCircularRefCount;
        // The content comes from the ancestor, but the occurrences from the reference, which can
        // differ from those of the first declaration.
        const int result = upgradeSchemaHelper(c, ancestor, node);
        if (result != 0) return -1;
        --c.iCircularRefCount;
        return 0;
    }
    // The written document stays within what the schema reader takes.
    if (++c.depth > TXMLWrapperHelper::kMaxDepth || c.out.length() > TXMLWrapperHelper::kMaxTextBytes)
        return -1;
    // Remembered so that the path can be cut back at the end: after "a/b" is written, the next
    // sibling starts again from "a". Expanded recursions repeat their names, as in "a/a".
    const size_t mapLength = c.curXMLMap.length();
    if (!c.curXMLMap.isEmpty()) c.curXMLMap += u"/";
    c.curXMLMap += node->getCompleteName();
    const std::set<TTableDatatypeMap>& maps = node->isElement() ? c.elemDatatypes : c.attrDatatypes;
    auto found = maps.find(TTableDatatypeMap(c.curXMLMap, 0, 0, 0));
    const TTableDatatypeMap* map = found != maps.end() ? &*found : nullptr;
    QvUString typeName;
    // A datatype the registry cannot name ends the upgrade here; falling back to a string would
    // lose the field's type unnoticed.
    if (map != nullptr && !c.nativeTypeName(map->m_datatype, typeName)) return -1;

    // A child reference at the limit does not count, so an element with no other children is
    // written as a simple one at the end of a recursion.
    bool complex = false;
    for (const auto& child : node->getChildren())
        if (!atLimit(c, child.get())) complex = true;
    if (complex) {
        // An attribute cannot have content in a schema, so a tree that says otherwise is refused.
        if (!node->isElement()) return -1;
        c.out += u"<xsd:" + SCHEMA_ELEMENT;
        writeAttr(c, SCHEMA_NAME, node->getCompleteName());
        if (addOccurences(c, bounds) != 0) return -1;
        c.out += u"><xsd:" + SCHEMA_COMPLEXTYPE;
        writeAttr(c, SCHEMA_MIXED, SCHEMA_TRUE);
        if (map != nullptr) addDocumentation(c, *map, typeName);
        c.out += u">";
        std::vector<const TXMLTreeNode*> elements, attributes;
        // Sorted into two lists because a complex type in XML Schema must give its sequence before
        // its attributes, whatever order the tree has. Within each list the order is kept.
        for (const auto& child : node->getChildren())
            (child->isElement() ? elements : attributes).push_back(child.get());
        if (!elements.empty()) {
            c.out += u"<xsd:" + SCHEMA_SEQUENCE + u">";
            for (const TXMLTreeNode* child : elements)
                if (upgradeSchemaHelper(c, child, child) != 0) return -1;
            endTag(c, SCHEMA_SEQUENCE);
        }
        for (const TXMLTreeNode* child : attributes)
            if (upgradeSchemaHelper(c, child, child) != 0) return -1;
        endTag(c, SCHEMA_COMPLEXTYPE);
        endTag(c, SCHEMA_ELEMENT);
    } else {
        // A node that no field is bound to is declared as a string.
        const QvUString type =
            QvUString(TXMLDefines::XSD_PREFIX) + u":" + (map != nullptr ? typeName : XSD_STRING);
        const QvUString& tag = node->isElement() ? SCHEMA_ELEMENT : SCHEMA_ATTRIBUTE;
        c.out += u"<xsd:" + tag;
        writeAttr(c, SCHEMA_NAME, node->getCompleteName());
        writeAttr(c, SCHEMA_TYPE, type);
        // Attribute declarations have no minOccurs and maxOccurs in XML Schema, so only elements
        // get them.
        if (node->isElement() && addOccurences(c, bounds) != 0) return -1;
        if (map != nullptr) addDocumentation(c, *map, typeName);
        c.out += u">";
        endTag(c, tag);
    }
    c.curXMLMap.remove(mapLength);
    --c.depth;
    return 0;
}

[[nodiscard]] int upgradeSchema(Conversion& c, const QvUString& rootName, const QvUString& schemaText,
                                QvUString& newText) {
    TXMLSchemaAdapter adapter;
    if (!adapter.initialize(schemaText) || !adapter.createTreeStructure()) return -1;
    const TXMLTreeNode* root = adapter.getSchemaDecl(rootName);
    if (root == nullptr) return -1;
    // Points at a local object, so it is cleared right after the writing, before either of the
    // returns that follow.
    c.adapter = &adapter;
    // Starts the output afresh, as the length limit in upgradeSchemaHelper measures this string.
    c.out = XML_HEADER + openSchemaRootTag();
    c.curXMLMap.clear();
    c.iCircularRefCount = 0;
    c.depth = 0;
    const int result = upgradeSchemaHelper(c, root, root);
    c.adapter = nullptr;
    if (result != 0) return -1;
    c.out += CLOSE_SCHEMA_ROOT_TAG;
    // Reached only on success, so a failure leaves the caller's text as it was.
    newText = c.out;
    return 0;
}

QvUString metaschemaText(bool namespaceMode, const QvUString& keyTypeName, const TTableDatatypeMap& key) {
    QvUString text = XML_HEADER + u"<" + TXMLDefines::TAG_METASCHEMA + u" " + TXMLDefines::TAG_ORIGIN +
                     u"=\"xml,reposit\" version=\"" + TXMLDefines::VALUE_CURRENT_VERSION + u"\"";
    // The start tag is still open at this point; the text in rest begins with the bracket that
    // closes it.
    if (namespaceMode)
        text += QvUString(u" ") + TXMLDefines::TAG_CHARACTERISTICS + u"=\"" +
                TXMLDefines::VALUE_IGNORE_NAMESPACES + u"\"";
    QvUString rest;
    // The type is written as namespace, comma, name. The length and scale are those of the
    // generated key, or the defaults upgrade7_0 fills in.
    rest.sprint(
        u"><%s %s=\"\" %s=\"\" %s=\"true\"/><%s><type>%s,%s</type><length>%d</length><scale>%d</scale></%s> "
        u"</%s>",
        TXMLDefines::TAG_NAMESPACEINFO, TXMLDefines::TAG_NAMESPACE, TXMLDefines::TAG_PREFIX,
        TXMLDefines::TAG_ROOTNAMESPACE, TXMLDefines::TAG_KEYDATATYPE,
        escapeXML(TXMLWrapperHelper::getSchemaForSchemasURI()).c_str(), escapeXML(keyTypeName).c_str(),
        key.m_length, key.m_scale, TXMLDefines::TAG_KEYDATATYPE, TXMLDefines::TAG_METASCHEMA);
    return text + rest;
}

TXMLMetaInfo* newRecord(uint32_t kind, const QvUString& text) {
    auto* record = new TXMLMetaInfo;
    record->m_kind = kind;
    record->m_text = text;
    return record;
}

}  // namespace

// circularDepth goes in and out: the caller's value stays unless an annotation states another.
// newText, circularDepth and namespaceMode are set on success alone, but rootName is filled while
// parsing and may be changed even by a failed call.
[[nodiscard]] int xmlupgr::rewriteOldSchema(const QvUString& oldText, const QvUString& tableName,
                                            zostream* log, QvUString& rootName, QvUString& newText,
                                            unsigned& circularDepth, bool& namespaceMode) {
    Conversion c;
    c.log = log;
    c.tableName = tableName;
    c.nCircularRefCount = circularDepth;
    const std::string bytes = TXMLWrapperHelper::getUTF_8Locale(oldText);
    OldSchemaRewriter rewriter(c, rootName);
    TXMLSAXModel parser;
    (void)parser.addSAXHandler(&rewriter);  // a new parser takes its first handler
    // A text above the limit is not parsed at all and is reported in the same way as one that does
    // not parse.
    const int parsed = bytes.size() <= TXMLWrapperHelper::kMaxTextBytes
                           ? parser.parseBuffer(bytes.data(), bytes.size())
                           : -1;
    // Checked ahead of the parse result, because the rewriter has already written its own message
    // and a second one about an unreadable schema would mislead.
    if (rewriter.m_error != 0) return -1;
    if (parsed != 0) {
        writeMessage(log, MSG_OLD_SCHEMA_UNREAD, tableName.c_str());
        return -1;
    }
    newText = c.out;
    circularDepth = c.nCircularRefCount;
    namespaceMode = rewriter.m_namespaceMode;
    return 0;
}

// Works without a table: both datatype maps are empty, so no registry is needed, simple nodes
// become strings and no type attributes are added.
[[nodiscard]] int xmlupgr::writeUpgradedSchema(const QvUString& rootName, const QvUString& schemaText,
                                               unsigned circularDepth, zostream* log, QvUString& newText) {
    Conversion c;
    c.log = log;
    c.nCircularRefCount = circularDepth;
    return upgradeSchema(c, rootName, schemaText, newText);
}

int TXMLUpgr::upgrade7_0(TRepTable* table, zostream* log) {
    if (!QVASSERT(table != nullptr)) return -1;
    const uint32_t type = table->getObjectType();
    if (type != 1 && type != 2) return -1;
    TRepXMLInfo* info = xmlInfoOf(table);
    // Exactly one record is expected, and it must be of the legacy kind; other tables are refused
    // before anything has been changed.
    if (info == nullptr || info->getMetaInfos() == nullptr || info->getMetaInfos()->entries() != 1) return -1;
    const TXMLMetaInfo* old = (*info->getMetaInfos())[0];
    if (old == nullptr || old->m_kind != TXMLMetaInfo::KIND_LEGACY) return -1;

    Conversion c;
    c.table = table;
    c.log = log;
    c.tableName = table->getName();
    c.registry = table->getRepository() != nullptr ? table->getRepository()->getDbTypeRegistry() : nullptr;
    const BindingAttrs& binding = type == 1 ? kSourceBinding : kTargetBinding;

    // Everything the conversion may change in the fields, so that a failure leaves none changed.
    std::vector<FieldState> before;
    // Taken before cacheTableInfo, which writes into the fields as it goes. Deleted fields are
    // saved too, although that pass skips them.
    for (TTableField* f = table->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        TTableFieldAttr* path = f->iGetFieldAttr(binding.path);
        before.push_back({f, f->m_precision, f->m_scale, f->m_cDataType, path,
                          path != nullptr ? path->m_textValue : QvUString()});
    }
    // Each error exit after this point has to go through here, since the fields may hold new
    // values. It returns -1 so that it can stand in the return statement.
    auto fail = [&]() {
        for (const FieldState& s : before) {
            s.field->m_precision = s.precision;
            s.field->m_scale = s.scale;
            s.field->m_cDataType = s.cDataType;
            if (s.path != nullptr) s.path->m_textValue = s.pathText;
        }
        return -1;
    };

    QvUString rootName;
    TTableDatatypeMap key;
    bool keyFound = false;
    // Must run before the schema steps: it fills rootName, which the rewriter would otherwise take
    // from the schema, and the maps that upgradeSchema reads from the same object.
    if (!cacheTableInfo(c, binding, rootName, key, keyFound)) return fail();
    if (!keyFound) key = TTableDatatypeMap(QvUString(), kDefaultKeyType, kDefaultKeyLength, 0);
    QvUString keyTypeName;
    if (!c.nativeTypeName(key.m_datatype, keyTypeName)) return fail();

    QvUString rewritten;
    bool namespaceMode = false;
    // The depth starts as kNoCircularDepth and comes back as the annotated one, ready for
    // upgradeSchema. Without an annotation it stays, and a recursion then ends the upgrade.
    if (xmlupgr::rewriteOldSchema(old->m_text, c.tableName, log, rootName, rewritten, c.nCircularRefCount,
                                  namespaceMode) != 0)
        return fail();
    QvUString schema;
    if (upgradeSchema(c, rootName, rewritten, schema) != 0) return fail();

    QvUString metatable = XML_HEADER + u"<" + TXMLTableDefines::TAG_METATABLE + u"/>";
    // The records are added last, when no step that can call fail() is left, because fail()
    // restores fields but does not take records away.
    info->addMetaInfo(newRecord(TXMLMetaInfo::KIND_SCHEMA, schema));
    info->addMetaInfo(newRecord(TXMLMetaInfo::KIND_ADAPTER, metaschemaText(namespaceMode, keyTypeName, key)));
    info->addMetaInfo(newRecord(TXMLMetaInfo::KIND_TABLE, metatable));
    return 0;
}

int TXMLUpgr::upgrade7_0_7_1(TRepTable* table, zostream* /*log*/) {
    if (!QVASSERT(table != nullptr)) return -1;
    const uint32_t type = table->getObjectType();
    // Other kinds of table count as done here, while upgrade7_0 answers -1 for them.
    if (type != 1 && type != 2) return 0;
    TXMLSourceRepTable sourceTable(table->getRepository());
    TXMLTargetRepTable targetTable(table->getRepository());
    // The cast gives both branches the common base type, so the reference binds to the chosen
    // object itself and not to a copy.
    TXMLRepTable& xmlTable = type == 1 ? static_cast<TXMLRepTable&>(sourceTable) : targetTable;
    xmlTable.setRepTable(table);
    TXMLUpgradeRepositAdapter adapter;
    // Writing back is tried only after a successful read, and a failure of either gives -1. The
    // adapter is detached in both cases, as it is declared after the tables and so destroyed
    // before them.
    const int result = xmlTable.copyFromRepTable(&adapter) && xmlTable.copyToRepTable(3) ? 0 : -1;
    // The adapter ends here; the table must not keep it.
    xmlTable.setAdapter(nullptr);
    return result;
}

// ==== the adapter of the second upgrade ====

void TXMLUpgradeRepositAdapter::handleUserAttributes(TXMLTreeNode& node, eXMLDeclKind,
                                                     const QvUString& text) {
    if (text.isEmpty()) return;
    const QvUString component = handleAnnotation(node.m_namespace, &node, text);
    // A text without a component annotation leaves the node's present annotation in place.
    if (!component.isEmpty()) node.setAnnotation(component);
}

// Passes no node on, so type, precision and scale in the text have no effect here and only the
// component annotation is used.
void TXMLUpgradeRepositAdapter::handleUserAttributes(TXMLSimpleTypeNode& type, const QvUString& ns,
                                                     const QvUString& text) {
    if (text.isEmpty()) return;
    const QvUString component = handleAnnotation(ns, nullptr, text);
    if (!component.isEmpty()) type.setAnnotation(component);
}

QvUString TXMLUpgradeRepositAdapter::handleAnnotation(const QvUString& ns, TXMLTreeNode* value,
                                                      const QvUString& text) {
    // Starts fresh for each annotation. If the text cannot be read, parseAnnotation leaves it as
    // constructed.
    TXMLAnnotationData data;
    parseAnnotation(text, data);
    if (value != nullptr && !data.m_typeName.isEmpty()) {
        // The main namespace's pair has an empty prefix, as has a namespace no schema declares.
        const TXMLNamespacePrefixPair* pair = getNamespacePrefix(ns);
        // The override is built from the node's present simple type and then takes its place, so
        // the type has to be fetched before it is set.
        TXMLSimpleTypeNode* over =
            createSimpleTypeOverride(pair != nullptr ? pair->m_prefix : QvUString(), data.m_typeName, data.m_typeURI,
                                     data.m_precision, data.m_scale, value->getSimpleType());
        value->setSimpleType(over);
    }
    return data.m_componentAnnotation;
}

namespace {

// For example "xsd:documentation" gives "documentation"; a name without a colon is returned
// unchanged.
QvUString localName(const QvUString& name) {
    const size_t colon = name.rfind(u':');
    return colon == QvUString::npos ? name : name.subString(colon + 1);
}

// The character data of the first "documentation" element, whatever its prefix.
class DocumentationReader : public TXMLSAXHandler {
  public:
    void startElement(const TXMLElement& element, const TXMLElementPath&) override {
        if (!m_done && localName(element.getName()) == SCHEMA_DOCUMENTATION)
            ++m_inside;
        else if (m_inside != 0)
            ++m_inside;
    }
    void elementValue(const TXMLElement&, const QvUChar* text, size_t length) override {
        // Text of elements nested in the documentation is left out. The markup wanted here arrives
        // as character data and is parsed in a second step.
        if (m_inside == 1) m_text.str().append(text, length);
    }
    void endElement(const TXMLElement&, const TXMLElementPath&) override {
        if (m_inside == 0) return;
        // Closing the outermost documentation element ends the collecting for good, so a later one
        // adds nothing.
        if (--m_inside == 0) m_done = true;
    }
    QvUString m_text;

  private:
    // Zero outside, 1 directly in the documentation element, and one more for each element open
    // within it.
    unsigned m_inside = 0;
    bool m_done = false;
};

// The TYPE, PRECISION, SCALE and COMPONENT-ANNOTATION elements of the documentation's markup.
class AnnotationReader : public TXMLSAXHandler {
  public:
    explicit AnnotationReader(TXMLUpgradeRepositAdapter::TXMLAnnotationData& data) : m_data(data) {}
    // Cleared at each start and end tag, so at an end tag the value holds just the text since the
    // tag before it.
    void startElement(const TXMLElement&, const TXMLElementPath&) override { m_value.clear(); }
    void elementValue(const TXMLElement&, const QvUChar* text, size_t length) override {
        m_value.str().append(text, length);
    }
    void endElement(const TXMLElement& element, const TXMLElementPath&) override {
        const QvUString& name = element.getName();
        if (name == u"TYPE") {
            // Splits at the last comma, since the namespace may contain commas itself: "u,v,int"
            // gives the namespace "u,v" and the name "int". Without a comma both parts keep their
            // former values.
            const size_t comma = m_value.rfind(u',');
            if (comma != QvUString::npos) {
                m_data.m_typeURI = m_value.subString(0, comma);
                m_data.m_typeName = m_value.subString(comma + 1);
            }
        } else if (name == u"PRECISION") {
            m_data.m_precision = static_cast<int>(qvUToL(m_value.c_str()));
        } else if (name == u"SCALE") {
            m_data.m_scale = static_cast<int>(qvUToL(m_value.c_str()));
        } else if (name == u"COMPONENT-ANNOTATION") {
            m_data.m_componentAnnotation = m_value;
        }
        m_value.clear();
    }

  private:
    // Filled while the parser runs, so a parse that fails halfway may leave part of the values
    // set; parseAnnotation therefore hands in a copy.
    TXMLUpgradeRepositAdapter::TXMLAnnotationData& m_data;
    QvUString m_value;
};

// Text made of blanks alone gives an empty result, as both ends meet at the end of the string.
QvUString stripBlanks(const QvUString& text) {
    const std::u16string& s = text.str();
    auto blank = [](QvUChar ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; };
    size_t from = 0, to = s.size();
    while (from < to && blank(s[from])) ++from;
    while (to > from && blank(s[to - 1])) --to;
    return QvUString(s.substr(from, to - from));
}

}  // namespace

void TXMLUpgradeRepositAdapter::parseAnnotation(const QvUString& text, TXMLAnnotationData& data) {
    // An XML declaration is allowed only at the very start of a document, so leading blanks could
    // make the text unreadable.
    const QvUString trimmed = stripBlanks(text);
    if (trimmed.isEmpty() || trimmed.length() > TXMLWrapperHelper::kMaxTextBytes) return;
    const std::string bytes = TXMLWrapperHelper::getUTF_8Locale(trimmed);
    DocumentationReader documentation;
    TXMLSAXModel outer;
    (void)outer.addSAXHandler(&documentation);  // a new parser takes its first handler
    if (outer.parseBuffer(bytes.data(), bytes.size()) != 0) return;
    QvUString wrapped;
    // The text may hold several elements side by side, while a document needs a single root. It is
    // passed as an argument and not as the format, so percent signs in it do no harm.
    wrapped.sprint(TXMLDefines::ENCLOSING_ROOT, documentation.m_text.c_str());
    const std::string inner = TXMLWrapperHelper::getUTF_8Locale(wrapped);
    TXMLAnnotationData read = data;
    AnnotationReader reader(read);
    TXMLSAXModel parser;
    (void)parser.addSAXHandler(&reader);  // a new parser takes its first handler
    if (parser.parseBuffer(inner.data(), inner.size()) != 0) return;
    // The values are taken over together, once both parses have succeeded; the earlier returns
    // leave data untouched.
    data = read;
}
