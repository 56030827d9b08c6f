// The table-object comparer: the object-level checks, the order of the steps and the steps
// below the field level.

#include "reposit/compare/tobjdiff.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/compare/tobjdiffpair.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

using tobjdiff::MatchBy;

namespace {

// These three sizes are handed to the list constructors in TDiffResults and in the domain step.
// Field lists get the largest one, and none of the comparisons depends on the values.
constexpr size_t kFieldCapacity = 64;
constexpr size_t kSmallCapacity = 20;
constexpr size_t kListCapacity = 10;

// Transformation and instance types the steps look for.
constexpr uint32_t kSourceInstanceType = 1;
// Types 3 and 45 send compareWidgets into compareDSQInstances, and type 56 sends it into
// compareAssociatedSrcQualifier. They are tested against an instance's widget type.
constexpr uint32_t kSourceQualifierType = 3;
constexpr uint32_t kAppSourceQualifierType = 45;
constexpr uint32_t kMQSourceQualifierType = 56;
// getComparableType turns this type down before it asks isWidget, so a mapplet gets 0 there.
constexpr uint32_t kTobjdiffMappletType = 44;
constexpr uint32_t kTobjdiffNormalizerType = 14;
// The attribute of an external procedure that holds its procedure type, and the first index of a
// user-defined initialisation property.
constexpr uint32_t kProcedureTypeAttr = 1;
constexpr uint32_t kFirstUserPropIndex = 20;
// With this procedure type isHiddenProps no longer looks at the edit flag: a property with index
// 20 or higher then counts as visible.
constexpr int32_t kProcedureTypeAllVisible = 2;
// The edit flag that the instance's property editing sets on a hidden property.
constexpr int kTobjdiffHiddenEditFlag = 3;

// Case is ignored for descriptions and owner names as well as for object names, so "Orders"
// against "ORDERS" gives 0. Values that need an exact comparison must not go through this helper.
int tobjdiffDiffers(const QvUString& a, const QvUString& b) {
    return a.compareIgnoreCase(b) != 0 ? 1 : 0;
}

// Deletes the records but keeps the list object, so a step that runs again on the same result
// starts from an empty list. A null list is left alone.
template <class T>
void emptyList(RWTPtrOrderedVector<T>* list) {
    if (list != nullptr) list->clearAndDestroy();
}

// Takes the pointer by reference and sets it to null at the end, so a second call on the same
// member does nothing and the caller can assign a new list.
template <class T>
void tobjdiffDestroyList(RWTPtrOrderedVector<T>*& list) {
    if (list == nullptr) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

// A shortcut that is marked deleted counts as no shortcut at all, which is why callers get null
// for it.
TRepShortCut* liveShortcut(const TRepTable* table) {
    TRepShortCut* shortcut = table->getShortcutObject();
    return shortcut != nullptr && !shortcut->isDeleted() ? shortcut : nullptr;
}

// A source without a DBD counts as type 0, so two sources that both lack one are equal here.
// dbdSubType follows the same rule.
uint32_t dbdType(const TRepSource* source) {
    return source->getDBD() != nullptr ? source->getDBD()->getDbType() : 0;
}

uint32_t dbdSubType(const TRepSource* source) {
    return source->getDBD() != nullptr ? source->getDBD()->getDbSubType() : 0;
}

}  // namespace

// ==== result tree ====

TDiffResults::TDiffResults(uint32_t compareType, TRepTable* table1, TRepTable* table2)
    : m_compareType(compareType),
      m_table1(table1),
      m_table2(table2),
      m_fieldDiffs(new RWTPtrOrderedVector<TFieldDiff>(kFieldCapacity)),
      m_groupDiffs(new RWTPtrOrderedVector<TGroupDiff>(kSmallCapacity)),
      m_objAttrDiffs(new RWTPtrOrderedVector<TRepObjAttrDiff>(kSmallCapacity)),
      m_indexDiffs(new RWTPtrOrderedVector<TIndexDiff>(kListCapacity)),
      m_keyWordDiffs(new RWTPtrOrderedVector<TKeyWordDiff>(kListCapacity)),
      m_initPropDiffs(new RWTPtrOrderedVector<TRepInitPropDiff>(kListCapacity)),
      m_normalizerFieldDiffs(new RWTPtrOrderedVector<TFieldDiff>(kFieldCapacity)),
      m_srcInstanceDiffs(new RWTPtrOrderedVector<TSourceInstanceDiff>(kListCapacity)),
      m_assocSrcInstanceDiffs(new RWTPtrOrderedVector<TSourceInstanceDiff>(kListCapacity)),
      m_domainDiffs(new RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>(kListCapacity)) {}

// The tree owns its lists and the records in them, but not the two compared tables. The shortcut
// and flat-file records stay null unless their steps found something to compare, and deleting null
// has no effect.
TDiffResults::~TDiffResults() {
    delete m_shortcutDiff;
    delete m_flatFileDiff;
    tobjdiffDestroyList(m_fieldDiffs);
    tobjdiffDestroyList(m_groupDiffs);
    tobjdiffDestroyList(m_objAttrDiffs);
    tobjdiffDestroyList(m_indexDiffs);
    tobjdiffDestroyList(m_keyWordDiffs);
    tobjdiffDestroyList(m_initPropDiffs);
    tobjdiffDestroyList(m_normalizerFieldDiffs);
    tobjdiffDestroyList(m_srcInstanceDiffs);
    tobjdiffDestroyList(m_assocSrcInstanceDiffs);
    // The domain records point at the domains: they go first.
    tobjdiffDestroyList(m_domainDiffs);
    tobjdiffDestroyList(m_domains1);
    tobjdiffDestroyList(m_domains2);
}

// ==== construction ====

void TCompareTableObjects::init(uint32_t compareType, TRepTable* table1, TRepTable* table2) {
    // Any value other than the source and target types becomes a widget comparison. After this
    // line m_compareType has one of three values, and the default branch in runSteps relies on
    // that.
    m_compareType = compareType == CMP_SOURCES || compareType == CMP_TARGETS ? compareType : CMP_WIDGETS;
    m_table1 = table1;
    m_table2 = table2;
    // Worked out once and used by the later steps to choose between matching by id and matching by
    // name. isSameID accepts null tables, so this can run before the constructors have checked
    // their arguments.
    m_sameId = isSameID(table1, table2);
}

// The checks below only report a mismatch; the comparer is built all the same. runSteps therefore
// tests the tables for null again, and the steps for each kind repeat the casts and answer 0 when
// one fails.
TCompareTableObjects::TCompareTableObjects(uint32_t compareType, TRepTable* table1, TRepTable* table2,
                                           int quick)
    : m_quick(quick) {
    init(compareType, table1, table2);
    if (!QVASSERT(table1 != nullptr && table2 != nullptr)) return;
    if (m_compareType == CMP_SOURCES)
        QVASSERT(dynamic_cast<TRepSource*>(table1) != nullptr &&
                 dynamic_cast<TRepSource*>(table2) != nullptr);
    else if (m_compareType == CMP_TARGETS)
        QVASSERT(dynamic_cast<TRepTarget*>(table1) != nullptr &&
                 dynamic_cast<TRepTarget*>(table2) != nullptr);
    else
        QVASSERT(dynamic_cast<TRepWidget*>(table1) != nullptr &&
                 dynamic_cast<TRepWidget*>(table2) != nullptr);
}

// Compares the instances' own widgets. Because both instances are kept, the later steps also
// compare instance names and descriptions, and take attributes and initialisation properties from
// the instances instead of the tables.
TCompareTableObjects::TCompareTableObjects(uint32_t compareType, TWidgetInstance* instance1,
                                           TWidgetInstance* instance2, int quick)
    : m_quick(quick), m_instance1(instance1), m_instance2(instance2) {
    // A null instance gives a null table here, so init can store the pair before the assertion
    // below reports it.
    TRepTable* table1 = instance1 != nullptr ? instance1->getWidget() : nullptr;
    TRepTable* table2 = instance2 != nullptr ? instance2->getWidget() : nullptr;
    init(compareType, table1, table2);
    if (!QVASSERT(instance1 != nullptr && instance2 != nullptr)) return;
    QVASSERT(table1 != nullptr && table2 != nullptr);
    if (m_compareType == CMP_SOURCES)
        QVASSERT(dynamic_cast<TSourceInstance*>(instance1) != nullptr &&
                 dynamic_cast<TSourceInstance*>(instance2) != nullptr);
    else if (m_compareType == CMP_TARGETS)
        QVASSERT(dynamic_cast<TTargetInstance*>(instance1) != nullptr &&
                 dynamic_cast<TTargetInstance*>(instance2) != nullptr);
}

// The tree that compareObjects hands out belongs to the comparer and goes with it, so a caller
// must finish reading before the comparer is destroyed.
TCompareTableObjects::~TCompareTableObjects() {
    delete m_results;
}

// ==== statics ====

uint32_t TCompareTableObjects::getComparableType(uint32_t objectType) {
    // Two object types lead to the same comparison in each of these cases: 1 and 25 are compared
    // as sources, 2 and 24 as targets.
    if (objectType == 1 || objectType == 25) return CMP_SOURCES;
    if (objectType == 2 || objectType == 24) return CMP_TARGETS;
    // The mapplet test comes first so that the answer for type 44 does not depend on isWidget. An
    // answer of 0 means this comparer has no comparison for the type.
    if (objectType != kTobjdiffMappletType && TRepObjectType::isWidget(objectType)) return CMP_WIDGETS;
    return 0;
}

// Object id, subject id and repository must all agree. Object 120 of subject 5 in two different
// repositories gives 0, because equal numbers there do not mean the same object. A null object or
// an unknown repository also gives 0, which makes the steps match by name.
int TCompareTableObjects::isSameID(TRepositObject* object1, TRepositObject* object2) {
    if (object1 == nullptr || object2 == nullptr) return 0;
    if (object1->getObjectId() != object2->getObjectId()) return 0;
    if (object1->getSubjectId(0) != object2->getSubjectId(0)) return 0;
    TRepositoryBase* repository1 = object1->getRepository();
    TRepositoryBase* repository2 = object2->getRepository();
    if (repository1 == nullptr || repository2 == nullptr) return 0;
    return isSameRepository(repository1, repository2) ? 1 : 0;
}

int TCompareTableObjects::getMetaExtValList(TExtensibleObject* object, uint32_t domainId, uint32_t vendorId,
                                            RWTValOrderedVector<TRepMMDMetaExt*>& out) {
    // Appends to the caller's list without emptying it first, so the final count includes whatever
    // the list already held.
    if (!QVASSERT(object != nullptr)) return 0;
    RWTValOrderedVector<TRepMMDMetaExt*> all;
    object->getAllMetaExtVals(all);
    // With no values at all the method leaves before setDefaultMetaExtVal, and the object is not
    // touched.
    if (all.entries() == 0) return 0;
    // Without the defaults, the values the object holds are compared.
    (void)object->setDefaultMetaExtVal(0);
    // The call above can change which values the object holds, so the first list is thrown away
    // and read again instead of being filtered as it stands.
    all.clear();
    object->getAllMetaExtVals(all);
    for (TRepMMDMetaExt* value : all) {
        if (value == nullptr || value->isDeleted()) continue;
        const uint32_t flags = value->getFlags();
        // A value marked as not given, or one that clients do not see, takes no part in the
        // comparison. Both bits are tested before the domain and vendor.
        if ((flags & TRepMMDMetaExt::FL_NONE_GIVEN) != 0 || (flags & TRepMMDMetaExt::FL_CLIENT_VISIBLE) == 0)
            continue;
        if (value->getDomainId() != domainId || value->getVendorId() != vendorId) continue;
        out.append(value);
    }
    return static_cast<int>(out.entries());
}

// ==== the frame ====

TDiffResults* TCompareTableObjects::compareObjects() {
    // The answer of the steps is dropped because the caller reads the tree. A second call builds a
    // new tree and deletes the old one, so pointers into an earlier result must not be kept. In
    // quick mode the tree covers only what was compared before the first exit.
    runSteps(0);
    return m_results;
}

int TCompareTableObjects::areObjectsDifferent() {
    // Expects a comparer that has not run yet, because runSteps would delete a tree that a caller
    // may still hold.
    QVASSERT(m_results == nullptr);
    // Two tables without instances are a question of their own: the answer then also tells two
    // repositories apart.
    return runSteps(1);
}

// asking: the yes/no question of areObjectsDifferent rather than the tree of compareObjects.
int TCompareTableObjects::runSteps(int asking) {
    // The result is built before the null checks, so compareObjects returns a record even when a
    // table is null. Having a fresh record for each run also lets the steps append without
    // leftovers from an earlier one.
    delete m_results;
    m_results = new TDiffResults(m_compareType, m_table1, m_table2);
    if (!QVASSERT(m_table1 != nullptr && m_table2 != nullptr)) return 0;
    // A reference into the record: the bits set here and those set by compareSources,
    // compareTargets or compareWidgets collect in the same word.
    uint32_t& flags = m_results->m_diffFlags;
    if (m_instance1 != nullptr && m_instance2 != nullptr) {
        if (tobjdiffDiffers(m_instance1->getInstanceName(), m_instance2->getInstanceName()))
            flags |= TDiffResults::DIFF_INST_NAME;
        if (tobjdiffDiffers(m_instance1->getDescription(), m_instance2->getDescription()))
            flags |= TDiffResults::DIFF_INST_DESC;
    } else if (asking) {
        TRepositoryBase* repository1 = m_table1->getRepository();
        TRepositoryBase* repository2 = m_table2->getRepository();
        // Two repositories are told apart only when both are known; a null one sets no bit.
        if (repository1 != nullptr && repository2 != nullptr && !isSameRepository(repository1, repository2))
            flags |= TDiffResults::DIFF_REPOSITORY;
    }
    if (tobjdiffDiffers(m_table1->getName(), m_table2->getName())) flags |= TDiffResults::DIFF_NAME;
    // In quick mode the same object at the same version number, say 3 on both sides, ends the run
    // here without comparing any contents. A full run goes on, because its caller wants the whole
    // tree.
    if (m_table1->getVersionNumber(0) == m_table2->getVersionNumber(0) && m_sameId && m_quick) return 0;
    if (tobjdiffDiffers(m_table1->getDescription(), m_table2->getDescription()))
        flags |= TDiffResults::DIFF_DESC;
    // Records only that one table has a shortcut object and the other has none. What two shortcuts
    // refer to is compared later in compareShortCuts.
    if ((m_table1->getShortcutObject() != nullptr) != (m_table2->getShortcutObject() != nullptr))
        flags |= TDiffResults::DIFF_SHORTCUT;
    // Past this point a quick run has no bit set, so a non-zero flag word in the steps for each
    // kind means that the step itself found something.
    if (m_quick && flags != 0) return 1;

    // The steps share one pattern: a quick run leaves after the first step that answers non-zero,
    // while a full run ORs the answers together and carries on. A new step needs the same check
    // after it, or quick runs will do more work than they need.
    int answer = compareTableAttributes();
    if (m_quick && answer) return answer;
    answer |= compareInitProperties();
    if (m_quick && answer) return answer;
    if (asking && m_quick && flags == 0 && answer == 0 && m_compareType != CMP_WIDGETS &&
        isSameID(m_table1, m_table2))
        return 0;
    switch (m_compareType) {
        case CMP_SOURCES:
            answer |= compareSources();
            break;
        case CMP_TARGETS:
            answer |= compareTargets();
            break;
        default:
            answer |= compareWidgets();
            break;
    }
    // The domain step comes last because it has to fetch domain lists from both repositories. A
    // quick run that has already found a difference avoids that.
    if (m_quick && answer) return answer;
    answer |= compareMMDMxtnDomains();
    return answer;
}

// ==== per kind ====

int TCompareTableObjects::compareSources() {
    auto* source1 = dynamic_cast<TRepSource*>(m_table1);
    auto* source2 = dynamic_cast<TRepSource*>(m_table2);
    // The constructor only reports a wrong class, so the casts are checked again here. A table
    // that is not a source ends the step with 0 instead of a null dereference below.
    if (!QVASSERT(source1 != nullptr && source2 != nullptr)) return 0;
    QVASSERT(source1->getObjectType() == source2->getObjectType());
    uint32_t& flags = m_results->m_diffFlags;
    if (tobjdiffDiffers(source1->getBusinessName(), source2->getBusinessName()))
        flags |= TDiffResults::DIFF_BUSNAME;
    if (tobjdiffDiffers(source1->m_ownerName, source2->m_ownerName)) flags |= TDiffResults::DIFF_OWNER;
    if (dbdType(source1) != dbdType(source2)) flags |= TDiffResults::DIFF_DBTYPE;
    if (source1->m_ibmComp != source2->m_ibmComp) flags |= TDiffResults::DIFF_IBMCOMP;
    TRepFileDesc* file1 = source1->getFlatFileObject();
    TRepFileDesc* file2 = source2->getFlatFileObject();
    // Code pages can be compared only when both sources have a flat file. When just one has,
    // compareFlatFiles below gets the pair with a null on the other side.
    if (file1 != nullptr && file2 != nullptr && file1->getCodePageId() != file2->getCodePageId())
        flags |= TDiffResults::DIFF_CODEPAGE;
    if (dbdSubType(source1) != dbdSubType(source2)) flags |= TDiffResults::DIFF_DBSUBTYPE;
    if (m_quick && flags != 0) return 1;
    int result = 0;
    // One file is enough to enter, because TFlatFileDiff is built with a null for the side that
    // has none.
    if (file1 != nullptr || file2 != nullptr) {
        result |= compareFlatFiles(file1, file2);
        if (m_quick && result) return result;
    }
    if (source1->getShortcutObject() != nullptr || source2->getShortcutObject() != nullptr) {
        result |= compareShortCuts();
        if (m_quick && result) return result;
    }
    // Fields come last, after the checks on the source as a whole, so a quick run reaches them
    // only when the owner, database type, flat file and shortcut have shown no difference.
    result |= compareSourceFields();
    return result;
}

int TCompareTableObjects::compareTargets() {
    auto* target1 = dynamic_cast<TRepTarget*>(m_table1);
    auto* target2 = dynamic_cast<TRepTarget*>(m_table2);
    if (!QVASSERT(target1 != nullptr && target2 != nullptr)) return 0;
    QVASSERT(target1->getObjectType() == target2->getObjectType());
    uint32_t& flags = m_results->m_diffFlags;
    if (tobjdiffDiffers(target1->getBusinessName(), target2->getBusinessName()))
        flags |= TDiffResults::DIFF_BUSNAME;
    if (target1->getDbType() != target2->getDbType()) flags |= TDiffResults::DIFF_DBTYPE;
    TRepFileDesc* file1 = target1->getFlatFileObject();
    TRepFileDesc* file2 = target2->getFlatFileObject();
    // As for sources, the code page bit needs a file on both sides; a file on one side only is
    // left to compareFlatFiles.
    if (file1 != nullptr && file2 != nullptr && file1->getCodePageId() != file2->getCodePageId())
        flags |= TDiffResults::DIFF_CODEPAGE;
    // Constraint and table options are compared with plain inequality and do not go through the
    // case-ignoring helper used for the names.
    if (target1->getConstraint() != target2->getConstraint()) flags |= TDiffResults::DIFF_CONSTRAINT;
    if (target1->getTableOptions() != target2->getTableOptions()) flags |= TDiffResults::DIFF_TABLE_OPTIONS;
    if (m_quick && flags != 0) return 1;
    int result = 0;
    if (file1 != nullptr || file2 != nullptr) {
        result |= compareFlatFiles(file1, file2);
        if (m_quick && result) return result;
    }
    if (target1->getShortcutObject() != nullptr || target2->getShortcutObject() != nullptr) {
        result |= compareShortCuts();
        if (m_quick && result) return result;
    }
    result |= compareTargetFields();
    if (m_quick && result) return result;
    // Indexes and keywords are compared for targets alone. They follow the fields, and each has
    // its own quick exit, so a quick run that finds a field difference builds no index or keyword
    // records.
    result |= compareIndexes();
    if (m_quick && result) return result;
    result |= compareKeyWords();
    return result;
}

int TCompareTableObjects::compareWidgets() {
    auto* widget1 = dynamic_cast<TRepWidget*>(m_table1);
    auto* widget2 = dynamic_cast<TRepWidget*>(m_table2);
    if (!QVASSERT(widget1 != nullptr && widget2 != nullptr)) return 0;
    uint32_t& flags = m_results->m_diffFlags;
    // Different widget types set a bit but do not stop a full run. The steps below therefore have
    // to cope with a pair in which only one side is of the type they handle.
    if (widget1->getObjectType() != widget2->getObjectType()) flags |= TDiffResults::DIFF_WIDGET_TYPE;
    if (widget1->isReusable() != widget2->isReusable()) flags |= TDiffResults::DIFF_REUSABLE;
    if (m_quick && flags != 0) return 1;
    int result = 0;
    if (widget1->getShortcutObject() != nullptr || widget2->getShortcutObject() != nullptr) {
        result |= compareShortCuts();
        if (m_quick && result) return result;
    }
    // Groups on one side are enough, since compareGroups treats a missing group list as an empty
    // one.
    if (widget1->getGroups() != nullptr || widget2->getGroups() != nullptr) {
        result |= compareGroups();
        if (m_quick && result) return result;
    }
    if (m_instance1 != nullptr && m_instance2 != nullptr) {
        // True when either instance has the type. A source qualifier against, say, an expression
        // still enters compareDSQInstances, which then lists the sources of the one qualifier with
        // no partners.
        auto isType = [this](uint32_t type) {
            return m_instance1->getWidgetType() == type || m_instance2->getWidgetType() == type;
        };
        if (isType(kSourceQualifierType) || isType(kAppSourceQualifierType)) {
            result |= compareDSQInstances();
            if (m_quick && result) return result;
        }
        if (isType(kMQSourceQualifierType)) {
            result |= compareAssociatedSrcQualifier();
            if (m_quick && result) return result;
        }
    }
    // The normalizer test looks at the widgets' object types and not at instances, so it also
    // works for two tables compared without instances. The ordinary field comparison still follows
    // it.
    if (widget1->getObjectType() == kTobjdiffNormalizerType ||
        widget2->getObjectType() == kTobjdiffNormalizerType) {
        result |= compareWidgetNormalizerFields();
        if (m_quick && result) return result;
    }
    result |= compareWidgetFields();
    return result;
}

// ==== groups, indexes, keywords ====

int TCompareTableObjects::compareGroups() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    emptyList(m_results->m_groupDiffs);
    auto qualifying = [](const TRepTable* table) {
        std::vector<TTableGroup*> out;
        if (table->getGroups() == nullptr) return out;
        // Keeps live groups that are output groups and not input groups. A group that answers yes
        // to both questions is left out.
        for (TTableGroup* group : *table->getGroups())
            if (group != nullptr && !group->isDeleted() && !group->isInputGroup() && group->isOutputGroup())
                out.push_back(group);
        return out;
    };
    const std::vector<TTableGroup*> groups1 = qualifying(m_table1);
    const std::vector<TTableGroup*> groups2 = qualifying(m_table2);
    // Group ids mean the same thing on both sides only when the two tables are the same object. In
    // that case matching by id can keep a renamed group with its counterpart, and the name
    // difference is left to the record. Otherwise the names decide.
    return tobjdiff::pairLists(
        groups1, groups2, m_sameId ? MatchBy::Id : MatchBy::Name, m_quick,
        [](const TTableGroup* g) { return g->getId(); }, [](const TTableGroup* g) { return g->getName(); },
        [this](TTableGroup* a, TTableGroup* b) {
            // The record is appended before its flag is read, so a pair that proves equal is in
            // the list too. Readers have to check the flag instead of taking the presence of a
            // record as a difference. The other record lists here are filled the same way.
            auto* record = new TGroupDiff(a, b);
            m_results->m_groupDiffs->append(record);
            return record->getTGroupDiffFlag() != 0 ? 1 : 0;
        });
}

