// In the mode that keeps objects, every writing operation of the reference host either keeps what
// it is given, so that a later read sees it, or refuses with a message saying the host does not
// keep that kind: none answers success over nothing done.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/host/refarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

// A table of write cases drives this code: a case runs one writing operation on a host holding a
// sample folder, then reads the result back or expects a refusal. writeCases builds the table,
// folding in the versioned and the refused kinds. Three tests run its rows: once plainly, once
// with the store failing at one statement after another, and once while a second handle holds the
// file. A fourth checks the table's names against the interface's header. Kept is the state that a
// case's prepare, call and seen steps share, and a new one per case keeps the cases independent.
struct Kept {
    // Members are destroyed in reverse order of declaration, so registry has to stay above host,
    // whose build hands its address to openFresh.
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Writes"};
    SampleFolder folder;
    // Set when build fails, and printed by the tests next to the failed assertion.
    std::string why;
    // In memory, or on a new file at path; versioned before the sample is saved when asked.
    int build(const std::string& path = std::string(), bool versioned = false) {
        // Short-circuit order matters here: versioning is turned on only when asked and only after
        // the store has opened. A failure of either step leaves the same text in why.
        if (host.openFresh(path, 1, &registry) != 0 || (versioned && host.turnOnVersioning() != 0)) {
            why = "opening the host";
            return -1;
        }
        if (buildSampleFolder(host, u"Sales", 0, folder, why) != 0) return -1;
        // The folder's id is known only once the sample has been built, so choosing the host's
        // folder comes last.
        host.setProjId(folder.folderId);
        return 0;
    }
    // Finds a sample object by kind and current display name. The search runs over the objects in
    // memory, not the store: a renamed object is found under its new name, and a deleted one is
    // still found, which is how the seen steps learn the id and type to look for. No match fails
    // the test and returns null, so callers that go on must still check.
    template <class T>
    T* made(const char16_t* name) {
        // The cast gives null for an object of another kind, and the name is then not asked for. A
        // source and a target could share a name without being mixed up, as long as T tells them
        // apart.
        for (TRepositObject* object : folder.made)
            if (auto* found = dynamic_cast<T*>(object);
                found != nullptr && found->getDispName() == QvUString(name))
                return found;
        ADD_FAILURE() << "the sample has no " << QvUString(name).toUtf8();
        return nullptr;
    }
    // The object a renaming case renames, under its name before or after: a case may run again.
    template <class T>
    T* renamed(const char16_t* before, const char16_t* after) {
        // A renaming call changes the object in memory before the host writes. When updateWidgets
        // is refused at its first statement, EXP_TOTAL is already EXP_RENAMED in memory, so the
        // next try has to find it under that name to send the same change again.
        for (TRepositObject* object : folder.made)
            if (auto* found = dynamic_cast<T*>(object);
                found != nullptr &&
                (found->getDispName() == QvUString(before) || found->getDispName() == QvUString(after)))
                return found;
        ADD_FAILURE() << "the sample has no " << QvUString(before).toUtf8();
        return nullptr;
    }
    // Runs a counting query whose single ? is bound to key. n starts at -1, so a query that gives
    // no row cannot pass for a count of 0, which is what the delete cases expect to see.
    int64_t count(const std::string& sql, int64_t key) {
        int64_t n = -1;
        EXPECT_EQ(
            host.store().exec(sql, {key}, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }), 0)
            << sql;
        return n;
    }
    // An id of 0 stands for "no target of that name". The lookup itself still answers 0 for
    // success in that case, so callers compare the returned id and not the answer: after a rename
    // the old name must give 0u.
    unsigned targetId(const QvUString& name) {
        unsigned id = 0, spare = 0, spare2 = 0;
        QvUString text;
        EXPECT_EQ(host.findTargetId(name, id, spare, spare2, text, 0, 0, 0), 0);
        return id;
    }
    // The lookup takes the task's type beside its name. Cases pass getObjectType of the sample's
    // own object, so the same helper serves the session s_m_orders and the workflow wf_orders.
    unsigned taskId(const QvUString& name, unsigned type) {
        unsigned id = 0, spare = 0, spare2 = 0;
        QvUString text;
        EXPECT_EQ(host.findTaskId(name, type, id, spare, spare2, text, 0, 0), 0);
        return id;
    }
    // Mapplets are looked up here too, with their own object type, since the mapplet cases expect
    // them to be found among the transformations.
    unsigned widgetId(const QvUString& name, unsigned type) {
        unsigned id = 0, spare = 0, spare2 = 0;
        QvUString text;
        EXPECT_EQ(host.findWidgetId(name, type, id, spare, spare2, text, 0, 0, 0), 0);
        return id;
    }
    // The transformation stored under id, read afresh; null when none is.
    std::unique_ptr<TRepTable> widget(unsigned id) {
        // The fetch hands back a raw pointer that the unique_ptr takes over and deletes. When the
        // fetch fails, out is set to null first, so a value it may have left there is not deleted,
        // and the delete cases can compare the result with nullptr.
        TRepTable* out = nullptr;
        if (host.fetchWidget(id, 0, 0, out, static_cast<eQVShortCutMode>(3), 0, 0) != 0) out = nullptr;
        return std::unique_ptr<TRepTable>(out);
    }
    // Gives a connection fetched anew under id, or null when the fetch fails. The update case
    // reads its name from this copy, and the delete case expects null.
    std::unique_ptr<TRepConnection> connection(unsigned id) {
        TRepConnection* out = nullptr;
        if (host.fetchConnection(id, out) != 0) out = nullptr;
        return std::unique_ptr<TRepConnection>(out);
    }
    // The fetch is made within the sample's folder, so folder.folderId must already be set, which
    // build sees to. The result stays a TRepositObject because the cases need just its display
    // name or whether it is there.
    std::unique_ptr<TRepositObject> scheduler(unsigned id) {
        TRepositObject* out = nullptr;
        if (host.fetchScheduler(folder.folderId, id, 0, 0, out, static_cast<eQVShortCutMode>(3)) != 0)
            out = nullptr;
        return std::unique_ptr<TRepositObject>(out);
    }
    // Works as scheduler does, for a session configuration in the sample's folder. Null after
    // deleteSessionConfig is the proof that it can no longer be read.
    std::unique_ptr<TRepositObject> config(unsigned id) {
        TRepositObject* out = nullptr;
        if (host.fetchSessionConfig(folder.folderId, id, 72, 0, 0, out, static_cast<eQVShortCutMode>(3)) != 0)
            out = nullptr;
        return std::unique_ptr<TRepositObject>(out);
    }
};

// A shortcut in the sample folder to its target ORDERS_OUT.
TRepShortCut shortcutToTarget(Kept& kept, const char16_t* name) {
    TRepShortCut shortcut;
    const TRepTarget* target = kept.made<TRepTarget>(u"ORDERS_OUT");
    // With the target missing, the id is 0 and the shortcut is still returned; made has recorded
    // the failure by then.
    shortcut.m_objectId = target != nullptr ? target->getObjectId() : 0;
    shortcut.m_shortcutType = 2;
    shortcut.m_subjectId = kept.folder.folderId;
    // Between the shortcuts the cases build here, the name alone differs. updateShortCut is given
    // SC_OUT_RENAMED after SC_OUT was inserted, and no row may remain under SC_OUT, so target,
    // type and folder must be enough to find the row to change.
    shortcut.m_name = name;
    return shortcut;
}

