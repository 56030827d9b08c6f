// What a source does for the copy engine and the revert manager: copies and in-place replaces of
// the source with its definition, fields and XML information; ids for the whole definition in one
// round trip; ids in the temporary range; comparison; and revert to the stored version.

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tsource.h"

namespace {

// Id kinds of the copy engine.
enum : uint32_t {
    KIND_SOURCE = 1,
    TSRCCOPY_KIND_FIELD = 2,
    KIND_SELECTION = 3,
    TSRCCOPY_KIND_DBD = 11,
    KIND_FILE = 49
};
// Revert messages.
enum : unsigned {
    REV_GONE = 100,
    REV_FETCH_FAILED = 101,
    REV_NAME_IN_USE = 102,
    REV_REPLACE_FAILED = 103,
};
// Largest id outside the temporary range. Adding it to an id from 1 to 0x7fffffff gives 0x80000000
// to 0xfffffffe, so the sum fits in 32 bits and always has the top bit set.
constexpr uint32_t kTsrccopyShift = 0x7fffffff;
constexpr size_t kHiddenCapacity = 10;

// True for ids with the top bit set, which is the temporary range: 0x7fffffff is still outside it,
// 0x80000000 is inside.
bool moved(uint32_t id) {
    return id > kTsrccopyShift;
}
// Leaves 0 alone because it means no id, and leaves an id already in the range alone because a
// second shift would wrap around. For example 1 becomes 0x80000000 and 5 becomes 0x80000004.
void tsrccopyShiftId(uint32_t& id) {
    if (id != 0 && !moved(id)) id += kTsrccopyShift;
}

// Whether the field still needs a picture id: live items that are not groups, and an item of
// kind 3 only when nothing live hangs below it.
bool needsPicture(const TSourceField* f) {
    if (f->m_pictureId != 0 || f->isDeleted() || f->m_fieldType == TSourceField::ITEM_GROUP) return false;
    if (f->m_fieldType != 3) return true;
    return f->m_firstChild == nullptr || f->m_firstChild->isDeleted();
}

// Keeps the case, unlike Replacer::key(), so "Name" and "NAME" are two different keys here.
std::u16string exactKey(const QvUString& text) {
    return std::u16string(text.c_str(), text.length());
}
// Packs the four bytes of the id into two char16_t units. The length is given explicitly, so a
// zero unit does not cut the key short.
std::u16string tsrccopyIdKey(uint32_t id) {
    return std::u16string(reinterpret_cast<const char16_t*>(&id), 2);
}

// Walks the tree in preorder with its own stack, so a long sibling list or a deep tree does not
// use up the call stack. Deleted fields are visited too, and callers that do not want them must
// test for that.
template <class Visit>
void tsrccopyForEachField(TSourceField* list, Visit visit) {
    std::vector<TSourceField*> pending;
    if (list != nullptr) pending.push_back(list);
    while (!pending.empty()) {
        TSourceField* f = pending.back();
        pending.pop_back();
        // The visit comes before the links are read, so a visitor that changes m_sibling or
        // m_firstChild also changes where the walk goes.
        visit(f);
        // The sibling is pushed before the child, so the child is popped first. For A with child B
        // and sibling C the order is A, B, C.
        if (f->m_sibling != nullptr) pending.push_back(f->m_sibling);
        if (f->m_firstChild != nullptr) pending.push_back(f->m_firstChild);
    }
}

}  // namespace

// The fields of a source waiting for a counterpart in the replacing source, in field-id order.
// Looked up by id or by name ignoring case, each taken once; a look-up costs the same however
// many fields there are.
struct TRepSource::Replacer {
    explicit Replacer(bool byId) : m_byId(byId) {}
    void add(TSourceField* f) { m_items.push_back(f); }
    // Must run once, after the last field is added and before the first take(). The keys are fixed
    // here, so a later replaceObject() that renames a taken field does not disturb the look-ups.
    void index() {
        std::stable_sort(m_items.begin(), m_items.end(),
                         [](const TSourceField* a, const TSourceField* b) { return a->m_fieldId < b->m_fieldId; });
        // Filled from the back so that the lowest position ends up last in its slot, where take()
        // pops it cheaply. Two fields of equal key at positions 0 and 2 give the slot {2, 0}, and
        // the one with the lower field id is taken first.
        for (size_t i = m_items.size(); i-- > 0;) m_slots[key(m_items[i])].push_back(i);
    }
    // Gives the next unused field with the key of from, or null when there is none or the
    // duplicates have run out. The caller then has to make a copy instead.
    TSourceField* take(const TSourceField* from) {
        auto it = m_slots.find(key(from));
        if (it == m_slots.end()) return nullptr;
        while (!it->second.empty()) {
            const size_t i = it->second.back();
            it->second.pop_back();
            if (TSourceField* f = m_items[i]) {
                // The entry is emptied rather than erased, because the slots hold positions that
                // erasing would shift. It also keeps the field out of leftovers().
                m_items[i] = nullptr;
                return f;
            }
        }
        return nullptr;
    }
    // What was not taken, still in field-id order.
    std::vector<TSourceField*> leftovers() const {
        std::vector<TSourceField*> out;
        for (TSourceField* f : m_items)
            if (f != nullptr) out.push_back(f);
        return out;
    }
    // Ids and folded names both become a u16string, so one map type serves either way of matching.
    // Fields under index() and fields passed to take() must go through the same mode.
    std::u16string key(const TSourceField* f) const {
        return m_byId ? tsrccopyIdKey(f->m_fieldId) : qvUFoldText(f->m_name);
    }