int TCompareTableObjects::compareIndexes() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    emptyList(m_results->m_indexDiffs);
    auto indexes = [](const TRepTable* table) {
        RWTValOrderedVector<TTargetIndex*> list;
        // A table that is not a target gives an empty list here instead of an error.
        if (auto* target = dynamic_cast<const TRepTarget*>(table))
            TRepTarget::getAllTargetIndexes(target->getFirstIndex(), list);
        return std::vector<TTargetIndex*>(list.begin(), list.end());
    };
    const std::vector<TTargetIndex*> indexes1 = indexes(m_table1);
    const std::vector<TTargetIndex*> indexes2 = indexes(m_table2);
    // In quick mode unequal counts are enough: 3 indexes against 2 answer 1 at once, and no record
    // is created. A full run still pairs them, so that the list shows which ones differ.
    if (m_quick && indexes1.size() != indexes2.size()) return 1;
    return tobjdiff::pairLists(
        indexes1, indexes2, m_sameId ? MatchBy::Id : MatchBy::Name, m_quick,
        [](const TTargetIndex* i) { return i->m_indexId; }, [](const TTargetIndex* i) { return i->m_name; },
        [this](TTargetIndex* a, TTargetIndex* b) {
            // The record is given the quick setting as well, unlike the group and keyword records.
            auto* record = new TIndexDiff(a, b, m_quick);
            m_results->m_indexDiffs->append(record);
            return record->getIndexDiffBits() != 0 ? 1 : 0;
        });
}

