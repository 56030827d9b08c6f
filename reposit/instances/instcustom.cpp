// The custom transformation instance: its transaction and partitioning answers from the attributes
// its template gave it, validation by the template's library, initialisation properties by name,
// and Is Active kept equal to the transformation's.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"

using W = TMGExternalProcWidget;
using I = TMGExternalProcInstance;

namespace {
enum : int { INSTCUSTOM_XA_TRANSFORMATION_TYPE = 362 };
// The edit flag that hides a property from editing clients.
constexpr int kInstcustomHiddenEditFlag = 3;
}  // namespace

void I::bitwiseCopy(const TRepositObject* source) {
    const TMGExternalProcInstance* copied = copyInstanceFields<TMGExternalProcInstance>(source);
    // When no typed source comes back, the import mark keeps its present value.
    if (copied == nullptr) return;
    const TMGExternalProcInstance& other = *copied;
    m_importedAsAdvancedEP = other.m_importedAsAdvancedEP;
}

// ---- attributes ----

QvUString I::GetModuleName(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), W::kModuleIdentifier);
}

QvUString I::GetFunctionName(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), W::kFunctionIdentifier);
}

QvUString I::GetRuntimeLocation(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), W::kRuntimeLocation);
}

int I::getInstTracingLevel(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), W::kTracingLevel);
}

int I::GetInputsBlock(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), W::kInputsMustBlock);
}

int I::GetIsActive(uint32_t partitionId) const {
    // Goes through rootOf and stays const, so allowsMultipleInputGroups can call it without a
    // cast.
    return instattr::intOf(rootOf(partitionId), W::kIsActive);
}

int I::GetUpdateTransformation(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), W::kUpdateStrategy);
}

int I::getGenerateTrans(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), W::kGenerateTransaction);
}

int I::isPartitionable() {
    // Read from the instance's own tree, so the answer is the same for all partitions.
    return instattr::intOf(readAttributes(), W::kIsPartitionable);
}

// ---- transactions and partitioning ----

int I::getTransformationScope(uint32_t) {
    // An inactive transformation has scope 0 whatever its scope attribute holds. The partition
    // number is ignored: the flag and the scope both come from the instance's own tree.
    if (instattr::intOf(readAttributes(), W::kIsActive) == 0) return 0;
    return instattr::ownScopeOf(readAttributes(), W::kTransformationScope);
}

int I::getOutputIsRepeatable(uint32_t) {
    // An inactive transformation answers 1 without its repeatable attribute being looked at.
    if (instattr::intOf(readAttributes(), W::kIsActive) == 0) return 1;
    return instattr::intOf(readAttributes(), W::kOutputIsRepeatable);
}

int I::isActiveForTC() {
    // An inactive instance has scope 0, so for it only the generate-transaction attribute of
    // partition 0 can make this 1. With scope 2 the answer is 1 whatever that attribute says.
    return getTransformationScope(0) == 2 || getGenerateTrans(0) == 1 ? 1 : 0;
}

int I::isTCWidget() const {
    // The cast is needed because getGenerateTrans is not const. The attribute's integer is passed
    // on as it is, not reduced to 0 or 1.
    return const_cast<I*>(this)->getGenerateTrans(0);
}

int I::isInTransactionScope(uint32_t) {
    // Scope 1 alone counts; scope 2 is the one isActiveForTC looks for.
    return getTransformationScope(0) == 1 ? 1 : 0;
}

int I::allowsMultipleInputGroups() const {
    return GetIsActive(0) == 1 ? 1 : 0;
}

void I::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int,
                               int c) {
    // The fourth argument goes to the base as 0, whatever the caller passed.
    TWidgetInstance::getValidPartitionTypes(list, groupId, a, 0, c);
}

// ---- validation ----

int I::runTemplateValidation(QvUString& text) {
    const auto* definition = dynamic_cast<const W*>(m_widget);
    if (!QVASSERT(definition != nullptr)) return 0;
    // A non-zero verdict refuses, and both callers test it that way, though they report the
    // refusal with different return values.
    return definition->callTemplateValidation(getIObject(), text);
}

[[nodiscard]] int I::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                  int mode, const QvUChar* name2) {
    if (!QVASSERT(!m_attributes.isNull()) || !QVASSERT(m_widget != nullptr)) return 0;
    // A null root means the instance's own tree.
    if (root == nullptr) root = ownAttributes();
    auto* definition = dynamic_cast<W*>(m_widget);
    if (!QVASSERT(definition != nullptr)) return 0;
    // The template is asked only when the definition has a sub type and there is a log to take its
    // text.
    if (definition->getObjectSubType() != 0 && log != nullptr) {
        QvUString text;
        const int verdict = runTemplateValidation(text);
        *log << text;
        // Here 0 stands for refusal, the reverse of the verdict: a verdict of 3 ends as 0 in this
        // method, while validateObj returns the 3 itself.
        if (verdict != 0) return 0;
    }
    // The instance's own name is passed on; the name argument of this method is not used.
    return definition->validateAtts(root, log, error, m_name, mode, name2);
}