// A source shortcut in the sample folder to its source ORDERS, named name, as a link makes one:
// the source's record and its definition's, carried by a definition of the shortcut's own.
int sourceShortcutCall(Kept& kept, const char16_t* name, bool update) {
    const TRepSource* source = kept.made<TRepSource>(u"ORDERS");
    // -2 differs from the host's -1 on purpose: the tests compare with exactly 0 or -1, so a
    // sample without the object cannot pass for a refused write.
    if (source == nullptr || source->getDBD() == nullptr) return -2;
    TRepDBD dbd;
    dbd.changeReposit(&kept.host);
    dbd.setName(source->getDBD()->getName());
    auto* carrier = new TRepSource;
    carrier->changeReposit(&kept.host);
    dbd.setSource(carrier);  // the definition owns its source
    carrier->setName(name);
    // Nothing here deletes record or the copy made from it below: they are handed to the carrier
    // and the definition as raw pointers.
    auto* record = new TRepShortCut;
    record->m_objectId = source->getObjectId();
    record->m_shortcutType = TRepShortCut::SC_SOURCE;
    record->m_subjectId = kept.folder.folderId;
    // The record bears the source's name, while the shortcut's own name travels as the carrier's
    // name. The seen steps look for SC_ORDERS in SHORTCUT_NAME with the source's id, so the stored
    // name has to come from the carrier and not from this field.
    record->m_name = u"ORDERS";
    // Starts as a copy to share the folder, then type, id and name are changed to those of the
    // source's definition. The copy must be taken before record is handed over and changed
    // independently of it.
    auto* own = new TRepShortCut(*record);
    own->m_shortcutType = 22;
    own->m_objectId = source->getDBD()->getObjectId();
    own->m_name = source->getDBD()->getName();
    carrier->setShortcutObject(record);
    dbd.setShortcutObject(own);
    // Both operations get a shortcut built the same way. The update case inserts SC_ORDERS in its
    // prepare step and then sends SC_ORDERS_RENAMED for the same source.
    return update ? kept.host.updateSourceShortCut(&dbd, 0, 1) : kept.host.insertSourceShortCut(&dbd, 0, 1);
}

// One row of the table. The tests run prepare, call and seen in that order, and a null seen means
// that the call must be refused. call may run many times on one Kept, because the test of refused
// statements repeats it until it goes through, so it has to build its arguments anew and cope with
// what an earlier try changed in memory. Rows are filled by position, so a new member belongs at
// the end, with a default.
struct WriteCase {
    // Spelled exactly as in the interface: the tests search for it in error messages and match it
    // with names taken from the header. It must point to a literal, since just the pointer is
    // kept. Two rows may share a name, as the two overloads of purgeTarget do.
    const char* op;
    // Calls the operation; its answer.
    std::function<int(Kept&)> call;
    // For a kind the host keeps: what a fresh read shows afterwards. Null for a refused kind.
    std::function<void(Kept&)> seen;
    // What the operation needs kept before it (0 when done), if anything.
    std::function<int(Kept&)> prepare = nullptr;
    // For a refused kind: the operation its message names, when the interface's body passes the
    // call on to another (op when null).
    const char* named = nullptr;
    // Whether the case runs in a versioned repository.
    bool versioned = false;
};

// The keyword "orders" kept for ORDERS_OUT version 1.
int ordersKeyword(Kept& k) {
    // Serves as the prepare step for updating and deleting keywords. The target and version 1 are
    // the same ones those cases and their storedKeywords calls use.
    RWTValOrderedVector<QvUString> keywords;
    keywords.append(u"orders");
    return k.host.insertTargetKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1, keywords);
}

