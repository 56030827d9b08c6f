// The stored procedure, sequence, expression and filter instances: typed readers of their
// attributes and the checks that apply inside a mapplet. A sequence's counters belong to its
// definition, shared by every instance of it, so its readers go to the definition's tree.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"

using widgetrules::kMarkDisabled;

// ---- steps the kinds share ----

namespace {

// Goes through the text and converts it as unsigned, for the readers whose result is not a signed
// number.
uint32_t attrUnsigned(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId) {
    return qvUToUI(instattr::text(instance, partitionId, attributeId).c_str());
}

// An instance without a mapping counts as being outside a mapplet, so the mapplet checks pass it
// by.
bool inMapplet(const TLoaderMapping* mapping) {
    return mapping != nullptr && mapping->isMapplet();
}

// A finding of a mapplet check: the object prefix (when a second name is given) and the message,
// as one line of the log.
void logFinding(zostream& log, const QvUChar* name2, const QvUString& text) {
    if (name2 != nullptr) log << QvUString::format(qvGetMsg(51306).c_str(), name2);
    log << text << endl;
}

}  // namespace

// ---- expression ----

int TExpressionInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, 1);
}

// ---- filter ----

void TFilterInstance::bitwiseCopy(const TRepositObject* source) {
    const TFilterInstance* copied = copyInstanceFields<TFilterInstance>(source);
    // When the shared copy step gives back no filter instance, the copy ends here and the filter
    // text keeps its old value.
    if (copied == nullptr) return;
    const TFilterInstance& other = *copied;
    m_filterText = other.m_filterText;
}

QvUString TFilterInstance::getFilterQuery(uint32_t partitionId) {
    return instattr::text(*this, partitionId, kFilterCondition);
}

int TFilterInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, kTracingLevel);
}

// ---- stored procedure ----

QvUString TSPInstance::getConnectString(uint32_t partitionId) {
    return instattr::text(*this, partitionId, kConnection);
}

QvUString TSPInstance::getCallText(uint32_t partitionId) {
    return instattr::text(*this, partitionId, kCallText);
}

uint32_t TSPInstance::getSPType(uint32_t partitionId) {
    return attrUnsigned(*this, partitionId, kSPType);
}

// The order is a plain unsigned number taken from the attribute's text, read in the same way as
// the procedure type.
uint32_t TSPInstance::getExecOrder(uint32_t partitionId) {
    return attrUnsigned(*this, partitionId, kExecOrder);
}

int TSPInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, kTracingLevel);
}

// Answers 1 when valid and 0 when not. The mapplet check comes first and does not end the
// validation, so the base's own checks still run and can add their findings to the same log.
int TSPInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                              int mode, const QvUChar* name2) {
    // A caller that passes no tree has the instance's own attributes checked.
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    // A tree without the type attribute is reported, and only the mapplet check is skipped; the
    // base validation still follows.
    TRepObjectAttr* type = root->find(kSPType);
    QVASSERT(type != nullptr);
    // Drives two things below: the disabled mark, which is set inside a mapplet and cleared again
    // outside one, and the finding, which can arise only inside one.
    const bool mapplet = inMapplet(m_mapping);
    int failed = 0;
    if (type != nullptr) {
        // A mapplet runs its procedures row by row: the type is not the user's to choose there.
        type->setCheckState(kMarkDisabled, mapplet ? 1 : 0);
        // The stored text is compared as a number with SP_NORMAL. Outside a mapplet any type
        // passes, and without a log the finding is neither written nor counted.
        if (type->doValidate(mode) && mapplet && log != nullptr &&
            qvUToUI(type->getAttrValue().c_str()) != SP_NORMAL) {
            logFinding(*log, name2,
                       QvUString::format(qvGetMsg(MSG_SP_TYPE_IN_MAPPLET).c_str(), m_name.c_str()));
            failed = 1;
        }
    }
    if (!QVASSERT(m_widget != nullptr)) return 0;
    // Both checks must pass: when the base answers 1 but the type was refused above, the result is
    // 0. The base is called first in the expression, so it runs even after a refusal.
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2) != 0 && !failed ? 1 : 0;
}