int I::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name, int flag) {
    const auto* definition = dynamic_cast<const W*>(m_widget);
    if (!QVASSERT(definition != nullptr)) return 0;
    if (definition->getObjectSubType() != 0) {
        QvUString text;
        const int verdict = runTemplateValidation(text);
        // The text goes to one place only. With a log the error string stays untouched; without
        // one it is overwritten, not appended to.
        if (log != nullptr)
            *log << text;
        else if (error != nullptr)
            *error = text;
        // The base checks run only after the template has accepted the object.
        if (verdict != 0) return verdict;
    }
    return TWidgetInstance::validateObj(root, log, error, name, flag);
}

// ---- initialisation properties and attributes ----

int I::preEditProps(TRepInitProps* props) {
    // A null argument means the instance's own properties.
    if (props == nullptr) props = m_initProps.get();
    if (!QVASSERT(props != nullptr) || !QVASSERT(props->getProps() != nullptr)) return 1;
    const uint32_t firstUserIndex = getFirstUserPropIndex();
    for (TRepInitProp* property : *props->getProps()) {
        if (!QVASSERT(property != nullptr)) continue;
        // Flags are cleared before the hidden one is set, so nothing from an earlier call
        // survives. With a first user index of 3, properties 0 to 2 become hidden and 3 onwards
        // stay visible.
        property->clearEditFlags();
        if (property->m_index < firstUserIndex) property->m_editFlags[kInstcustomHiddenEditFlag] = 1;
    }
    return 1;
}

int I::canFindInitProperty(const QvUString& name, TRepInitProp*& property) {
    QvUString error;
    // Returns 1 when the property is found. On a miss the instance's error is set only if the
    // search supplied a text, so 0 can come back with the previous error still in place.
    if (widgetrules::findInitProperty(m_initProps.get(), name, property, error)) return 1;
    if (!error.isEmpty()) setError(error);
    return 0;
}

[[nodiscard]] int I::iUpdateInitPropertyValue(const QvUString& name, const QvUString& value) {
    QvUString error;
    // Here 0 is success and -1 failure, the opposite sense to canFindInitProperty.
    if (widgetrules::updateInitPropertyValue(m_initProps.get(), name, value, error) == 0) return 0;
    if (!error.isEmpty()) setError(error);
    return -1;
}

[[nodiscard]] int I::iSetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                                   const QvUString& value) {
    QvUString error;
    // The change is made in the instance's own tree, and the mapping is marked as changed only
    // once the value was accepted. On failure the error is stored and -1 returned.
    if (W::setAttributeOf(ownAttributes(), attributeId, name, byName, valueKind, value, error) == 0) {
        markMappingChanged();
        return 0;
    }
    setError(error);
    return -1;
}

// ---- import ----

int I::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // The mark set here is read later by correctIsActive, which then corrects the flag without a
    // warning.
    if (context->getAttrValue(xmlhlp::attrName(INSTCUSTOM_XA_TRANSFORMATION_TYPE))
            .equalsIgnoreCase(QvUString(W::kOlderKindName)))
        m_importedAsAdvancedEP = 1;
    // Only a base result of exactly 1 counts as success; other values become 0.
    return TWidgetInstance::constructUsing(context) == 1 ? 1 : 0;
}

void I::onPostCreate(int phase, TImportContext* context) {
    correctIsActive(context);
    // Last: it shares the tree once written.
    TWidgetInstance::onPostCreate(phase, context);
}

void I::correctIsActive(TImportContext* context) {
    TRepObjectAttr* theirs =
        QVASSERT(m_widget != nullptr) ? instattr::node(m_widget->getAttributes(), W::kIsActive) : nullptr;
    // The comparison uses the tree for reading. The own tree is requested only when something has
    // to change, and the node is then looked up again there.
    const TRepObjectAttr* read = instattr::node(readAttributes(), W::kIsActive);
    if (read == nullptr || theirs == nullptr) return;
    // Both must hold to leave early: the same value as the definition and no override scope.
    if (read->getAttrValue() == theirs->getAttrValue() && read->getOverrideScope() == 0) return;
    TRepObjectAttr* own = instattr::node(ownAttributes(), W::kIsActive);
    if (own == nullptr) return;
    // If only the override scope was off, the value is left alone and no warning is given. For
    // example, value 1 on both sides with scope 2 just has the scope put back to 0.
    if (own->getAttrValue() != theirs->getAttrValue()) {
        own->setValue(theirs->getAttrValue());
        // Documents of the older kind never carried the flag right: corrected without a word.
        if (m_importedAsAdvancedEP == 0 && QVASSERT(context != nullptr))
            context->reportWarning(
                xmlhlp::msgText(MSG_IS_ACTIVE_CORRECTED, m_name.c_str(), m_widget->getName().c_str()), 1);
    }
    own->setOverrideScope(0);
}