    bool m_byId;
    std::vector<TSourceField*> m_items;
    std::unordered_map<std::u16string, std::vector<size_t>> m_slots;
};

// ==== ids of the whole definition ====

int TRepSource::assignIds(TCacheManager* cache) {
    // The definition does the work for the sources it holds, so a source without one cannot get
    // ids this way and reports -1.
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    return m_dbd->assignIds(cache);
}

// First of two passes: this one only adds up how many field and picture ids are missing, and
// assignIds(counters) then takes them. Both passes test the same conditions, and a change to one
// must be made in the other, or the number reserved and the number taken differ.
int TRepSource::countIds(TSrcIdCounters& counters) {
    int result = countFieldIds(m_firstField, counters, nullptr);
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields) {
            // Each hidden field is passed on as a list of its own. With a sibling or child link
            // left in it, fields would be counted more than once.
            QVASSERT(f->m_hidden && f->m_parentField == nullptr && f->m_firstChild == nullptr && f->m_sibling == nullptr);
            if (countFieldIds(f, counters, nullptr) != 0) result = -1;
        }
    return result;
}

// Second pass, after countIds(counters) with the same fields. m_objectId must already be final,
// because it is copied into the m_tableId of each field.
int TRepSource::assignIds(TSrcIdCounters& counters) {
    int result = assignFieldIds(m_firstField, counters, nullptr);
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields)
            if (assignFieldIds(f, counters, nullptr) != 0) result = -1;
    return result;
}

// Besides counting, repairs the parent links on the way down. A deleted field without an id is not
// counted and keeps id 0.
int TRepSource::countFieldIds(TSourceField* list, TSrcIdCounters& counters, TSourceField* parent) {
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (f->m_fieldId == 0 && !f->isDeleted()) ++counters.count[TSrcIdCounters::FIELDS];
        if (needsPicture(f)) ++counters.count[TSrcIdCounters::PICTURES];
        f->m_parentField = parent;
        if (f->m_firstChild != nullptr && countFieldIds(f->m_firstChild, counters, f) != 0) return -1;
    }
    return 0;
}

// Gives out ids in preorder and rebuilds the id links from the pointers. If take() returns 11, 12
// and 13 for A, its child C and its sibling B, then A gets 11, m_childFieldId 12 and m_nextFieldId
// 13.
int TRepSource::assignFieldIds(TSourceField* list, TSrcIdCounters& counters, TSourceField* parent) {
    TSourceField* previous = nullptr;
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (f->m_fieldId == 0 && !f->isDeleted()) f->m_fieldId = counters.take(TSrcIdCounters::FIELDS);
        // The link to the next field can be written only now, one step late, when that next field
        // has its own id.
        if (previous != nullptr) previous->m_nextFieldId = f->m_fieldId;
        if (needsPicture(f)) f->m_pictureId = counters.take(TSrcIdCounters::PICTURES);
        // Compared with the head of the whole tree, so the nested calls for children and the calls
        // for hidden fields do not overwrite m_firstFieldId.
        if (f == m_firstField) m_firstFieldId = f->m_fieldId;
        f->m_tableId = m_objectId;
        f->m_parentField = parent;
        // Has to follow the id assignment, since it passes the field's id on to its attributes.
        f->assignFieldIdToAttrs();
        if (f->m_firstChild != nullptr) {
            if (assignFieldIds(f->m_firstChild, counters, f) != 0) return -1;
            // Read after the recursive call, because the first child may get its id only there.
            f->m_childFieldId = f->m_firstChild->m_fieldId;
        }
        previous = f;
    }
    return 0;
}

// ==== temporary ids ====

void TRepSource::setShortSkirtsIds() {
    // A source already in the temporary range is left as it is, which also ends the round trip
    // when the definition calls back into its root source.
    if (moved(m_objectId)) return;
    if (m_dbd != nullptr && m_dbd->m_objectId != 0 && !moved(m_dbd->m_objectId)) {
        // The definition moves itself and its root source; a source below the root goes on.
        m_dbd->setShortSkirtsIds();
        if (moved(m_objectId) || m_dbd->m_source == this) return;
    }
    // Comes before the fields, since shiftFieldIds() copies m_objectId into their m_tableId.
    tsrccopyShiftId(m_objectId);
    tsrccopyShiftId(m_dbdId);
    tsrccopyShiftId(m_selectionId);
    tsrccopyShiftId(m_spareId1);
    for (uint32_t& id : m_spareIds) tsrccopyShiftId(id);
    tsrccopyShiftId(m_spareId8);
    // Moved by the same amount as the id of the first field itself, so the two still agree.
    tsrccopyShiftId(m_firstFieldId);
    shiftFieldIds(m_firstField);
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields) {
            QVASSERT(f->m_firstChild == nullptr && f->m_sibling == nullptr);
            // shiftFieldIds() follows siblings and children, so the links are cleared to keep the
            // call to this one field.
            f->m_sibling = f->m_firstChild = f->m_parentField = nullptr;
            shiftFieldIds(f);
        }
    if (m_shortcut != nullptr) {
        // The shortcut takes over the finished values instead of shifting its own, so it cannot
        // drift from the source.
        m_shortcut->m_objectId = m_objectId;
        m_shortcut->m_dbdId = m_dbdId;
    }
}

