#include "reposit/source_target/tsrctarg.h"

#include "reposit/platform/assert/qvassert.h"

int TRepTable::changeAttribute(const QvUChar* /*value*/, TRepObjectAttr* /*attribute*/,
                               uint32_t /*attributeId*/, TRepObjectAttr* /*root*/) {
    // The table's attribute rules come with the table model; until then every change is refused.
    qvassert(__FILE__, __LINE__);
    return -1;
}