int TCompareTableObjects::compareKeyWords() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    emptyList(m_results->m_keyWordDiffs);
    auto* target1 = dynamic_cast<TRepTarget*>(m_table1);
    auto* target2 = dynamic_cast<TRepTarget*>(m_table2);
    if (!QVASSERT(target1 != nullptr && target2 != nullptr)) return 0;
    auto keywords = [](const TRepTarget* target) {
        std::vector<TKeyWord*> out;
        // A target is expected to have a keyword list. If there is none, this is reported and the
        // target is compared as if the list were empty.
        if (QVASSERT(target->getKeywords() != nullptr))
            for (TKeyWord* keyword : *target->getKeywords())
                if (keyword != nullptr) out.push_back(keyword);
        return out;
    };
    const std::vector<TKeyWord*> keywords1 = keywords(target1);
    const std::vector<TKeyWord*> keywords2 = keywords(target2);
    // Keywords are matched on their text even when both targets are the same object, so the id
    // function just returns a constant.
    return tobjdiff::pairLists(
        keywords1, keywords2, MatchBy::Name, m_quick, [](const TKeyWord*) { return 0u; },
        [](const TKeyWord* k) { return k->getText(); },
        [this](TKeyWord* a, TKeyWord* b) {
            auto* record = new TKeyWordDiff(a, b);
            m_results->m_keyWordDiffs->append(record);
            return record->getDiffFlag() != 0 ? 1 : 0;
        });
}