// Writing operations whose kinds the host does not keep, added to the host for the interface's
// bodies that only report that they are not supplied.
std::vector<WriteCase> refusedWithoutKeeping() {
    // The cast on a null argument chooses the overload: purgeTarget takes a TRepVersionProps or a
    // TRepTarget, and a bare nullptr would fit both and not compile. Null is enough as an
    // argument, because the refusal may not depend on what is given.
    const std::vector<std::pair<const char*, std::function<int(TRefRepository&)>>> calls = {
        {"purgeDBD",
         [](TRefRepository& h) { return h.purgeDBD(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeTarget",
         [](TRefRepository& h) { return h.purgeTarget(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeTarget",
         [](TRefRepository& h) { return h.purgeTarget(static_cast<TRepTarget*>(nullptr), 0); }},
        {"purgeScheduler",
         [](TRefRepository& h) { return h.purgeScheduler(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeScheduler",
         [](TRefRepository& h) { return h.purgeScheduler(static_cast<TRepScheduler*>(nullptr), 0); }},
        {"purgeSessionConfig",
         [](TRefRepository& h) { return h.purgeSessionConfig(static_cast<TRepVersionProps*>(nullptr)); }},
        {"purgeSessionConfig",
         [](TRefRepository& h) { return h.purgeSessionConfig(static_cast<TSessionConfig*>(nullptr), 0); }},
        {"purgeShortCut",
         [](TRefRepository& h) { return h.purgeShortCut(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeShortCut",
         [](TRefRepository& h) { return h.purgeShortCut(static_cast<TRepShortCut*>(nullptr), 0); }},
        {"purgeSourceShortCut",
         [](TRefRepository& h) { return h.purgeSourceShortCut(static_cast<TRepDBD*>(nullptr), 0); }},
        {"purgeDimension",
         [](TRefRepository& h) { return h.purgeDimension(static_cast<TRepVersionProps*>(nullptr), 0, 0); }},
        {"purgeDimension",
         [](TRefRepository& h) { return h.purgeDimension(static_cast<TRepDimension*>(nullptr), 0, 0); }},
        {"purgeCube",
         [](TRefRepository& h) { return h.purgeCube(static_cast<TRepVersionProps*>(nullptr), 0, 0); }},
        {"purgeCube", [](TRefRepository& h) { return h.purgeCube(static_cast<TRepCube*>(nullptr), 0, 0); }},
        {"purgeSource",
         [](TRefRepository& h) { return h.purgeSource(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeWidget",
         [](TRefRepository& h) { return h.purgeWidget(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeMapping",
         [](TRefRepository& h) { return h.purgeMapping(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeMapplet",
         [](TRefRepository& h) { return h.purgeMapplet(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"purgeTask",
         [](TRefRepository& h) { return h.purgeTask(static_cast<TRepVersionProps*>(nullptr), 0); }},
        {"insertVersionProps",
         [](TRefRepository& h) { return h.insertVersionProps(static_cast<TRepVersionProps*>(nullptr)); }},
        {"updateVersionProps",
         [](TRefRepository& h) { return h.updateVersionProps(static_cast<TRepVersionProps*>(nullptr)); }},
        {"deleteVersionProps",
         [](TRefRepository& h) { return h.deleteVersionProps(static_cast<TRepVersionProps*>(nullptr)); }},
        {"markDeleted",
         [](TRefRepository& h) { return h.markDeleted(static_cast<TRepositObject*>(nullptr)); }},
        {"unDelete", [](TRefRepository& h) { return h.unDelete(static_cast<TRepositObject*>(nullptr)); }},
        {"updateQuery", [](TRefRepository& h) { return h.updateQuery(static_cast<TRepQuery*>(nullptr)); }},
        {"deleteQuery", [](TRefRepository& h) { return h.deleteQuery(static_cast<TRepQuery*>(nullptr)); }},
        {"updateLabel", [](TRefRepository& h) { return h.updateLabel(static_cast<TRepLabel*>(nullptr)); }},
        {"deleteLabel", [](TRefRepository& h) { return h.deleteLabel(static_cast<TRepLabel*>(nullptr)); }},
        {"deleteLabelRefs",
         [](TRefRepository& h) { return h.deleteLabelRefs(static_cast<TRepLabel*>(nullptr)); }},
        {"deleteChildRepository",
         [](TRefRepository& h) { return h.deleteChildRepository(static_cast<TRepositoryBase*>(nullptr)); }},
        {"updateConnectionInfo", [](TRefRepository& h) { return h.updateConnectionInfo(); }},
        {"updateShortCuts", [](TRefRepository& h) { return h.updateShortCuts(); }},
        {"updateLocalShortcutRepId", [](TRefRepository& h) { return h.updateLocalShortcutRepId(); }},
        {"deleteSourceShortCut",
         [](TRefRepository& h) { return h.deleteSourceShortCut(static_cast<TRepDBD*>(nullptr), 0); }},
        {"insertNormalField",
         [](TRefRepository& h) { return h.insertNormalField(static_cast<TRepWidget*>(nullptr)); }},
        {"deleteOrphanedWFLogs", [](TRefRepository& h) { return h.deleteOrphanedWFLogs(); }},
        {"deleteDimension",
         [](TRefRepository& h) { return h.deleteDimension(static_cast<TRepDimension*>(nullptr), 0); }},
        {"deleteCube", [](TRefRepository& h) { return h.deleteCube(static_cast<TRepCube*>(nullptr), 0); }},
        {"updateSeqCurrentValue", [](TRefRepository& h) { return h.updateSeqCurrentValue("OPB_SEQ_ID", 0); }},
        {"copyObjectDeploy",
         [](TRefRepository& h) {
             return h.copyObjectDeploy(0, 0, 0, 0, 0, static_cast<TRepositoryBase*>(nullptr),
                                       static_cast<RWTPtrSortedVector<sequenceIdInfo_t>*>(nullptr));
         }},
        {"copyRepository", [](TRefRepository& h) { return h.copyRepository(u"Writes"); }},
    };
    std::vector<WriteCase> out;
    // The lambda needs a copy of call of its own: op and call are bindings into a local vector
    // that is gone when the case runs, and C++17 does not let a lambda capture such a binding by
    // name. op may be stored as it is, being a pointer to a literal. The null in third place is
    // seen, which marks the row as a refusal.
    for (const auto& [op, call] : calls)
        out.push_back({op, [call = call](Kept& k) { return call(k.host); }, nullptr});
    return out;
}

// The label "Release_1" (id 41), stored when asked.
TRepLabel releaseLabel(Kept& k) {
    TRepLabel label;
    label.changeReposit(&k.host);
    // The label is built twice, once to be stored in the prepare step and once to be passed to
    // applyLabel. The fixed id makes both objects stand for the same label.
    label.setObjectId(41);
    label.setObjectName(u"Release_1");
    return label;
}

// Prepare step of applyLabel. The label object itself is local and goes away on return, so what
// the later call relies on is the stored one.
int storeReleaseLabel(Kept& k) {
    TRepLabel label = releaseLabel(k);
    return k.host.insertLabel(&label);
}

// Version 1 of the sample's EXP_TOTAL, as a label or a group names it.
TRepVersionProps* firstVersionOf(Kept& k, const char16_t* name) {
    // The caller owns the result. The cases append it to a vector and free it with clearAndDestroy
    // once the operation has answered.
    auto* props = new TRepVersionProps;
    // Asked for as TRepositObject, an object of whatever kind matches, so the first one with that
    // name is taken. Names passed here should therefore be unique across the kinds in the sample.
    const TRepositObject* object = k.made<TRepositObject>(name);
    props->setObjectId(object != nullptr ? object->getObjectId() : 0);
    props->setObjectType(object != nullptr ? object->getObjectType() : 0);
    props->setSubjectId(k.folder.folderId);
    props->setVersionNumber(1);
    return props;
}

// Used as the multiCheckIn call itself and as the first half of the prepare step of unCheckout.
// The vector borrows the sample's object, so it is not emptied with clearAndDestroy, unlike the
// vectors whose elements the cases made themselves.
int checkInExpression(Kept& k) {
    RWTPtrOrderedVector<TRepositObject> objects;
    objects.append(k.made<TRepositObject>(u"EXP_TOTAL"));
    return k.host.multiCheckIn(objects);
}

// The writes of a versioned repository, each in one.
std::vector<WriteCase> versionedCases() {
    std::vector<WriteCase> cases = {
        {"turnOnVersioning", [](Kept& k) { return k.host.turnOnVersioning(); },
         [](Kept& k) {
             // Asked of the handle and of the store: a flag set in the handle's memory alone would
             // satisfy the first check but not the second.
             EXPECT_EQ(k.host.isVersioningEnabled(), 1);
             EXPECT_EQ(refStoreVersioned(k.host.store()), 1);
         },
         // A repository that keeps no object yet: only its folder.
         [](Kept& k) { return k.host.store().exec("DELETE FROM REF_ARCHIVE"); }},
        {"insertLabel",
         [](Kept& k) {
             // No id is set here, unlike in releaseLabel, so the seen step cannot know it
             // beforehand and asks for it by name.
             TRepLabel label;
             label.changeReposit(&k.host);
             label.setObjectName(u"Release_9");
             return k.host.insertLabel(&label);
         },
         [](Kept& k) {
             unsigned id = 0;
             // Looked up in capitals although it was stored as Release_9: the lookup must
             // disregard case while the label read back keeps the spelling it was given.
             EXPECT_EQ(k.host.findLabelIdByName(u"RELEASE_9", id), 0);
             TRepLabel* label = nullptr;
             ASSERT_EQ(k.host.fetchLabel(id, label), 0);
             EXPECT_EQ(label->getDispName(), QvUString(u"Release_9"));
             delete label;
         }},
        {"insertQuery",
         [](Kept& k) {
             TRepQuery query;
             query.changeReposit(&k.host);
             query.setObjectName(u"q_released");
             auto* param = new TRepQueryParam;
             param->m_sequence = 1;
             param->m_paramId = kRefQueryLabel;
             param->m_operatorId = kRefQueryOperatorIs;
             query.insertQueryParam(param);
             return k.host.insertQuery(&query);
         },
         [](Kept& k) {
             unsigned id = 0;
             EXPECT_EQ(k.host.findQueryIdbyName(u"Q_RELEASED", id, 0), 0);
             TRepQuery* query = nullptr;
             ASSERT_EQ(k.host.fetchQuery(id, query), 0);
             // Counting the parameters shows that the query was kept with its content and not just
             // its name: the call inserted exactly one.
             EXPECT_EQ(query->getQueryParamCount(), 1u);
             delete query;
         }},
        {"applyLabel",
         [](Kept& k) {
             TRepLabel label = releaseLabel(k);
             RWTPtrOrderedVector<TRepVersionProps> versions;
             versions.append(firstVersionOf(k, u"EXP_TOTAL"));
             RWTValOrderedVector<unsigned> numbers;
             RWTPtrOrderedVector<TRepApplyStatus>* failures = nullptr;
             const int rc = k.host.applyLabel(&label, u"", versions, numbers, failures, 0);
             versions.clearAndDestroy();
             return rc;
         },
         [](Kept& k) {
             const TRepositObject* exp = k.made<TRepositObject>(u"EXP_TOTAL");
             RWTPtrOrderedVector<TRepLabel> labels;
             // Reads from the object's side: version 1 of EXP_TOTAL, the version that
             // firstVersionOf named in the call, must carry one label. The fetched labels belong
             // to the case, which destroys them.
             EXPECT_EQ(k.host.getLabelsByObject(k.folder.folderId, exp->getObjectType(), exp->getObjectId(),
                                                1, labels),
                       0);
             EXPECT_EQ(labels.entries(), 1u);
             labels.clearAndDestroy();
         },
         storeReleaseLabel},
        {"multiCheckIn", checkInExpression,
         [](Kept& k) { EXPECT_EQ(k.host.isCheckedOut(k.made<TRepositObject>(u"EXP_TOTAL")), 0); }},
        {"unCheckout", [](Kept& k) { return k.host.unCheckout(k.made<TRepositObject>(u"EXP_TOTAL")); },
         [](Kept& k) {
             TRepositObject* exp = k.made<TRepositObject>(u"EXP_TOTAL");
             EXPECT_EQ(k.host.isCheckedOut(exp), 0);
             // The prepare step left version 2 checked out, so undoing it must bring the object in
             // memory back from 2 to 1 as well as clear the check-out.
             EXPECT_EQ(exp->getVersionNumber(0), 1u);
         },
         // Checked in, then changed: version 2 is checked out.
         [](Kept& k) {
             auto* exp = k.made<TRepWidget>(u"EXP_TOTAL");
             if (checkInExpression(k) != 0) return -1;
             // Lock and modified mark are set before the save so that the save cache takes the
             // object as changed and writes version 2. Without a change, there would be no
             // check-out for unCheckout to undo.
             exp->setLockFlags(TRepositObject::LK_WRITE);
             exp->setModified(1);
             zostrstream log;
             // The save's own answer becomes the answer of the prepare step, so a failed save
             // stops the test before unCheckout is tried.
             return k.host.lastHeldCache()->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
         }},
        {"storeDeploymentGroup",
         [](Kept& k) {
             TRepDeploymentGroup group;
             // The group brings its own id, 7, and the seen step expects the lookup by name to
             // return that same number and not a newly given one.
             group.setObjectId(7);
             group.setObjectName(u"grp");
             RWTPtrOrderedVector<TRepVersionProps> members;
             members.append(firstVersionOf(k, u"EXP_TOTAL"));
             members.append(firstVersionOf(k, u"ORDERS_OUT"));
             const int rc = k.host.storeDeploymentGroup(group, members);
             members.clearAndDestroy();
             return rc;
         },
         [](Kept& k) {
             unsigned id = 0;
             EXPECT_EQ(k.host.findDeploymentGroupIdByName(u"GRP", id), 0);
             EXPECT_EQ(id, 7u);
             // One reference row per member: EXP_TOTAL and ORDERS_OUT make 2 under group 7.
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_CM_DEPLOY_REF WHERE DEP_GROUP_ID = ?", 7), 2);
         }},
    };
    // Turned on in a repository without versioning; the others run in a versioned one.
    for (WriteCase& c : cases) c.versioned = std::string(c.op) != "turnOnVersioning";
    return cases;
}

// Ends right after the equals sign, so a use has to append the quoted name, and may add a further
// condition such as the object type. The ? is bound to the id of the object the shortcut points
// to, not to an id of the shortcut.
const char* const kShortcutRows =
    "SELECT COUNT(*) FROM OPB_SHORTCUT WHERE OBJECT_ID = ? AND SHORTCUT_NAME = ";

// Builds the table anew on each call: kept kinds first, then the ERP rows, the refused ones, those
// passed on to another operation, and the versioned ones. Building it runs no operation, so the
// test that needs just the names can call it too.
std::vector<WriteCase> writeCases() {
    std::vector<WriteCase> cases = {
        {"updateDBD",
         [](Kept& k) {
             TRepSource* source = k.renamed<TRepSource>(u"ORDERS", u"ORDERS_RENAMED");
             TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
             if (dbd == nullptr || dbd->getSource() == nullptr) return -2;
             // The new name is set on the source, but the operation is given the definition that
             // owns it, so updateDBD must write the source along with its definition.
             dbd->getSource()->setName(u"ORDERS_RENAMED");
             return k.host.updateDBD(dbd);
         },
         [](Kept& k) {
             const TRepSource* source = k.made<TRepSource>(u"ORDERS_RENAMED");
             ASSERT_NE(source, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS_RENAMED", source->getDBD()->getName(), id, spare, spare2,
                                           text, 0, 0, 0),
                       0);
             EXPECT_EQ(id, source->getObjectId());
             // Reset before the second lookup: the first one left the source's id here, and a
             // lookup that finds nothing might not touch it. The 0 expected below then means that
             // the old name is gone.
             id = 0;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS", source->getDBD()->getName(), id, spare, spare2, text, 0,
                                           0, 0),
                       0);
             EXPECT_EQ(id, 0u);
         }},
        {"updateConnection",
         [](Kept& k) {
             TRepConnection* connection = k.renamed<TRepConnection>(u"Conn_Orders", u"Conn_Renamed");
             if (connection == nullptr) return -2;
             connection->setName(u"Conn_Renamed");
             return k.host.updateConnection(connection, QvUString());
         },
         [](Kept& k) {
             const TRepConnection* saved = k.made<TRepConnection>(u"Conn_Renamed");
             ASSERT_NE(saved, nullptr);
             // Fetched anew, since saved is the sample's own object and shows the new name even if
             // nothing was written. The name on this copy is what proves the write.
             const std::unique_ptr<TRepConnection> read = k.connection(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getName(), QvUString(u"Conn_Renamed"));
             unsigned id = 0;
             EXPECT_EQ(k.host.findConnectionId(u"Conn_Renamed", saved->getObjectType(), id), 0);
             EXPECT_EQ(id, saved->getObjectId());
         }},
        {"updateWidgets",
         [](Kept& k) {
             TRepWidget* widget = k.renamed<TRepWidget>(u"EXP_TOTAL", u"EXP_RENAMED");
             if (widget == nullptr) return -2;
             widget->setName(u"EXP_RENAMED");
             RWTPtrOrderedVector<TRepWidget> widgets;
             widgets.append(widget);
             const int rc = k.host.updateWidgets(widgets);
             // Emptied without destroying: the widget belongs to the sample, and the seen step
             // looks it up there again.
             widgets.clear();
             return rc;
         },
         [](Kept& k) {
             const TRepWidget* saved = k.made<TRepWidget>(u"EXP_RENAMED");
             ASSERT_NE(saved, nullptr);
             EXPECT_EQ(k.widgetId(u"EXP_RENAMED", saved->getObjectType()), saved->getObjectId());
             // The old name has to be gone as well. An update that stored a second copy under the
             // new name would pass the check above and fail this one.
             EXPECT_EQ(k.widgetId(u"EXP_TOTAL", saved->getObjectType()), 0u);
             const std::unique_ptr<TRepTable> read = k.widget(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getDispName(), QvUString(u"EXP_RENAMED"));
         }},
        {"updateShortCut",
         [](Kept& k) {
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT_RENAMED");
             return k.host.updateShortCut(&shortcut, 0, 0);
         },
         [](Kept& k) {
             const int64_t target = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT_RENAMED'", target), 1);
             // One row under the new name and none under the old: a plain insert in place of an
             // update would leave both.
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT'", target), 0);
         },
         [](Kept& k) {
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT");
             return k.host.insertShortCut(&shortcut, 0, 0);
         }},
        {"insertSourceShortCut", [](Kept& k) { return sourceShortcutCall(k, u"SC_ORDERS", false); },
         [](Kept& k) {
             const int64_t source = k.made<TRepSource>(u"ORDERS")->getObjectId();
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_ORDERS' AND OBJECT_TYPE = 25", source), 1);
         }},
        {"updateSourceShortCut", [](Kept& k) { return sourceShortcutCall(k, u"SC_ORDERS_RENAMED", true); },
         [](Kept& k) {
             const int64_t source = k.made<TRepSource>(u"ORDERS")->getObjectId();
             EXPECT_EQ(
                 k.count(std::string(kShortcutRows) + "'SC_ORDERS_RENAMED' AND OBJECT_TYPE = 25", source), 1);
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_ORDERS' AND OBJECT_TYPE = 25", source), 0);
         },
         [](Kept& k) { return sourceShortcutCall(k, u"SC_ORDERS", false); }},
        {"deleteShortCut",
         [](Kept& k) {
             // The shortcut to delete is a new object equal to the inserted one, so the host must
             // recognise it by its content and not by the object it was given earlier.
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT");
             return k.host.deleteShortCut(&shortcut, 0);
         },
         [](Kept& k) {
             const int64_t target = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT'", target), 0);
         },
         [](Kept& k) {
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT");
             return k.host.insertShortCut(&shortcut, 0, 0);
         }},
        {"deleteWidget",
         [](Kept& k) {
             TRepWidget* widget = k.made<TRepWidget>(u"EXP_TOTAL");
             return widget != nullptr ? k.host.deleteWidget(widget, 0) : -2;
         },
         [](Kept& k) {
             // The object in memory outlives the deletion in the store, and its id and type are
             // what the checks below look for.
             const TRepWidget* gone = k.made<TRepWidget>(u"EXP_TOTAL");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.widget(gone->getObjectId()), nullptr);
             EXPECT_EQ(k.widgetId(u"EXP_TOTAL", gone->getObjectType()), 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_WIDGET WHERE WIDGET_ID = ?", gone->getObjectId()),
                       0);
             // The fields are counted apart from the transformation's own row, since a deletion
             // that stopped at OPB_WIDGET would leave them behind with no owner.
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_WIDGET_FIELD WHERE WIDGET_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteMapplet",
         [](Kept& k) {
             auto* mapplet = k.made<TMappletWidget>(u"MPLT_CLEAN");
             return mapplet != nullptr ? k.host.deleteMapplet(mapplet, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TMappletWidget>(u"MPLT_CLEAN");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.widget(gone->getObjectId()), nullptr);
             EXPECT_EQ(k.widgetId(u"MPLT_CLEAN", gone->getObjectType()), 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_WIDGET WHERE WIDGET_ID = ?", gone->getObjectId()),
                       0);
             // A mapplet also has a row in OPB_MAPPING that refers to it through REF_WIDGET_ID,
             // and that row must go with it.
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_MAPPING WHERE REF_WIDGET_ID = ?", gone->getObjectId()), 0);
         }},
        {"deleteConnection",
         [](Kept& k) {
             TRepConnection* connection = k.made<TRepConnection>(u"Conn_Orders");
             return connection != nullptr ? k.host.deleteConnection(connection, 0) : -2;
         },
         [](Kept& k) {
             const TRepConnection* gone = k.made<TRepConnection>(u"Conn_Orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.connection(gone->getObjectId()), nullptr);
             unsigned id = 0;
             EXPECT_EQ(k.host.findConnectionId(u"Conn_Orders", gone->getObjectType(), id), 0);
             EXPECT_EQ(id, 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_CNX WHERE OBJECT_ID = ?", gone->getObjectId()), 0);
         }},
        {"deleteScheduler",
         [](Kept& k) {
             auto* scheduler = k.made<TRepScheduler>(u"sch_orders");
             return scheduler != nullptr ? k.host.deleteScheduler(scheduler, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TRepScheduler>(u"sch_orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.scheduler(gone->getObjectId()), nullptr);
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_SCHEDULER WHERE SCHEDULER_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteSessionConfig",
         [](Kept& k) {
             auto* config = k.made<TSessionConfig>(u"default_session_config");
             return config != nullptr ? k.host.deleteSessionConfig(config, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TSessionConfig>(u"default_session_config");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.config(gone->getObjectId()), nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             EXPECT_EQ(k.host.getDefaultSessionConfigId(k.folder.folderId, id, spare, spare2), 0);
             // Whether the folder now has another default or none is left open. The check is that
             // the deleted configuration is no longer handed out as the default.
             EXPECT_NE(id, gone->getObjectId());
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_SESSION_CONFIG WHERE CONFIG_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteDBD",
         [](Kept& k) {
             TRepSource* source = k.made<TRepSource>(u"ORDERS_FILE");
             return source != nullptr && source->getDBD() != nullptr ? k.host.deleteDBD(source->getDBD(), 0)
                                                                     : -2;
         },
         [](Kept& k) {
             const TRepSource* gone = k.made<TRepSource>(u"ORDERS_FILE");
             ASSERT_NE(gone, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS_FILE", gone->getDBD()->getName(), id, spare, spare2, text,
                                           0, 0, 0),
                       0);
             EXPECT_EQ(id, 0u);
             EXPECT_EQ(k.host.sourceExists(gone->getObjectId(), 0, 0), 0);
             // The operation was given the definition, yet the source must go too. The two rows
             // are looked up by different ids: OPB_SRC by the source's and OPB_DBD by the
             // definition's.
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_SRC WHERE SRC_ID = ?", gone->getObjectId()), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_DBD WHERE DBDID = ?", gone->getDBD()->getObjectId()),
                       0);
         }},
        {"deleteTarget",
         [](Kept& k) {
             TRepTarget* target = k.made<TRepTarget>(u"ORDERS_OUT");
             return target != nullptr ? k.host.deleteTarget(target, 0) : -2;
         },
         [](Kept& k) {
             const TRepTarget* gone = k.made<TRepTarget>(u"ORDERS_OUT");
             ASSERT_NE(gone, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findTargetId(u"ORDERS_OUT", id, spare, spare2, text, 0, 0, 0), 0);
             EXPECT_EQ(id, 0u);
             // Looked up by id as well as by name, because the two questions go through different
             // operations of the host and both must agree that the target is gone.
             EXPECT_EQ(k.host.targetExists(gone->getObjectId(), 0, 0), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_TARG WHERE TARGET_ID = ?", gone->getObjectId()), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ?", gone->getObjectId()),
                       0);
         }},
        {"insertTargetKeywords",
         [](Kept& k) {
             RWTValOrderedVector<QvUString> keywords;
             keywords.append(u"orders");
             return k.host.insertTargetKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1,
                                                keywords);
         },
         [](Kept& k) {
             EXPECT_EQ(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1),
                       std::vector<QvUString>{QvUString(u"orders")});
         }},
        {"updateTargetKeywords",
         [](Kept& k) {
             RWTValOrderedVector<QvUString> keywords;
             keywords.append(u"daily");
             return k.host.updateTargetKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1,
                                                keywords);
         },
         [](Kept& k) {
             // Compares the whole list, so the keyword stored in the prepare step must have been
             // replaced. An update that appended would give orders and daily and fail here.
             EXPECT_EQ(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1),
                       std::vector<QvUString>{QvUString(u"daily")});
         },
         ordersKeyword},
        {"deleteTargetKeywords",
         [](Kept& k) {
             return k.host.deleteTargetKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1);
         },
         [](Kept& k) {
             EXPECT_TRUE(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1).empty());
         },
         ordersKeyword},
        {"updateTarget",
         [](Kept& k) {
             TRepTarget* target = k.renamed<TRepTarget>(u"ORDERS_OUT", u"ORDERS_RENAMED");
             if (target == nullptr) return -2;
             target->setName(u"ORDERS_RENAMED");
             return k.host.updateTarget(target);
         },
         [](Kept& k) {
             const TRepTarget* saved = k.made<TRepTarget>(u"ORDERS_RENAMED");
             ASSERT_NE(saved, nullptr);
             EXPECT_EQ(k.targetId(u"ORDERS_RENAMED"), saved->getObjectId());
             EXPECT_EQ(k.targetId(u"ORDERS_OUT"), 0u);
             // Exactly one row under the id: a rename that wrote the target again without removing
             // the old row would give 2.
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_TARG WHERE TARGET_ID = ?", saved->getObjectId()), 1);
             // Renaming must not cost the target its fields. Their number is left open, so a
             // change to the sample's columns does not disturb this case.
             EXPECT_GT(k.count("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ?", saved->getObjectId()),
                       0);
         }},
        {"updateMapping",
         [](Kept& k) {
             auto* mapping = k.renamed<TLoaderMapping>(u"m_orders", u"m_renamed");
             if (mapping == nullptr) return -2;
             mapping->setName(u"m_renamed");
             return k.host.updateMapping(mapping, 0);
         },
         [](Kept& k) {
             const auto* saved = k.made<TLoaderMapping>(u"m_renamed");
             ASSERT_NE(saved, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findMappingId(u"m_renamed", id, spare, spare2, text, 0, 0, 0), 0);
             EXPECT_EQ(id, saved->getObjectId());
             // The transformations placed in the mapping must survive its rename, so their rows
             // are counted under the same mapping id.
             EXPECT_GT(
                 k.count("SELECT COUNT(*) FROM OPB_WIDGET_INST WHERE MAPPING_ID = ?", saved->getObjectId()),
                 0);
         }},
        {"updateTask",
         [](Kept& k) {
             auto* session = k.renamed<TRepTask>(u"s_m_orders", u"s_renamed");
             if (session == nullptr) return -2;
             session->setName(u"s_renamed");
             return k.host.updateTask(session);
         },
         [](Kept& k) {
             const auto* saved = k.made<TRepTask>(u"s_renamed");
             ASSERT_NE(saved, nullptr);
             EXPECT_EQ(k.taskId(u"s_renamed", saved->getObjectType()), saved->getObjectId());
             EXPECT_EQ(k.taskId(u"s_m_orders", saved->getObjectType()), 0u);
         }},
        {"updateScheduler",
         [](Kept& k) {
             auto* scheduler = k.renamed<TRepScheduler>(u"sch_orders", u"sch_renamed");
             if (scheduler == nullptr) return -2;
             scheduler->setName(u"sch_renamed");
             return k.host.updateScheduler(scheduler);
         },
         [](Kept& k) {
             const auto* saved = k.made<TRepScheduler>(u"sch_renamed");
             ASSERT_NE(saved, nullptr);
             const std::unique_ptr<TRepositObject> read = k.scheduler(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getDispName(), QvUString(u"sch_renamed"));
         }},
        {"updateSessionConfig",
         [](Kept& k) {
             auto* config = k.renamed<TSessionConfig>(u"default_session_config", u"config_renamed");
             if (config == nullptr) return -2;
             config->setName(u"config_renamed");
             return k.host.updateSessionConfig(config);
         },
         [](Kept& k) {
             const auto* saved = k.made<TSessionConfig>(u"config_renamed");
             ASSERT_NE(saved, nullptr);
             const std::unique_ptr<TRepositObject> read = k.config(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getDispName(), QvUString(u"config_renamed"));
         }},
        {"updateMapplet",
         [](Kept& k) {
             auto* mapplet = k.renamed<TMappletWidget>(u"MPLT_CLEAN", u"MPLT_RENAMED");
             if (mapplet == nullptr) return -2;
             mapplet->setName(u"MPLT_RENAMED");
             return k.host.updateMapplet(mapplet);
         },
         [](Kept& k) {
             const auto* saved = k.made<TMappletWidget>(u"MPLT_RENAMED");
             ASSERT_NE(saved, nullptr);
             EXPECT_EQ(k.widgetId(u"MPLT_RENAMED", saved->getObjectType()), saved->getObjectId());
             EXPECT_EQ(k.widgetId(u"MPLT_CLEAN", saved->getObjectType()), 0u);
         }},
        {"deleteMapping",
         [](Kept& k) {
             auto* mapping = k.made<TLoaderMapping>(u"m_orders");
             return mapping != nullptr ? k.host.deleteMapping(mapping, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TLoaderMapping>(u"m_orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.host.mappingExists(gone->getObjectId(), 0, 0), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_MAPPING WHERE MAPPING_ID = ?", gone->getObjectId()),
                       0);
         }},
        {"deleteTask",
         [](Kept& k) {
             auto* flow = k.made<TRepTask>(u"wf_orders");
             return flow != nullptr ? k.host.deleteTask(flow, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TRepTask>(u"wf_orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.host.taskExists(gone->getObjectId(), 0, 0), 0);
             EXPECT_EQ(k.taskId(u"wf_orders", gone->getObjectType()), 0u);
             // Deleting the workflow must also remove the rows for the tasks placed in it, which
             // are tied to it by WORKFLOW_ID.
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_TASK_INST WHERE WORKFLOW_ID = ?", gone->getObjectId()), 0);
         }},
        {"insertSAPFunctionInstance",
         [](Kept& k) {
             TRepSAPFunctionInstance instance;
             return k.host.insertSAPFunctionInstance(&instance, k.folder.folderId, 40, 1);
         },
         [](Kept& k) {
             // The store is asked by the name of the operation that reads such rows, with the same
             // folder, 40 and 1 that the insert was given. A difference in one of the three would
             // look for other rows.
             EXPECT_EQ(k.host.storedSAPRowCount("fetchSAPProgramFlow", k.folder.folderId, 40, 1), 1u);
         }},
        {"insertSAPFunctionInstances",
         [](Kept& k) {
             RWTPtrOrderedVector<TRepSAPFunctionInstance> instances;
             instances.append(new TRepSAPFunctionInstance);
             instances.append(new TRepSAPFunctionInstance);
             const int rc = k.host.insertSAPFunctionInstances(instances, k.folder.folderId, 40, 1);
             instances.clearAndDestroy();
             return rc;
         },
         [](Kept& k) {
             // Two instances give 2, though the case before also wrote under 40 and 1: each case
             // has its own repository, so the counts do not add up to 3.
             EXPECT_EQ(k.host.storedSAPRowCount("fetchSAPProgramFlow", k.folder.folderId, 40, 1), 2u);
         }},
    };
    // A save and the fetch that reads its rows do not share a number: what saveSAPInfoPart2 writes
    // is read by fetchSAPInfoPart3. The pairs must follow this shift, or the seen step counts rows
    // of another kind.
    for (const auto& [op, fetch] : {std::pair{"saveSAPProgramFlow", "fetchSAPInfoPart2"},
                                    std::pair{"saveSAPInfoPart2", "fetchSAPInfoPart3"},
                                    std::pair{"saveSAPInfoPart3", "fetchSAPInfoPart4"},
                                    std::pair{"saveSAPInfoPart4", "fetchSAPInfoPart5"}})
        cases.push_back({op,
                         [op = std::string(op)](Kept& k) {
                             RWTPtrOrderedVector<TObject> rows;
                             rows.append(new TRepSAPFunctionInstance);
                             rows.append(new TRepSAPFunctionInstance);
                             const unsigned f = k.folder.folderId;
                             // The last branch takes whatever the others did not match. A further
                             // pair added to the loop needs a branch of its own here, or it would
                             // run saveSAPInfoPart4 under another name.
                             const int rc =
                                 op == "saveSAPProgramFlow" ? k.host.saveSAPProgramFlow(rows, f, 41, 1)
                                 : op == "saveSAPInfoPart2" ? k.host.saveSAPInfoPart2(rows, f, 41, 1)
                                 : op == "saveSAPInfoPart3" ? k.host.saveSAPInfoPart3(rows, f, 41, 1)
                                                            : k.host.saveSAPInfoPart4(rows, f, 41, 1);
                             rows.clearAndDestroy();
                             return rc;
                         },
                         [fetch = std::string(fetch)](Kept& k) {
                             // op and fetch are captured as strings of their own because the
                             // loop's bindings are gone when the case runs. The count of 2 matches
                             // the two rows appended in the call.
                             EXPECT_EQ(k.host.storedSAPRowCount(fetch, k.folder.folderId, 41, 1), 2u);
                         }});
    // The kinds the host does not keep: each is refused whatever it is given.
    const std::vector<std::pair<const char*, std::function<int(TRefRepository&)>>> refused = {
        {"insertServerObject", [](TRefRepository& h) { return h.insertServerObject(nullptr); }},
        {"updateServerObject", [](TRefRepository& h) { return h.updateServerObject(nullptr, 0); }},
        {"deleteServerObject", [](TRefRepository& h) { return h.deleteServerObject(nullptr, 0); }},
        {"insertServerNetwork", [](TRefRepository& h) { return h.insertServerNetwork(nullptr); }},
        {"updateServerNetwork", [](TRefRepository& h) { return h.updateServerNetwork(nullptr); }},
        {"deleteServerNetwork", [](TRefRepository& h) { return h.deleteServerNetwork(nullptr, 0); }},
        {"insertRepositoryInfo", [](TRefRepository& h) { return h.insertRepositoryInfo(nullptr); }},
        {"updateRepositoryInfo", [](TRefRepository& h) { return h.updateRepositoryInfo(nullptr); }},
        {"deleteRepositoryInfo", [](TRefRepository& h) { return h.deleteRepositoryInfo(u"Writes"); }},
        {"insertBusComponent", [](TRefRepository& h) { return h.insertBusComponent(nullptr); }},
        {"updateBusComponent", [](TRefRepository& h) { return h.updateBusComponent(nullptr); }},
        {"deleteBusComponent", [](TRefRepository& h) { return h.deleteBusComponent(nullptr); }},
        {"insertBCF", [](TRefRepository& h) { return h.insertBCF(nullptr, 0); }},
        {"updateBCF", [](TRefRepository& h) { return h.updateBCF(nullptr); }},
        {"deleteBCF", [](TRefRepository& h) { return h.deleteBCF(nullptr, 0, 0); }},
        {"insertSAPStructure", [](TRefRepository& h) { return h.insertSAPStructure(nullptr); }},
        {"insertSAPFunction", [](TRefRepository& h) { return h.insertSAPFunction(nullptr); }},
        {"saveProgramInfo", [](TRefRepository& h) { return h.saveProgramInfo(nullptr); }},
        {"updateProgramInfo", [](TRefRepository& h) { return h.updateProgramInfo(nullptr); }},
        {"saveMappingPart1", [](TRefRepository& h) { return h.saveMappingPart1(nullptr); }},
        {"saveMappingPart2", [](TRefRepository& h) { return h.saveMappingPart2(nullptr); }},
        {"saveYgExprList", [](TRefRepository& h) { return h.saveYgExprList(nullptr); }},
        {"saveYgExprList2", [](TRefRepository& h) { return h.saveYgExprList2(nullptr); }},
        {"setWorkflowDeleted", [](TRefRepository& h) { return h.setWorkflowDeleted(nullptr); }},
        {"updatePermissions",
         [](TRefRepository& h) {
             // An empty list is passed on purpose: the refusal must come even when there is
             // nothing to write.
             RWTPtrOrderedVector<TPermField> permissions;
             return h.updatePermissions(nullptr, permissions);
         }},
        {"updateObjectPermissions",
         [](TRefRepository& h) {
             RWTPtrOrderedVector<TPermField> permissions;
             return h.updateObjectPermissions(h.getUser(), nullptr, permissions);
         }},
        {"logWorkletStart", [](TRefRepository& h) { return h.logWorkletStart(nullptr); }},
        {"logTaskStart", [](TRefRepository& h) { return h.logTaskStart(nullptr); }},
        {"logWorkflowStart", [](TRefRepository& h) { return h.logWorkflowStart(nullptr); }},
        {"logSessWidgetEnd", [](TRefRepository& h) { return h.logSessWidgetEnd(nullptr); }},
        {"logSessionEnd", [](TRefRepository& h) { return h.logSessionEnd(nullptr); }},
        {"logWorkletEnd", [](TRefRepository& h) { return h.logWorkletEnd(nullptr); }},
        {"logTaskEnd", [](TRefRepository& h) { return h.logTaskEnd(nullptr); }},
        {"logWorkflowEnd", [](TRefRepository& h) { return h.logWorkflowEnd(nullptr); }},
    };
    for (const auto& [op, call] : refused)
        cases.push_back({op, [call = call](Kept& k) { return call(k.host); }, nullptr});
    // The interface's own bodies that pass a server or hub on to the server operations.
    const std::vector<std::tuple<const char*, const char*, std::function<int(TRefRepository&)>>> passedOn = {
        {"InsertRepServerInfo", "insertServerObject",
         [](TRefRepository& h) { return h.InsertRepServerInfo(nullptr); }},
        {"UpdateRepServerInfo", "updateServerObject",
         [](TRefRepository& h) { return h.UpdateRepServerInfo(nullptr, 0); }},
        {"DeleteRepServerInfo", "deleteServerObject",
         [](TRefRepository& h) { return h.DeleteRepServerInfo(nullptr, 0); }},
        {"InsertWebServicesHub", "insertServerObject",
         [](TRefRepository& h) { return h.InsertWebServicesHub(nullptr); }},
        {"UpdateWebServicesHub", "updateServerObject",
         [](TRefRepository& h) { return h.UpdateWebServicesHub(nullptr, 0); }},
        {"DeleteWebServicesHub", "deleteServerObject",
         [](TRefRepository& h) { return h.DeleteWebServicesHub(nullptr, 0); }},
    };
    // The fourth place, prepare, has to be written out as null to reach named. For
    // InsertRepServerInfo the message must bear insertServerObject, the operation that finally
    // refuses, while op stays the name looked for in the header.
    for (const auto& [op, named, call] : passedOn)
        cases.push_back({op, [call = call](Kept& k) { return call(k.host); }, nullptr, nullptr, named});
    // The loop keeps the returned vector alive until it ends, so its rows may be moved out instead
    // of copied.
    for (WriteCase& c : refusedWithoutKeeping()) cases.push_back(std::move(c));
    for (WriteCase& c : versionedCases()) cases.push_back(std::move(c));
    return cases;
}

// Writing operations the host keeps with bodies of their own, which a save of the sample folder
// runs and its tests read back (SampleFolder, DepRowsTest), or which the versioning, label, query,
// ERP and deployment tests read back.
const std::set<std::string> kKeptElsewhere = {
    "insertFolder",
    "insertDBD",
    "insertTarget",
    "updateTarget",
    "insertMapping",
    "updateMapping",
    "insertWidget",
    "insertMapplet",
    "updateMapplet",
    "insertScheduler",
    "updateScheduler",
    "insertSessionConfig",
    "updateSessionConfig",
    "insertConnection",
    "insertTask",
    "updateTask",
    "insertShortCut",
    "insertEmptyVersion",
    "applyLabel",
    "refreshQueryCriteria",
    "insertSAPFunctionInstance",
    "saveSAPProgramFlow",
    "saveSAPInfoPart2",
    "saveSAPInfoPart3",
    "saveSAPInfoPart4",
    "deleteFolderContent",
};

// Operations whose names read as writes but that keep nothing: why each is not one.
const std::map<std::string, std::string> kNotWrites = {
    {"postFormattedMessage", "shows a message"},
    {"postDeleteObject", "told after a deletion the host has carried out"},
    {"postDeployProcessing", "told after a deployment, whose rows the table access wrote"},
    {"postDeployGroup", "told after a group's deployment"},
    {"copyObjectStep", "told which step of a copy runs"},
    {"setDeployFlag", "a mode of the handle"},
    {"setupMappingAttrValues", "fills attribute values in memory while a mapping is fetched"},
    {"reserveSequenceIds", "hands out ids"},
    {"createClientCompareObject", "makes an object in memory"},
    {"createCompareFetcher", "makes an object in memory"},
    {"createRepositoryObject", "makes an object in memory"},
    {"multiPreSaveCheck", "asks whether objects may be saved"},
    {"setProjId", "chooses the folder the handle works in"},
    {"SetSessionOverrideFlag", "a mode of the handle"},
    {"refreshSequenceValues", "reads a transformation's sequence values back"},
    {"setDateFormat", "a setting of the connection"},
    {"setCnxAttr", "a setting of the connection"},
    {"setProxyUser", "a setting of the connection"},
    {"setDBPoolElem", "hands the connection's pool element over"},
    {"removeDBPoolElem", "takes the connection's pool element back"},
    {"login", "signs a user in on the connection"},
    {"logOut", "signs the user out of the connection"},
};

// The text of a source file of the project.
std::string sourceText(const std::string& relative) {
    // Paths are taken from the parent of TEST_DATA_DIR, so "host/refrepository.h" lies beside the
    // data folder. A file that cannot be opened gives an empty string and no error, which is why
    // the caller asserts that the text is not empty.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Runs each row of the table once, in memory. What decides the expected outcome is seen: with it
// the call must answer 0 and the result must be readable, without it the call must answer -1 with
// a message that says so.
TEST(HostWrites, EveryWritingOperationKeepsWhatItIsGivenOrRefusesTheKind) {
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.op);
        Kept kept;
        // An assertion that fails here leaves the whole test, so later rows are not run. One that
        // fails inside a seen step leaves just that lambda, and the loop goes on.
        ASSERT_EQ(kept.build(std::string(), c.versioned), 0) << kept.why;
        if (c.prepare) ASSERT_EQ(c.prepare(kept), 0) << kept.host.getAppErrorStr().toUtf8();
        // Cleared after the set-up, so the message read further down is the call's own and not one
        // left over from build or prepare.
        kept.host.setAppErrorStr(QvUString());
        // Opened after the set-up and read right after the call, so that what is counted belongs
        // to the operation under test.
        const RefAssertScope misuse;
        const int rc = c.call(kept);
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
        if (c.seen) {
            ASSERT_EQ(rc, 0) << kept.host.getAppErrorStr().toUtf8();
            c.seen(kept);
            continue;
        }
        EXPECT_EQ(rc, -1);
        const std::string why = kept.host.getAppErrorStr().toUtf8();
        // An answer of -1 alone could come from some other failure, such as a rejected argument.
        // The fixed wording tells a refusal of the kind apart from that.
        EXPECT_NE(why.find("The reference host does not keep"), std::string::npos) << why;
        EXPECT_NE(why.find(c.named != nullptr ? c.named : c.op), std::string::npos) << why;
    }
}

// The list of writing operations is every operation of the repository's interface whose name says
// it writes, whether the host supplies it or leaves the interface's own body: each has a case above,
// is supplied by the host and shown kept by another test, or is named as not a write with the
// reason.
TEST(HostWrites, TheCasesCoverEveryWritingOperationOfTheInterface) {
    const std::string base = sourceText("../reposit/repository/repbase.h");
    // A comment above a declaration may hold words and brackets of its own: comments go first.
    const std::string host =
        std::regex_replace(sourceText("host/refrepository.h"), std::regex("//[^\n]*"), "");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(host.empty());
    // Takes the word right before the opening bracket as the operation's name: from "virtual int
    // updateTarget(" it captures updateTarget. The return type is matched lazily, so it can span
    // several words or hold a pointer sign.
    const std::regex operation(R"(virtual\s+[\w:<>\*&\s]+?\b(\w+)\s*\()");
    // Matches the start of a name, whatever its case, so InsertRepServerInfo is included. It also
    // draws in login under "log" and setupMappingAttrValues under "set"; names like these are
    // answered by an entry with its reason in kNotWrites.
    const std::regex writing(
        "^(insert|update|delete|save|purge|set|apply|log|refresh|post|copy|create|mark|"
        "unDelete|remove|reserve|store|change|multiPreSave)",
        std::regex::icase);
    std::set<std::string> supplied;
    // Finds the names the host overrides: a word, its parameter list, perhaps const, then
    // override. Parameters may not hold a semicolon or an opening brace, which keeps a match from
    // running on into the next declaration.
    const std::regex overrides(R"(\b(\w+)\s*\([^;{]*\)\s*(const\s*)?override)");
    for (auto it = std::sregex_iterator(host.begin(), host.end(), overrides); it != std::sregex_iterator();
         ++it)
        supplied.insert((*it)[1]);
    std::set<std::string> covered;
    // A set, so the overloads of purgeTarget count as one name. Cases whose names the pattern does
    // not match, such as unCheckout, do no harm here, since the check runs from the interface to
    // the table.
    for (const WriteCase& c : writeCases()) covered.insert(c.op);
    size_t writes = 0;
    for (auto it = std::sregex_iterator(base.begin(), base.end(), operation); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        if (!std::regex_search(name, writing)) continue;
        // Counts declarations and not distinct names, so overloads add one each.
        ++writes;
        EXPECT_TRUE(covered.count(name) || kKeptElsewhere.count(name) || kNotWrites.count(name))
            << name << " writes, and neither a case nor a list names it";
        // Shown kept elsewhere only where the host's own body keeps it.
        if (kKeptElsewhere.count(name)) EXPECT_TRUE(supplied.count(name)) << name << " is not supplied";
    }
    // The interface has some 150 of them: a pattern that found few would pass over the rest.
    EXPECT_GT(writes, 140u);
}

namespace {

// While it lives, statements the store refuses are counted instead of failing the test.
size_t g_refusedStatements = 0;
// Installing the handler is the initialiser of previous, so it happens before the constructor's
// body sets the count to zero. The count is shared by the whole program, so two of these alive at
// once would spoil each other's number; the tests keep one at a time.
struct RefusalsCounted {
    // Starts the count afresh for each case, as the variable outlives the object.
    RefusalsCounted() { g_refusedStatements = 0; }
    // Puts the earlier handler back, after which a refused statement is treated as before.
    ~RefusalsCounted() { RefSqlStore::setFailureHandler(previous); }
    RefSqlStore::FailureHandler previous =
        RefSqlStore::setFailureHandler([](const std::string&) { ++g_refusedStatements; });
};

}  // namespace

// A write the store refuses at any statement, first to last, answers -1 naming the operation, what
// it was given and the store's reason, and leaves every row as it was before the call: the old
// name is still found and no row of it is half written. Once the store lets it through, the write
// is kept whole.
TEST(HostWrites, AWriteRefusedAtAnyStatementLeavesTheStateBeforeItWhole) {
    for (const WriteCase& c : writeCases()) {
        // Rows without a seen step are refused whatever happens, so they have no kept state to
        // compare and are passed over.
        if (!c.seen) continue;
        SCOPED_TRACE(c.op);
        Kept kept;
        ASSERT_EQ(kept.build(std::string(), c.versioned), 0) << kept.why;
        if (c.prepare) ASSERT_EQ(c.prepare(kept), 0) << kept.host.getAppErrorStr().toUtf8();
        RefSqlStore& store = kept.host.store();
        // Taken after prepare, so it is the state right before the call. Each refused try is
        // compared with this one text, which also shows that refusals do not add up to a change
        // over many tries.
        const std::string before = refStoreDump(store);
        const RefusalsCounted counted;
        int rc = -1;
        unsigned refusals = 0;
        // An operation of three statements is refused at n = 1, 2 and 3 and goes through at n = 4,
        // leaving refusals at 3. The upper bound just ends the loop for an operation that would
        // not get through; rc is then still -1 and fails the assertion after it.
        for (unsigned n = 1; n < 5000; ++n) {
            // Cleared for each try, or the message of the try before could satisfy the checks on
            // this one.
            kept.host.setAppErrorStr(QvUString());
            store.failStatementAfter(n, "refused at statement " + std::to_string(n));
            rc = c.call(kept);
            // Disarmed before anything else touches the store: the dump below runs statements too,
            // and an armed refusal left over from a call that used fewer than n could hit it.
            store.failStatementAfter(0);
            if (rc == 0) break;
            ++refusals;
            // Stops at the first unexpected answer, such as the -2 a case gives when the sample
            // lacks its object, as further tries would tell nothing more.
            ASSERT_EQ(rc, -1) << "statement " << n;
            const std::string why = kept.host.getAppErrorStr().toUtf8();
            EXPECT_NE(why.find(c.op), std::string::npos) << why;
            EXPECT_NE(why.find("refused at statement " + std::to_string(n)), std::string::npos) << why;
            ASSERT_EQ(refStoreDump(store), before) << "refused at statement " << n << ": " << why;
        }
        ASSERT_EQ(rc, 0) << kept.host.getAppErrorStr().toUtf8();
        // Shows that the operation reached the store at all: without a single refusal the loop
        // would have proved nothing about restoring the state.
        EXPECT_GT(refusals, 0u);
        // One refused statement per refused try: an operation that met a second refusal in the
        // same try would make this count larger than the number of tries.
        EXPECT_EQ(g_refusedStatements, refusals);
        c.seen(kept);
    }
}

// Two handles on one file, as two processes have: while one holds a write of its own, every write
// of the other waits its time and is then refused, naming what it was given and the store's reason,
// with the file as it was; once the first lets go, the same write is kept whole.
TEST(HostWrites, AWriteWhileAnotherHandleHoldsTheFileIsRefusedWholeAndKeptAfter) {
    // The cases share this path one after another, so the file has to be removed at the end of
    // each round.
    const std::string path = ::testing::TempDir() + "host_writes_held.db";
    for (const WriteCase& c : writeCases()) {
        if (!c.seen) continue;
        SCOPED_TRACE(c.op);
        {
            // The inner block closes both handles before the file is removed below it.
            Kept kept;
            ASSERT_EQ(kept.build(path, c.versioned), 0) << kept.why;
            if (c.prepare) ASSERT_EQ(c.prepare(kept), 0) << kept.host.getAppErrorStr().toUtf8();
            RefSqlStore& store = kept.host.store();
            // Keeps the wait on the held file short, since each case runs into it.
            store.setBusyTimeout(50);
            const std::string before = refStoreDump(store);
            RefSqlStore other(path);
            ASSERT_EQ(other.isOpen(), 1) << other.lastError();
            // In SQLite this takes the write lock at once, without a row having to be written.
            // Other handles can still read, so the held file can be dumped further down.
            ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), 0);
            {
                // Lives just around the call that is meant to be refused. The retry below runs
                // with the earlier handler back in place, so a refusal there is not silently
                // counted.
                const RefusalsCounted counted;
                kept.host.setAppErrorStr(QvUString());
                EXPECT_EQ(c.call(kept), -1);
                EXPECT_GT(g_refusedStatements, 0u);
            }
            const std::string why = kept.host.getAppErrorStr().toUtf8();
            EXPECT_NE(why.find(c.op), std::string::npos) << why;
            // This is SQLite's own text for a file held by another connection, so the refusal is
            // shown to come from the lock and to carry the store's reason.
            EXPECT_NE(why.find("database is locked"), std::string::npos) << why;
            // Compared while the other handle still holds the lock, so the state seen is the one
            // the refused call left.
            EXPECT_EQ(refStoreDump(store), before);
            // Lets go of the lock. The other handle wrote nothing, so the file's rows stay as they
            // were.
            ASSERT_EQ(other.exec("ROLLBACK"), 0);
            // The same call on the same objects: a renaming case has already changed the name in
            // memory, and renamed finds the object under it.
            ASSERT_EQ(c.call(kept), 0) << kept.host.getAppErrorStr().toUtf8();
            c.seen(kept);
        }
        // The next case has to start on a new file, without the rows of this one.
        std::remove(path.c_str());
    }
}