// ---- sequence ----

TRepObjectAttr* TSeqInstance::definitionTree() const {
    // Hands out the tree the definition itself returns, which setCurrentValue also writes through.
    // Null comes back for a widget that is not a sequence or has no tree, so callers test for it.
    const auto* sequence = dynamic_cast<const TSeqWidget*>(m_widget);
    if (!QVASSERT(sequence != nullptr)) return nullptr;
    TRepObjectAttr* tree = sequence->getAttributes();
    QVASSERT(tree != nullptr);
    return tree;
}

// A missing tree or attribute gives an empty text, which the number readers below then convert
// like any other value.
QvUString TSeqInstance::definitionValue(uint32_t attributeId) const {
    TRepObjectAttr* tree = definitionTree();
    if (tree == nullptr) return QvUString();
    TRepObjectAttr* node = tree->find(attributeId, 0);
    if (!QVASSERT(node != nullptr)) return QvUString();
    return node->getAttrValue();
}

// The partition is ignored here and in the other counter readers, because the value belongs to the
// definition and cannot differ between partitions.
int TSeqInstance::getStartValue(uint32_t) {
    return qvUToI(definitionValue(kStartValue).c_str());
}

int TSeqInstance::getIncrementBy(uint32_t) {
    return qvUToI(definitionValue(kIncrementBy).c_str());
}

int TSeqInstance::getEndValue(uint32_t) {
    return qvUToI(definitionValue(kEndValue).c_str());
}

int TSeqInstance::getCurrentValue(uint32_t) {
    // Looks at the instance's own attributes although the value comes from the definition's tree;
    // a null set is reported and the read goes on.
    QVASSERT(!m_attributes.isNull());
    return qvUToI(definitionValue(kCurrentValue).c_str());
}

int TSeqInstance::getCycle(uint32_t) {
    return qvUToI(definitionValue(kCycle).c_str());
}

// Read as unsigned, unlike the signed counters around it.
uint32_t TSeqInstance::getCache(uint32_t) {
    return qvUToUI(definitionValue(kCache).c_str());
}

int TSeqInstance::getReset(uint32_t) {
    return qvUToI(definitionValue(kReset).c_str());
}

// Writes into the definition's tree, so the new value is what every instance of this sequence
// reads next.
void TSeqInstance::setCurrentValue(const QvUString& text) {
    QVASSERT(!m_attributes.isNull());
    TRepObjectAttr* tree = definitionTree();
    if (tree == nullptr) return;
    // The attribute must already be in the tree; otherwise the call returns without writing.
    if (!QVASSERT(tree->find(kCurrentValue) != nullptr)) return;
    tree->setAttrValue(kCurrentValue, text);
}

// The tracing level is the instance's own and may depend on the partition, so it is read from the
// instance and not from the definition.
int TSeqInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, kTracingLevel);
}

int TSeqInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                               int mode, const QvUChar* name2) {
    QVASSERT(!m_attributes.isNull());
    // Tested before the mapplet check, which asks the widget whether it is reusable.
    if (!QVASSERT(m_widget != nullptr)) return 0;
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    QVASSERT(dynamic_cast<const TSeqWidget*>(m_widget) != nullptr);
    int failed = 0;
    // The counters of a sequence used inside a mapplet must be shared with the mapplet's users.
    if (inMapplet(m_mapping) && !m_widget->isReusable() && log != nullptr) {
        *log << QvUString::format(qvGetMsg(MSG_NOT_REUSABLE_IN_MAPPLET).c_str(), m_name.c_str()) << endl;
        failed = 1;
    }
    // The base runs whatever was found above, so its findings reach the log too. A sequence in a
    // mapplet that is not reusable ends at 0 even when the base answers 1.
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2) != 0 && !failed ? 1 : 0;
}