// ==== initialisation properties ====

int TCompareTableObjects::isHiddenProps(TRepInitProp* prop, TRepObjectAttr* tree) {
    // The answer leans towards hidden: without a property, an attribute tree or the procedure type
    // attribute it is 1. Objects that lack that attribute therefore have no initialisation
    // properties to compare.
    if (prop == nullptr || tree == nullptr) return 1;
    TRepObjectAttr* procedureType = tree->find(kProcedureTypeAttr);
    if (procedureType == nullptr) return 1;
    // Tested before the procedure type, so index 19 stays hidden even with type 2, while index 20
    // moves on to the tests below.
    if (prop->m_index < kFirstUserPropIndex) return 1;
    // For a property with index 21 and a non-zero edit flag, type 2 answers 0 here and the
    // property is compared. With type 1 the edit flag on the next line decides, and the answer is
    // 1.
    if (qvUToI(procedureType->getAttrValue().c_str()) == kProcedureTypeAllVisible) return 0;
    return prop->m_editFlags[kTobjdiffHiddenEditFlag] != 0 ? 1 : 0;
}

int TCompareTableObjects::compareInitProperties() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    TRepInitProps* props1 = nullptr;
    TRepInitProps* props2 = nullptr;
    // Two instances supply their own properties, which may differ although they use the same
    // widget. Otherwise both tables must be widgets; if either is not, both pointers stay null and
    // two empty lists are compared.
    if (m_instance1 != nullptr && m_instance2 != nullptr) {
        props1 = m_instance1->getInitProps();
        props2 = m_instance2->getInitProps();
    } else {
        auto* widget1 = dynamic_cast<TRepWidget*>(m_table1);
        auto* widget2 = dynamic_cast<TRepWidget*>(m_table2);
        if (widget1 != nullptr && widget2 != nullptr) {
            props1 = widget1->getInitProps();
            props2 = widget2->getInitProps();
        }
    }
    // The trees come from the tables in both cases. They are used only for reading the procedure
    // type in isHiddenProps.
    return generateTRepInitPropsDiffList(props1, props2, m_table1->getAttributes(),
                                         m_table2->getAttributes());
}

