// Which attributes of the ERP source qualifier apply to the application sources it reads, and
// the checks that the sources can be read by one qualifier at all.

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

using widgetrules::kMarkDisabled;
using widgetrules::kMarkHidden;

namespace {

// A_LAST sizes the node array in validateAtts and bounds the loop that resets the marks. Raise it
// when an attribute numbered above 22 is added, or that one would never be reset.
enum : uint32_t {
    A_EXEC_SQL = 1,
    A_FILTER = 2,
    A_JOIN = 3,
    A_SAP_JOIN = 4,
    A_EXTRACT_OVERRIDE = 5,
    A_SORTED_PORTS = 6,
    A_TRACING = 7,
    A_DISTINCT = 8,
    A_CURRENT_ROWS = 9,
    A_EXTRACT_DATE = 10,
    A_EFFDT_JOIN_ORDER = 11,
    A_STATIC_FILTER = 12,
    A_NESTED_LOOP = 13,
    A_PROGRAM_FLOW = 14,
    A_SIEBEL_EXTRACT_OVERRIDE = 16,
    A_SIEBEL_JOIN = 17,
    A_SIEBEL_FILTER = 18,
    A_SIEBEL_SORTED_PORTS = 19,
    A_SIEBEL_DISTINCT = 20,
    A_IDOC_FILTER = 21,
    A_FORM_NAME = 22,
    A_LAST = 22,
};

// The two texts of a pair are not interchangeable: the _LOG one is formatted with the qualifier's
// name as an extra first argument.
enum : int {
    ERPDSQRULES_MSG_PREFIX = 51306,
    MSG_NATIVE_SOURCE_LOG = 12593,
    MSG_NATIVE_SOURCE = 12594,
    MSG_MIXED_SOURCES_LOG = 12595,
    MSG_MIXED_SOURCES = 12596,
    MSG_SORTED_PORTS_LOG = 12716,
    MSG_SORTED_PORTS = 12717,
};

constexpr uint32_t kErpdsqrulesPeopleSoft = 10;
constexpr uint32_t kErpdsqrulesSAP = 11;
constexpr uint32_t kErpdsqrulesSiebel = 14;

// What the sources say about which attributes apply.
struct SourceCounts {
    // Each live source adds to exactly one of peopleSoft, sap, siebel and other; the remaining
    // members refine the first two by subtype.
    int peopleSoft = 0;
    // Subtypes 3 and 4 count here and subtypes 4 and 9 in tree49, so one source of subtype 4
    // raises both.
    int tree34 = 0;
    int tree49 = 0;
    int records = 0;
    int effectiveDates = 0;
    int sap = 0;
    int sap5 = 0;
    int idoc = 0;
    // A flag rather than a count: set by an SAP source of any subtype but 6.
    int nonTable = 0;
    int siebel = 0;
    int other = 0;
};

int effectiveDateFields(const TRepSource& source) {
    RWTValOrderedVector<TTableField*> fields;
    source.getAllSourceFields(nullptr, fields);
    int count = 0;
    for (const TTableField* field : fields)
        if (field != nullptr && field->m_name == QvUString(u"EFFDT")) ++count;
    return count;
}

// A mark left at -1 stays as it is.
void erpdsqrulesMark(TRepObjectAttr* node, int disabled, int hidden, int used) {
    // A tree need not have each attribute, so a null node is accepted and callers can mark without
    // testing.
    if (node == nullptr) return;
    if (disabled >= 0) node->setCheckState(kMarkDisabled, disabled);
    if (hidden >= 0) node->setCheckState(kMarkHidden, hidden);
    if (used >= 0) node->setUsed(used);
}

// The opposite of the blanket mark at the start of validateAtts: enabled, visible and used.
void offer(TRepObjectAttr* node) {
    erpdsqrulesMark(node, 0, 0, 1);
}

}  // namespace

