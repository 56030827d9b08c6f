// Source instances: the source's attributes as the instance (or its session) overrides them, the
// kind of database the source belongs to, and validation through the definition.

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"

namespace {
// Attribute ids of a source.
enum : uint32_t {
    // The readers below pass these ids to the attribute helpers, so a changed number would make a
    // reader fetch another attribute.
    ATTR_SELECT_OPTION = 1,
    ATTR_SHIFT_SENSITIVE = 24,
    INSTSOURCE_ATTR_DATETIME_FORMAT = 25,
    INSTSOURCE_ATTR_THOUSAND_SEPARATOR = 26,
    INSTSOURCE_ATTR_DECIMAL_SEPARATOR = 27,
    ATTR_OWNER_NAME = 28,
};
}  // namespace

// ---- attributes ----

int TSourceInstance::getSelectOption(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ATTR_SELECT_OPTION);
}

int TSourceInstance::getShiftSensitiveData(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ATTR_SHIFT_SENSITIVE);
}

QvUString TSourceInstance::getDateTimeDisplayFormat(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTSOURCE_ATTR_DATETIME_FORMAT);
}

// Defined means that the format read for this partition is not empty, so the answer can differ
// between partitions.
int TSourceInstance::isDateTimeFormatDefined(uint32_t partitionId) {
    return getDateTimeDisplayFormat(partitionId).isEmpty() ? 0 : 1;
}

// This and the next three readers each split the display format anew and pick one part. The out
// argument is assigned whatever the result says, so callers should look at the returned result
// before using it.
int TSourceInstance::getDateTimeAdjustableWidth(int& adjustable, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    adjustable = parts.adjustable;
    return parts.result;
}

int TSourceInstance::getDateTimeFieldWidth(unsigned& width, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    width = parts.width;
    return parts.result;
}

int TSourceInstance::getDateTimePadBytes(unsigned& padBytes, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    padBytes = parts.padBytes;
    return parts.result;
}

int TSourceInstance::getDateTimeFormat(QvUString& format, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    format = parts.format;
    return parts.result;
}

// The closing 1 tells the shared helper that the thousands separator is wanted;
// getDecimalSeparator passes 0 there.
QvUString TSourceInstance::getThousandsSeparator(uint32_t partitionId) {
    return instattr::separator(*this, partitionId, INSTSOURCE_ATTR_THOUSAND_SEPARATOR, 1);
}

QvUString TSourceInstance::getDecimalSeparator(uint32_t partitionId) {
    return instattr::separator(*this, partitionId, INSTSOURCE_ATTR_DECIMAL_SEPARATOR, 0);
}

QvUString TSourceInstance::getOwnerName(uint32_t partitionId) {
    return instattr::text(*this, partitionId, ATTR_OWNER_NAME);
}

// ---- database type ----

int TSourceInstance::sourceDbType(uint32_t& type) const {
    // Fills the type and answers 1 only when the source and its DBD are both present. Otherwise
    // the argument is left alone, which is why the callers below start from 0 and test the result
    // before the type.
    const TRepSource* source = getSource();
    if (!QVASSERT(source != nullptr) || !QVASSERT(source->getDBD() != nullptr)) return 0;
    type = source->getDbType();
    return 1;
}

int TSourceInstance::isVSAM() {
    uint32_t type = 0;
    // The type is compared only after it was read, so a source whose type cannot be found answers
    // 0, as it does in isXML and isMQ.
    return sourceDbType(type) && type == instattr::kVSAMType ? 1 : 0;
}

int TSourceInstance::isXML() {
    uint32_t type = 0;
    return sourceDbType(type) && type == instattr::kXMLType ? 1 : 0;
}

int TSourceInstance::isMQ() {
    uint32_t type = 0;
    return sourceDbType(type) && type == instattr::kMQType ? 1 : 0;
}

int TSourceInstance::isSDK() {
    uint32_t type = 0;
    // Past this test getSource() is known to be non-null, which the subtype call below relies on.
    if (!sourceDbType(type)) return 0;
    // The registry decides both remaining questions: the type must belong to a plug-in and must
    // have groups on the source side. Without a registry the answer is 0.
    NRTS* registry = instattr::registry(*this);
    if (!QVASSERT(registry != nullptr)) return 0;
    // Kind 1: the source side.
    return registry->isPluginDbType(type) && registry->dbTypeHasGroups(type, getSource()->getDbSubType(), 1)
               ? 1
               : 0;
}

void TSourceInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    // Cleared before the widget is tested, so a missing widget leaves an empty list and not the
    // caller's old entries. Otherwise the list ends with exactly one type.
    out.clear();
    if (!QVASSERT(m_widget != nullptr)) return;
    out.append(m_widget->getDbType());
}

// ---- validation ----

int TSourceInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                  int mode, const QvUChar* name2) {
    // Without a tree from the caller, the instance's own attributes are validated.
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    TRepSource* source = getSource();
    if (!QVASSERT(source != nullptr)) return 0;
    // The comparison is strict: a type equal to the floor goes straight to the base validation,
    // and so does a plug-in type when there is no log to take the message.
    if (source->getDbType() > instattr::kPluginTypeFloor && log != nullptr) {
        QvUString message;
        const int refused = instattr::runPluginValidation(*this, *source, message);
        *log << message;
        // The message is already in the log at this point, so text that comes with an accepted
        // source is kept as well. A refusal ends the validation with 0 before the base checks run.
        if (refused != 0) return 0;
    }
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
}
