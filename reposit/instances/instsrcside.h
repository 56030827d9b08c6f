#pragma once
// What the qualifiers generated from a source (the normalizer of a VSAM source, the XML, SDK and
// MQ source qualifiers) share: the regenerate check, upstream partitioning, the partition types
// they offer, their database types and their one input. Internal to the kinds' sources.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"

class TWidgetInstance;
class TRepTable;
class TRepSource;
struct TRuntimeClass;
class TPartitionType;
struct TSourceRegenerateMark;

namespace srcside {

// Whether the generated ports of definition (of class kind, reported otherwise) must be rebuilt
// from source: a newer change count, or, on the first check only, a source saved after the
// definition. A yes is remembered in mark, so the same source is not reported twice.
int isRegenerateNeeded(TSourceRegenerateMark& mark, const TRepSource* source, const TRepTable* definition,
                       const TRuntimeClass* kind);

// Whether the qualifier's session lets the instances upstream be partitioned. A qualifier whose
// definition an MQ qualifier is associated with refuses whenever the session has an extension for
// it; with no extension only a normalizer (mqBoundDecidesAlone) refuses for that reason. Misuse
// outside a session is reported and answered as without an extension; -1 when the session's
// extension cannot tell.
[[nodiscard]] int canPartitionUpstream(TWidgetInstance& qualifier, int mqBoundDecidesAlone);

// A generated qualifier passes its rows through: only pass through, the session's choice.
void passThroughOnly(RWTValOrderedVector<TPartitionType>* list);

// Empties out, then the database type of the definition's associated source; the definition must
// be of class kind and have one (reported otherwise).
void associatedSourceDbTypes(RWTValOrderedVector<uint32_t>& out, const TRepTable* definition,
                             const TRuntimeClass* kind);

// Empties list, then the one source instance the mapping finds feeding the qualifier of that
// widget type (reported when there is none): 0.
int sourceAsInput(TWidgetInstance& qualifier, uint32_t widgetType,
                  RWTValOrderedVector<TWidgetInstance*>& list);

}  // namespace srcside
