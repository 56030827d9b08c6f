// The application source qualifier: its SQL-execution switch, sorted-port counts, port rule and
// the table attributes an import applies late.

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/impmgr.h"

namespace {

// Numbers of the table attributes used below. They serve to look a node up in an attribute tree
// and, in changeAttribute, to choose the rule for an offered value; the two sorted-port numbers
// share one rule there.
enum : uint32_t {
    ERP_EXEC_SQL = 1,
    ERP_SORTED_PORTS = 6,
    ERP_TRACING = 7,
    ERP_FORCE_NESTED_LOOP = 13,
    ERP_SORTED_PORTS_2 = 19,
};

enum : int {
    ALLWIDG1ERP_MSG_NOT_INTEGER = 12224,
    ALLWIDG1ERP_MSG_SORTED_PORTS_NEGATIVE = 12226,
    ALLWIDG1ERP_MSG_SORTED_PORTS_TOO_MANY = 12227,
    ALLWIDG1ERP_MSG_BAD_PORT_TYPE = 22149,
    ALLWIDG1ERP_MSG_MISSING_ATTRIBUTE = 32193,
};

// The element whose data wait for pass 16, the datum's id, and that pass.
enum : int { ALLWIDG1ERP_XE_TABLEATTRIBUTE = 101, DATUM_TABLE_ATTRIBUTE = 307, PASS_TABLE_ATTRIBUTES = 16 };

// Largest signed 32-bit value. validateAtts writes it into the attribute as its maximum and
// changeAttribute compares against it, so both enforce the same upper limit.
constexpr int32_t kMaxSortedPorts = 2147483647;
constexpr QvUChar kNameValueSeparator = u'@';
constexpr int kDynamicLookup = TWidgetField::PORT_DYNAMIC_LOOKUP;

}  // namespace

// Copies through the base class alone. A null source, another kind of object or this object itself
// fails the check, and then nothing is copied.
void TERPDSQWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TERPDSQWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

int TERPDSQWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ERP_TRACING);
}

// With force 0 the ports stay as they are and the result is 0. Any other value regenerates them
// and returns 1, whatever generatePorts answered.
int TERPDSQWidget::updatePortsIfNeeded(TWidgetInstance*, int force) {
    if (force == 0) return 0;
    (void)generatePorts(nullptr, nullptr, nullptr);
    return 1;
}

// Judges no value: it puts the range 0 to 2147483647 on the sorted-ports node and returns 1, or
// returns 0 without a message if the tree has no such node.
[[nodiscard]] int TERPDSQWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&,
                                              int, const QvUChar*) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, root), ERP_SORTED_PORTS);
    if (node == nullptr) return 0;
    node->setMinValue(0);
    node->setMaxValue(kMaxSortedPorts);
    return 1;
}

// Returns -1 when beginChange yields no node, a message number when the value is refused, and 0
// once it is stored. A refused value leaves the node's old value in place.
int TERPDSQWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                   TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;

    // Only the SQL-execution switch affects a second attribute. This must run before the new value
    // is stored at the end, because the switch is detected by comparing the offered value with the
    // one still in the node.
    TRepObjectAttr* nestedLoop = which == ERP_EXEC_SQL ? root->find(ERP_FORCE_NESTED_LOOP) : nullptr;
    if (nestedLoop != nullptr) {
        const bool on = qvUToI(value) != 0;
        // The validation offers every stored value again: only a switch keeps or restores the
        // user's setting, so that setting survives it.
        const bool switched = on != (intValue(node) != 0);
        if (on) {
            // Example: nested loop is "1" and the switch goes from 0 to 1, so "1" is kept as the
            // previous value and "0" is set. Offering 1 again skips this block; otherwise "0"
            // would overwrite the kept "1".
            if (switched) {
                nestedLoop->setPrevValue(nestedLoop->getAttrValue());
                nestedLoop->setValue(QvUString(u"0"));
            }
            // Outside the switched test, so an attribute tree that already has the switch on also
            // gets its nested-loop node disabled when the stored value is offered again.
            nestedLoop->setCheckState(kMarkDisabled, 1);
        } else if (switched) {
            const QvUString kept = nestedLoop->getPrevValue();
            // Nothing may have been kept, for instance if the switch was already on when the tree
            // was filled. "0" then stands in, so the value is not left empty.
            nestedLoop->setValue(kept.isEmpty() ? QvUString(u"0") : kept);
            nestedLoop->setCheckState(kMarkDisabled, 0);
        }
        if (switched) {
            QVASSERT(!nestedLoop->getAttrValue().isEmpty());
            nestedLoop->setModified(1);
            nestedLoop->setCheckState(kMarkValueChanged, 1);
        }
    }

    if (which == ERP_SORTED_PORTS || which == ERP_SORTED_PORTS_2) {
        if (!isValidInteger(value)) return ALLWIDG1ERP_MSG_NOT_INTEGER;
        // A double holds 2147483647 and 2147483648 exactly, so the comparison can tell the last
        // allowed count from the first excessive one. The bounds themselves, 0 and 2147483647, are
        // accepted.
        const double count = numberValue(QvUString(value));
        if (count < 0) return ALLWIDG1ERP_MSG_SORTED_PORTS_NEGATIVE;
        if (count > kMaxSortedPorts) return ALLWIDG1ERP_MSG_SORTED_PORTS_TOO_MANY;
    }
    node->setValue(value);
    return 0;
}