int TCompareTableObjects::generateTRepInitPropsDiffList(TRepInitProps* props1, TRepInitProps* props2,
                                                        TRepObjectAttr* tree1, TRepObjectAttr* tree2) {
    emptyList(m_results->m_initPropDiffs);
    auto qualifying = [this](TRepInitProps* props, TRepObjectAttr* tree) {
        std::vector<TRepInitProp*> out;
        // Null properties are an ordinary case and give an empty list. A properties object that
        // has no list inside is reported first and then treated the same way.
        if (props == nullptr || !QVASSERT(props->getProps() != nullptr)) return out;
        for (TRepInitProp* prop : *props->getProps())
            if (QVASSERT(prop != nullptr) && !prop->isDeleted() && !isHiddenProps(prop, tree))
                out.push_back(prop);
        return out;
    };
    const std::vector<TRepInitProp*> list1 = qualifying(props1, tree1);
    const std::vector<TRepInitProp*> list2 = qualifying(props2, tree2);
    // Properties are matched by name, so moving one to another index does not break its pair, as
    // long as both indexes are 20 or higher and it is not hidden on either side.
    return tobjdiff::pairLists(
        list1, list2, MatchBy::Name, m_quick, [](const TRepInitProp*) { return 0u; },
        [](const TRepInitProp* p) { return p->m_name; },
        [this](TRepInitProp* a, TRepInitProp* b) {
            auto* record = new TRepInitPropDiff(a, b);
            m_results->m_initPropDiffs->append(record);
            return record->getTRepInitPropDiffFlag() != 0 ? 1 : 0;
        });
}

