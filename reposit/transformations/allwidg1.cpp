/*
 * Gives the widget kinds their serialization and supplies shared rules for validating and changing
 * widget attributes. The rules work on a tree of attribute nodes: a node is looked up by number,
 * its text is tested, and a failure goes to a log or an error string. Return conventions differ:
 * checkCacheSize and checkPassThroughPorts return 0 for success, while checkExpressionNotEmpty and
 * checkIdentifier return 1. Nothing is kept between calls, as all state lives in the widget and
 * its nodes.
 */
#include "reposit/transformations/allwidg1.h"

#include <span>
#include <string_view>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvkindblock.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/widgclassids.h"
#include "reposit/validation/vldhlper.h"

// Both directions handle the base part first and the kind's own block second. The two orders must
// stay the same, or a reader would take base data for the block.
#define REPOSIT_WIDGET_KIND_IMPL(ClassName, BaseName, id, type)   \
    QV_IMPLEMENT_SERIAL(ClassName, BaseName, CLASSID_##ClassName) \
    void ClassName::serialize(QvArchive& ar) const {              \
        BaseName::serialize(ar);                                  \
        qvWriteKindBlock(ar, *this);                              \
    }                                                             \
    void ClassName::deserialize(QvArchive& ar, TObject*) {        \
        BaseName::deserialize(ar, nullptr);                       \
        qvReadKindBlock(ar, *this);                               \
    }
REPOSIT_WIDGET_KINDS(REPOSIT_WIDGET_KIND_IMPL)
#undef REPOSIT_WIDGET_KIND_IMPL

namespace widgetrules {

namespace {
enum : int {
    ALLWIDG1_MSG_NOT_INTEGER = 12224,
    ALLWIDG1_MSG_BAD_PORT_TYPE = 22149,
    MSG_EXPRESSION_CHANGED = 32937
};
}

QvUString message(int number, const QvUString& a, const QvUString& b, const QvUString& c,
                  const QvUString& d) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str(), c.c_str(), d.c_str());
}

// The log wins: when both are given, error stays untouched. With neither, the text is dropped.
void reportLine(zostream* log, QvUString* error, const QvUString& text) {
    if (log != nullptr)
        *log << text << endl;
    else if (error != nullptr)
        *error = text;
}

TRepObjectAttr* treeOf(const TRepWidget& widget, TRepObjectAttr* given) {
    TRepObjectAttr* tree = given != nullptr ? given : widget.getAttributes();
    QVASSERT(tree != nullptr);
    return tree;
}

TRepObjectAttr* attrOf(TRepObjectAttr* tree, uint32_t number) {
    TRepObjectAttr* node = tree != nullptr ? tree->find(number) : nullptr;
    QVASSERT(node != nullptr);
    return node;
}

int intValue(const TRepObjectAttr* node) {
    return qvUToI(node->getAttrValue().c_str());
}

double numberValue(const QvUString& text) {
    return qvUStrtod(text.c_str(), nullptr);
}

// root is both input and output: a null root is replaced by the widget's own tree. found is set
// only on success, so callers must test the returned node before using it.
TRepObjectAttr* beginChange(const TRepWidget& widget, const QvUChar* value, TRepObjectAttr* attribute,
                            uint32_t number, TRepObjectAttr*& root, uint32_t& found) {
    if (!QVASSERT(value != nullptr)) return nullptr;
    root = treeOf(widget, root);
    if (root == nullptr) return nullptr;
    // Runs before the lookup, so the flags are cleared even when no node has the number and null
    // is returned.
    root->clearValidFlags();
    TRepObjectAttr* node = attribute != nullptr ? attribute : root->find(number);
    if (node == nullptr) return nullptr;
    // A node handed over carries its number; the validation offers nodes without one.
    found = node->getAttrId();
    return node;
}

// 0 means that the node was not found; a stored level is expected to be non-zero.
int tracingLevel(const TRepWidget& widget, uint32_t number) {
    TRepObjectAttr* node = attrOf(treeOf(widget, nullptr), number);
    if (node == nullptr) return 0;
    const int level = intValue(node);
    QVASSERT(level != 0);
    return level;
}