// Returns 2 at the first failure. A wrong object type fails without a message, a bad port is
// reported with its name, and the base validation runs only after both checks have passed.
int TERPDSQWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != 45) return 2;
    if (m_ports != nullptr) {
        for (const TWidgetField* port : *m_ports) {
            const int type = port->m_portType;
            // A port must be exactly kInOut or carry the dynamic-lookup bit, with no bits beyond
            // these. So kIn alone is bad, while kIn with kDynamicLookup passes.
            const bool bad = type == 0 || (type & ~(kInOut | kDynamicLookup)) != 0 ||
                             (type != kInOut && (type & kDynamicLookup) == 0);
            if (!bad) continue;
            reportLine(log, error, message(ALLWIDG1ERP_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// ---- import ----

TRepositObject* TERPDSQWidget::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() != ALLWIDG1ERP_XE_TABLEATTRIBUTE) return TRepWidget::handleElement(context);
    const QvUString name = context->getAttrValue(u"NAME");
    // A document's attribute without a name sets nothing; the rest of the element is read.
    if (name.isEmpty()) {
        context->reportWarning(QvUString::format(qvGetMsg(ALLWIDG1ERP_MSG_MISSING_ATTRIBUTE).c_str(), u"NAME",
                                                 context->getElementName().c_str()),
                               1);
        return nullptr;
    }
    // Name and value travel as one text until onPostCreate splits them. A name "A" with the value
    // "x@y" is saved as "A@x@y"; the separator is found at 1, giving back "A" and "x@y".
    const QvUString text = name + QvUString(1, kNameValueSeparator) + context->getAttrValue(u"VALUE");
    context->saveData(this, new TXmlImpStoreData(DATUM_TABLE_ATTRIBUTE, text, 0));
    return this;
}

void TERPDSQWidget::onPostCreate(int phase, TImportContext* context) {
    // The table-attribute pass is handled entirely here and does not reach the base class; every
    // other pass goes straight to it.
    if (phase != PASS_TABLE_ATTRIBUTES) {
        TRepWidget::onPostCreate(phase, context);
        return;
    }
    if (!QVASSERT(context != nullptr && m_attributes != nullptr)) return;
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (data == nullptr) return;
    for (const TXmlImpStoreData* datum : *data) {
        if (datum == nullptr || datum->getId() != DATUM_TABLE_ATTRIBUTE) continue;
        const QvUString& text = datum->getText();
        // Attribute names hold no separator: the first one ends the name, the value keeps the rest.
        const size_t at = text.find(kNameValueSeparator);
        if (!QVASSERT(at != QvUString::npos)) continue;
        TRepObjectAttr* set =
            context->handleTableAttribute(m_attributes, text.subString(0, at), text.subString(at + 1), this,
                                          nullptr, 0, 0, nullptr, nullptr);
        // A null result ends the pass for this object, so the data saved after this one are not
        // applied.
        if (set == nullptr) break;
    }
}
