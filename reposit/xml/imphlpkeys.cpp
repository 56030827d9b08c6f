// The tables an import brings along because its own tables' foreign keys refer to them, found
// among the objects the import has read. Key chains can be as long as a document is large, so the
// walks keep their own stacks, and the field owners are indexed once per question.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/imphlp.h"

namespace {

constexpr unsigned kImphlpkeysSource = 1;
constexpr unsigned kImphlpkeysTarget = 2;

// Calls visit on each field of the table's top-level chain until it answers true. A chain that
// runs into itself is left once every field of the loop has been visited (the slow pointer is
// caught up with), so a damaged table cannot hold the walk.
template <class Visit>
bool imphlpkeysEachTopField(const TRepTable& table, Visit&& visit) {
    TTableField* slow = table.getFirstField();
    unsigned step = 0;
    for (TTableField* field = table.getFirstField(); field != nullptr; field = field->getSibling(nullptr)) {
        if (visit(field)) return true;
        if (++step % 2 == 0) slow = slow->getSibling(nullptr);
        if (step > 1 && field->getSibling(nullptr) == slow) break;
    }
    return false;
}

// The table of the kind the object is, or null.
template <class Table>
Table* imphlpkeysTableOf(TRepositObject* object, unsigned objectType) {
    if (object == nullptr || object->getObjectType() != objectType) return nullptr;
    return dynamic_cast<Table*>(object);
}

template <class Table>
unsigned imphlpkeysOwnerId(unsigned fieldId, const RWTPtrOrderedVector<TRepositObject>& objects,
                           unsigned objectType) {
    for (TRepositObject* object : objects) {
        const Table* table = imphlpkeysTableOf<Table>(object, objectType);
        if (table == nullptr) continue;
        if (imphlpkeysEachTopField(*table, [fieldId](TTableField* f) { return f->m_fieldId == fieldId; }))
            return table->getObjectId();
    }
    return 0;
}

// The answers of getObject and of the owner searches for one set of objects, built in one pass:
// the first object of each id, and the first table owning each top-level field id.
struct ImphlpkeysIndex {
    std::unordered_map<uint32_t, TRepositObject*> objectById;
    std::unordered_map<uint32_t, uint32_t> ownerByField;
};

template <class Table>
ImphlpkeysIndex imphlpkeysIndex(const RWTPtrOrderedVector<TRepositObject>& objects, unsigned objectType) {
    ImphlpkeysIndex index;
    index.objectById.reserve(objects.entries());
    index.ownerByField.reserve(objects.entries() * 4);
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object != nullptr) || object->getObjectType() != objectType) continue;
        index.objectById.try_emplace(object->getObjectId(), object);
        const Table* table = dynamic_cast<const Table*>(object);
        if (table == nullptr) continue;
        const uint32_t tableId = table->getObjectId();
        imphlpkeysEachTopField(*table, [&index, tableId](TTableField* field) {
            index.ownerByField.try_emplace(field->m_fieldId, tableId);
            return false;
        });
    }
    return index;
}

// The live fields whose foreign keys the closure follows: a target's top-level columns, a
// source's whole field tree.
void imphlpkeysLiveFields(TRepTarget& target, std::vector<TTableField*>& out) {
    imphlpkeysEachTopField(target, [&out](TTableField* field) {
        if (field->isDeleted() == 0) out.push_back(field);
        return false;
    });
}
void imphlpkeysLiveFields(TRepSource& source, std::vector<TTableField*>& out) {
    RWTValOrderedVector<TTableField*> all(64);
    TXMLImpHelper::getAllSourceFields(&source, all, source.getFirstField());
    for (TTableField* field : all)
        if (field->isDeleted() == 0) out.push_back(field);
}

