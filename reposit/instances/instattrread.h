#pragma once
// How the instance kinds read their attributes: by id, from the tree that getAttributeRoot gives
// for the partition (or from a tree the caller chose, such as the instance's own), with the value
// text converted as each reader needs. A missing tree or attribute is reported and reads as 0 or
// empty. Internal to the kinds' sources.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TRepObjectAttr;
class TRepSourceTarget;
class NRTS;

namespace instattr {

// The attribute node within root, or null (reported).
TRepObjectAttr* node(TRepObjectAttr* root, uint32_t attributeId);
const TRepObjectAttr* node(const TRepObjectAttr* root, uint32_t attributeId);
int intOf(const TRepObjectAttr* root, uint32_t attributeId);
QvUString textOf(const TRepObjectAttr* root, uint32_t attributeId);
// A transformation scope read from the instance's own tree. A scope is a plain enumeration: an
// attribute allowing server variables (definition flag value 4) here is a broken definition.
int ownScopeOf(const TRepObjectAttr* ownRoot, uint32_t attributeId);

// The same, in the tree of the partition.
TRepObjectAttr* node(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId);
QvUString text(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId);
int integer(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId);
// The text of the allowed value the attribute holds; a thousands separator's 0 is "None" and
// reads as empty, as does a value that has no allowed entry.
QvUString separator(TWidgetInstance& instance, uint32_t partitionId, uint32_t attributeId, int isThousands);

// The parts of a date and time display format: the conversion's result.
struct DateTimeParts {
    int adjustable = 0;
    unsigned width = 0;
    unsigned padBytes = 0;
    QvUString format;
    int result = 0;
};
DateTimeParts dateTimeParts(const QvUString& displayFormat);

// The validation hook of a plug-in database type: the plug-in's verdict (non-zero refuses) on
// the instance, with its message text in message.
int runPluginValidation(TWidgetInstance& instance, TRepSourceTarget& definition, QvUString& message);

// The database-type registry of the instance's repository (its definition's when the instance
// has none), or null.
NRTS* registry(const TWidgetInstance& instance);

// Database types the instance kinds tell apart.
constexpr uint32_t kVSAMType = 0;
constexpr uint32_t kBWType = 9;
constexpr uint32_t kXMLType = 12;
constexpr uint32_t kMQType = 13;
// Types above this come from plug-ins.
constexpr uint32_t kPluginTypeFloor = 200000;

}  // namespace instattr