// Stops at the first port that is not kInOut, so at most one port is reported per call. A widget
// without a port list passes.
int checkPassThroughPorts(const TRepWidget& widget, zostream* log, QvUString* error) {
    TWidgetFieldList* ports = widget.getPorts();
    if (ports == nullptr) return 0;
    for (TWidgetField* port : *ports) {
        if (port->m_portType == kInOut) continue;
        reportLine(log, error, message(ALLWIDG1_MSG_BAD_PORT_TYPE, widget.getName(), port->m_name));
        return 2;
    }
    return 0;
}

// Must run before the new text is stored, because the old text is read from the node. Equal texts
// leave the widget unmarked.
void noteExpressionChange(TRepWidget& widget, const TRepObjectAttr* node, const QvUChar* text) {
    const QvUString old = node->getAttrValue();
    if (old == text) return;
    widget.m_attrsChanged = 1;
    widget.setInvalidateReason(message(MSG_EXPRESSION_CHANGED, old, QvUString(text),
                                       widget.getObjectTypeName(), widget.getDispName()),
                               nullptr, 0);
}

// A node for which doValidate gives 0 in this mode passes without its text being read.
int checkExpressionNotEmpty(TRepObjectAttr* node, int mode, zostream* log, QvUString* error,
                            const QvUString& name, int logMessage, int textMessage, const QvUChar* prefix) {
    if (node->doValidate(mode) == 0 || !node->getAttrValue().isEmpty()) return 1;
    reportValidationError(log, error, name.c_str(), logMessage, textMessage, prefix);
    return 0;
}

bool isAsciiText(const QvUString& text) {
    for (QvUChar c : std::u16string_view(text.c_str(), text.length()))
        if (c > 0x7F) return false;
    return true;
}

int checkIdentifier(const TRepObjectAttr* node, int mode, zostream* log, QvUString* error,
                    const QvUString& name, const QvUChar* prefix, int emptyLog, int emptyText, int asciiLog,
                    int asciiText) {
    if (node->doValidate(mode) == 0) return 1;
    const QvUString value = node->getAttrValue();
    // Tested apart from the ASCII rule because isAsciiText finds no offending character in an
    // empty text and returns true.
    if (value.isEmpty()) {
        reportValidationError(log, error, name.c_str(), emptyLog, emptyText, prefix);
        return 0;
    }
    if (!isAsciiText(value)) {
        reportValidationError(log, error, name.c_str(), asciiLog, asciiText, prefix);
        return 0;
    }
    return 1;
}

void setCacheBounds(TRepObjectAttr* node) {
    if (node == nullptr) return;
    node->setMinValue(kCacheMinimum);
    node->setMaxValue64(kCacheMaximum);
}

// Returns 0 for an accepted text, otherwise the number of the message to show. Both bounds are
// inclusive: with bounds 10 and 20, "9" gives below, "20" gives 0 and "21" gives above.
int checkCacheSize(const TRepObjectAttr* node, const QvUString& text, int below, int above) {
    if (!isValidInteger64(text.c_str())) return ALLWIDG1_MSG_NOT_INTEGER;
    const int64_t minimum = node->getMinValue();
    const int64_t maximum = node->getMaxValue64();
    // Equal bounds mean that no range is set, so any integer is accepted.
    if (minimum == maximum) return 0;
    const double number = numberValue(text);
    if (number < static_cast<double>(minimum)) return below;
    if (number > static_cast<double>(maximum)) return above;
    return 0;
}

// Tests against the fixed cache limits, not the bounds held in the node as checkCacheSize does.
// The integer test comes first, so a malformed text gets its own message instead of a range error.
int validateCacheSize(TRepObjectAttr* node, const QvUString& name, zostream* log, QvUString* error,
                      const QvUChar* prefix, int notIntLog, int notIntText, int rangeLog, int rangeText) {
    if (!isValidInteger64(node->getAttrValue().c_str())) {
        reportValidationError(log, error, name.c_str(), notIntLog, notIntText, prefix);
        return 0;
    }
    return validateAttrRange64(node, kCacheMinimum, kCacheMaximum, rangeLog, rangeText, name.c_str(), log,
                               error, prefix);
}

}  // namespace widgetrules
