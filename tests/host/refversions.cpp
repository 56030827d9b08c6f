// Versions, labels, queries and deployment groups of the reference host. Without versioning it
// keeps one version of each object; once versioning is turned on (a setting of the store, read
// back on open) each version of a versioned object is kept whole beside the others, with its state
// in REF_VERSION: saved, it is checked out by its saver; checked in, it is the latest; its
// check-out undone, it goes and the latest stays. Labels are rows of OPB_CM_LABEL applied to
// versions in OPB_CM_LABEL_REF; queries are rows of OPB_CM_QUERY with their criteria kept whole,
// run over the versions kept; a deployment group is its OPB_CM_DEPLOY row and one
// OPB_CM_DEPLOY_REF row per member. The purges and the operations on version-properties rows
// apart from a save are refused while it keeps objects, with a message naming the kind.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "reposit/cache/foldcache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

// Adds one OPB_VERSION_PROPS row per entry, numbered one above the version the entry carries: an
// entry at version 3 gets a row for version 4. REF_VERSION and REF_ARCHIVE are not written here,
// so the new number has neither a state nor a kept archive from this call. deleted and hostOption
// go to hostCall and have no effect on the rows.
int TRefRepository::insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int deleted,
                                       int hostOption, const QvUChar* comment, QvUString& replyText) {
    // The opening most operations here share: hostCall takes the operation's name and arguments,
    // and a non-zero result ends the call at once. A host that keeps no objects stops here too,
    // with that result as its answer and no SQL run.
    const int rc = hostCall("insertEmptyVersion",
                            {std::to_string(versions.entries()), refArg(deleted), refArg(hostOption)});
    if (rc != 0 || !m_keepsObjects) return rc;
    replyText = QvUString();
    store().accepts("SELECT 1");
    // A null comment is stored as empty text, so the same statement serves callers with and
    // without a comment.
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    // The rows are written inside keepWhole, where returning -1 reports the failure for the whole
    // batch and not for one entry. Null entries are skipped in the loop but still counted in the
    // text that describes the operation.
    return keepWhole("insertEmptyVersion", std::to_string(versions.entries()) + " versions", [&] {
        for (const TRepMiniVersionProps* version : versions) {
            if (version == nullptr) continue;
            if (store().exec(
                    "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                    "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, COMMENTS) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                    {int64_t{version->folderId}, int64_t{version->objectType}, int64_t{version->objectId},
                     int64_t{version->versionNumber} + 1, int64_t{version->isShortcut},
                     int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text}) != 0)
                return -1;
        }
        // Reached with an empty list as well, which is a success that writes nothing.
        return 0;
    });
}