// ==== object attributes ====

int TCompareTableObjects::compareTableAttributes() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    TRepObjectAttr* tree1 = nullptr;
    TRepObjectAttr* tree2 = nullptr;
    if (m_instance1 != nullptr && m_instance2 != nullptr) {
        for (TWidgetInstance* instance : {m_instance1, m_instance2}) {
            TRepObjectAttr* tree = instance->getAttributes();
            if (tree == nullptr) continue;
            // Old flags are cleared before validation sets them again. generateTRepObjAttrDiffList
            // keeps only applicable attributes, so flags left from an earlier state would let the
            // wrong ones in or keep the right ones out.
            tree->clearValidFlags();
            // Run for the applicable and hidden flags it sets; the verdict is validation's.
            (void)instance->validateAtts(tree, nullptr, nullptr, nullptr, 0, nullptr);
        }
        tree1 = m_instance1->getAttributes();
        tree2 = m_instance2->getAttributes();
    } else {
        auto refresh = [](TRepTable* table) -> TRepObjectAttr* {
            // A table without attributes gives a null tree, which the next method takes as an
            // empty list.
            TRepObjectAttr* tree = table->hasTableAttributes() ? table->getAttributes() : nullptr;
            if (tree == nullptr) return nullptr;
            tree->clearValidFlags();
            // Run for the used and shown flags: a value that does not validate is kept as stored.
            (void)table->validateAtts(tree, nullptr, nullptr, QvUString(), 0, nullptr);
            return tree;
        };
        tree1 = refresh(m_table1);
        tree2 = refresh(m_table2);
    }
    return generateTRepObjAttrDiffList(tree1, tree2);
}

int TCompareTableObjects::generateTRepObjAttrDiffList(TRepObjectAttr* tree1, TRepObjectAttr* tree2) {
    emptyList(m_results->m_objAttrDiffs);
    auto qualifying = [](TRepObjectAttr* tree) {
        std::vector<TRepObjectAttr*> out;
        if (tree == nullptr) return out;
        // The flat list is released when the lambda ends, but the attributes in it still belong to
        // the tree. The pointers collected in out therefore stay valid as long as the tree does.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(tree->flattenTree());
        if (flat == nullptr) return out;
        for (TRepObjectAttr* attr : *flat)
            if (attr != nullptr && !attr->isDeleted() && attr->isApplicable()) out.push_back(attr);
        return out;
    };
    const std::vector<TRepObjectAttr*> attrs1 = qualifying(tree1);
    const std::vector<TRepObjectAttr*> attrs2 = qualifying(tree2);
    // The tree has been flattened, so nested attributes are matched by name in a single list,
    // without regard to their level.
    return tobjdiff::pairLists(
        attrs1, attrs2, MatchBy::Name, m_quick, [](const TRepObjectAttr*) { return 0u; },
        [](const TRepObjectAttr* a) { return a->getAttrName(); },
        [this](TRepObjectAttr* a, TRepObjectAttr* b) {
            auto* record = new TRepObjAttrDiff(a, b);
            m_results->m_objAttrDiffs->append(record);
            return record->getObjAttrDiffFlag() != 0 ? 1 : 0;
        });
}

// ==== shortcuts and flat files ====

int TCompareTableObjects::compareShortCuts() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    // The old record is deleted and the pointer set to null before the early return below, so a
    // run that finds no shortcuts cannot leave an earlier record in place.
    delete m_results->m_shortcutDiff;
    m_results->m_shortcutDiff = nullptr;
    TRepShortCut* shortcut1 = liveShortcut(m_table1);
    TRepShortCut* shortcut2 = liveShortcut(m_table2);
    // With no live shortcut on either side the record stays null, and readers of the tree must
    // allow for that. With one live shortcut the record is built with a null partner.
    if (shortcut1 == nullptr && shortcut2 == nullptr) return 0;
    m_results->m_shortcutDiff = new TShortcutDiff(shortcut1, shortcut2);
    return m_results->m_shortcutDiff->getShortcutDiffFlag() != 0 ? 1 : 0;
}