// Withdraws every attribute first, offers again those the live sources call for, then checks the
// sorted ports and the mix of sources before the definition's own validation. A null root means
// the instance's own tree. Findings go to log if there is one, else to error.
int TERPDSQInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                  int mode, const QvUChar* name2) {
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    // Used as a hidden mark for the SAP filter below: mode 0 hides it, any other mode shows it.
    const int mode0 = mode == 0 ? 1 : 0;
    // Indexed directly by attribute number, hence one more slot than A_LAST; slot 0 stays null.
    TRepObjectAttr* a[A_LAST + 1] = {};
    // Marks stay on the nodes between runs. Without this reset, an attribute offered for a source
    // that has since been removed would remain available.
    for (uint32_t id = 1; id <= A_LAST; ++id) {
        a[id] = instattr::node(root, id);
        erpdsqrulesMark(a[id], 1, 1, 0);
    }
    const QvUString prefix =
        name2 != nullptr ? QvUString::format(qvGetMsg(ERPDSQRULES_MSG_PREFIX).c_str(), name2) : QvUString();

    SourceCounts n;
    for (TSourceInstance* instance : m_sourceInstances) {
        TRepSource* source = nullptr;
        TRepDBD* dbd = nullptr;
        if (!liveSource(instance, source, dbd)) continue;
        const uint32_t subtype = dbd->getDbSubType();
        switch (dbd->getDbType()) {
            case kErpdsqrulesPeopleSoft:
                ++n.peopleSoft;
                if (subtype == 3 || subtype == 4) ++n.tree34;
                if (subtype == 4 || subtype == 9) ++n.tree49;
                if (subtype == 1) {
                    ++n.records;
                    n.effectiveDates += effectiveDateFields(*source);
                }
                break;
            case kErpdsqrulesSAP:
                ++n.sap;
                if (subtype == 5) ++n.sap5;
                if (subtype == 12) ++n.idoc;
                if (subtype != 6) n.nonTable = 1;
                break;
            case kErpdsqrulesSiebel:
                ++n.siebel;
                break;
            default:
                ++n.other;
                break;
        }
    }

    offer(a[A_TRACING]);

    if (n.sap > 0) {
        // Only the used mark is set here. The disabled and hidden marks from the reset stay until
        // a later step lifts them, if one does.
        for (uint32_t id : {A_NESTED_LOOP, A_STATIC_FILTER, A_SAP_JOIN, A_FORM_NAME})
            erpdsqrulesMark(a[id], -1, -1, 1);
        // Counts the SAP sources that are neither subtype 5 nor 12. Three sources with one of each
        // leave 3 - 1 - 1 = 1, so the filter is enabled; with just those two the result is 0 and
        // it stays withdrawn.
        if (n.sap - n.idoc - n.sap5 > 0) erpdsqrulesMark(a[A_FILTER], 0, mode0, 1);
        if (n.sap5 + n.idoc <= 1) offer(a[A_PROGRAM_FLOW]);
        erpdsqrulesMark(a[A_EXEC_SQL], -1, 0, 1);
        erpdsqrulesMark(a[A_NESTED_LOOP], -1, 0, -1);
        TRepObjectAttr* nestedLoop = a[A_NESTED_LOOP];
        // One source that is not subtype 6 is enough to lock the SQL execution setting at 0, even
        // beside others of subtype 6.
        if (n.nonTable || n.sap5 > 0) {
            erpdsqrulesMark(a[A_EXEC_SQL], 1, -1, -1);
            if (a[A_EXEC_SQL]) a[A_EXEC_SQL]->setValue(QvUString(u"0"));
            if (nestedLoop != nullptr) {
                // Without a subtype 12 source the nested loop is forced to 1 and locked. With one
                // it stays editable, and its stored value is only reduced to 0 or 1.
                if (n.idoc == 0) {
                    erpdsqrulesMark(nestedLoop, 1, -1, -1);
                    nestedLoop->setValue(QvUString(u"1"));
                } else {
                    const int forced = getForcedNestedLoop(0);
                    erpdsqrulesMark(nestedLoop, 0, -1, -1);
                    nestedLoop->setValue(QvUString(forced != 0 ? u"1" : u"0"));
                }
            }
        } else {
            // Every live SAP source has subtype 6 here, so the user may choose whether to execute
            // SQL.
            erpdsqrulesMark(a[A_EXEC_SQL], 0, -1, 1);
            if (getExecSQL(0) != 0) {
                if (mode0 == 0) erpdsqrulesMark(a[A_FILTER], -1, 1, -1);
                // Starting from 1, the first run saves 1 as the previous value and writes 0; the
                // next run finds 0 and leaves the saved 1 alone.
                if (nestedLoop != nullptr) {
                    // Validation runs again and again: once the value is forced, saving it again
                    // would lose the setting that the switch back restores.
                    if (nestedLoop->getAttrValue() != QvUString(u"0"))
                        nestedLoop->setPrevValue(nestedLoop->getAttrValue());
                    nestedLoop->setValue(QvUString(u"0"));
                    erpdsqrulesMark(nestedLoop, 1, -1, -1);
                }
            } else {
                erpdsqrulesMark(nestedLoop, 0, -1, -1);
            }
        }
        if (n.idoc > 0) offer(a[A_IDOC_FILTER]);
    }

    if (n.peopleSoft > 0) {
        // Needs a subtype 1 source and none of subtype 4 or 9. A subtype 3 source beside it still
        // allows join and filter, but not the override.
        if (n.tree49 == 0 && n.records > 0) {
            if (n.tree34 == 0) offer(a[A_EXTRACT_OVERRIDE]);
            for (uint32_t id : {A_DISTINCT, A_SORTED_PORTS, A_JOIN, A_FILTER}) offer(a[id]);
        }
        // The count covers the EFFDT fields of all subtype 1 sources together. One is enough for
        // these two attributes, while the join order needs at least two.
        if (n.effectiveDates > 0) {
            offer(a[A_CURRENT_ROWS]);
            offer(a[A_EXTRACT_DATE]);
        }
        if (n.effectiveDates > 1) offer(a[A_EFFDT_JOIN_ORDER]);
    }

    if (n.siebel > 0)
        for (uint32_t id : {A_SIEBEL_JOIN, A_SIEBEL_EXTRACT_OVERRIDE, A_SIEBEL_SORTED_PORTS,
                            A_SIEBEL_DISTINCT, A_SIEBEL_FILTER})
            offer(a[id]);

    TRepObjectAttr* sorted = a[A_SORTED_PORTS];
    if (sorted != nullptr && sorted->doValidate(mode) && !sorted->getCheckState(kMarkDisabled)) {
        const int count = qvUToI(sorted->getAttrValue().c_str());
        // The list is ours to free. Asking for 5 sorted ports with 3 output links is a finding.
        // The test for a positive count has to come before the cast, since a negative number would
        // turn into a huge one.
        std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(getOutputDependencies(0, 0));
        // Findings about sorted ports leave the result alone: the definition's checks still run.
        if (links != nullptr && count > 0 && static_cast<size_t>(count) > links->entries()) {
            if (log != nullptr)
                *log << prefix << QvUString::format(qvGetMsg(MSG_SORTED_PORTS_LOG).c_str(), m_name.c_str());
            else if (error != nullptr)
                *error = prefix + qvGetMsg(MSG_SORTED_PORTS);
        }
    }

    // A bad mix of sources ends validation here, so the definition's checks do not run after it.
    if (!checkSourceTypes(log, error)) return 0;
    if (!QVASSERT(m_widget != nullptr)) return 0;
    return m_widget->validateAtts(root, log, error, m_name, mode, name2);
}