// On success the caller owns the label. On every failure the pointer stays null, since it is
// cleared first and set only once a row has been read.
int TRefRepository::fetchLabel(unsigned id, TRepLabel*& label) {
    label = nullptr;
    const int rc = hostCall("fetchLabel", {refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    std::unique_ptr<TRepLabel> found;
    // readLabels hands over a new label for each row and keeps no hold on it. The unique_ptr takes
    // it at once, so a failure after the row was read still frees it.
    if (readLabels("WHERE LABEL_ID = ?", {int64_t{id}}, [&found](TRepLabel* read) { found.reset(read); }) !=
        0)
        return -1;
    // A query that finds no row is a success to the store, so the missing label has to be turned
    // into a failure here, with error number 220 and a message that carries the id.
    if (found == nullptr) {
        setAppErrNo(220);
        setAppErrorStr(QvUString::format(u"There is no label %u.", id).c_str());
        return -1;
    }
    // Ownership passes to the caller at the last step, after which nothing can fail.
    label = found.release();
    return 0;
}

// Works in two passes: the label and, in a versioned repository, each version are checked first,
// then one OPB_CM_LABEL_REF row is written per version. A single missing version therefore refuses
// the whole call before anything is written. The unnamed list of numbers is not used.
int TRefRepository::applyLabel(TRepLabel* label, const QvUChar* comment,
                               RWTPtrOrderedVector<TRepVersionProps>& versions,
                               RWTValOrderedVector<unsigned>&,
                               RWTPtrOrderedVector<TRepApplyStatus>*& failures, unsigned applyFlags) {
    // No status list is ever made here: failures stays null, and a problem is reported through the
    // return value and the message of the refusal.
    failures = nullptr;
    const int rc =
        hostCall("applyLabel", {refArg(label), std::to_string(versions.entries()), refArg(applyFlags)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // This test has to come before the text below is built, which reads the label's id and name.
    if (label == nullptr) return refuse("applyLabel", "it was given no label");
    store().accepts("SELECT 1");
    const std::string named =
        "label " + std::to_string(label->getObjectId()) + " \"" + label->getDispName().toUtf8() + "\"";
    // A label object can exist in memory without a row. References to it would be lost to readers,
    // since getLabelReferences joins OPB_CM_LABEL and getLabelsByObject selects from it, so the
    // row must exist first.
    int stored = 0;
    if (store().exec("SELECT 1 FROM OPB_CM_LABEL WHERE LABEL_ID = ?", {int64_t{label->getObjectId()}},
                     [&stored](const RefSqlRow&) { stored = 1; }) != 0)
        return refuse("applyLabel", "the labels could not be read: " + store().lastError());
    if (!stored) return refuse("applyLabel", named + " was never stored (insertLabel stores it)");
    // In a versioned repository a label marks a version it keeps.
    const int versioned = refStoreVersioned(store());
    // refStoreVersioned answers -1, 0 or 1. The negative case must be taken before the plain test
    // below, where -1 would count as true.
    if (versioned < 0)
        return refuse("applyLabel", "the repository could not be read: " + store().lastError());
    if (versioned)
        for (const TRepVersionProps* version : versions) {
            // Null entries are passed over both here and in the writing loop, so the two passes
            // agree on which versions take part.
            if (version == nullptr) continue;
            int kept = 0;
            // The version is looked for in OPB_VERSION_PROPS by type, id and number. The folder is
            // not part of the test. LIMIT 1 is enough because only its presence matters.
            if (store().exec("SELECT 1 FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
                             "VERSION_NUMBER = ? LIMIT 1",
                             {int64_t{version->getObjectType()}, int64_t{version->getObjectId()},
                              int64_t{version->getVersionNumber()}},
                             [&kept](const RefSqlRow&) { kept = 1; }) != 0)
                return refuse("applyLabel", "the versions could not be read: " + store().lastError());
            if (!kept)
                return refuse("applyLabel",
                              "there is no version " + std::to_string(version->getVersionNumber()) +
                                  " of object " + std::to_string(version->getObjectId()) + " of type " +
                                  std::to_string(version->getObjectType()) + " to apply " + named + " to");
        }
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    // The time is taken once, so all rows of one call carry the same APPLY_TIME even if writing
    // them takes a while.
    const std::string applied = refSaveTimeText();
    // All reference rows are written in one keepWhole, so a row that fails after others were
    // inserted fails the operation as a whole.
    return keepWhole(
        "applyLabel",
        "label " + std::to_string(label->getObjectId()) + " \"" + label->getDispName().toUtf8() + "\" on " +
            std::to_string(versions.entries()) + " versions",
        [&] {
            for (const TRepVersionProps* version : versions) {
                if (version == nullptr) continue;
                // USER_ID is the user applying the label, or 0 when no user is set. It is not
                // taken from the version's own record.
                if (store().exec(
                        "INSERT INTO OPB_CM_LABEL_REF (SUBJECT_ID, LABEL_ID, OBJECT_ID, "
                        "OBJECT_TYPE, VERSION_NUMBER, "
                        "USER_ID, COMMENTS, APPLY_TIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {int64_t{version->getSubjectId()}, int64_t{label->getObjectId()},
                         int64_t{version->getObjectId()}, int64_t{version->getObjectType()},
                         int64_t{version->getVersionNumber()},
                         int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text, applied}) != 0)
                    return -1;
            }
            // An empty list, or one of nulls alone, also ends here: the call succeeds and no
            // reference is added.
            return 0;
        });
}

// ---- deployment groups, labels and queries ----

void TRefRepository::storeNamedObject(unsigned objectType, const QvUString& name, unsigned id, int scope) {
    // The name is held in memory alone and no row is written. lookUpNamed searches these entries
    // before the tables, in the order they were added, so an entry put here hides a stored object
    // of the same type and name.
    m_namedObjects.push_back(NamedObject{objectType, name, id, scope});
}

// The shared path of the three public finders: it passes the call to hostCall and then searches.
// The search is a method of its own so that insertLabel, insertQuery and storeDeploymentGroup can
// test a name without a second hostCall.
int TRefRepository::findNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id,
                              int scope) {
    const int rc = hostCall(operation, {refArg(name), refArg(id), refArg(scope)});
    if (rc != 0) return rc;
    return lookUpNamed(operation, objectType, name, id, scope);
}

// Finds an id by name without regard to case, first in memory, then in the table for the type: 95
// for labels, 94 for deployment groups, and the query table otherwise. A name that is not found is
// no error: the result is 0 and id is 0, so callers must test id. A non-zero result means the
// search itself failed.
int TRefRepository::lookUpNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id,
                                int scope) {
    id = 0;
    const QvUString wanted(name);
    // The scope must match exactly here, while in the SQL for queries a scope of 0 matches every
    // type. Looking for a query with scope 0 thus finds a stored query of type 2, but passes over
    // an in-memory one added with scope 2.
    for (const NamedObject& o : m_namedObjects)
        if (o.objectType == objectType && o.scope == scope && o.name.equalsIgnoreCase(wanted)) {
            // The first match wins and the tables are not read at all.
            id = o.id;
            return 0;
        }
    // Without kept objects the memory list is the whole answer. A null name stops here too,
    // leaving id at 0, so it is never compared with the stored names.
    if (!m_keepsObjects || name == nullptr) return 0;
    // The stored ones: their rows.
    const char* sql =
        objectType == 95 ? "SELECT LABEL_ID FROM OPB_CM_LABEL WHERE LABEL_NAME = ? COLLATE REFNOCASE"
        : objectType == 94
            ? "SELECT DEP_GROUP_ID FROM OPB_CM_DEPLOY WHERE DEP_GROUP_NAME = ? COLLATE REFNOCASE"
            : "SELECT QUERY_ID FROM OPB_CM_QUERY WHERE QUERY_NAME = ? COLLATE REFNOCASE AND "
              "(?2 = 0 OR QUERY_TYPE = ?2)";
    store().accepts("SELECT 1");
    // The name is the first bound value for all three statements. The scope may be added for
    // queries alone, because only that statement has a second parameter; it is used twice there as
    // ?2 but bound once.
    std::vector<RefSqlValue> values{wanted.toUtf8()};
    if (objectType == 93) values.push_back(int64_t{scope});
    // Query names can match several rows when the scope is 0. The test for id == 0 keeps the first
    // one read and ignores the rest; the statement sets no order among them.
    if (store().exec(sql, values, [&id](const RefSqlRow& row) {
            if (const auto* n = std::get_if<int64_t>(&row[0]); n != nullptr && id == 0)
                id = static_cast<unsigned>(*n);
        }) != 0)
        return refuse(operation, "the stored names could not be read: " + store().lastError());
    return 0;
}

int TRefRepository::findDeploymentGroupIdByName(const QvUChar* name, unsigned& id) {
    // Groups are always looked up with scope 0, so an in-memory group must have been added with
    // scope 0 to be found. The same holds for labels below.
    return findNamed("findDeploymentGroupIdByName", 94, name, id, 0);
}

int TRefRepository::findLabelIdByName(const QvUChar* name, unsigned& id) {
    return findNamed("findLabelIdByName", 95, name, id, 0);
}

int TRefRepository::findQueryIdbyName(const QvUChar* name, unsigned& id, int scope) {
    // The scope is passed through: for stored queries it is compared with QUERY_TYPE, and 0 stands
    // for any type.
    return findNamed("findQueryIdbyName", 93, name, id, scope);
}

// Appends copies of the criteria held under the selector, leaving whatever the list already had.
// The caller's list gets objects of its own, so changing them does not alter the held set. These
// criteria live in memory and are separate from those archived by insertQuery.
int TRefRepository::getQueryCriteria(unsigned selector, RWTPtrOrderedVector<TQryParam>& params) {
    const int rc = hostCall("getQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    // A selector with no criteria is not an error: the list is left as it was and the result is 0.
    // Looking it up with find avoids creating an empty entry, which operator[] would do.
    if (auto it = m_queryCriteria.find(selector); it != m_queryCriteria.end())
        for (const auto& param : it->second) params.append(new TQryParam(*param));
    return 0;
}

// Replaces what is held under the selector with copies of the given criteria, so the caller's list
// may be changed or destroyed afterwards. Nothing is merged: passing an empty list clears the
// earlier criteria.
int TRefRepository::refreshQueryCriteria(unsigned selector, RWTPtrSortedVector<TQryParam>& params) {
    const int rc = hostCall("refreshQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    std::vector<std::shared_ptr<TQryParam>> kept;
    kept.reserve(params.entries());
    // Null entries are dropped here, which is why getQueryCriteria can dereference each held
    // pointer without a test.
    for (const TQryParam* param : params)
        if (param) kept.push_back(std::make_shared<TQryParam>(*param));
    // The new set is built completely before it takes the place of the old one, so the map never
    // holds half a set.
    m_queryCriteria[selector] = std::move(kept);
    return 0;
}

// The purges all follow this form: the arguments are turned into text for the call and refusedKind
// decides the result. The last string names what is not kept and ends up in the message, so a new
// overload should use the same wording. No purge touches the store itself.
int TRefRepository::purgeDBD(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeDBD", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeTarget(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeTarget", {refArg(versionProps), refArg(flag)}, "purged versions");
}

// The overloads that take the object instead of its version properties differ only in the argument
// shown; both forms of a purge name the same operation.
int TRefRepository::purgeTarget(TRepTarget* target, int flag) {
    return refusedKind("purgeTarget", {refArg(target), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeScheduler(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeScheduler", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeScheduler(TRepScheduler* scheduler, int flag) {
    return refusedKind("purgeScheduler", {refArg(scheduler), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeSessionConfig(TRepVersionProps* versionProps) {
    return refusedKind("purgeSessionConfig", {refArg(versionProps)}, "purged versions");
}

int TRefRepository::purgeSessionConfig(TSessionConfig* config, int flag) {
    return refusedKind("purgeSessionConfig", {refArg(config), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeShortCut(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeShortCut", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeShortCut(TRepShortCut* shortcut, int flag) {
    return refusedKind("purgeShortCut", {refArg(shortcut), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeSourceShortCut(TRepDBD* dbd, int flag) {
    return refusedKind("purgeSourceShortCut", {refArg(dbd), refArg(flag)}, "purged versions");
}

// Both flags are passed on to be shown with the call; neither changes the outcome. purgeCube does
// the same.
int TRefRepository::purgeDimension(TRepVersionProps* versionProps, int flag, int flag2) {
    return refusedKind("purgeDimension", {refArg(versionProps), refArg(flag), refArg(flag2)},
                       "purged versions");
}

int TRefRepository::purgeDimension(TRepDimension* dimension, int flag, int flag2) {
    return refusedKind("purgeDimension", {refArg(dimension), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeCube(TRepVersionProps* versionProps, int flag, int flag2) {
    return refusedKind("purgeCube", {refArg(versionProps), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeCube(TRepCube* cube, int flag, int flag2) {
    return refusedKind("purgeCube", {refArg(cube), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeSource(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeSource", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeWidget(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeWidget", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeMapping(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeMapping", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeMapplet(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeMapplet", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeTask(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeTask", {refArg(versionProps), refArg(flag)}, "purged versions");
}

// Rows of OPB_VERSION_PROPS are not written through this call. In the code here they change
// through insertEmptyVersion, which adds them, multiCheckIn, which updates their comments, and
// unCheckout, which removes them.
int TRefRepository::insertVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("insertVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

int TRefRepository::updateVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("updateVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

int TRefRepository::deleteVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("deleteVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

// No deleted state exists among the visibilities used here, which are 0, 1 and 2, so there is
// nothing a mark could be stored as, and nothing for unDelete to bring back.
int TRefRepository::markDeleted(TRepositObject* object) {
    return refusedKind("markDeleted", {refArg(object)},
                       "deleted versions (a delete removes an object whole)");
}

int TRefRepository::unDelete(TRepositObject* object) {
    return refusedKind("unDelete", {refArg(object)}, "deleted versions (a delete removes an object whole)");
}

// A stored query is in two places, its OPB_CM_QUERY row and its archive, both written by
// insertQuery. Support for changes would have to update the two together, or the name search and
// fetchQuery would disagree.
int TRefRepository::updateQuery(TRepQuery* query) {
    return refusedKind("updateQuery", {refArg(query)}, "changes to a query once stored");
}

int TRefRepository::deleteQuery(TRepQuery* query) {
    return refusedKind("deleteQuery", {refArg(query)}, "deleted queries");
}

// Label rows are written once by insertLabel and then only read, so ids and names already referred
// to by OPB_CM_LABEL_REF stay as they were.
int TRefRepository::updateLabel(TRepLabel* label) {
    return refusedKind("updateLabel", {refArg(label)}, "changes to a label once stored");
}

int TRefRepository::deleteLabel(TRepLabel* label) {
    return refusedKind("deleteLabel", {refArg(label)}, "deleted labels");
}

// References added by applyLabel have no way back through this host: they accumulate, and the
// label reads go on returning them.
int TRefRepository::deleteLabelRefs(TRepLabel* label) {
    return refusedKind("deleteLabelRefs", {refArg(label)}, "labels taken off versions");
}

// ---- the versions a versioned repository keeps ----

namespace {

// The NAME of the REF_SETTING row that turnOnVersioning writes and refStoreVersioned reads. Both
// use this constant so that they cannot drift apart.
const char kVersioningSetting[] = "VERSIONING";

// The order matters: refVersionRow reads these twelve columns by position, 0 to 11. executeQuery
// writes the same list out with a table prefix, so a column added or moved here must be changed in
// all three places.
constexpr const char* kVersionColumns =
    "KIND, ID, VERSION_NUMBER, OBJECT_TYPE, SUBJECT_ID, VISIBILITY, CHECKOUT_STATUS, USER_ID, UTC_SAVED, "
    "UTC_CHECKIN, OBJECT_NAME, COMMENTS";

// A null or a text value gives 0 instead of an error. The cast keeps the low bits of the number,
// so a stored -1 would come back as the largest unsigned value.
unsigned refNumber(const RefSqlValue& value) {
    const auto* n = std::get_if<int64_t>(&value);
    return n != nullptr ? static_cast<unsigned>(*n) : 0u;
}

// Anything but text, a null included, becomes an empty string. The text passes through c_str, so
// it ends at the first zero byte.
QvUString refText(const RefSqlValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr ? QvUString(text->c_str()) : QvUString();
}

// Turns a row into a version state by position, so it needs a row selected in the order of
// kVersionColumns. Missing values fall to 0 or empty text through the two helpers above, and a
// kind that is not text leaves the state's own default.
RefVersionState refVersionRow(const RefSqlRow& row) {
    RefVersionState v;
    if (const auto* kind = std::get_if<std::string>(&row[0])) v.kind = *kind;
    v.id = refNumber(row[1]);
    v.version = refNumber(row[2]);
    v.type = refNumber(row[3]);
    v.folder = refNumber(row[4]);
    // Three values are used: 2 for a version that is checked out, 1 for the latest checked in, and
    // 0 for an earlier one that a later check-in replaced.
    v.visibility = refNumber(row[5]);
    v.checkout = refNumber(row[6]);
    v.user = refNumber(row[7]);
    v.saved = refNumber(row[8]);
    v.checkedIn = refNumber(row[9]);
    v.name = refText(row[10]);
    v.comments = refText(row[11]);
    return v;
}

// The version's record as a client shows it: its fat version properties, caller-owned.
void refFillVersionProps(const RefVersionState& v, TRepFatVersionProps& props) {
    // The repository id is not part of a version's row, so it is not set here; fetchVersionProps
    // and executeQuery set it after this call.
    props.setObjectId(v.id);
    props.setObjectType(v.type);
    props.setVersionNumber(v.version);
    props.setSubjectId(v.folder);
    props.setUserId(v.user);
    props.setObjectName(v.name);
    props.setComments(v.comments);
    props.setUTCLastSaved(v.saved);
    props.setUTCCheckinTime(v.checkedIn);
    props.setVisible(v.visibility);
    props.setCOStatus(v.checkout);
}

}  // namespace

// Tells whether versioning is on: 1 for on, 0 for off, -1 when the setting could not be read. Test
// for a negative result before using it as a yes or no, because -1 is true in C++.
int refStoreVersioned(RefSqlStore& store) {
    int on = 0;
    // A store with no such row runs the callback zero times and leaves 0, so versioning is off
    // until turnOnVersioning has written the setting.
    if (store.exec("SELECT VALUE FROM REF_SETTING WHERE NAME = ?", {std::string(kVersioningSetting)},
                   [&on](const RefSqlRow& row) { on = refNumber(row[0]) != 0 ? 1 : 0; }) != 0)
        return -1;
    return on;
}

// Chooses how an object's bytes are kept. Without versioning, or for an object that is not
// versioned, they go to the archive with no version given. Otherwise they are filed under the
// object's version number and REF_VERSION gets the state beside them. A version already checked in
// is refused, so history cannot be overwritten.
int refPutArchive(RefSqlStore& store, const char* kind, unsigned id, const TObject& object, const char* bytes,
                  size_t size) {
    // The cast gives null for an object that is not a TRepositObject; such an object has no
    // version to ask for and takes the unversioned path.
    const auto* versioned = dynamic_cast<const TRepositObject*>(&object);
    // The setting is read only for a versioned object, so saving other objects costs no extra
    // query and cannot fail on it.
    const int inVersions =
        versioned != nullptr && versioned->isObjectVersioned() ? refStoreVersioned(store) : 0;
    if (inVersions < 0) return -1;
    if (inVersions == 0) return store.putArchive(kind, id, bytes, size);
    // Version numbers start at 1: an object still at 0 is filed as version 1, one at 4 as version
    // 4. refCheckInKept applies the same rule and must keep doing so, or it would not find the row
    // written here.
    const unsigned version = std::max(versioned->getVersionNumber(0), 1u);
    // -1 stands for no row yet, which is how a new version appears. It must differ from 0, since 0
    // is the visibility of an earlier version and has to be refused.
    int visibility = -1;
    if (store.exec("SELECT VISIBILITY FROM REF_VERSION WHERE KIND = ? AND ID = ? AND VERSION_NUMBER = ?",
                   {std::string(kind), int64_t{id}, int64_t{version}}, [&visibility](const RefSqlRow& row) {
                       visibility = static_cast<int>(refNumber(row[0]));
                   }) != 0)
        return -1;
    // History stays as it was checked in: a change is a new version, checked out first.
    if (visibility >= 0 && visibility != REP_VIS_CHECKED_OUT)
        return store.refuse("version " + std::to_string(version) + " of " + refDescribe(versioned) +
                            " is checked in and kept as it was; a change is saved as a new version, "
                            "checked out first");
    // An object may have no repository, and a repository no user; in both cases the version is
    // stored with user 0.
    TRepositoryBase* rep = versioned->getRepository();
    const TRepUser* user = rep != nullptr ? rep->getUser() : nullptr;
    // Version properties may be absent, and the comment is then stored as empty text.
    const TRepVersionProps* props = versioned->getVersionProps(0);
    // The bytes are written before the state, so a failed archive write returns without having
    // touched the REF_VERSION row.
    if (store.putArchive(kind, id, bytes, size, version) != 0) return -1;
    // A first save inserts the version as checked out, with visibility and check-out status 2 and
    // no check-in time. Saving the same version again meets the conflict clause, which renews
    // folder, name, comment and save time but keeps the state and the user who first saved it.
    // Version 3 saved twice is still one row. The parameters are numbered because some are used in
    // both halves.
    return store.exec(
        "INSERT INTO REF_VERSION (KIND, ID, VERSION_NUMBER, OBJECT_TYPE, SUBJECT_ID, OBJECT_NAME, "
        "VISIBILITY, "
        "CHECKOUT_STATUS, USER_ID, COMMENTS, UTC_SAVED, UTC_CHECKIN) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2, 2, "
        "?7, "
        "?8, ?9, 0) ON CONFLICT (KIND, ID, VERSION_NUMBER) DO UPDATE SET SUBJECT_ID = ?5, OBJECT_NAME = ?6, "
        "COMMENTS = ?8, UTC_SAVED = ?9",
        {std::string(kind), int64_t{id}, int64_t{version}, int64_t{versioned->getObjectType()},
         int64_t{versioned->getSubjectId(0)}, versioned->getDispName().toUtf8(),
         int64_t{user != nullptr ? user->getUserId() : 0u},
         props != nullptr ? props->getComments().toUtf8() : std::string(), int64_t{std::time(nullptr)}});
}

// Makes the object's current version the latest. With versions 1, 2 and 3 at visibility 0, 1 and
// 2, checking in version 3 leaves them at 0, 0 and 1. Objects that are not versioned succeed with
// nothing done, as do those with no rows in REF_VERSION, because an UPDATE that matches no row is
// not an error.
int refCheckInKept(RefSqlStore& store, const TRepositObject& object) {
    if (!object.isObjectVersioned()) return 0;
    // The same floor of 1 as in refPutArchive, so that an object numbered 0 finds the row kept as
    // version 1.
    const int64_t type = object.getObjectType(), id = object.getObjectId(),
                  version = std::max(object.getVersionNumber(0), 1u);
    // The former latest is demoted first, leaving out the version being checked in, so repeating
    // the call does not demote it. The || stops after a failure: the second update does not run
    // and the result is -1. User and comment stay as the save left them, unlike in multiCheckIn.
    return store.exec(
               "UPDATE REF_VERSION SET VISIBILITY = 0 WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY = 1 "
               "AND VERSION_NUMBER <> ?",
               {type, id, version}) != 0 ||
                   store.exec(
                       "UPDATE REF_VERSION SET VISIBILITY = 1, CHECKOUT_STATUS = 1, UTC_CHECKIN = ? WHERE "
                       "OBJECT_TYPE = ? AND ID = ? AND VERSION_NUMBER = ?",
                       {int64_t{std::time(nullptr)}, type, id, version}) != 0
               ? -1
               : 0;
}

// Adds the matching versions to out without clearing it, which multiCheckIn relies on. The where
// text goes into the SQL as it stands and may carry ORDER BY and LIMIT; values from callers belong
// in the bound list. The raw result comes back, and callers turn a failure into a message of their
// own.
int TRefRepository::readVersions(const std::string& where, const std::vector<RefSqlValue>& values,
                                 std::vector<RefVersionState>& out) {
    store().accepts("SELECT 1");
    return store().exec(std::string("SELECT ") + kVersionColumns + " FROM REF_VERSION " + where, values,
                        [&out](const RefSqlRow& row) { out.push_back(refVersionRow(row)); });
}

// Writes the setting once, and only while the repository has no archives. Calling it again is
// harmless.
int TRefRepository::turnOnVersioning() {
    if (!m_keepsObjects) return TRepositoryBase::turnOnVersioning();
    const int rc = hostCall("turnOnVersioning", {});
    if (rc != 0) return rc;
    const int versioned = refStoreVersioned(store());
    if (versioned < 0)
        return refuse("turnOnVersioning", "the repository could not be read: " + store().lastError());
    // Versioning is already on, so only the in-memory flag is set. This has to come before the
    // count below, or a versioned repository that holds objects would be refused.
    if (versioned) {
        setVersioningEnabled(1);
        return 0;
    }
    int64_t kept = 0;
    // Every archive counts, of whatever kind, so a stored query is enough to prevent the change.
    // COUNT(*) always gives one integer row, which is why std::get can be used without a check.
    if (store().exec("SELECT COUNT(*) FROM REF_ARCHIVE", {},
                     [&kept](const RefSqlRow& row) { kept = std::get<int64_t>(row[0]); }) != 0)
        return refuse("turnOnVersioning", "what it keeps could not be counted: " + store().lastError());
    // The objects kept so far have no versions to go on from.
    if (kept != 0)
        return refuse("turnOnVersioning",
                      "it keeps " + std::to_string(kept) +
                          " objects already; versioning is turned on in an empty repository");
    // The name is bound and the value is the constant 1, which refStoreVersioned reads back as on.
    const int turned = keepWhole("turnOnVersioning", "the repository", [&] {
        return store().exec("INSERT OR REPLACE INTO REF_SETTING (NAME, VALUE) VALUES (?, 1)",
                            {std::string(kVersioningSetting)});
    });
    if (turned != 0) return -1;
    // The flag is set only after the setting has been kept, so memory does not claim versioning
    // that the store lacks.
    setVersioningEnabled(1);
    return 0;
}

// Answers 1 when any version of the object has visibility 2 and 0 when none has, whoever holds it.
// Failures come back as other results of hostCall or refuse, so a caller should not treat the
// result as a plain yes or no.
int TRefRepository::isCheckedOut(TRepositObject* object) {
    if (!m_keepsObjects) return TRepositoryBase::isCheckedOut(object);
    const int rc = hostCall("isCheckedOut", {refArg(object)});
    if (rc != 0) return rc;
    if (object == nullptr) return refuse("isCheckedOut", "it was given no object");
    std::vector<RefVersionState> out;
    // The object is identified by type and id alone; the version number the caller's object
    // carries plays no part.
    if (readVersions("WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY = 2",
                     {int64_t{object->getObjectType()}, int64_t{object->getObjectId()}}, out) != 0)
        return refuse("isCheckedOut", "the versions could not be read: " + store().lastError());
    return out.empty() ? 0 : 1;
}

// Checks in the checked-out version of each object listed, in three stages: find all of them,
// write all of them in one keepWhole, then update the caller's records and build the replies. The
// version number in an entry is not used to choose; the stored state decides which version is
// checked in.
int TRefRepository::multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& versions,
                                 RWTPtrOrderedVector<RMultiVersioningReply>*& replies) {
    // Cleared first, so every failure leaves the caller with no replies to free.
    replies = nullptr;
    if (!m_keepsObjects) return TRepositoryBase::multiCheckIn(versions, replies);
    const int rc = hostCall("multiCheckIn", {refArg(versions)});
    if (rc != 0) return rc;
    // Every version is checked before any is written: all of them are checked in or none.
    std::vector<RefVersionState> out;
    out.reserve(versions.entries());
    for (const TRepVersionProps* props : versions) {
        // A null entry is refused and not skipped, because the later stages pair out[i] with
        // versions[i]; a gap would put one object's comment on another.
        if (props == nullptr) return refuse("multiCheckIn", "it was given an empty entry");
        // readVersions appends, so an unchanged size shows that nothing was found. For the third
        // entry before is 2: a size of 3 means its checked-out version was read, and 2 means there
        // is none.
        const size_t before = out.size();
        // One version of an object is checked out at a time: the newest.
        if (readVersions(
                "WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY = 2 ORDER BY VERSION_NUMBER DESC LIMIT 1",
                {int64_t{props->getObjectType()}, int64_t{props->getObjectId()}}, out) != 0)
            return refuse("multiCheckIn", "the versions could not be read: " + store().lastError());
        if (out.size() == before)
            return refuse("multiCheckIn", "object " + std::to_string(props->getObjectId()) + " \"" +
                                              props->getObjectName().toUtf8() + "\" of type " +
                                              std::to_string(props->getObjectType()) +
                                              " is not checked out; nothing was checked in");
    }
    // One time serves every row and every reply, so the versions of a single check-in carry the
    // same moment.
    const int64_t now = std::time(nullptr);
    const int64_t user = getUser() != nullptr ? getUser()->getUserId() : 0u;
    // The writes run as one unit, and a failure returns before the caller's records are changed or
    // any reply is made.
    if (keepWhole("multiCheckIn", std::to_string(versions.entries()) + " versions", [&] {
            for (size_t i = 0; i < out.size(); ++i) {
                const RefVersionState& v = out[i];
                // The comment given at check-in replaces the one stored at the save, in both
                // REF_VERSION and OPB_VERSION_PROPS, so that the two tables agree.
                const std::string comments = versions[i]->getComments().toUtf8();
                // The former latest must be demoted before the new one is promoted. This first
                // update picks any version with visibility 1, so in the opposite order it would
                // also demote the version just checked in and leave the object without a latest.
                if (store().exec(
                        "UPDATE REF_VERSION SET VISIBILITY = 0 WHERE KIND = ? AND ID = ? AND VISIBILITY = 1",
                        {v.kind, int64_t{v.id}}) != 0 ||
                    store().exec(
                        "UPDATE REF_VERSION SET VISIBILITY = 1, CHECKOUT_STATUS = 1, USER_ID = ?, "
                        "COMMENTS = ?, UTC_CHECKIN = ? WHERE KIND = ? AND ID = ? AND VERSION_NUMBER = ?",
                        {user, comments, now, v.kind, int64_t{v.id}, int64_t{v.version}}) != 0 ||
                    store().exec(
                        "UPDATE OPB_VERSION_PROPS SET COMMENTS = ? WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? "
                        "AND VERSION_NUMBER = ?",
                        {comments, int64_t{v.type}, int64_t{v.id}, int64_t{v.version}}) != 0)
                    return -1;
            }
            return 0;
        }) != 0)
        return -1;
    // The caller's records now say no one holds the versions; the replies are the caller's.
    auto made = std::make_unique<RWTPtrOrderedVector<RMultiVersioningReply>>(versions.entries());
    // The loop runs over out, which has exactly one element per entry by now. An empty list gives
    // an empty reply list, not a null one.
    for (size_t i = 0; i < out.size(); ++i) {
        versions[i]->setUserId(0);
        // The entry may have named another version or none; it now carries the number that was
        // really checked in.
        versions[i]->setVersionNumber(out[i].version);
        // The reply is filled from the stored state and not from the caller's entry, so its folder
        // and version are those the store holds.
        auto* reply = new RMultiVersioningReply(out[i].id, out[i].type, out[i].folder, out[i].version, 0u, 0);
        reply->setUTCCheckinTime(static_cast<uint32_t>(now));
        made->append(reply);
    }
    // The list is held by a unique_ptr while it is filled and is released to the caller only when
    // complete.
    replies = made.release();
    return 0;
}

// Removes the checked-out version and makes the object in memory point at the latest checked-in
// one. An object that was never checked in is refused, since nothing would be left of it.
int TRefRepository::unCheckout(TRepositObject* object) {
    if (!m_keepsObjects) return TRepositoryBase::unCheckout(object);
    const int rc = hostCall("unCheckout", {refArg(object)});
    if (rc != 0) return rc;
    if (object == nullptr) return refuse("unCheckout", "it was given no object");
    std::vector<RefVersionState> out;
    // Sorted by visibility, the latest (1) comes first and the checked-out version (2) last. A
    // changed object gives 1, 2; an unchanged one gives 1 alone; a new one gives 2 alone. The next
    // two tests tell these cases apart by looking at the two ends.
    if (readVersions("WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY IN (1, 2) ORDER BY VISIBILITY",
                     {int64_t{object->getObjectType()}, int64_t{object->getObjectId()}}, out) != 0)
        return refuse("unCheckout", "the versions could not be read: " + store().lastError());
    // out.empty() must be tested first, because back() on an empty vector is undefined.
    if (out.empty() || out.back().visibility != REP_VIS_CHECKED_OUT)
        return refuse("unCheckout", refDescribe(object) + " is not checked out");
    // With a single checked-out row, front and back are the same element, so this test catches the
    // new object.
    if (out.front().visibility != REP_VIS_LATEST)
        return refuse("unCheckout", refDescribe(object) +
                                        " has no checked-in version to go back to (a new object is deleted)");
    const RefVersionState undone = out.back();
    const unsigned latest = out.front().version;
    // The version is removed from its three tables: the bytes, the state and the properties row.
    // Nothing has to be promoted, because the earlier version kept visibility 1 all the while the
    // newer one was checked out; a save does not demote it.
    if (keepWhole("unCheckout", object, [&] {
            return store().exec("DELETE FROM REF_ARCHIVE WHERE KIND = ? AND ID = ? AND VERSION_NUMBER = ?",
                                {undone.kind, int64_t{undone.id}, int64_t{undone.version}}) != 0 ||
                           store().exec(
                               "DELETE FROM REF_VERSION WHERE KIND = ? AND ID = ? AND VERSION_NUMBER = ?",
                               {undone.kind, int64_t{undone.id}, int64_t{undone.version}}) != 0 ||
                           store().exec(
                               "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
                               "VERSION_NUMBER = ? AND IS_SHORTCUT = 0",
                               {int64_t{undone.type}, int64_t{undone.id}, int64_t{undone.version}}) != 0
                       ? -1
                       : 0;
        }) != 0)
        return -1;
    // The caller's object is the latest again.
    object->setNewVersion(0);
    // Only the version fields are set, and only after the store has changed. The object's other
    // content is not read again here, so a caller that needs the latest content has to fetch it.
    object->setVersionNumber(latest, 0);
    object->setIsVisible(REP_VIS_LATEST, 0);
    return 0;
}

// Picks the version that stands for an object when none is named. Visibility 1 sorts before 2:
// with version 2 latest and version 3 checked out the answer is 2, and for a new object with only
// version 1 checked out it is 1. operation is the caller's name, used in the messages; found is
// set only on success.
int TRefRepository::latestVersion(const char* operation, unsigned objectId, unsigned objectType,
                                  RefVersionState& found) {
    std::vector<RefVersionState> out;
    // The latest checked in, else (a new object) the one checked out.
    if (readVersions("WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY IN (1, 2) ORDER BY VISIBILITY LIMIT 1",
                     {int64_t{objectType}, int64_t{objectId}}, out) != 0)
        return refuse(operation, "the versions could not be read: " + store().lastError());
    // Objects saved without versioning have no REF_VERSION rows, so they are refused here too.
    if (out.empty())
        return refuse(operation, "there is no versioned object " + std::to_string(objectId) + " of type " +
                                     std::to_string(objectType));
    found = out.front();
    return 0;
}

// Gives the number chosen by latestVersion, so a version still checked out does not count once an
// earlier one is checked in. When the host keeps objects, the folder does not narrow the search,
// the last three parameters are unused, and version is left alone on failure.
int TRefRepository::getLatestVersionNumber(unsigned folderId, unsigned objectId, unsigned objectType,
                                           int hostOption, unsigned& version, int hostOption2,
                                           int hostOption3, unsigned* spareNumber) {
    if (!m_keepsObjects)
        return TRepositoryBase::getLatestVersionNumber(folderId, objectId, objectType, hostOption, version,
                                                       hostOption2, hostOption3, spareNumber);
    const int rc = hostCall("getLatestVersionNumber",
                            {refArg(folderId), refArg(objectId), refArg(objectType), refArg(hostOption)});
    if (rc != 0) return rc;
    RefVersionState latest;
    if (latestVersion("getLatestVersionNumber", objectId, objectType, latest) != 0) return -1;
    version = latest.version;
    return 0;
}

// Builds the record of the latest version from REF_VERSION, not from OPB_VERSION_PROPS. The caller
// owns the result, which is a TRepFatVersionProps behind the base pointer; it is null after a
// failure.
int TRefRepository::fetchVersionProps(unsigned folderId, unsigned objectId, unsigned objectType,
                                      int hostOption, TRepVersionProps*& versionProps) {
    versionProps = nullptr;
    if (!m_keepsObjects)
        return TRepositoryBase::fetchVersionProps(folderId, objectId, objectType, hostOption, versionProps);
    const int rc = hostCall("fetchVersionProps",
                            {refArg(folderId), refArg(objectId), refArg(objectType), refArg(hostOption)});
    if (rc != 0) return rc;
    RefVersionState latest;
    if (latestVersion("fetchVersionProps", objectId, objectType, latest) != 0) return -1;
    auto props = std::make_unique<TRepFatVersionProps>();
    refFillVersionProps(latest, *props);
    // The row has no repository id, so it is filled in before the record is handed over.
    props->setRepositoryId(getRepositID());
    versionProps = props.release();
    return 0;
}

// Say version 1 was checked in at time 100 and version 2 at 200. A refTime of 150 gives 1, a
// refTime of 0 sets no limit and gives 2, and a refTime of 50 finds nothing and falls back to the
// latest, 2.
int TRefRepository::multiGetVersionsToFetch(unsigned folderId, unsigned objectType,
                                            RWTValOrderedVector<unsigned>& ids,
                                            RWTValOrderedVector<unsigned>& versions, unsigned refTime) {
    if (!m_keepsObjects)
        return TRepositoryBase::multiGetVersionsToFetch(folderId, objectType, ids, versions, refTime);
    const int rc = hostCall("multiGetVersionsToFetch",
                            {refArg(folderId), refArg(objectType), refArg(ids), refArg(refTime)});
    if (rc != 0) return rc;
    // One version per id, in the ids' order: the last checked in by refTime, else the latest.
    RWTValOrderedVector<unsigned> found(ids.entries());
    // Results are gathered aside and added to the caller's list at the end, so an id that fails
    // halfway leaves that list unchanged. One unknown id fails the whole call.
    for (unsigned id : ids) {
        std::vector<RefVersionState> out;
        // Checked-out versions are left out by the visibility test, so work in progress is not
        // offered while a checked-in version fits. The two plain parameters take numbers 1 and 2,
        // which lets ?3 be used twice for refTime.
        if (readVersions("WHERE OBJECT_TYPE = ? AND ID = ? AND VISIBILITY IN (0, 1) AND (?3 = 0 OR "
                         "UTC_CHECKIN <= ?3) ORDER BY VERSION_NUMBER DESC LIMIT 1",
                         {int64_t{objectType}, int64_t{id}, int64_t{refTime}}, out) != 0)
            return refuse("multiGetVersionsToFetch",
                          "the versions could not be read: " + store().lastError());
        RefVersionState latest;
        // latestVersion is asked only when no version fits the time. For a new object it gives the
        // checked-out version.
        if (out.empty() && latestVersion("multiGetVersionsToFetch", id, objectType, latest) != 0) return -1;
        found.append(out.empty() ? latest.version : out.front().version);
    }
    // Appended in the order of ids, so the nth number added belongs to the nth id; entries already
    // in the list stay in front.
    for (unsigned version : found) versions.append(version);
    return 0;
}

// ---- labels ----

int TRefRepository::readLabels(const std::string& where, const std::vector<RefSqlValue>& values,
                               const std::function<void(TRepLabel*)>& take) {
    store().accepts("SELECT 1");
    // Columns are read by position below, so the select list and the indexes must change together.
    // where is added as SQL text, with its values bound separately.
    return store().exec(
        "SELECT LABEL_ID, LABEL_NAME, COMMENTS, OWNER_ID, CREATION_TIME, LAST_SAVED, LABEL_TYPE, "
        "LABEL_STATUS FROM OPB_CM_LABEL " +
            where,
        values, [&take](const RefSqlRow& row) {
            auto* label = new TRepLabel;
            label->setObjectId(refNumber(row[0]));
            label->setObjectName(refText(row[1]));
            label->setComments(refText(row[2]));
            label->setOwnerId(refNumber(row[3]));
            label->setCreateTime(refText(row[4]));
            label->setLastSaved(refText(row[5]));
            // Type and status are set only when the column holds an integer. A null leaves the
            // label's own defaults, whereas refNumber would have turned it into 0.
            if (std::get_if<int64_t>(&row[6]) != nullptr) label->setLabelType(refNumber(row[6]));
            if (std::get_if<int64_t>(&row[7]) != nullptr) label->setLabelStatus(refNumber(row[7]));
            // take receives a raw new label and must become its owner; nothing here frees it.
            take(label);
        });
}

// Stores a label under a name that is not yet used. Name checks come first, then the id is drawn
// and the row written in one keepWhole. Nothing is stored for a label without a name.
int TRefRepository::insertLabel(TRepLabel* label) {
    const int rc = hostCall("insertLabel", {refArg(label)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (label == nullptr) return refuse("insertLabel", "it was given no label");
    if (label->getDispName().isEmpty()) return refuse("insertLabel", "the label has no name");
    unsigned taken = 0;
    // lookUpNamed also covers the in-memory names and ignores case, so "Release" is refused when
    // "release" exists under another id.
    if (lookUpNamed("insertLabel", 95, label->getDispName().c_str(), taken, 0) != 0) return -1;
    // 0 means the name is free. A name found under the label's own id is let through by this test.
    if (taken != 0 && taken != label->getObjectId())
        return refuse("insertLabel", "a label named \"" + label->getDispName().toUtf8() +
                                         "\" is stored already (id " + std::to_string(taken) + ")");
    const std::string now = refSaveTimeText();
    // A creation time already on the label is kept. Otherwise the label gets the same time as
    // LAST_SAVED, and the caller's object carries it from here on.
    if (label->getCreateTime().isEmpty()) label->setCreateTime(QvUString(now.c_str()));
    return keepWhole("insertLabel", label, [&] {
        // Drawn with the row: a refused row leaves the sequence as it was.
        if (label->getObjectId() == 0 && label->assignIds(nullptr) != 0) return -1;
        // The id must be assigned by now, since it is bound as the key of the row. The owner is
        // the label's own if set, else the current user, else 0.
        return store().exec(
            "INSERT INTO OPB_CM_LABEL (LABEL_ID, LABEL_NAME, COMMENTS, CREATED_BY, OWNER_ID, GROUP_ID, "
            "CREATION_TIME, LAST_SAVED, LABEL_TYPE, LABEL_STATUS, CREATE_INFO, OBJVERSION) VALUES (?, ?, ?, "
            "?, "
            "?, ?, ?, ?, ?, ?, ?, 1)",
            {int64_t{label->getObjectId()}, label->getDispName().toUtf8(), label->getComments().toUtf8(),
             label->getCreator().toUtf8(),
             int64_t{label->getOwnerId() != 0 ? label->getOwnerId()
                                              : (getUser() != nullptr ? getUser()->getUserId() : 0u)},
             int64_t{label->getGroupId()}, label->getCreateTime().toUtf8(), now,
             int64_t{label->getLabelType()}, int64_t{label->getLabelStatus()},
             int64_t{label->getCreateInfo()}});
    });
}

// Lists the labels of deployData first, with just their ids and names, and then the stored ones in
// id order. The two parts are joined without a common sort or a test for duplicates. Each label is
// new and goes into the caller's list.
int TRefRepository::listAllLabels(RWTPtrOrderedVector<TRepLabel>& labels) {
    const int rc = hostCall("listAllLabels", {});
    if (rc != 0) return rc;
    for (const auto& [id, name] : deployData().labels) {
        auto* label = new TRepLabel;
        label->setObjectId(id);
        label->setObjectName(name);
        labels.append(label);
    }
    // Without kept objects the labels of deployData are the full answer, and no table is read.
    if (!m_keepsObjects) return 0;
    if (readLabels("ORDER BY LABEL_ID", {}, [&labels](TRepLabel* label) { labels.append(label); }) != 0)
        return refuse("listAllLabels", "the labels could not be read: " + store().lastError());
    return 0;
}

// Gives each label once, however many versions of the object carry it, because the references are
// only tested in a subquery. With label 7 on versions 1 and 2 and version given as 0, which means
// any version, label 7 is returned once.
int TRefRepository::getLabelsByObject(unsigned folderId, unsigned objectType, unsigned objectId,
                                      unsigned version, RWTPtrOrderedVector<TRepLabel>& labels) {
    if (!m_keepsObjects)
        return TRepositoryBase::getLabelsByObject(folderId, objectType, objectId, version, labels);
    const int rc = hostCall("getLabelsByObject",
                            {refArg(folderId), refArg(objectType), refArg(objectId), refArg(version)});
    if (rc != 0) return rc;
    if (readLabels("WHERE LABEL_ID IN (SELECT LABEL_ID FROM OPB_CM_LABEL_REF WHERE OBJECT_TYPE = ?1 AND "
                   "OBJECT_ID = ?2 AND (?3 = 0 OR VERSION_NUMBER = ?3)) ORDER BY LABEL_ID",
                   {int64_t{objectType}, int64_t{objectId}, int64_t{version}},
                   [&labels](TRepLabel* label) { labels.append(label); }) != 0)
        return refuse("getLabelsByObject", "the labels could not be read: " + store().lastError());
    return 0;
}

// Gives one entry per applied reference, unlike getLabelsByObject: label 7 on versions 1 and 2
// gives two entries when version is 0. The comment, time and user are those of the application,
// not of the label itself.
int TRefRepository::getLabelReferences(unsigned folderId, unsigned objectType, unsigned objectId,
                                       unsigned version, RWTPtrOrderedVector<TRepLabelRef>& labelRefs) {
    if (!m_keepsObjects)
        return TRepositoryBase::getLabelReferences(folderId, objectType, objectId, version, labelRefs);
    const int rc = hostCall("getLabelReferences",
                            {refArg(folderId), refArg(objectType), refArg(objectId), refArg(version)});
    if (rc != 0) return rc;
    store().accepts("SELECT 1");
    // The join supplies the label's name, which the reference row lacks. The numbered parameters
    // let the version be tested against 0 and against the column with one bound value.
    if (store().exec(
            "SELECT R.LABEL_ID, L.LABEL_NAME, R.COMMENTS, R.APPLY_TIME, R.SUBJECT_ID, R.VERSION_NUMBER, "
            "R.USER_ID FROM OPB_CM_LABEL_REF R JOIN OPB_CM_LABEL L ON L.LABEL_ID = R.LABEL_ID WHERE "
            "R.OBJECT_TYPE = ?1 AND R.OBJECT_ID = ?2 AND (?3 = 0 OR R.VERSION_NUMBER = ?3) ORDER BY "
            "R.LABEL_ID, R.VERSION_NUMBER",
            {int64_t{objectType}, int64_t{objectId}, int64_t{version}}, [&](const RefSqlRow& row) {
                auto* ref = new TRepLabelRef;
                ref->setLabelId(refNumber(row[0]));
                ref->setLabelName(refText(row[1]));
                ref->setApplyComments(refText(row[2]));
                ref->setTimeStamp(refText(row[3]));
                ref->setSubjectId(refNumber(row[4]));
                // Type and id come from the arguments, because the WHERE clause already fixes them
                // to these values and the row does not repeat them.
                ref->setObjectType(objectType);
                ref->setObjectId(objectId);
                ref->setVersionNumber(refNumber(row[5]));
                ref->setUserId(refNumber(row[6]));
                labelRefs.append(ref);
            }) != 0)
        return refuse("getLabelReferences", "the label references could not be read: " + store().lastError());
    return 0;
}

// ---- queries ----

int TRefRepository::insertQuery(TRepQuery* query) {
    // A query is stored twice: as a row, which the name search reads, and as an archive of the
    // whole object with its criteria, which fetchQuery reads.
    const int rc = hostCall("insertQuery", {refArg(query)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (query == nullptr) return refuse("insertQuery", "it was given no query");
    if (query->getDispName().isEmpty()) return refuse("insertQuery", "the query has no name");
    unsigned taken = 0;
    // Scope 0 makes the search of stored queries ignore the type, so two stored queries may not
    // share a name even when their types differ.
    if (lookUpNamed("insertQuery", 93, query->getDispName().c_str(), taken, 0) != 0) return -1;
    if (taken != 0 && taken != query->getObjectId())
        return refuse("insertQuery", "a query named \"" + query->getDispName().toUtf8() +
                                         "\" is stored already (id " + std::to_string(taken) + ")");
    const std::string now = refSaveTimeText();
    return keepWhole("insertQuery", query, [&] {
        // The id is needed by both the row and the archive, so it is drawn before either is
        // written. A query that already has one keeps it.
        if (query->getObjectId() == 0 && query->assignIds(nullptr) != 0) return -1;
        // The archive is written only if the row went in, and a failure of either fails the whole
        // operation, so a query should not be findable by name without being readable.
        return store().exec(
                   "INSERT INTO OPB_CM_QUERY (QUERY_ID, QUERY_NAME, QUERY_TYPE, OWNER_ID, COMMENTS, "
                   "CREATION_TIME, "
                   "LAST_SAVED) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {int64_t{query->getObjectId()}, query->getDispName().toUtf8(),
                    int64_t{query->getQueryType()},
                    int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u},
                    query->getComments().toUtf8(), query->getCreateTime().toUtf8(), now}) != 0 ||
                       refKeepArchive(store(), "query", query->getObjectId(), *query) != 0
                   ? -1
                   : 0;
    });
}

// Reads the query back from its archive, criteria included, and gives it to the caller, who owns
// it. The OPB_CM_QUERY row is not consulted. On failure the pointer stays null.
int TRefRepository::fetchQuery(unsigned id, TRepQuery*& query) {
    query = nullptr;
    if (!m_keepsObjects) return TRepositoryBase::fetchQuery(id, query);
    const int rc = hostCall("fetchQuery", {refArg(id)});
    if (rc != 0) return rc;
    int found = 0;
    // found lets the two failures be told apart in the message: nothing kept under the id, or
    // something kept that could not be read as a query.
    std::unique_ptr<TObject> object = refReadArchive(store(), "query", id, this, &found);
    // A failed read and an object of another class both end as null here, since dynamic_cast of a
    // null pointer is null. The unique_ptr still owns the object, so a wrong one is freed on
    // return.
    auto* read = dynamic_cast<TRepQuery*>(object.get());
    if (read == nullptr) {
        setAppErrNo(220);
        return refuse("fetchQuery", found ? "query " + std::to_string(id) + " cannot be read back"
                                          : "there is no query " + std::to_string(id));
    }
    // read points to the same object. It is released only after the cast succeeded, and from then
    // on read is the only hold on it.
    object.release();
    read->changeReposit(this);
    refSettleFetched(read);
    query = read;
    return 0;
}

// Turns the query's criteria into one SELECT over REF_VERSION and appends a new TRepQueryResult
// per row. Label "R1" with folder "Sales" binds R1 as ?1 and Sales as ?2 and joins both tests with
// AND. A criterion this host cannot run refuses the query instead of being ignored, which would
// widen the result.
int TRefRepository::executeQuery(TRepQuery* query, RWTPtrOrderedVector<TRepVersionProps>& versions) {
    if (!m_keepsObjects) return TRepositoryBase::executeQuery(query, versions);
    const int rc = hostCall("executeQuery", {refArg(query)});
    if (rc != 0) return rc;
    if (query == nullptr) return refuse("executeQuery", "it was given no query");
    const std::string named =
        "query " + std::to_string(query->getObjectId()) + " \"" + query->getDispName().toUtf8() + "\"";
    const int versioned = refStoreVersioned(store());
    if (versioned < 0) return refuse("executeQuery", named + " could not be run: " + store().lastError());
    // An unversioned repository has no REF_VERSION rows for its objects, so the query would come
    // back empty; a refusal tells the caller why.
    if (!versioned)
        return refuse("executeQuery", named + " runs over versions, and this repository is not versioned");
    // Every criterion holds (a query joins them with AND): each narrows the versions kept.
    std::string where = "WHERE 1";
    // Text from the query goes into this list and never into the SQL, which gets only the numbers
    // of the parameters.
    std::vector<RefSqlValue> values;
    bool byLabel = false;
    for (const TRepQueryParam* param : query->getParams()) {
        if (param == nullptr) continue;
        // An AND marker carries no test of its own; the clauses are joined with AND in any case.
        if (param->m_paramId == kRefQueryAnd) continue;
        // Only the first value of the first list is used. A missing list, a null one or an empty
        // one gives an empty value, which is refused below.
        const QvUStringVector* first = param->m_valueLists.entries() != 0 ? param->m_valueLists[0] : nullptr;
        const QvUString value =
            first != nullptr && first->getVector() != nullptr && !first->getVector()->isEmpty()
                ? (*first->getVector())[0]
                : QvUString();
        const std::string criterion = "criterion " + std::to_string(param->m_sequence) + " of " + named;
        if (param->m_operatorId != kRefQueryOperatorIs && param->m_operatorId != kRefQueryOperatorAfter)
            return refuse("executeQuery", criterion + " has operator " + std::to_string(param->m_operatorId) +
                                              ", which this host does not run");
        if (value.isEmpty()) return refuse("executeQuery", criterion + " has no value");
        // The value is added before its clause is written, so values.size() is already the number
        // of its parameter: 1 for the first criterion, 2 for the second.
        values.push_back(value.toUtf8());
        if (param->m_paramId == kRefQueryLabel) {
            // The label test names an exact version, so an older labelled version is a proper
            // answer. This flag keeps the newest-version limit from being added below, which would
            // drop it.
            byLabel = true;
            where +=
                " AND EXISTS (SELECT 1 FROM OPB_CM_LABEL_REF R JOIN OPB_CM_LABEL L ON L.LABEL_ID = "
                "R.LABEL_ID "
                "WHERE R.OBJECT_TYPE = V.OBJECT_TYPE AND R.OBJECT_ID = V.ID AND R.VERSION_NUMBER = "
                "V.VERSION_NUMBER AND L.LABEL_NAME = ?" +
                std::to_string(values.size()) + " COLLATE REFNOCASE)";
        } else if (param->m_paramId == kRefQueryFolder) {
            where += " AND V.SUBJECT_ID IN (SELECT SUBJ_ID FROM OPB_SUBJECT WHERE SUBJ_NAME = ?" +
                     std::to_string(values.size()) + " COLLATE REFNOCASE)";
        } else if (param->m_paramId == kRefQueryChangedAfter) {
            // Seconds as digits alone, within what a time holds.
            const std::string digits = value.toUtf8();
            // Zero starts the sum and -1 marks a value that is not a plain number. At most 12
            // digits keeps the result under 10^12, far inside int64_t, so the loop cannot
            // overflow. A sign, a space or a decimal point is refused.
            int64_t seconds =
                digits.size() <= 12 && digits.find_first_not_of("0123456789") == std::string::npos ? 0 : -1;
            // Builds the number digit by digit: "1700" goes through 1, 17 and 170 to 1700. For a
            // refused value the loop does not run.
            for (size_t i = 0; seconds >= 0 && i < digits.size(); ++i)
                seconds = seconds * 10 + (digits[i] - '0');
            // Replaces the text bound above with the number, keeping its place in the list, so
            // that UTC_SAVED is compared with an integer.
            values.back() = seconds;
            if (seconds < 0)
                return refuse("executeQuery",
                              criterion + " gives no time in seconds: \"" + value.toUtf8() + "\"");
            where += " AND V.UTC_SAVED > ?" + std::to_string(values.size());
        } else {
            return refuse("executeQuery", criterion + " asks for parameter " +
                                              std::to_string(param->m_paramId) +
                                              ", which this host does not run");
        }
    }
    // Without a label the objects are asked for as they are now: each one's newest version.
    if (!byLabel)
        where +=
            " AND V.VERSION_NUMBER = (SELECT MAX(W.VERSION_NUMBER) FROM REF_VERSION W WHERE W.KIND = V.KIND "
            "AND "
            "W.ID = V.ID)";
    std::vector<RefVersionState> out;
    store().accepts("SELECT 1");
    // The columns stand in the order refVersionRow expects. The sort puts the versions of an
    // object next to each other in rising order, so the result does not depend on how the rows are
    // stored.
    if (store().exec(
            std::string("SELECT V.KIND, V.ID, V.VERSION_NUMBER, V.OBJECT_TYPE, V.SUBJECT_ID, V.VISIBILITY, "
                        "V.CHECKOUT_STATUS, V.USER_ID, V.UTC_SAVED, V.UTC_CHECKIN, V.OBJECT_NAME, "
                        "V.COMMENTS FROM REF_VERSION V ") +
                where + " ORDER BY V.OBJECT_TYPE, V.ID, V.SUBJECT_ID, V.VERSION_NUMBER",
            values, [&versions, this](const RefSqlRow& row) {
                // The list receives the new record; the repository id is added because the row
                // does not have it.
                auto* result = new TRepQueryResult;
                refFillVersionProps(refVersionRow(row), *result);
                result->setRepositoryId(getRepositID());
                versions.append(result);
            }) != 0)
        return refuse("executeQuery", named + " could not be run: " + store().lastError());
    return 0;
}

// ---- deployment groups ----

int TRefRepository::storeDeploymentGroup(const TRepDeploymentGroup& group,
                                         const RWTPtrOrderedVector<TRepVersionProps>& members) {
    // Built first because each refusal below names the group. The group and its members are
    // checked before anything is written.
    const std::string named = "deployment group " + std::to_string(group.getObjectId()) + " \"" +
                              group.getDispName().toUtf8() + "\"";
    // No id is drawn here, unlike in insertLabel: the caller must have assigned one, since the
    // member rows refer to it.
    if (group.getObjectId() == 0 || group.getDispName().isEmpty())
        return refuse("storeDeploymentGroup", named + " has no id or no name");
    unsigned taken = 0;
    if (lookUpNamed("storeDeploymentGroup", 94, group.getDispName().c_str(), taken, 0) != 0) return -1;
    // Any match is refused, even one under the group's own id, so a group already stored cannot be
    // stored a second time.
    if (taken != 0)
        return refuse("storeDeploymentGroup", "a group named \"" + group.getDispName().toUtf8() +
                                                  "\" is stored already (id " + std::to_string(taken) + ")");
    const int versioned = refStoreVersioned(store());
    if (versioned < 0)
        return refuse("storeDeploymentGroup", named + " could not be checked: " + store().lastError());
    for (const TRepVersionProps* member : members) {
        // A null member is refused because the writing loop below uses every pointer without a
        // test.
        if (member == nullptr) return refuse("storeDeploymentGroup", named + " was given an empty member");
        // Without versioning there is no set of versions to check against, but the loop still runs
        // so that null members are caught.
        if (!versioned) continue;
        int kept = 0;
        // The same test as in applyLabel: the exact version, by type, id and number, must have a
        // properties row.
        if (store().exec("SELECT 1 FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
                         "VERSION_NUMBER = ? LIMIT 1",
                         {int64_t{member->getObjectType()}, int64_t{member->getObjectId()},
                          int64_t{member->getVersionNumber()}},
                         [&kept](const RefSqlRow&) { kept = 1; }) != 0)
            return refuse("storeDeploymentGroup", named + " could not be checked: " + store().lastError());
        if (!kept)
            return refuse("storeDeploymentGroup",
                          "there is no version " + std::to_string(member->getVersionNumber()) +
                              " of object " + std::to_string(member->getObjectId()) + " of type " +
                              std::to_string(member->getObjectType()) + " for " + named);
    }
    return keepWhole("storeDeploymentGroup", named, [&] {
        // The group's row goes in before its members, and a group without members is just this
        // row. The owner is the current user, or 0 when there is none.
        if (store().exec(
                "INSERT INTO OPB_CM_DEPLOY (DEP_GROUP_ID, DEP_GROUP_NAME, GROUP_TYPE, QUERY_ID, OWNER_ID, "
                "COMMENTS, LAST_SAVED) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {int64_t{group.getObjectId()}, group.getDispName().toUtf8(), int64_t{group.getGroupType()},
                 int64_t{group.getQueryId()}, int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u},
                 group.getComments().toUtf8(), refSaveTimeText()}) != 0)
            return -1;
        // The version number is stored with each member, so the group goes on naming that version
        // after later ones are checked in.
        for (const TRepVersionProps* member : members)
            if (store().exec(
                    "INSERT INTO OPB_CM_DEPLOY_REF (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                    "DEP_GROUP_ID, IS_SHORTCUT) VALUES (?, ?, ?, ?, ?, ?)",
                    {int64_t{member->getSubjectId()}, int64_t{member->getObjectType()},
                     int64_t{member->getObjectId()}, int64_t{member->getVersionNumber()},
                     int64_t{group.getObjectId()}, int64_t{member->isShortcut()}}) != 0)
                return -1;
        return 0;
    });
}