// Works like compareShortCuts: a null record in the tree means neither table has a flat file, and
// one file alone gets a record with a null partner.
int TCompareTableObjects::compareFlatFiles(TRepFileDesc* file1, TRepFileDesc* file2) {
    if (!QVASSERT(m_results != nullptr)) return 0;
    delete m_results->m_flatFileDiff;
    m_results->m_flatFileDiff = nullptr;
    if (file1 == nullptr && file2 == nullptr) return 0;
    m_results->m_flatFileDiff = new TFlatFileDiff(file1, file2);
    return m_results->m_flatFileDiff->getFlatFileDiffFlag() != 0 ? 1 : 0;
}

// ==== source instances of the qualifiers ====

int TCompareTableObjects::compareDSQInstances() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    if (!QVASSERT(m_instance1 != nullptr && m_instance2 != nullptr)) return 0;
    // The mappings are needed because a qualifier knows only the sources it reads; the unread ones
    // must be looked up in the mapping.
    TLoaderMapping* mapping1 = m_instance1->getMapping();
    TLoaderMapping* mapping2 = m_instance2->getMapping();
    if (!QVASSERT(mapping1 != nullptr && mapping2 != nullptr)) return 0;

    // One instance's view of its mapping: the sources it reads and the remaining ones. The
    // qualifier member stays false when the instance is of neither handled type, and the pairing
    // below depends on it.
    struct Side {
        bool qualifier = false;
        std::vector<TSourceInstance*> unread;
        std::vector<TSourceInstance*> read;
    };
    auto collect = [](TWidgetInstance* instance, TLoaderMapping* mapping) {
        Side side;
        const RWTValOrderedVector<TSourceInstance*>* readList = nullptr;
        // The widget type picks the class to cast to, since the two qualifier classes each have
        // their own source list. If the cast fails, the side does not count as a qualifier.
        if (instance->getWidgetType() == kSourceQualifierType) {
            if (auto* dsq = dynamic_cast<TDataSrcQualInstance*>(instance))
                readList = &dsq->getSourceInstances();
        } else if (instance->getWidgetType() == kAppSourceQualifierType) {
            if (auto* erp = dynamic_cast<TERPDSQInstance*>(instance)) readList = &erp->getSourceInstances();
        }
        side.qualifier = readList != nullptr;
        // Holds base-class pointers, so the candidates from the mapping can be looked up directly
        // without a cast.
        std::unordered_set<const TWidgetInstance*> readSet;
        if (readList != nullptr)
            for (TSourceInstance* source : *readList)
                if (QVASSERT(source != nullptr)) {
                    side.read.push_back(source);
                    readSet.insert(source);
                }
        RWTValOrderedVector<TWidgetInstance*> sources;
        mapping->getInstancesOfType(sources, kSourceInstanceType);
        // A filter by set keeps every unread instance whatever the order of the read list.
        for (TWidgetInstance* candidate : sources) {
            auto* source = dynamic_cast<TSourceInstance*>(candidate);
            if (source != nullptr && readSet.count(candidate) == 0) side.unread.push_back(source);
        }
        return side;
    };
    const Side side1 = collect(m_instance1, mapping1);
    const Side side2 = collect(m_instance2, mapping2);

    int result = 0;
    auto append = [&result](RWTPtrOrderedVector<TSourceInstanceDiff>* list, TSourceInstance* a,
                            TSourceInstance* b) {
        // Both lists are filled through this helper, which also raises the result that the method
        // returns. The records are appended even when they show no difference.
        auto* record = new TSourceInstanceDiff(a, b);
        list->append(record);
        if (record->getDiffFlag() != 0) result = 1;
        return record->getDiffFlag() != 0 ? 1 : 0;
    };
    // Quick mode is not passed on: the pairing gets 0, so both lists are filled in a quick run
    // too. The answer of pairLists is dropped because append has already recorded it in result.
    auto pair = [&](const std::vector<TSourceInstance*>& a, const std::vector<TSourceInstance*>& b,
                    RWTPtrOrderedVector<TSourceInstanceDiff>* list) {
        tobjdiff::pairLists(
            a, b, m_sameId ? MatchBy::Id : MatchBy::Name, 0,
            [](const TSourceInstance* i) { return i->getObjectId(); },
            [](const TSourceInstance* i) { return i->getInstanceName(); },
            [&](TSourceInstance* x, TSourceInstance* y) { return append(list, x, y); });
    };
    // Unread sources are paired with unread ones and read with read, each into its own list. A
    // source read on one side only is thus not paired across the two lists.
    if (side1.qualifier && side2.qualifier) {
        pair(side1.unread, side2.unread, m_results->m_srcInstanceDiffs);
        pair(side1.read, side2.read, m_results->m_assocSrcInstanceDiffs);
    } else if (side1.qualifier || side2.qualifier) {
        // With one qualifier its sources have nothing to be paired with, so the other place is
        // null. If only the second instance is a qualifier and reads A out of A, B and C, the
        // unread list gets (null, B) and (null, C), and the read list gets (null, A).
        const bool first = side1.qualifier;
        const Side& side = first ? side1 : side2;
        for (TSourceInstance* source : side.unread)
            append(m_results->m_srcInstanceDiffs, first ? source : nullptr, first ? nullptr : source);
        for (TSourceInstance* source : side.read)
            append(m_results->m_assocSrcInstanceDiffs, first ? source : nullptr, first ? nullptr : source);
    }
    return result;
}

