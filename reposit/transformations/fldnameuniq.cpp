/*
 * Finds free names for fields by looking candidates up in two indexes, one for names and one for
 * business names, each mapping a name to the ids of the fields that carry it. A TFieldNameIndex is
 * first filled through add and then asked through makeUnique, which changes the field itself.
 * makeFieldNameUnique does both for a single field with an index it throws away. The two kinds of
 * name are kept apart, so a name never clashes with a business name.
 */
#include "reposit/transformations/fldnameuniq.h"

#include <algorithm>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

namespace {
// Names stay below this many characters when a counter is appended.
constexpr size_t kFldnameuniqNameLimit = 80;
}  // namespace

// An empty business name is not recorded, so fields without one do not clash over it.
void TFieldNameIndex::add(const TTableField* field) {
    if (!QVASSERT(field != nullptr)) return;
    m_names[field->m_name].push_back(field->m_fieldId);
    if (!field->m_businessName.isEmpty()) m_businessNames[field->m_businessName].push_back(field->m_fieldId);
}

// One name can have several ids. For field 7 the ids {7} are no clash, while {7, 9} are.
bool TFieldNameIndex::clashes(const Names& taken, const QvUString& name, uint32_t fieldId) {
    auto it = taken.find(name);
    if (it == taken.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [fieldId](uint32_t id) { return id != fieldId; });
}

// With AMOUNT and AMOUNT1 held by other fields, AMOUNT becomes AMOUNT2. A taken name of 79
// characters is cut to 78 before the 1 is added, since 79 + 1 would reach the limit.
QvUString TFieldNameIndex::freeName(const Names& taken, const QvUString& name, uint32_t fieldId,
                                    bool& changed) {
    QvUString candidate = name;
    QvUString base = name;
    unsigned counter = 0;
    while (clashes(taken, candidate, fieldId)) {
        ++counter;
        const QvUString suffix = QvUString::format(u"%u", counter);
        // The base stays shortened for the later counters.
        while (base.length() + suffix.length() >= kFldnameuniqNameLimit && !base.isEmpty())
            base.remove(base.length() - 1);
        candidate = base + suffix;
    }
    changed = counter > 0;
    return candidate;
}

// Takes out one entry of this id and drops a name nobody holds any longer. The new name is
// recorded even if the old one was not found.
void TFieldNameIndex::move(Names& names, const QvUString& from, const QvUString& to, uint32_t fieldId) {
    auto it = names.find(from);
    if (it != names.end()) {
        auto id = std::find(it->second.begin(), it->second.end(), fieldId);
        if (id != it->second.end()) it->second.erase(id);
        if (it->second.empty()) names.erase(it);
    }
    names[to].push_back(fieldId);
}

int TFieldNameIndex::makeUnique(TTableField* field, bool update) {
    if (!QVASSERT(field != nullptr)) return 0;
    bool nameChanged = false;
    const QvUString name = freeName(m_names, field->m_name, field->m_fieldId, nameChanged);
    if (nameChanged) {
        // Must come before the assignment below, because move needs the old name to find the
        // entry.
        if (update) move(m_names, field->m_name, name, field->m_fieldId);
        field->m_name = name;
    }
    bool businessChanged = false;
    if (!field->m_businessName.isEmpty()) {
        const QvUString business =
            freeName(m_businessNames, field->m_businessName, field->m_fieldId, businessChanged);
        if (businessChanged) {
            if (update) move(m_businessNames, field->m_businessName, business, field->m_fieldId);
            field->m_businessName = business;
        }
    }
    return nameChanged || businessChanged ? 1 : 0;
}

int makeFieldNameUnique(TTableField* field, const RWTValOrderedVector<TTableField*>* fields, unsigned start) {
    if (!QVASSERT(field != nullptr)) return 0;
    // Declared out here because fields may point to it until the end of the function.
    RWTValOrderedVector<TTableField*> own;
    // Counted in the index's own width, so that a start of -1 reads the whole list.
    size_t from = start + 1u;
    if (fields == nullptr) {
        TRepTable* table = field->getParentTable();
        if (!QVASSERT(table != nullptr)) return 0;
        // A source's, target's or transformation's field list answers no failure (the base's is a misuse
        // report).
        (void)table->getAllFields(own, 0);
        fields = &own;
        from = 0;
    }
    TFieldNameIndex index;
    for (size_t i = from; i < fields->entries(); ++i) {
        const TTableField* other = (*fields)[i];
        // The field's own names never count against it.
        if (other != nullptr && other != field) index.add(other);
    }
    // The field was left out of the index, so there is no entry to move.
    return index.makeUnique(field, false);
}
