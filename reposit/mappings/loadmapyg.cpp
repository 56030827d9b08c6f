// What a metadata-exchange run leaves on the mapping's definitions and instances, and its clean-up.

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

// The mark a run leaves on an instance while (and after) it resolves one of its ports: a record
// naming only that port.
bool isResolutionMark(const InstFld* record) {
    return record != nullptr && record->m_fromInstance == nullptr && record->m_fromField != nullptr &&
           record->m_toInstance == nullptr && record->m_toField == nullptr && record->m_context == nullptr;
}

}  // namespace

void TLoaderMapping::cleanUpAllYgFields() {
    RWTValOrderedVector<TTableField*> fields(64);
    for (TRepTable* definition : m_usedObjects) {
        // A source's expressions name its own columns: they are not the run's to forget.
        if (definition == nullptr || definition->getObjectType() == WIDGET_SOURCE) continue;
        fields.clear();
        // A source's, target's or transformation's field list answers no failure (the base's is a misuse
        // report).
        (void)definition->getAllFields(fields, 1);
        for (TTableField* field : fields) {
            if (field == nullptr) continue;
            field->m_ygExpression.clear();
            if (field->m_marker == field) field->m_marker = nullptr;
        }
    }
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        if (auto* filter = dynamic_cast<TFilterInstance*>(instance)) filter->m_ygCondition.clear();
        RWTPtrOrderedVector<InstFld>* records = instance->getParseFieldList();
        if (records == nullptr) continue;
        for (size_t i = records->entries(); i-- > 0;)
            if (isResolutionMark((*records)[i])) delete records->removeAt(i);
    }
}
