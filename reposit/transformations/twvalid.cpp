// Validation of a transformation: the whole object before it is saved (validate), and the
// kind's configuration (validateObj: attribute data, then the kind's rules). Over-long
// descriptions are cut, never refused.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"

namespace {

enum : int {
    MSG_BAD_ATTR_VALUE = 22148,
    MSG_ATTR_DEF_NAME_TWICE = 32332,
    MSG_ATTR_DEF_ORDER_TWICE = 32333,
    MSG_BAD_ATTR_DEF_NAME = 32341,
    MSG_BAD_SHORTCUT_KIND = 32796,
    MSG_SHORTCUT_ID_DIFFERS = 61010,
    MSG_PORT_TWICE = 61011,
    MSG_BAD_PORT = 61012,
    MSG_BAD_GROUPS = 61014,
};

// Counted in bytes; validate turns it into a number of characters for the repository at hand
// before cutting.
constexpr int kTwvalidDescriptionBytes = 1999;
constexpr uint32_t kAttrDefNameKind = 23;
constexpr uint32_t kNormalizerType = 14;
// What a refused password value is shown as.
constexpr const QvUChar* kTwvalidHiddenValue = u"********";

// A null log is allowed, so callers can hand on an optional log without testing it.
void toLog(zostream* log, const QvUString& text) {
    if (log != nullptr) *log << text << endl;
}

// The text goes to the out error text and to the log.
void twvalidReport(zostream* log, QvUString* error, const QvUString& text) {
    // Overwrites any earlier text, so the error holds one message while the log collects them.
    if (error != nullptr) *error = text;
    toLog(log, text);
}

// The message text is itself the format, so the number must belong to a message that takes one
// string.
QvUString twvalidMessage(int number, const QvUString& argument) {
    return QvUString::format(qvGetMsg(number).c_str(), argument.c_str());
}

}  // namespace

int TRepWidget::validateField(TTableField* field, int flag) {
    return TRepTable::validateField(field, flag) != 0 ? 1 : 0;
}

// Returns 1 if the transformation may be saved and 0 at the first failure. Several failures write
// only to the log and leave error untouched, which is why validateImported falls back on
// getError() when its text is empty.
int TRepWidget::validate(TCacheManager* cache, QvUString* error, zostream* log, int checkBName) {
    if (!canChangeTableName(m_name, checkBName, cache)) {
        toLog(log, getError());
        return 0;
    }
    // An empty business name is accepted without a check, and with checkBName 0 the check is
    // skipped altogether.
    if (checkBName && !m_businessName.isEmpty() && !canChangeBName(m_businessName, cache)) {
        toLog(log, getError());
        return 0;
    }
    const int limit = getMaxCharsForBytes(kTwvalidDescriptionBytes, m_repository);
    auto cut = [limit](QvUString& text) {
        // A negative limit switches cutting off. With a limit of 1999, a text of 2005 characters
        // keeps characters 0 to 1998.
        if (limit >= 0 && text.length() > static_cast<size_t>(limit)) text = text.subString(0, static_cast<size_t>(limit));
    };
    cut(m_description);

    if (m_shortcut != nullptr) {
        // The shortcut object and the transformation must carry the same id; a difference is
        // refused, not repaired.
        if (m_shortcut->m_objectId != m_objectId) {
            twvalidReport(log, error, twvalidMessage(MSG_SHORTCUT_ID_DIFFERS, m_name));
            return 0;
        }
        cut(m_shortcut->m_comments);
        if (m_shortcut->m_referenceType != TRepShortCut::REF_LOCAL &&
            m_shortcut->m_referenceType != TRepShortCut::REF_GLOBAL) {
            twvalidReport(log, error, twvalidMessage(MSG_BAD_SHORTCUT_KIND, m_shortcut->m_name));
            return 0;
        }
    }

    // Level by level along the table model's links; a port met twice means broken links.
    std::unordered_set<const TTableField*> seen;
    // The outer loop goes down through getChild and the inner one along the siblings, with a fresh
    // cookie for each level. The seen set also ends the walk if the links form a circle.
    for (TTableField* levelStart = getFirstField(); levelStart != nullptr; levelStart = levelStart->getChild()) {
        unsigned cookie = static_cast<unsigned>(levelStart->getFieldIndex());
        for (TTableField* port = levelStart; port != nullptr; port = port->getSibling(&cookie)) {
            if (!seen.insert(port).second) {
                twvalidReport(log, error, qvGetMsg(MSG_PORT_TWICE));
                return 0;
            }
            if (validateField(port, 1) == 0) {
                toLog(log, getError());
                toLog(log, QvUString::format(qvGetMsg(MSG_BAD_PORT).c_str(), port->m_name.c_str(), m_name.c_str()));
                return 0;
            }
        }
    }

    // Fails without writing any text here, unlike the group check below.
    if (getFlatFileObject() != nullptr && isFileInfoValid() == 0) return 0;
    if (m_groups != nullptr && areGroupsValid(1) == 0) {
        toLog(log, getError());
        toLog(log, twvalidMessage(MSG_BAD_GROUPS, m_name));
        return 0;
    }

    if (m_fieldAttrDefs != nullptr) {
        // The first earlier definition of each name (ignoring case) and of each order.
        std::unordered_map<QvUString, size_t, QvUStringNoCaseHash, QvUStringNoCaseEqual> byName;
        std::unordered_map<uint32_t, size_t> byOrder;
        const TWidgetFieldAttrDefList& defs = *m_fieldAttrDefs;
        // Traced: names A, b, B with orders 1, 2, 1 give the third entry sameName 1 and sameOrder
        // 0, so the order clash with A is reported. With orders 1, 2, 2 both are 1 and the name
        // clash wins.
        for (size_t i = 0; i < defs.entries(); ++i) {
            TWidgetFieldAttrDef* def = defs[i];
            QvUString scratch;
            // The general rule covers characters only; a reserved word would read as an operator
            // or constant wherever the attribute is named.
            if (!checkGeneralName(def->m_name, kAttrDefNameKind, scratch, -1, nullptr, 0) ||
                isReservedWord(def->m_name, kAttrDefNameKind)) {
                twvalidReport(log, error, twvalidMessage(MSG_BAD_ATTR_DEF_NAME, def->m_name));
                return 0;
            }
            cut(def->m_description);
            const auto name = byName.find(def->m_name);
            const auto order = byOrder.find(def->m_order);
            // The entry count stands for no earlier match; it is larger than any index, so the
            // comparisons below need no separate found flag.
            const size_t sameName = name != byName.end() ? name->second : defs.entries();
            const size_t sameOrder = order != byOrder.end() ? order->second : defs.entries();
            if (sameName < defs.entries() && sameName <= sameOrder) {
                twvalidReport(log, error, twvalidMessage(MSG_ATTR_DEF_NAME_TWICE, def->m_name));
                return 0;
            }
            if (sameOrder < defs.entries()) {
                twvalidReport(log, error,
                              QvUString::format(qvGetMsg(MSG_ATTR_DEF_ORDER_TWICE).c_str(),
                                                def->m_name.c_str(), defs[sameOrder]->m_name.c_str()));
                return 0;
            }
            // Neither key can be present yet, since a repeated name or order has already returned.
            byName.emplace(def->m_name, i);
            byOrder.emplace(def->m_order, i);
        }
    }

    if (getObjectType() == kNormalizerType) {
        auto* normalizer = dynamic_cast<TNormalWidget*>(this);
        if (!QVASSERT(normalizer != nullptr)) return 0;
        return normalizer->validateLayout(log, error);
    }
    return 1;
}

