// The stored procedure: its attribute rules, port rules and unconnected calls.

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/widgcall.h"

namespace {

enum : uint32_t {
    SP_NAME = 1,
    SP_CONNECTION = 2,
    SP_CALL_TEXT = 3,
    SP_TYPE = 4,
    SP_EXECUTION_ORDER = 5,
    SP_TRACING = 6,
};

// Procedure types: 1 and 2 run around the target's load, 3 row by row.
enum : int { kTargetPreLoad = 1, kTargetPostLoad = 2, kNormal = 3 };

// A broken attribute rule has two wordings. The _LOG form is formatted with names for the stream,
// and the _TEXT form goes without them into the error string.
enum : int {
    MSG_CALL_TYPE_LOG = 12671,
    ALLWIDG1SP_MSG_NO_CONNECTION_LOG = 12672,
    MSG_KIND_NAME = 12675,
    MSG_CALL_TYPE_TEXT = 12676,
    ALLWIDG1SP_MSG_NO_CONNECTION_TEXT = 12677,
    MSG_CALL_TEXT_ON_NORMAL_LOG = 12954,
    MSG_CALL_TEXT_ON_NORMAL_TEXT = 12955,
    ALLWIDG1SP_MSG_BAD_PORT_TYPE = 22149,
    ALLWIDG1SP_MSG_OBJECT_PREFIX = 51306,
};

// Connection values that changeAttribute fills in when the procedure type changes: the target for
// types 1 and 2, the source for other types except 3.
constexpr const QvUChar* kSourceConnection = u"$Source";
constexpr const QvUChar* kTargetConnection = u"$Target";

void allwidg1spMark(TRepObjectAttr* node, int which, bool on) {
    node->setCheckState(which, on ? 1 : 0);
}

}  // namespace

// Another class or the object itself as source is refused and leaves this object untouched.
void TSPWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TSPWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

// The string is a function-level static, so the pointer stays valid for later calls and must not
// be freed by the caller.
const QvUString* TSPWidget::getQualifier() const {
    static const QvUString qualifier(u":SP");
    return &qualifier;
}

// A base name of X gives ":SP.X". An empty base name gives an empty result, so that a bare ":SP."
// is not taken for a name.
QvUString TSPWidget::getQualifiedName() const {
    const QvUString instance = TRepWidget::getQualifiedName();
    if (instance.isEmpty()) return QvUString();
    return *getQualifier() + QvUString(u".") + instance;
}

int TSPWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, SP_TRACING);
}

// Returns 0 when the type node is missing, a value that is none of the three known types.
uint32_t TSPWidget::getSPType() const {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), SP_TYPE);
    if (node == nullptr) return 0;
    return qvUToUI(node->getAttrValue().c_str());
}

// The lookup itself is done by the shared resolver. This class supplies its own qualifier and the
// word for its kind, and the answer comes back through result.
void TSPWidget::functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                               TRepWidget** result) {
    resolveWidgetCall(qualifier, name, args, result, this, *getQualifier(), qvGetMsg(MSG_KIND_NAME));
}