void TRepSource::shiftFieldIds(TSourceField* list) {
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (moved(f->m_fieldId)) return;
        // The id and the ids that link fields to each other move by the same offset, so the links
        // stay valid. A link of 0, meaning none, stays 0.
        tsrccopyShiftId(f->m_fieldId);
        tsrccopyShiftId(f->m_nextFieldId);
        tsrccopyShiftId(f->m_childFieldId);
        tsrccopyShiftId(f->m_extraWord);
        tsrccopyShiftId(f->m_refFieldId);
        // A field that had no table id does not get one here.
        if (f->m_tableId != 0) f->m_tableId = m_objectId;
        f->assignFieldIdToAttrs();
        shiftFieldIds(f->m_firstChild);
    }
}

// ==== copy ====

void TRepSource::bitwiseCopy(const TRepositObject* source) {
    // The cast gives null for a null argument and for an object that is not a source, and both are
    // refused below.
    const auto* o = dynamic_cast<const TRepSource*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepSourceTarget::bitwiseCopy(source);
    // Plain members only: the field tree, the sources, the definition and the XML information
    // stay this source's, or two owners would free them.
    m_spareText1 = o->m_spareText1;
    m_dbdId = o->m_dbdId;
    m_physicalName = o->m_physicalName;
    m_spareText2 = o->m_spareText2;
    m_spareText3 = o->m_spareText3;
    m_ownerName = o->m_ownerName;
    m_selectionId = o->m_selectionId;
    m_spareId1 = o->m_spareId1;
    m_recordLength = o->m_recordLength;
    m_physicalRecordLength = o->m_physicalRecordLength;
    m_spareNumber1 = o->m_spareNumber1;
    std::copy(std::begin(o->m_spareIds), std::end(o->m_spareIds), std::begin(m_spareIds));
    m_spareText4 = o->m_spareText4;
    m_statusText = o->m_statusText;
    m_spareNumber2 = o->m_spareNumber2;
    m_spareNumber3 = o->m_spareNumber3;
    m_spareId8 = o->m_spareId8;
    m_ibmComp = o->m_ibmComp;
    m_spareNumber4 = o->m_spareNumber4;
    m_revision = o->m_revision;
}

// Takes ownership of info and frees the previous one; null just clears. Setting the pointer
// already held must do nothing, or the object would be freed while still in use.
void TRepSource::setXMLInfo(TSrcXMLInfo* info) {
    if (info == m_xmlInfo) return;
    delete m_xmlInfo;
    m_xmlInfo = info;
}

// Same ownership rule as setXMLInfo().
void TRepSource::setSEBLInfo(TRepSEBLInfo* info) {
    if (info == m_seblInfo) return;
    delete m_seblInfo;
    m_seblInfo = info;
}

// A deep copy of from's SEBL information in place of this source's, bound to this source's
// fields by name; none when from has none.
static void copySEBLInfo(TRepSource& to, const TRepSource& from) {
    if (from.getSEBLInfo() == nullptr) {
        to.setSEBLInfo(nullptr);
        return;
    }
    TRepSEBLInfo* copy = from.getSEBLInfo()->deepCopy();
    to.setSEBLInfo(copy);
    // The links are looked up among the fields of the target, so both callers, copyObject() and
    // replaceSource(), get here only after the fields are in place.
    copy->updateMVLinks(&to);
}

// Copies one sibling list and, by recursion, everything below it. A deleted field is left out
// together with its children, so A, B (deleted), C becomes A, C. The flag ok is shared by all
// levels, and a failure deep down stops the whole copy.
TSourceField* TRepSource::copyFlds(TSourceField* list, TSourceField* parent, uint32_t flags, TDeepCopy* copyEngine,
                                   int& ok) {
    TSourceField* first = nullptr;
    TSourceField* last = nullptr;
    for (TSourceField* f = list; f != nullptr && ok; f = f->m_sibling) {
        if (f->isDeleted()) continue;
        auto* copy = dynamic_cast<TSourceField*>(f->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) {
            ok = 0;
            break;
        }
        copy->m_parentField = parent;
        // Rebinds the copy to this source.
        copy->setParentTable(this);
        (last != nullptr ? last->m_sibling : first) = copy;
        last = copy;
        if (f->m_firstChild != nullptr) copy->m_firstChild = copyFlds(f->m_firstChild, copy, flags, copyEngine, ok);
    }
    // Returned even after a failure: the caller stores the partial list first and tests ok
    // afterwards, so the copies made so far have an owner.
    return first;
}