// Stops at the first problem. Comparing each source with the one before is enough to prove all
// types equal, because any difference returns at once: for types 11, 11, 10 the third is reported
// against the second.
int TERPDSQInstance::checkSourceTypes(zostream* log, QvUString* error) {
    NRTS* registry = instattr::registry(*this);
    QVASSERT(registry != nullptr);
    const TSourceInstance* earlier = nullptr;
    uint32_t earlierType = 0;
    for (TSourceInstance* instance : m_sourceInstances) {
        if (!QVASSERT(instance != nullptr) || instance->isDeleted()) continue;
        TRepTable* definition = instance->getWidget();
        if (definition == nullptr || definition->isDeleted()) continue;
        if (!QVASSERT(dynamic_cast<TRepSource*>(definition) != nullptr)) continue;
        const uint32_t type = definition->getDbType();
        const QvUString sourceName = instance->getInstanceName();
        // Without a registry the native test is skipped, but the types are still compared.
        if (registry != nullptr && registry->isNativeQVDBType(type)) {
            if (log != nullptr)
                *log << QvUString::format(qvGetMsg(MSG_NATIVE_SOURCE_LOG).c_str(), m_name.c_str(),
                                          sourceName.c_str());
            else if (error != nullptr)
                *error = QvUString::format(qvGetMsg(MSG_NATIVE_SOURCE).c_str(), sourceName.c_str());
            return 0;
        }
        if (earlier != nullptr && type != earlierType) {
            const QvUString earlierName = earlier->getInstanceName();
            if (log != nullptr)
                *log << QvUString::format(qvGetMsg(MSG_MIXED_SOURCES_LOG).c_str(), m_name.c_str(),
                                          earlierName.c_str(), sourceName.c_str());
            else if (error != nullptr)
                *error = QvUString::format(qvGetMsg(MSG_MIXED_SOURCES).c_str(), earlierName.c_str(),
                                           sourceName.c_str());
            return 0;
        }
        earlier = instance;
        earlierType = type;
    }
    return 1;
}