int TCompareTableObjects::compareAssociatedSrcQualifier() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    if (!QVASSERT(m_instance1 != nullptr && m_instance2 != nullptr)) return 0;
    TLoaderMapping* mapping1 = m_instance1->getMapping();
    TLoaderMapping* mapping2 = m_instance2->getMapping();
    if (!QVASSERT(mapping1 != nullptr && mapping2 != nullptr)) return 0;
    auto* mq1 = dynamic_cast<TMQDSQInstance*>(m_instance1);
    auto* mq2 = dynamic_cast<TMQDSQInstance*>(m_instance2);
    // Both instances must be of type 56. compareWidgets enters when either one is, so a mixed pair
    // ends here with 0; such a pair is already visible from the widget types.
    if (mq1 == nullptr || mq2 == nullptr || mq1->getWidgetType() != kMQSourceQualifierType ||
        mq2->getWidgetType() != kMQSourceQualifierType)
        return 0;
    const uint32_t id1 = mq1->getAssociatedInstanceId();
    const uint32_t id2 = mq2->getAssociatedInstanceId();
    // An id of 0 means that no qualifier is associated. One side with an association and one
    // without differ at once, and two without are equal.
    bool differ = (id1 == 0) != (id2 == 0);
    if (!differ && id1 != 0) {
        // Each id is resolved in its own mapping, since the numbers of two mappings cannot be
        // compared. Ids 7 and 12 that lead to "SQ_Orders" and "sq_orders" count as equal. An id
        // that finds no instance is not reported as a difference.
        TWidgetInstance* found1 = mapping1->findInstanceById(id1);
        TWidgetInstance* found2 = mapping2->findInstanceById(id2);
        differ = found1 != nullptr && found2 != nullptr &&
                 tobjdiffDiffers(found1->getDispName(), found2->getDispName());
    }
    if (differ) m_results->m_diffFlags |= TDiffResults::DIFF_ASSOC_DSQ;
    // A full run answers 0 even when the qualifiers differ; the finding is then in the
    // DIFF_ASSOC_DSQ bit. Only a quick run turns it into a non-zero answer, so that compareWidgets
    // stops.
    return m_quick && differ ? 1 : 0;
}

// ==== metadata-extension domains ====

int TCompareTableObjects::compareMMDMxtnDomains() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    TRepositoryBase* repository1 = m_table1->getRepository();
    TRepositoryBase* repository2 = m_table2->getRepository();
    if (!QVASSERT(repository1 != nullptr && repository2 != nullptr)) return 0;
    // The host may fill the list given or hand back one of its own; either is taken over.
    auto fetch = [](TRepositoryBase* repository, RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) {
        // The pointer passed to the repository is a separate variable, because the call may
        // replace it. Keeping the given list under its own name makes it possible to tell
        // afterwards whether that happened.
        auto* given = new RWTPtrOrderedVector<TRepMMDMxtnDomain>;
        RWTPtrOrderedVector<TRepMMDMxtnDomain>* list = given;
        const int fetched = repository->fetchMMDDomains(list);
        if (list != given) {
            if (list != nullptr) {
                for (TRepMMDMxtnDomain* domain : *list) given->append(domain);
                // The domains have just been moved to the given list. Emptying the other list
                // before it is deleted leaves them with a single owner, which the result record
                // later destroys.
                list->clear();
                delete list;
            }
        }
        out = given;
        return fetched;
    };
    // Domain records point at the domains, so they are destroyed before the two domain lists, in
    // the same order as in the destructor. A new empty list takes their place at once, so it
    // exists even when the fetch fails.
    tobjdiffDestroyList(m_results->m_domainDiffs);
    m_results->m_domainDiffs = new RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>(kListCapacity);
    tobjdiffDestroyList(m_results->m_domains1);
    tobjdiffDestroyList(m_results->m_domains2);
    // Both repositories are asked before either outcome is tested, so the failure branch has two
    // lists to release.
    const int fetched1 = fetch(repository1, m_results->m_domains1);
    const int fetched2 = fetch(repository2, m_results->m_domains2);
    // A failed fetch shows up in m_diffExceptionCode and not in the answer, which is 0 as if there
    // were no difference. Callers that need to know whether the domains were compared must look at
    // the code. An incomplete pair of lists is dropped.
    if (fetched1 == -1 || fetched2 == -1) {
        m_diffExceptionCode = 1;
        tobjdiffDestroyList(m_results->m_domains1);
        tobjdiffDestroyList(m_results->m_domains2);
        return 0;
    }
    auto qualifying = [](const RWTPtrOrderedVector<TRepMMDMxtnDomain>* list) {
        std::vector<TRepMMDMxtnDomain*> out;
        for (TRepMMDMxtnDomain* domain : *list)
            if (QVASSERT(domain != nullptr) && !domain->isDeleted()) out.push_back(domain);
        return out;
    };
    // These vectors hold plain pointers into the lists owned by the result, so filtering out
    // deleted domains does not free them.
    const std::vector<TRepMMDMxtnDomain*> domains1 = qualifying(m_results->m_domains1);
    const std::vector<TRepMMDMxtnDomain*> domains2 = qualifying(m_results->m_domains2);
    int result = 0;
    // Domains are matched by name because the two repositories number them separately. The pairing
    // runs with quick off, and the callback returns 0 each time, so the finding reaches the caller
    // through the captured result.
    tobjdiff::pairLists(
        domains1, domains2, MatchBy::Name, 0, [](const TRepMMDMxtnDomain*) { return 0u; },
        [](const TRepMMDMxtnDomain* d) { return d->getName(); },
        [&](TRepMMDMxtnDomain* a, TRepMMDMxtnDomain* b) {
            auto* record = new TRepMMDMxtnDomainDiff(m_table1, m_table2, a, b);
            m_results->m_domainDiffs->append(record);
            // Building the record does not compare the domains; this call does, and it is given
            // the quick setting. The record is already in the list by then, so the tree owns it
            // whatever the outcome.
            if (record->compare(m_quick, 0) != 0) result = 1;
            return 0;
        });
    return result;
}