// Returns 1 for success, also when there is nothing to copy. On failure the copies already made
// stay in m_hiddenFields and belong to this source.
int TRepSource::copyHiddenFields(const RWTPtrOrderedVector<TSourceField>* from, uint32_t flags, TDeepCopy* copyEngine) {
    if (from == nullptr) return 1;
    QVASSERT(m_hiddenFields == nullptr);
    if (m_hiddenFields == nullptr) m_hiddenFields = new RWTPtrOrderedVector<TSourceField>(from->entries() + 1);
    for (TSourceField* f : *from) {
        if (f->isDeleted()) continue;
        QVASSERT(f->m_hidden);
        auto* copy = dynamic_cast<TSourceField*>(f->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        copy->setParentTable(this);
        m_hiddenFields->append(copy);
    }
    return 1;
}

// Expects a target without definition, fields, hidden fields or XML information of its own. The
// order matters at the end: SEBL information binds to fields by name and so comes after them.
int TRepSource::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepSource*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // The owned and linked pointers are set aside and put back after the base copy, whatever it
    // left in them. Otherwise this source could end up sharing objects with from.
    TSourceField* firstField = m_firstField;
    TRepDBD* dbd = m_dbd;
    TRepSource *parent = m_parentSource, *next = m_nextSource, *child = m_firstChildSource;
    TSourceFieldSortedVector* unordered = m_unorderedFields;
    RWTPtrOrderedVector<TSourceField>* hidden = m_hiddenFields;
    TSrcXMLInfo* xmlInfo = m_xmlInfo;
    TRepSEBLInfo* seblInfo = m_seblInfo;
    // The table part reads the database type through the definition.
    if (m_dbd == nullptr) m_dbd = from->m_dbd;
    const int result = TRepSourceTarget::copyObject(source, flags, copyEngine);
    m_firstField = firstField;
    noteTableFieldLinks();
    // Ends the loan of from's definition made before the base copy. It happens before the result
    // is tested, so a failed copy does not leave two sources holding one definition.
    m_dbd = dbd;
    m_parentSource = parent;
    m_nextSource = next;
    m_firstChildSource = child;
    m_unorderedFields = unordered;
    m_hiddenFields = hidden;
    m_xmlInfo = xmlInfo;
    m_seblInfo = seblInfo;
    if (result == 0) return 0;
    if (from->m_dbd != nullptr) {
        if (!QVASSERT(m_dbd == nullptr)) return 0;
        auto* copy = dynamic_cast<TRepDBD*>(from->m_dbd->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        // The copy of the definition holds this source as its root; whoever holds the source
        // frees the definition with it.
        copy->m_source = this;
        m_dbd = copy;
    }
    if (from->m_firstField != nullptr) {
        if (!QVASSERT(m_firstField == nullptr)) return 0;
        int ok = 1;
        // Stored before ok is looked at, so a partial tree is still reachable from this source.
        m_firstField = copyFlds(from->m_firstField, nullptr, flags, copyEngine, ok);
        if (!ok) return 0;
    }
    if (from->m_hiddenFields != nullptr && copyHiddenFields(from->m_hiddenFields, flags, copyEngine) == 0) return 0;
    if (from->m_xmlInfo != nullptr) {
        QVASSERT(m_xmlInfo == nullptr);
        auto* copy = dynamic_cast<TSrcXMLInfo*>(from->m_xmlInfo->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        setXMLInfo(copy);
    }
    if (from->m_seblInfo != nullptr) copySEBLInfo(*this, *from);
    return 1;
}

// ==== replace ====

int TRepSource::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepSource*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // For a shortcut, the definition, the shortcut itself, the name, the description and the
    // status are brought over here. The fields are touched only when REPLACE_SHORTCUT_OBJECT lets
    // control go on to replaceSource().
    if (m_shortcut != nullptr) {
        if (from->m_dbd != nullptr && QVASSERT(m_dbd != nullptr)) {
            if (m_dbd->replaceObject(from->m_dbd, flags, copyEngine) == 0) return 0;
            m_dbd->m_source = this;
        }
        if (!QVASSERT(from->m_shortcut != nullptr)) return 0;
        if (m_shortcut->replaceObject(from->m_shortcut, flags, copyEngine) == 0) return 0;
        m_name = from->m_name;
        // With REPLACE_KEEP_DESCRIPTION the text already held by this source stays.
        if ((flags & REPLACE_KEEP_DESCRIPTION) == 0) m_description = from->m_description;
        if (QVASSERT(m_dbd != nullptr && from->m_dbd != nullptr && m_dbd->m_shortcut != nullptr &&
                     from->m_dbd->m_shortcut != nullptr)) {
            if (flags & REPLACE_SHORTCUT_OBJECT) {
                m_dbd->m_shortcut->m_name = from->m_dbd->m_shortcut->m_name;
                m_dbd->m_shortcut->m_comments = from->m_dbd->m_shortcut->m_comments;
            }
            m_dbd->orStatus(from->m_dbd->getStatus());
        }
        // Status bits are added to those already set, not exchanged for them.
        m_status |= from->getStatus();
        if ((flags & REPLACE_SHORTCUT_OBJECT) == 0) return 1;
    }
    return replaceSource(from, flags, copyEngine);
}

// Replaces everything in place: this object and its matched fields keep their addresses, so
// pointers to them held elsewhere stay valid.
int TRepSource::replaceSource(TRepSource* from, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // Without REPLACE_SHORTCUT_OBJECT the source keeps its own definition and selection ids; with
    // it, the values left by the base replace stand.
    const bool keepIds = (flags & REPLACE_SHORTCUT_OBJECT) == 0;
    const uint32_t dbdId = m_dbdId, selectionId = m_selectionId, revision = m_revision;
    TSourceField* firstField = m_firstField;
    TRepDBD* dbd = m_dbd;
    TRepSource *parent = m_parentSource, *next = m_nextSource, *child = m_firstChildSource;
    TSourceFieldSortedVector* unordered = m_unorderedFields;
    RWTPtrOrderedVector<TSourceField>* hidden = m_hiddenFields;
    TSrcXMLInfo* xmlInfo = m_xmlInfo;
    TRepSEBLInfo* seblInfo = m_seblInfo;
    const int result = TRepSourceTarget::replaceObject(from, flags, copyEngine);
    if (keepIds) {
        m_dbdId = dbdId;
        m_selectionId = selectionId;
    }
    // As in copyObject(), the pointers are put back before the result is tested, so a failed base
    // replace does not lose the field tree.
    m_firstField = firstField;
    noteTableFieldLinks();
    m_dbd = dbd;
    m_parentSource = parent;
    m_nextSource = next;
    m_firstChildSource = child;
    m_unorderedFields = unordered;
    m_hiddenFields = hidden;
    m_xmlInfo = xmlInfo;
    m_seblInfo = seblInfo;
    // Counts on from this source's own value and ignores the one in from: with 7 here and 3 there
    // the result is 8.
    m_revision = revision + 1;
    if (result == 0) return 0;
    if (from->m_dbd != nullptr) {
        if (!QVASSERT(m_dbd != nullptr)) return 0;
        // Both sources may hang on the same definition, which must not be replaced with itself.
        if (m_dbd != from->m_dbd) {
            if (m_dbd->replaceObject(from->m_dbd, flags, copyEngine) == 0) return 0;
            if (m_dbd->m_source == nullptr) m_dbd->m_source = this;
        }
    }
    if (from->m_firstField != nullptr) {
        if (replaceFields(from, flags, copyEngine) == 0) return 0;
    } else {
        // The fields stay in the tree marked deleted, so that saving removes them.
        tsrccopyForEachField(m_firstField, [](TSourceField* f) { f->setDeleted(1); });
    }
    if (from->m_xmlInfo != nullptr) {
        if (m_xmlInfo == nullptr) {
            auto* copy = dynamic_cast<TSrcXMLInfo*>(from->m_xmlInfo->createDeepCopy(flags, nullptr));
            if (copy == nullptr) return 0;
            setXMLInfo(copy);
        } else if (m_xmlInfo->replaceObject(from->m_xmlInfo, flags, copyEngine) == 0) {
            return 0;
        }
    } else {
        // The replacing source has no XML information, so the old one is freed.
        setXMLInfo(nullptr);
    }
    copySEBLInfo(*this, *from);
    return 1;
}

// Rebuilds the tree in the shape of from, reusing own fields where a match exists. By name, with
// own fields A, B, C in id order and B, D in from, the result is B replaced in place, D copied,
// then A and C marked deleted.
int TRepSource::replaceFields(TRepSource* from, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    Replacer remaining(byId);
    std::vector<TSourceField*> deletedBefore;
    // Collects the fields before any link is cut. From here until they are linked again, the two
    // vectors are what still reaches them. Fields deleted earlier are kept apart so that they
    // cannot be matched.
    tsrccopyForEachField(m_firstField, [&](TSourceField* f) {
        (f->isDeleted() ? deletedBefore : remaining.m_items).push_back(f);
    });
    if (m_hiddenFields != nullptr) {
        for (TSourceField* f : *m_hiddenFields) {
            QVASSERT(f->m_hidden);
            (f->isDeleted() ? deletedBefore : remaining.m_items).push_back(f);
        }
        // Empties the list without freeing the fields, which live on in the two vectors.
        m_hiddenFields->clear();
    }
    remaining.index();
    m_firstField = nullptr;
    noteTableFieldLinks();

    // The replacing tree, list by list; a list's results are linked as siblings under parent.
    int result = 1;
    struct Pending {
        TSourceField* list;
        TSourceField* parent;
    };
    // Each entry carries its own parent, so the order in which the lists are worked off does not
    // affect the shape of the tree.
    std::vector<Pending> lists{{from->m_firstField, nullptr}};
    while (!lists.empty() && result) {
        const Pending p = lists.back();
        lists.pop_back();
        TSourceField* previous = nullptr;
        for (TSourceField* f = p.list; f != nullptr; f = f->m_sibling) {
            if (f->isDeleted()) continue;
            // A second field of the same name in from finds the first match already used and gets
            // the next duplicate or a fresh copy.
            TSourceField* r = remaining.take(f);
            bool failed = false;
            if (r == nullptr) {
                r = dynamic_cast<TSourceField*>(f->createDeepCopy(flags, nullptr));
                if (r == nullptr) {
                    result = 0;
                    break;
                }
                // A copy matched by name is a new field here, so its ids are cleared and
                // assignIds() hands out new ones. When matching by id, the copied ids are kept.
                if (!byId) {
                    r->m_fieldId = 0;
                    r->m_pictureId = 0;
                }
            } else if (r->replaceObject(f, flags, copyEngine) == 0) {
                // Not an immediate exit: the field has already been taken out of remaining, so it
                // must be linked below first or nothing would hold it any more.
                failed = true;
            }
            // The old links still point into the former tree. Children come back through the list
            // pushed at the end of the loop.
            r->m_sibling = r->m_firstChild = nullptr;
            if (previous != nullptr)
                previous->m_sibling = r;
            else if (p.parent != nullptr)
                p.parent->m_firstChild = r;
            else
                m_firstField = r;
            r->m_parentField = p.parent;
            // The match may have been a hidden field before; in the tree it is an ordinary one.
            r->m_hidden = 0;
            r->setParentTable(this);
            previous = r;
            if (failed) {
                result = 0;
                break;
            }
            if (f->m_firstChild != nullptr) lists.push_back({f->m_firstChild, r});
        }
    }
    if (result) {
        // Hidden fields are matched after the tree, so on equal keys the tree has first claim.
        if (from->m_hiddenFields != nullptr) {
            if (replaceHiddenFields(from->m_hiddenFields, remaining, flags) == 0) result = 0;
        } else if (m_hiddenFields != nullptr) {
            // Frees the list alone; its fields were moved out above and are dealt with as
            // leftovers.
            delete m_hiddenFields;
            m_hiddenFields = nullptr;
        }
    }
    // What the replacing source no longer has, and what was deleted before, stays at the end
    // marked deleted: saving removes it, and a failed replace loses nothing.
    std::vector<TSourceField*> kept = remaining.leftovers();
    kept.insert(kept.end(), deletedBefore.begin(), deletedBefore.end());
    TSourceField* last = m_firstField;
    while (last != nullptr && last->m_sibling != nullptr) last = last->m_sibling;
    for (TSourceField* f : kept) {
        // Leftovers lose their place in the hierarchy and go flat to the end of the top level,
        // because their old parent or siblings may now sit elsewhere.
        f->m_sibling = f->m_firstChild = f->m_parentField = nullptr;
        // After a failure the fields are put back without the mark, so they still count as live.
        if (result) f->setDeleted(1);
        // A hidden leftover goes back to the hidden list if there still is one; otherwise it joins
        // the end of the tree so that it stays owned.
        if (f->m_hidden && m_hiddenFields != nullptr) {
            m_hiddenFields->append(f);
            continue;
        }
        (last != nullptr ? last->m_sibling : m_firstField) = f;
        last = f;
    }
    return result;
}

int TRepSource::replaceHiddenFields(const RWTPtrOrderedVector<TSourceField>* from, Replacer& remaining,
                                    uint32_t flags) {
    if (m_hiddenFields == nullptr) m_hiddenFields = new RWTPtrOrderedVector<TSourceField>(kHiddenCapacity);
    m_hiddenFields->clear();
    for (TSourceField* h : *from) {
        if (h->isDeleted()) continue;
        TSourceField* r = remaining.take(h);
        bool failed = false;
        if (r == nullptr) {
            r = dynamic_cast<TSourceField*>(h->createDeepCopy(flags, nullptr));
            if (r == nullptr) return 0;
            if (!remaining.m_byId) r->m_fieldId = 0;
        } else if (r->replaceObject(h, flags, nullptr) == 0) {
            failed = true;
        }
        // A match may come from the ordinary tree, so the flag is set again here.
        r->m_hidden = 1;
        r->setParentTable(this);
        // Appended before the failure is reported, since the field is no longer in remaining and
        // would otherwise be lost.
        m_hiddenFields->append(r);
        if (failed) return 0;
    }
    return 1;
}

// ==== ids after a copy ====

int TRepSource::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* match = dynamic_cast<TRepSource*>(matched);
    if (m_shortcut != nullptr && match == nullptr) {
        // A shortcut without a counterpart is matched with itself, so its ids are paired with
        // themselves, and the engine may adjust both shifts.
        match = this;
        copyEngine->shouldRemoveShortcut(this, &addShift, &removeShift);
    }
    // With a match the pair is their id and ours; without one it is our id and 0. For ours 40 and
    // theirs 7 the engine gets (7, 40), or (40, 0) when nothing matched.
    auto add = [&](uint32_t kind, uint32_t theirs, uint32_t mine) {
        copyEngine->addIds(kind, match != nullptr ? theirs : mine, match != nullptr ? mine : 0, addShift, removeShift);
    };
    add(KIND_SOURCE, match != nullptr ? match->m_objectId : 0, m_objectId);
    if (m_selectionId != 0) add(KIND_SELECTION, match != nullptr ? match->m_selectionId : 0, m_selectionId);
    if (QVASSERT(m_dbd != nullptr && (match == nullptr || match->m_dbd != nullptr)))
        add(TSRCCOPY_KIND_DBD, match != nullptr ? match->m_dbd->m_objectId : 0, m_dbdId);
    if (m_fileId != 0) add(KIND_FILE, match != nullptr ? match->m_fileId : 0, m_fileId);
    if (m_firstFieldId != 0)
        add(TSRCCOPY_KIND_FIELD, match != nullptr ? match->m_firstFieldId : 0, m_firstFieldId);
    return countFieldIds(match, copyEngine, flag, addShift, removeShift);
}