// The distinct ids of the tables the table's keys refer to, in key order.
template <class Table>
std::vector<uint32_t> imphlpkeysReferredTables(Table& table, const ImphlpkeysIndex& index) {
    std::vector<TTableField*> fields;
    imphlpkeysLiveFields(table, fields);
    std::vector<uint32_t> ids;
    // Most tables refer to a few others: a look along the list is cheaper than a set until then.
    constexpr size_t kScanLimit = 16;
    std::unordered_set<uint32_t> seen;
    for (TTableField* field : fields) {
        if (field->isForeignKey() == 0 || field->m_refFieldId == 0) continue;
        const auto owner = index.ownerByField.find(field->m_refFieldId);
        if (owner == index.ownerByField.end()) continue;
        const uint32_t id = owner->second;
        if (ids.size() < kScanLimit) {
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        } else {
            if (seen.empty()) seen.insert(ids.begin(), ids.end());
            if (!seen.insert(id).second) continue;
        }
        ids.push_back(id);
    }
    return ids;
}

// Depth first in key order, as a recursion would list them: a table is listed when first reached
// and its own references are followed before the next reference of the table that reached it.
template <class Table>
int imphlpkeysDependents(TRepositObject* object, const RWTPtrOrderedVector<TRepositObject>& objects,
                         RWTPtrOrderedVector<TRepositObject>& dependents, unsigned objectType) {
    if (!QVASSERT(object != nullptr) || object->getObjectType() != objectType) return 0;
    auto* start = dynamic_cast<Table*>(object);
    if (!QVASSERT(start != nullptr)) return 0;
    const ImphlpkeysIndex index = imphlpkeysIndex<Table>(objects, objectType);
    std::unordered_set<const TRepositObject*> listed(dependents.begin(), dependents.end());
    struct Frame {
        std::vector<uint32_t> ids;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{imphlpkeysReferredTables(*start, index)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.ids.size()) {
            stack.pop_back();
            continue;
        }
        const auto found = index.objectById.find(top.ids[top.next++]);
        if (found == index.objectById.end() || !listed.insert(found->second).second) continue;
        dependents.append(found->second);
        auto* table = dynamic_cast<Table*>(found->second);
        if (!QVASSERT(table != nullptr)) continue;
        stack.push_back(Frame{imphlpkeysReferredTables(*table, index)});
    }
    return 0;
}

}  // namespace

TRepositObject* TXMLImpHelper::getObject(unsigned objectType, unsigned objectId,
                                         const RWTPtrOrderedVector<TRepositObject>& objects) {
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object != nullptr)) continue;
        if (object->getObjectType() == objectType && object->getObjectId() == objectId) return object;
    }
    return nullptr;
}

unsigned TXMLImpHelper::findSourceId(unsigned fieldId, const RWTPtrOrderedVector<TRepositObject>& objects) {
    return imphlpkeysOwnerId<TRepSource>(fieldId, objects, kImphlpkeysSource);
}

unsigned TXMLImpHelper::findTargetId(unsigned fieldId, const RWTPtrOrderedVector<TRepositObject>& objects) {
    return imphlpkeysOwnerId<TRepTarget>(fieldId, objects, kImphlpkeysTarget);
}

void TXMLImpHelper::getAllSourceFields(TRepSource* /*source*/, RWTValOrderedVector<TTableField*>& fields,
                                       TTableField* firstField) {
    if (firstField == nullptr) return;
    std::unordered_set<const TTableField*> listed(fields.begin(), fields.end());
    // The next sibling waits below the first child, so a field's whole subtree comes before it.
    std::vector<TTableField*> pending{firstField};
    while (!pending.empty()) {
        TTableField* field = pending.back();
        pending.pop_back();
        if (!listed.insert(field).second) continue;
        fields.append(field);
        if (TTableField* next = field->getSibling(nullptr)) pending.push_back(next);
        if (TTableField* child = field->getChild()) pending.push_back(child);
    }
}

int TXMLImpHelper::getDependentTargets(TRepositObject* object,
                                       const RWTPtrOrderedVector<TRepositObject>& objects,
                                       RWTPtrOrderedVector<TRepositObject>& dependents) {
    return imphlpkeysDependents<TRepTarget>(object, objects, dependents, kImphlpkeysTarget);
}

int TXMLImpHelper::getDependentSources(TRepositObject* object,
                                       const RWTPtrOrderedVector<TRepositObject>& objects,
                                       RWTPtrOrderedVector<TRepositObject>& dependents) {
    return imphlpkeysDependents<TRepSource>(object, objects, dependents, kImphlpkeysSource);
}