// Checks each attribute's value against its own type, using m_attributes when no root is given.
// Returns 1 if all fit or there is no tree, and 0 at the first misfit.
int TRepWidget::checkAttrData(TRepObjectAttr* root, zostream* log, QvUString* error) {
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (tree == nullptr) return 1;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(tree->flattenTree());
    if (nodes == nullptr) return 0;
    for (TRepObjectAttr* node : *nodes) {
        const QvUString value = node->getAttrValue();
        bool fits = true;
        // The number test comes first, so an attribute with that data type gets only the integer
        // check, whatever its attribute type.
        if (node->getAttrDataType() == REP_ATTR_DT_NUMBER) {
            fits = isValidInteger(value.c_str()) != 0;
        } else if (node->getAttrType() == REP_ATTR_BOOLEAN) {
            const int v = qvUToI(value.c_str());
            fits = v == 0 || v == 1;
        } else if (node->getAttrType() == REP_ATTR_MULTIVALUED) {
            const int v = qvUToI(value.c_str());
            RWTValOrderedVector<const TAttributeValues*> allowed;
            node->getAllowedValues(allowed);
            fits = false;
            // With rows 1, 2 and 3 the value 2 fits and 5 does not; an empty list of allowed
            // values refuses every value.
            for (const TAttributeValues* row : allowed) fits = fits || row->value == v;
        }
        if (fits) continue;
        const QvUString shown =
            node->getAttrType() == REP_ATTR_PASSWORD ? QvUString(kTwvalidHiddenValue) : value;
        const QvUString text = QvUString::format(qvGetMsg(MSG_BAD_ATTR_VALUE).c_str(), node->getAttrName().c_str(),
                                                 shown.c_str());
        // Here the error text is filled only when there is no log, whereas twvalidReport fills
        // both.
        if (log != nullptr)
            toLog(log, text);
        else if (error != nullptr)
            *error = text;
        return 0;
    }
    return 1;
}

// Returns 0 if all is well, 2 for bad attribute data and 1 when the kind's rules refuse.
// validateImported tests these as bits, so the numbers must stay separate powers of two.
int TRepWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, int flag) {
    if (checkAttrData(root, log, error) == 0) return 2;
    // Flag 0 asks for the data check alone and leaves the kind's rules out.
    if (flag == 0) return 0;
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (tree == nullptr) return 0;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(tree->flattenTree());
    if (nodes == nullptr) return 1;
    for (TRepObjectAttr* node : *nodes) {
        const QvUString value = node->getAttrValue();
        // Each stored value is offered to changeAttribute once more to run its rules; a result
        // other than 0 is the number of the message to report.
        const int refused = changeAttribute(value.c_str(), node, 0, nullptr);
        if (refused == 0) continue;
        const QvUString text = qvGetMsg(refused);
        if (log != nullptr)
            toLog(log, text);
        else if (error != nullptr)
            *error = text;
        return 1;
    }
    return validateAtts(nullptr, log, error, name, 0, nullptr) == 0 ? 1 : 0;
}