// Pairs each live field with the matched source's field of the same exact name and lets the field
// register its own ids. A field without a namesake is passed null.
int TRepSource::countFieldIds(TRepSource* matched, TDeepCopy* copyEngine, int flag, int addShift, int removeShift) {
    // The matched source's fields by exact name, the first of each name kept.
    std::unordered_map<std::u16string, TSourceField*> theirs;
    if (matched != nullptr) {
        // emplace() does not overwrite, so the first field in preorder wins, and a tree field wins
        // over a hidden one of the same name.
        tsrccopyForEachField(matched->m_firstField,
                             [&](TSourceField* f) { theirs.emplace(exactKey(f->m_name), f); });
        if (matched->m_hiddenFields != nullptr)
            for (TSourceField* f : *matched->m_hiddenFields) theirs.emplace(exactKey(f->m_name), f);
    }
    int result = 1;
    auto count = [&](TSourceField* f) {
        // The walk cannot be broken off, so after a failure the remaining visits simply do
        // nothing.
        if (f->isDeleted() || !result) return;
        auto it = theirs.find(exactKey(f->m_name));
        if (f->countFldIds(it != theirs.end() ? it->second : nullptr, copyEngine, flag, addShift, removeShift) == 0)
            result = 0;
    };
    tsrccopyForEachField(m_firstField, count);
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields) count(f);
    return result;
}

