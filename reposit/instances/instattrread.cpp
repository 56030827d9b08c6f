/*
 * Finds attribute nodes by numeric id and turns their text into the form a caller needs. The
 * lookups all end in the const node function, which asserts on a missing root or attribute and
 * returns null; the readers turn that null into 0 or empty text. The overloads that take an
 * instance first ask it for the partition's tree, through getAttributeRoot for a mutable node and
 * readAttributeRoot for plain reading. The remaining functions gather arguments for a date format
 * conversion, a plug-in validation call and the registry lookup.
 */
#include "reposit/instances/instattrread.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

namespace instattr {

const TRepObjectAttr* node(const TRepObjectAttr* root, uint32_t attributeId) {
    if (!QVASSERT(root != nullptr)) return nullptr;
    const TRepObjectAttr* found = root->find(attributeId, 0);
    QVASSERT(found != nullptr);
    return found;
}

TRepObjectAttr* node(TRepObjectAttr* root, uint32_t attributeId) {
    // The static_cast picks the const overload; without it this function would call itself
    // endlessly. Casting const away again is sound because root came in mutable.
    return const_cast<TRepObjectAttr*>(node(static_cast<const TRepObjectAttr*>(root), attributeId));
}

int intOf(const TRepObjectAttr* root, uint32_t attributeId) {
    const TRepObjectAttr* found = node(root, attributeId);
    return found != nullptr ? qvUToI(found->getAttrValue().c_str()) : 0;
}

QvUString textOf(const TRepObjectAttr* root, uint32_t attributeId) {
    const TRepObjectAttr* found = node(root, attributeId);
    return found != nullptr ? found->getAttrValue() : QvUString();
}

int ownScopeOf(const TRepObjectAttr* ownRoot, uint32_t attributeId) {
    const TRepObjectAttr* found = node(ownRoot, attributeId);
    if (found == nullptr) return 0;
    // The flag is only asserted: the value is still converted and returned afterwards.
    QVASSERT((found->getFlags() & 4) == 0);
    return qvUToI(found->getAttrValue().c_str());
}

TRepObjectAttr* node(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId) {
    return node(instance.getAttributeRoot(partitionId), attributeId);
}

QvUString text(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId) {
    const TRepObjectAttr* found = node(instance.readAttributeRoot(partitionId), attributeId);
    return found != nullptr ? found->getAttrValue() : QvUString();
}

int integer(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId) {
    return qvUToI(text(instance, partitionId, attributeId).c_str());
}

QvUString separator(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId, int isThousands) {
    const TRepObjectAttr* found = node(instance.readAttributeRoot(partitionId), attributeId);
    if (found == nullptr) return QvUString();
    const long value = qvUToL(found->getAttrValue().c_str());
    // Only a thousands separator stops at 0. For the other kind, 0 is looked up among the allowed
    // values like any number.
    if (isThousands && value == 0) return QvUString();
    RWTValOrderedVector<const TAttributeValues*> allowed;
    found->getAllowedValues(allowed);
    // The first entry with an equal value wins, and null entries are skipped.
    for (const TAttributeValues* entry : allowed)
        if (entry != nullptr && entry->value == value) return QvUString(entry->displayText);
    return QvUString();
}

DateTimeParts dateTimeParts(const QvUString& displayFormat) {
    DateTimeParts parts;
    parts.result = TTableField::ConvertDateTimeDisplayFormatToAttrs(
        displayFormat, parts.adjustable, parts.width, parts.padBytes, nullptr, parts.format);
    return parts;
}

int runPluginValidation(TWidgetInstance& instance, TRepSourceTarget& definition, QvUString& message) {
    // 2: the plug-in is named by a database type.
    constexpr uint32_t kByDatabaseType = 2;
    return TRepTable::callCustomValidateFunc(instance.getIObject(), definition.getObjectType(),
                                             definition.getDbType(), kByDatabaseType, message,
                                             definition.getRepository());
}

NRTS* registry(const TWidgetInstance& instance) {
    TRepositoryBase* repository = instance.getRepository();
    // The instance's own repository comes first, the definition's only when that is null.
    if (repository == nullptr && instance.getWidget() != nullptr)
        repository = instance.getWidget()->getRepository();
    return repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
}

}  // namespace instattr