// Checks the rules that tie type, call text and connection together, and stops at the first one
// broken. Returns 1 when they hold and 0 when a node is missing or a rule fails. An attribute for
// which doValidate returns 0 in this mode is left out of the checks.
[[nodiscard]] int TSPWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                          const QvUString&, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* order = attrOf(tree, SP_EXECUTION_ORDER);
    TRepObjectAttr* procedure = attrOf(tree, SP_NAME);
    TRepObjectAttr* connection = attrOf(tree, SP_CONNECTION);
    TRepObjectAttr* callText = attrOf(tree, SP_CALL_TEXT);
    TRepObjectAttr* type = attrOf(tree, SP_TYPE);
    if (order == nullptr || procedure == nullptr || connection == nullptr || callText == nullptr ||
        type == nullptr)
        return 0;
    // Goes in front of each message when the caller passes a prefix; otherwise it stays empty and
    // adds nothing.
    const QvUString lead = prefix != nullptr
                               ? QvUString::format(qvGetMsg(ALLWIDG1SP_MSG_OBJECT_PREFIX).c_str(), prefix)
                               : QvUString();
    // Only the log's messages carry the name, and a definition outside a mapping has none.
    auto qualified = [&] { return log != nullptr ? getQualifiedName() : QvUString(); };
    auto baseQualified = [&] { return log != nullptr ? TRepWidget::getQualifiedName() : QvUString(); };
    // The log wins when both outputs are given, and the error string is then left alone. With
    // neither, the return value is the only sign of a failure.
    auto report = [&](const QvUString& logText, int textMessage) {
        if (log != nullptr)
            *log << lead + logText;
        else if (error != nullptr)
            *error = lead + qvGetMsg(textMessage);
    };

    // A reusable procedure checked on its own tree has no execution order to show.
    if (m_reusable != 0 && tree == getAttributes())
        allwidg1spMark(order, kMarkHidden, true);
    else
        allwidg1spMark(order, kMarkDisabled, true);

    // The rules below compare type and call text with each other, so they run only when both are
    // to be validated.
    const bool typeAndCall = type->doValidate(mode) != 0 && callText->doValidate(mode) != 0;
    const int procedureType = intValue(type);
    if (typeAndCall && procedureType == kNormal) {
        allwidg1spMark(callText, kMarkDisabled, true);
        if (!callText->getAttrValue().isEmpty()) {
            // The report quotes the call text and so has to be built before the text is cleared.
            // The check still returns 0 although the value has been repaired; a second run finds
            // the text empty and passes this rule.
            report(message(MSG_CALL_TEXT_ON_NORMAL_LOG, baseQualified(), callText->getAttrValue()),
                   MSG_CALL_TEXT_ON_NORMAL_TEXT);
            callText->setValue(QvUString());
            return 0;
        }
    }
    if (connection->doValidate(mode) != 0 && connection->getAttrValue().isEmpty()) {
        report(message(ALLWIDG1SP_MSG_NO_CONNECTION_LOG, qualified()), ALLWIDG1SP_MSG_NO_CONNECTION_TEXT);
        return 0;
    }
    // The counterpart of the rule above: type 3 must have no call text, and types 1 and 2 must
    // have one.
    if (typeAndCall && callText->getAttrValue().isEmpty() && procedureType != kNormal) {
        report(message(MSG_CALL_TYPE_LOG, qualified()), MSG_CALL_TYPE_TEXT);
        return 0;
    }
    return 1;
}

// The value itself is not checked, so the result is 0 once it is stored, or -1 when the change
// cannot be started or a node is missing. Changing the type also resets the attributes that depend
// on it.
[[nodiscard]] int TSPWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                             TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    TRepObjectAttr* callText = attrOf(root, SP_CALL_TEXT);
    TRepObjectAttr* type = attrOf(root, SP_TYPE);
    TRepObjectAttr* connection = attrOf(root, SP_CONNECTION);
    if (callText == nullptr || type == nullptr || connection == nullptr) return -1;

    // The old type is still in the node here, because the new one is stored at the end. Choosing
    // the same type again therefore leaves a connection picked by the user alone.
    if (which == SP_TYPE && !(node->getAttrValue() == value)) {
        // Mappings that call the procedure may no longer fit it.
        noteExpressionChange(*this, node, value);
        const int newType = qvUToI(value);
        if (newType == kNormal) {
            // A disabled call text has already been through this step. Going from type 1 to 3
            // empties and locks the text but keeps the connection's value.
            if (callText->getCheckState(kMarkDisabled) == 0) {
                callText->setValue(QvUString());
                allwidg1spMark(callText, kMarkDisabled, true);
                allwidg1spMark(callText, kMarkValueChanged, true);
                allwidg1spMark(connection, kMarkDisabled, false);
                allwidg1spMark(connection, kMarkValueChanged, true);
            }
        } else {
            allwidg1spMark(callText, kMarkDisabled, false);
            allwidg1spMark(connection, kMarkDisabled, false);
            allwidg1spMark(callText, kMarkValueChanged, true);
            allwidg1spMark(connection, kMarkValueChanged, true);
            // Going from type 3 to 1 unlocks the call text and sets the connection to $Target,
            // replacing whatever was there.
            const bool aroundTarget = newType == kTargetPreLoad || newType == kTargetPostLoad;
            connection->setValue(aroundTarget ? kTargetConnection : kSourceConnection);
        }
    }
    node->setValue(value);
    return 0;
}

// Returns 2 for a wrong object type or at the first bad port, and otherwise the base class's
// result.
int TSPWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                           int flag) {
    using namespace widgetrules;
    if (getObjectType() != 6) return 2;
    if (m_ports != nullptr) {
        int returnPorts = 0;
        for (const TWidgetField* port : *m_ports) {
            const int type = port->m_portType;
            const bool isReturn = (type & TWidgetField::PORT_RETURN) != 0;
            // Counted before the test below, so with two return ports the second is the one
            // refused and named in the message.
            if (isReturn) ++returnPorts;
            // Input, output and return are the permitted bits. A return port may also be an output
            // but not an input, and a port with no bits at all is refused.
            const bool bad = type == 0 || (type & ~(kIn | kOut | TWidgetField::PORT_RETURN)) != 0 ||
                             (isReturn && (type & kIn) != 0) || returnPorts > 1;
            if (!bad) continue;
            reportLine(log, error, message(ALLWIDG1SP_MSG_BAD_PORT_TYPE, getDispName(), port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}