// Exchanges the ids for the ones the engine mapped. Returns 1 on success and also for a reused,
// replaced or appended source, whose ids stay as they are.
int TRepSource::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr && m_repository != nullptr)) return 0;
    if (copyEngine->isReusedOrReplacedObject(this) || copyEngine->isAppendedObject(this)) return 1;
    // Must come first: the shortcut, the definition's m_rootSourceId and the m_tableId of the
    // fields all copy the new value further down.
    m_objectId = copyEngine->getNewObjectId(KIND_SOURCE, m_objectId);
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        if (QVASSERT(repository != nullptr) && !m_partOfShortcut) m_shortcut->m_subjectId = repository->getProjId();
        m_shortcut->m_objectId = m_objectId;
        // The top bit of the id decides: 0x80000005 is negative as a signed number and gives
        // REF_GLOBAL, 5 gives REF_LOCAL.
        m_shortcut->m_referenceType =
            static_cast<int32_t>(m_objectId) < 0 ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
    } else if (!m_partOfShortcut) {
        m_subjectId = m_repository->getProjId();
    }
    if (m_dbd != nullptr) {
        // Only the root source moves the definition's ids: the others would map them twice.
        if (m_dbd->m_source == this) {
            if (m_dbd->setIds(copyEngine, flags) == 0) return 0;
            m_dbd->m_rootSourceId = m_objectId;
        }
        // Read back from the definition, not mapped. A source below the root therefore gets the
        // new id only if the root has been through setIds() before it.
        m_dbdId = m_dbd->m_objectId;
        if (m_shortcut != nullptr) {
            m_shortcut->m_dbdId = m_dbdId;
            if (m_dbd->m_shortcut != nullptr) m_dbd->m_shortcut->m_referenceType = m_shortcut->m_referenceType;
        }
    }
    if (m_selectionId != 0) m_selectionId = copyEngine->getNewObjectId(KIND_SELECTION, m_selectionId);
    if (m_fileId != 0) m_fileId = copyEngine->getNewObjectId(KIND_FILE, m_fileId);
    if (m_firstFieldId != 0) m_firstFieldId = copyEngine->getNewObjectId(TSRCCOPY_KIND_FIELD, m_firstFieldId);
    if (m_flatFile != nullptr) {
        if (copyEngine->setIds(m_flatFile, flags) == 0) return 0;
        // The flat file gets the same mapped file id as the source, so the two refer to one file.
        if (m_fileId != 0) m_flatFile->setFileId(m_fileId);
    }
    int result = 1;
    auto set = [&](TSourceField* f) {
        if (f->isDeleted() || !result) return;
        if (f->setIds(copyEngine, flags) == 0) result = 0;
        // Set to the source's new id.
        f->m_tableId = m_objectId;
    };
    tsrccopyForEachField(m_firstField, set);
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields) set(f);
    if (result == 0) return 0;
    fixVersionProps();
    return 1;
}

// Redirects references to fields of other tables to the copies of those fields. Returns 1 in every
// case.
int TRepSource::fixDependencies(TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr)) return 1;
    if (copyEngine->isReusedObject(this)) return 1;
    tsrccopyForEachField(m_firstField, [&](TSourceField* f) {
        if (f->isDeleted() || f->m_refFieldId == 0) return;
        const uint32_t mapped = copyEngine->getNewObjectId(TSRCCOPY_KIND_FIELD, f->m_refFieldId);
        if (mapped != 0) {
            f->m_refFieldId = mapped;
        } else if (!copyEngine->isSameCopyLocation()) {
            f->m_refFieldId = 0;
            f->setForeignKey(0);
        }
    });
    return 1;
}

void TRepSource::changeReposit(TRepositoryBase* repository) {
    TRepSourceTarget::changeReposit(repository);
    if (m_dbd != nullptr) m_dbd->changeReposit(repository);
}

// ==== comparison ====

int TRepSource::isIdentical(TRepositObject* other, int& compatible) {
    auto* o = dynamic_cast<TRepSource*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (o == this) return 1;
    int result = TRepSourceTarget::isIdentical(other, compatible);
    // With both answers already negative the field comparison could change nothing.
    if (result == 0 && compatible == 0) return 0;
    // A missing definition counts as one with empty texts, so it equals a definition whose name
    // and flat file text are empty.
    const QvUString dbdName = m_dbd != nullptr ? m_dbd->m_name : QvUString();
    const QvUString theirDbdName = o->m_dbd != nullptr ? o->m_dbd->m_name : QvUString();
    const QvUString flatText = m_dbd != nullptr ? m_dbd->m_flatFileText : QvUString();
    const QvUString theirFlatText = o->m_dbd != nullptr ? o->m_dbd->m_flatFileText : QvUString();
    const bool differ = getDbType() != o->getDbType() || !m_physicalName.equalsIgnoreCase(o->m_physicalName) ||
                        !m_ownerName.equalsIgnoreCase(o->m_ownerName) || !dbdName.equalsIgnoreCase(theirDbdName) ||
                        !flatText.equalsIgnoreCase(theirFlatText);
    if (differ || !areFieldsIdentical(m_firstField, o->m_firstField, NRTSDbTypeHasFormat(this))) result = 0;
    // Asked only when the sources differ but still pass as compatible. If just the owner names
    // differ, the result is 0 and compatible depends on the fields.
    if (result == 0 && compatible && !areFieldsCompatible(m_firstField, o)) compatible = 0;
    return result;
}

// ==== revert ====

int TRepSource::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    if (isNew()) {
        if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return 0;
    }
    // The base check runs with report 0 because the definition can still turn the answer to yes;
    // the warning is given below once both have said no.
    if (TRepTable::doRevert(manager, 0, utcLastSaved) == 1 || (m_dbd != nullptr && m_dbd->isModified())) return 1;
    if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_UNCHANGED_OBJECT, m_name);
    return 0;
}

// Returns 0 when the source is back at its stored version or was reverted earlier in this run, and
// -1 otherwise. The stored definition is fetched whole, its source replaces this one in place, and
// the marks for changes are cleared last.
int TRepSource::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    if (!QVASSERT(repository != nullptr)) return -1;
    const bool dependencyMode = (flags & 2u) != 0;
    // Silences only the messages about a source that has vanished from the repository; later
    // errors are reported regardless.
    const bool quiet = (flags & 8u) != 0;
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return -1;
    }
    if (!dependencyMode && repository->sourceExists(getObjectId(), 0, 0) == 0) {
        if (!quiet) manager->reportError(REV_GONE, m_name);
        // The stored version is gone, so the object in memory becomes a new, modified one without
        // a save time and can be saved again.
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        if (!quiet)
            manager->reportError(isTemporary() ? TRevertManager::ERR_NOW_NEW_TEMPORARY : TRevertManager::ERR_NOW_NEW,
                                 m_name);
        return -1;
    }
    uint32_t utcLastSaved = 0;
    if (dependencyMode) {
        TDepGraph* graph = manager->getDepGraph();
        if (!QVASSERT(graph != nullptr)) return -1;
        // A throwaway object that serves as the search key for the graph; the save time comes from
        // the object recorded in the node that is found.
        std::unique_ptr<TDependency> probe(TDependency::createDependencyFromObject(
            this, QV_RUNTIME_CLASS(TRevertDep), m_shortcut != nullptr ? 1 : 0, 1));
        TGraphNode* node = probe ? graph->findNode(probe.get()) : nullptr;
        if (!QVASSERT(node != nullptr)) return -1;
        auto* recorded = dynamic_cast<TDepObject*>(node->getObject());
        if (!QVASSERT(recorded != nullptr)) return -1;
        utcLastSaved = recorded->getUTCLastSaved();
    }
    // An unchanged source ends here with -1 and without a warning, as report is 0. Outside
    // dependency mode the save time passed is 0.
    if (doRevert(manager, 0, utcLastSaved) != 1) return -1;
    if (!QVASSERT(m_dbdId != 0)) return -1;
    TRepDBD* fetched = nullptr;
    if (repository->fetchDBD(m_dbdId, 0, 0, fetched, 1, 0) != 0 || fetched == nullptr ||
        fetched->getSource() == nullptr) {
        // The fetch may have failed and still handed over an object, or delivered a definition
        // without a source. Deleting null does nothing.
        delete fetched;
        manager->reportError(REV_FETCH_FAILED, m_name);
        return -1;
    }
    // From here the fetched definition is freed on every way out. storedSource belongs to it and
    // is valid only as long as it is.
    std::unique_ptr<TRepDBD> stored(fetched);
    TRepSource* storedSource = stored->getSource();
    TCacheManager* cache = manager->getCacheManager();
    // Tested before the replacement, while this source is still unchanged and can be left as it
    // was.
    if (QVASSERT(cache != nullptr) && cache->isNameUsed(storedSource)) {
        manager->reportError(REV_NAME_IN_USE, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(storedSource, this, 6, nullptr, 0) == 0) {
        manager->reportError(REV_REPLACE_FAILED, m_name);
        return -1;
    }
    // Overrides what the replacement left, since replaceSource() counts up from the old value of
    // this source.
    if (dependencyMode) m_revision = storedSource->m_revision;
    setLastSaved(storedSource->getLastSaved());
    // The revision and the save time have to be read before this, because storedSource goes away
    // with the definition.
    stored.reset();
    // Makes a later revert() of the same source return 0 at once, for example when it is reached
    // again through a dependency.
    manager->setRevertedObject(this);
    // Comes after the replacement, which sets status bits of its own.
    clearStatus();
    setModified(0);
    return 0;
}
