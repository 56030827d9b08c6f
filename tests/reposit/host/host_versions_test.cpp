// A versioned repository on the reference host: versions saved, checked out, checked in and
// undone, each fetched as it was stored; labels stored, applied and found again; queries stored and
// run over the versions; and what it refuses, with nothing written.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

constexpr eQVShortCutMode kFetchMode = static_cast<eQVShortCutMode>(3);

// The sample folder saved into a versioned repository on a file.
struct Versioned {
    NRTS registry;  // outlives the hosts that borrow it
    std::string path = ::testing::TempDir() + "host_versions.db";
    std::unique_ptr<TRefRepository> host = std::make_unique<TRefRepository>(u"Versions");
    SampleFolder folder;
    std::string why;
    ~Versioned() {
        host.reset();
        std::remove(path.c_str());
    }
    int build() {
        if (host->openFresh(path, 1, &registry) != 0 || host->turnOnVersioning() != 0) {
            why = "opening a versioned repository: " + host->getAppErrorStr().toUtf8();
            return -1;
        }
        if (buildSampleFolder(*host, u"Sales", 0, folder, why) != 0) return -1;
        host->setProjId(folder.folderId);
        return 0;
    }
    // A second handle on the file, as a later run opens it.
    std::unique_ptr<TRefRepository> reopen() {
        auto again = std::make_unique<TRefRepository>(u"Versions");
        EXPECT_EQ(again->open(path, 1, &registry), 0) << again->getAppErrorStr().toUtf8();
        again->setProjId(folder.folderId);
        return again;
    }
    TRepWidget* expression() {
        for (TRepositObject* object : folder.made)
            if (auto* w = dynamic_cast<TRepWidget*>(object); w != nullptr && w->getDispName() == u"EXP_TOTAL")
                return w;
        ADD_FAILURE() << "the sample has no EXP_TOTAL";
        return nullptr;
    }
    // The transformation of that version (0: the latest) read afresh; null when refused.
    std::unique_ptr<TRepWidget> fetched(TRefRepository& rep, unsigned id, unsigned version) {
        TRepTable* out = nullptr;
        if (rep.fetchWidget(id, version, 0, out, kFetchMode, 0, 0) != 0) out = nullptr;
        std::unique_ptr<TRepTable> held(out);
        auto* widget = dynamic_cast<TRepWidget*>(held.get());
        if (widget != nullptr) held.release();
        return std::unique_ptr<TRepWidget>(widget);
    }
    // Changes the object as an editor does, which holds its write lock: it is checked out as its
    // next version. Then the cache saves it.
    int changeAndSave(TRepWidget& widget, const char16_t* description) {
        widget.setLockFlags(TRepositObject::LK_WRITE);
        widget.setModified(1);
        widget.setDescription(description);
        zostrstream log;
        if (host->lastHeldCache() == nullptr ||
            host->lastHeldCache()->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0) {
            why = "saving: " + host->getError().toUtf8() + " " + log.str().toUtf8();
            return -1;
        }
        return 0;
    }
    int checkIn(TRepositObject& object) {
        RWTPtrOrderedVector<TRepositObject> objects;
        objects.append(&object);
        return host->multiCheckIn(objects);
    }
    unsigned latest(TRefRepository& rep, const TRepositObject& object) {
        unsigned version = 0;
        EXPECT_EQ(rep.getLatestVersionNumber(folder.folderId, object.getObjectId(), object.getObjectType(), 0,
                                             version, 0, 0, nullptr),
                  0)
            << rep.getAppErrorStr().toUtf8();
        return version;
    }
};

// A query of one criterion: parameter, operator and value.
TRepQueryParam* criterion(unsigned sequence, unsigned paramId, unsigned operatorId, const QvUString& value) {
    auto* param = new TRepQueryParam;
    param->m_sequence = sequence;
    param->m_paramId = paramId;
    param->m_operatorId = operatorId;
    auto* texts = new QvUStringVector::Vector;
    texts->append(value);
    param->m_valueLists.append(new QvUStringVector(texts, 1));
    return param;
}

// What each result found names: "id:version".
std::vector<std::string> found(const RWTPtrOrderedVector<TRepVersionProps>& results) {
    std::vector<std::string> out;
    for (const TRepVersionProps* r : results)
        out.push_back(std::to_string(r->getObjectId()) + ":" + std::to_string(r->getVersionNumber()));
    return out;
}

}  // namespace

// The story of one transformation: saved as version 1 (checked out by its saver), checked in,
// changed (checked out as version 2), checked in; both versions fetch as they were stored; a third
// version checked out is undone and the second stays the latest. A label applied to version 1 is
// listed by the object and found by name after reopening; a query by the label finds version 1,
// one by folder and time the objects changed since.
TEST(HostVersions, VersionsLabelsAndQueriesAreKeptAsRowsAndReadBackAfterReopening) {
    Versioned v;
    ASSERT_EQ(v.build(), 0) << v.why;
    const RefAssertScope misuse;
    EXPECT_EQ(v.host->isVersioningEnabled(), 1);
    EXPECT_EQ(v.reopen()->isVersioningEnabled(), 1);

    TRepWidget* exp = v.expression();
    ASSERT_NE(exp, nullptr);
    const unsigned id = exp->getObjectId();
    EXPECT_EQ(exp->getVersionNumber(0), 1u);
    EXPECT_EQ(v.host->isCheckedOut(exp), 1);
    ASSERT_EQ(v.checkIn(*exp), 0) << v.host->getAppErrorStr().toUtf8();
    EXPECT_EQ(v.host->isCheckedOut(exp), 0);
    EXPECT_EQ(exp->getIsVisible(0), static_cast<uint32_t>(REP_VIS_LATEST));
    EXPECT_EQ(v.latest(*v.host, *exp), 1u);

    ASSERT_EQ(v.changeAndSave(*exp, u"second"), 0) << v.why;
    EXPECT_EQ(exp->getVersionNumber(0), 2u);
    EXPECT_EQ(v.host->isCheckedOut(exp), 1);
    EXPECT_EQ(v.latest(*v.host, *exp), 1u);  // the one checked in
    exp->getVersionProps(0)->setComments(u"totals rounded");
    ASSERT_EQ(v.checkIn(*exp), 0) << v.host->getAppErrorStr().toUtf8();
    EXPECT_EQ(v.latest(*v.host, *exp), 2u);
    {
        TRepVersionProps* props = nullptr;
        ASSERT_EQ(v.host->fetchVersionProps(v.folder.folderId, id, exp->getObjectType(), 0, props), 0);
        std::unique_ptr<TRepVersionProps> held(props);
        auto* fat = dynamic_cast<TRepFatVersionProps*>(props);
        ASSERT_NE(fat, nullptr);
        EXPECT_EQ(fat->getVersionNumber(), 2u);
        EXPECT_EQ(fat->getVisible(), static_cast<uint32_t>(REP_VIS_LATEST));
        EXPECT_EQ(fat->getCOStatus(), 1u);
        EXPECT_EQ(fat->getComments(), QvUString(u"totals rounded"));
    }

    // Each version as it was stored, on a new handle too.
    for (TRefRepository* rep : {v.host.get(), v.reopen().release()}) {
        std::unique_ptr<TRefRepository> owned(rep == v.host.get() ? nullptr : rep);
        const auto first = v.fetched(*rep, id, 1), second = v.fetched(*rep, id, 2),
                   now = v.fetched(*rep, id, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(first->getVersionNumber(0), 1u);
        EXPECT_NE(first->getDescription(), QvUString(u"second"));
        EXPECT_EQ(second->getVersionNumber(0), 2u);
        EXPECT_EQ(second->getDescription(), QvUString(u"second"));
        EXPECT_EQ(now->getDescription(), QvUString(u"second"));
    }

    // A third version checked out, then undone: the second is the latest again.
    ASSERT_EQ(v.changeAndSave(*exp, u"third"), 0) << v.why;
    EXPECT_EQ(v.fetched(*v.host, id, 0)->getDescription(), QvUString(u"third"));
    ASSERT_EQ(v.host->unCheckout(exp), 0) << v.host->getAppErrorStr().toUtf8();
    EXPECT_EQ(v.host->isCheckedOut(exp), 0);
    EXPECT_EQ(exp->getVersionNumber(0), 2u);
    EXPECT_EQ(v.fetched(*v.host, id, 0)->getDescription(), QvUString(u"second"));
    EXPECT_EQ(v.fetched(*v.host, id, 3), nullptr);

    // One version per id, in the ids' order, as of a time after both check-ins.
    {
        RWTValOrderedVector<unsigned> ids, versions;
        ids.append(id);
        ids.append(999999);  // none has it
        ASSERT_EQ(v.host->multiGetVersionsToFetch(v.folder.folderId, exp->getObjectType(), ids, versions, 0),
                  -1);
        ids.removeAt(1);
        ASSERT_EQ(v.host->multiGetVersionsToFetch(v.folder.folderId, exp->getObjectType(), ids, versions,
                                                  static_cast<unsigned>(std::time(nullptr)) + 10),
                  0);
        ASSERT_EQ(versions.entries(), 1u);
        EXPECT_EQ(versions[0], 2u);
    }

    // A label stored, applied to version 1, listed by the object's version.
    TRepLabel label;
    label.changeReposit(v.host.get());
    label.setObjectName(u"Release_1");
    ASSERT_EQ(v.host->insertLabel(&label), 0) << v.host->getAppErrorStr().toUtf8();
    ASSERT_NE(label.getObjectId(), 0u);
    {
        RWTPtrOrderedVector<TRepVersionProps> versions;
        TRepVersionProps first;
        first.setObjectId(id);
        first.setObjectType(exp->getObjectType());
        first.setSubjectId(v.folder.folderId);
        first.setVersionNumber(1);
        versions.append(&first);
        RWTValOrderedVector<unsigned> numbers;
        RWTPtrOrderedVector<TRepApplyStatus>* failures = nullptr;
        ASSERT_EQ(v.host->applyLabel(&label, u"shipped", versions, numbers, failures, 0), 0)
            << v.host->getAppErrorStr().toUtf8();
        EXPECT_EQ(failures, nullptr);
        versions.clear();
    }
    const auto labelsOf = [&](TRefRepository& rep, unsigned version) {
        RWTPtrOrderedVector<TRepLabel> labels;
        EXPECT_EQ(rep.getLabelsByObject(v.folder.folderId, exp->getObjectType(), id, version, labels), 0);
        std::vector<std::string> names;
        for (const TRepLabel* l : labels) names.push_back(l->getDispName().toUtf8());
        labels.clearAndDestroy();
        return names;
    };
    EXPECT_EQ(labelsOf(*v.host, 1), std::vector<std::string>{"Release_1"});
    EXPECT_EQ(labelsOf(*v.host, 2), std::vector<std::string>{});
    {
        RWTPtrOrderedVector<TRepLabelRef> refs;
        ASSERT_EQ(v.host->getLabelReferences(v.folder.folderId, exp->getObjectType(), id, 0, refs), 0);
        ASSERT_EQ(refs.entries(), 1u);
        EXPECT_EQ(refs[0]->getLabelId(), label.getObjectId());
        EXPECT_EQ(refs[0]->getLabelName(), QvUString(u"Release_1"));
        EXPECT_EQ(refs[0]->getComments(), QvUString(u"shipped"));
        EXPECT_EQ(refs[0]->getVersionNumber(), 1u);
        refs.clearAndDestroy();
    }

    // Found by name, fetched and listed from the table, on a new handle.
    {
        const std::unique_ptr<TRefRepository> again = v.reopen();
        unsigned labelId = 0;
        ASSERT_EQ(again->findLabelIdByName(u"release_1", labelId), 0);
        EXPECT_EQ(labelId, label.getObjectId());
        TRepLabel* read = nullptr;
        ASSERT_EQ(again->fetchLabel(labelId, read), 0) << again->getAppErrorStr().toUtf8();
        std::unique_ptr<TRepLabel> held(read);
        EXPECT_EQ(read->getDispName(), QvUString(u"Release_1"));
        RWTPtrOrderedVector<TRepLabel> all;
        ASSERT_EQ(again->listAllLabels(all), 0);
        ASSERT_EQ(all.entries(), 1u);
        EXPECT_EQ(all[0]->getObjectId(), labelId);
        all.clearAndDestroy();
        EXPECT_EQ(labelsOf(*again, 1), std::vector<std::string>{"Release_1"});
    }

    // A query by the label, stored, fetched on a new handle and run there.
    TRepQuery byLabel;
    byLabel.changeReposit(v.host.get());
    byLabel.setObjectName(u"shipped_versions");
    byLabel.insertQueryParam(criterion(1, kRefQueryLabel, kRefQueryOperatorIs, u"RELEASE_1"));
    ASSERT_EQ(v.host->insertQuery(&byLabel), 0) << v.host->getAppErrorStr().toUtf8();
    {
        const std::unique_ptr<TRefRepository> again = v.reopen();
        unsigned queryId = 0;
        ASSERT_EQ(again->findQueryIdbyName(u"Shipped_Versions", queryId, 0), 0);
        EXPECT_EQ(queryId, byLabel.getObjectId());
        TRepQuery* read = nullptr;
        ASSERT_EQ(again->fetchQuery(queryId, read), 0) << again->getAppErrorStr().toUtf8();
        std::unique_ptr<TRepQuery> held(read);
        EXPECT_EQ(read->getQueryParamCount(), 1u);
        RWTPtrOrderedVector<TRepVersionProps> results;
        ASSERT_EQ(again->executeQuery(read, results), 0) << again->getAppErrorStr().toUtf8();
        EXPECT_EQ(found(results), std::vector<std::string>{std::to_string(id) + ":1"});
        for (const TRepVersionProps* r : results) EXPECT_NE(dynamic_cast<const TRepQueryResult*>(r), nullptr);
        results.clearAndDestroy();
    }

    // The objects of the folder changed after a time: the rest were saved a minute before.
    ASSERT_EQ(v.host->store().exec(
                  "UPDATE REF_VERSION SET UTC_SAVED = UTC_SAVED - 60 WHERE OBJECT_TYPE <> ? OR ID <> ?",
                  {int64_t{exp->getObjectType()}, int64_t{id}}),
              0);
    TRepQuery changed;
    changed.changeReposit(v.host.get());
    changed.setObjectName(u"changed_lately");
    changed.insertQueryParam(criterion(1, kRefQueryFolder, kRefQueryOperatorIs, u"sales"));
    changed.insertQueryParam(criterion(2, kRefQueryChangedAfter, kRefQueryOperatorAfter,
                                       QvUString(std::to_string(std::time(nullptr) - 30).c_str())));
    RWTPtrOrderedVector<TRepVersionProps> results;
    ASSERT_EQ(v.host->executeQuery(&changed, results), 0) << v.host->getAppErrorStr().toUtf8();
    EXPECT_EQ(found(results), std::vector<std::string>{std::to_string(id) + ":2"});
    results.clearAndDestroy();
    changed.insertQueryParam(criterion(3, kRefQueryFolder, kRefQueryOperatorIs, u"Elsewhere"));
    ASSERT_EQ(v.host->executeQuery(&changed, results), 0);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
}

// What a versioned repository refuses: each answers -1 with a message naming what it was given,
// writes nothing (every row of the store is as before) and reports no misuse.
TEST(HostVersions, ARefusalNamesWhatItWasGivenAndWritesNothing) {
    Versioned v;
    ASSERT_EQ(v.build(), 0) << v.why;
    TRepWidget* exp = v.expression();
    ASSERT_NE(exp, nullptr);
    ASSERT_EQ(v.checkIn(*exp), 0) << v.host->getAppErrorStr().toUtf8();
    TRepLabel stored;
    stored.changeReposit(v.host.get());
    stored.setObjectName(u"Release_1");
    ASSERT_EQ(v.host->insertLabel(&stored), 0) << v.host->getAppErrorStr().toUtf8();
    const unsigned id = exp->getObjectId(), type = exp->getObjectType(), folder = v.folder.folderId;
    TRefRepository target(u"Target");
    ASSERT_EQ(target.openFresh("", 3, &v.registry), 0);
    ASSERT_EQ(target.turnOnVersioning(), 0);
    v.host->deployData().useStore = 1;
    target.deployData().useStore = 1;

    // Labels version `version` of EXP_TOTAL with label.
    const auto apply = [&](TRepLabel& label, unsigned version) {
        TRepVersionProps props;
        props.setObjectId(id);
        props.setObjectType(type);
        props.setSubjectId(folder);
        props.setVersionNumber(version);
        RWTPtrOrderedVector<TRepVersionProps> versions;
        versions.append(&props);
        RWTValOrderedVector<unsigned> numbers;
        RWTPtrOrderedVector<TRepApplyStatus>* failures = nullptr;
        const int rc = v.host->applyLabel(&label, u"", versions, numbers, failures, 0);
        versions.clear();
        return rc;
    };
    std::string deployError;
    const struct {
        const char* what;
        std::function<int()> call;
        std::vector<std::string> named;  // in the message
    } cases[] = {
        {"a label never stored",
         [&] {
             TRepLabel ghost;
             ghost.setObjectId(777);
             ghost.setObjectName(u"Ghost");
             return apply(ghost, 1);
         },
         {"applyLabel", "label 777 \"Ghost\"", "never stored"}},
        {"a label on a version that does not exist",
         [&] { return apply(stored, 9); },
         {"applyLabel", "no version 9 of object " + std::to_string(id)}},
        {"a second label of a name stored",
         [&] {
             TRepLabel twin;
             twin.changeReposit(v.host.get());
             twin.setObjectName(u"RELEASE_1");
             return v.host->insertLabel(&twin);
         },
         {"insertLabel", "\"RELEASE_1\"", "stored already"}},
        {"a check-in of an object not checked out",
         [&] { return v.checkIn(*exp); },
         {"multiCheckIn", "\"EXP_TOTAL\"", "not checked out"}},
        {"an undone check-out of an object not checked out",
         [&] { return v.host->unCheckout(exp); },
         {"unCheckout", "\"EXP_TOTAL\"", "not checked out"}},
        {"a fetch of a version that does not exist",
         [&] { return v.fetched(*v.host, id, 9) == nullptr ? -1 : 0; },
         {"fetchWidget", "version 9 of transformation " + std::to_string(id)}},
        {"the latest version of an object not kept",
         [&] {
             unsigned version = 0;
             return v.host->getLatestVersionNumber(folder, 4242, type, 0, version, 0, 0, nullptr);
         },
         {"getLatestVersionNumber", "object 4242"}},
        {"the version properties of an object not kept",
         [&] {
             TRepVersionProps* props = nullptr;
             const int rc = v.host->fetchVersionProps(folder, 4242, type, 0, props);
             delete props;
             return rc;
         },
         {"fetchVersionProps", "object 4242"}},
        {"a group of a version that does not exist",
         [&] {
             TRepDeploymentGroup group;
             group.setObjectId(5);
             group.setObjectName(u"grp");
             TRepVersionProps member;
             member.setObjectId(id);
             member.setObjectType(type);
             member.setSubjectId(folder);
             member.setVersionNumber(9);
             RWTPtrOrderedVector<TRepVersionProps> members;
             members.append(&member);
             const int rc = v.host->storeDeploymentGroup(group, members);
             members.clear();
             return rc;
         },
         {"storeDeploymentGroup", "no version 9", "deployment group 5 \"grp\""}},
        {"a deployment of a group that does not exist",
         [&] {
             TDeployManager manager;
             const int rc = manager.copyObject(9, 0, 20, 99, v.host.get(), &target, 0);
             deployError = manager.getAppErrMsg().toUtf8();
             return rc == 0 ? 0 : -1;
         },
         {"deployment group 99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = refStoreDump(v.host->store()), targetBefore = refStoreDump(target.store());
        v.host->setAppErrorStr(QvUString());
        deployError.clear();
        const RefAssertScope misuse;
        EXPECT_EQ(c.call(), -1);
        const std::string why = deployError.empty() ? v.host->getAppErrorStr().toUtf8() : deployError;
        for (const std::string& word : c.named) EXPECT_NE(why.find(word), std::string::npos) << why;
        EXPECT_EQ(refStoreDump(v.host->store()), before);
        EXPECT_EQ(refStoreDump(target.store()), targetBefore);
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}

namespace {

// The labels a group deployment applies, in the source and in the target.
uint32_t g_sourceLabel = 0, g_targetLabel = 0;

// An unattended deployment: every question answered "go on" with the names offered; asked which
// labels to apply, the two above.
int deployUnattended(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;  // the sender's
    if (question->kind == 65) {
        for (uint32_t label : {g_sourceLabel, g_targetLabel}) {
            auto* item = new newName_t;
            item->id = label;
            answer->items.append(item);
        }
    } else {
        for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    }
    reply = answer;
    return 0;
}

// A versioned source whose folder was deployed into a second versioned repository: the group
// deployments below bring later versions of its objects after it.
struct GroupRun {
    Versioned v;
    std::string targetPath = ::testing::TempDir() + "host_versions_target.db";
    TRefRepository target{u"Target"};
    TRepLabel shipped, arrived;
    std::string why;
    ~GroupRun() {
        g_sourceLabel = g_targetLabel = 0;
        setDeployMessageFP(nullptr);
        std::remove(targetPath.c_str());
    }
    TRepositObject* made(const char16_t* name) {
        for (TRepositObject* object : v.folder.made)
            if (object->getDispName() == name) return object;
        ADD_FAILURE() << "the sample has no " << QvUString(name).toUtf8();
        return nullptr;
    }
    // Both repositories, the sample checked in, its folder deployed and both labels stored.
    int build() {
        if (v.build() != 0) return fail(v.why);
        if (target.openFresh(targetPath, 3, &v.registry) != 0 || target.turnOnVersioning() != 0)
            return fail("opening the target: " + target.getAppErrorStr().toUtf8());
        for (TRefRepository* rep : {v.host.get(), &target}) {
            rep->getUser()->addGroup(new TRepGroup(1, u"Administrators"));
            rep->deployData().useStore = 1;
        }
        RWTPtrOrderedVector<TRepositObject> all;
        for (const char16_t* name : {u"ORDERS_OUT", u"m_orders", u"EXP_TOTAL"})
            if (TRepositObject* object = made(name)) all.append(object);
        if (v.host->multiCheckIn(all) != 0) return fail("checking in: " + v.host->getAppErrorStr().toUtf8());
        // The folder goes first: a group's versions arrive in a folder the target holds.
        if (deploy(9, 1, v.folder.folderId) != 0) return -1;
        shipped.changeReposit(v.host.get());
        shipped.setObjectName(u"shipped");
        arrived.changeReposit(&target);
        arrived.setObjectName(u"arrived");
        if (v.host->insertLabel(&shipped) != 0 || target.insertLabel(&arrived) != 0)
            return fail("storing the labels");
        return 0;
    }
    // The object changed as an editor does and checked in as its next version.
    int change(TRepTable& object, const char16_t* description) {
        object.setLockFlags(TRepositObject::LK_WRITE);
        object.setModified(1);
        object.setDescription(description);
        zostrstream log;
        if (v.host->lastHeldCache()->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving: " + v.host->getError().toUtf8() + log.str().toUtf8());
        return v.checkIn(object) == 0 ? 0 : fail("checking in: " + v.host->getAppErrorStr().toUtf8());
    }
    int deploy(int kind, unsigned type, unsigned id) {
        const RefAssertScope misuse;
        setDeployMessageFP(&deployUnattended);
        TDeployManager manager;
        const int rc = manager.copyObject(kind, 0, type, id, v.host.get(), &target, 0);
        setDeployMessageFP(nullptr);
        if (rc != 0) return fail("deploying " + std::to_string(id) + ": " + manager.getAppErrMsg().toUtf8());
        if (misuse.count() != 0) return fail("misuse reported: " + misuse.sites());
        return 0;
    }
    // A static group of these versions stored and deployed with the labels.
    int deployGroup(const std::vector<std::pair<TRepositObject*, unsigned>>& versions) {
        TRepDeploymentGroup group;
        group.setObjectId(7);
        group.setObjectName(u"release_group");
        RWTPtrOrderedVector<TRepVersionProps> members;
        for (const auto& [object, version] : versions) {
            auto* member = new TRepVersionProps;
            member->setObjectId(object->getObjectId());
            member->setObjectType(object->getObjectType());
            member->setSubjectId(v.folder.folderId);
            member->setVersionNumber(version);
            members.append(member);
        }
        const int stored = v.host->storeDeploymentGroup(group, members);
        members.clearAndDestroy();
        if (stored != 0) return fail("storing the group: " + v.host->getAppErrorStr().toUtf8());
        unsigned groupId = 0;
        if (v.host->findDeploymentGroupIdByName(u"RELEASE_GROUP", groupId) != 0 || groupId != 7)
            return fail("finding the group");
        g_sourceLabel = shipped.getObjectId();
        g_targetLabel = arrived.getObjectId();
        return deploy(9, 20, groupId);
    }
    int fail(const std::string& text) {
        why = text;
        return -1;
    }
    unsigned targetFolder() {
        unsigned folder = 0;
        EXPECT_EQ(target.findFolderIdByName(u"Sales", folder), 0);
        EXPECT_NE(folder, 0u);
        return folder;
    }
    // The labels of that version of an object of the target.
    std::vector<std::string> targetLabels(const TRepositObject& object, unsigned version) {
        RWTPtrOrderedVector<TRepLabel> labels;
        EXPECT_EQ(target.getLabelsByObject(targetFolder(), object.getObjectType(), object.getObjectId(),
                                           version, labels),
                  0)
            << target.getAppErrorStr().toUtf8();
        std::vector<std::string> names;
        for (const TRepLabel* l : labels) names.push_back(l->getDispName().toUtf8());
        labels.clearAndDestroy();
        return names;
    }
};

// The names of a table's fields, in order.
std::vector<std::string> fieldNames(TRepTable& table) {
    RWTValOrderedVector<TTableField*> fields;
    EXPECT_EQ(table.getAllFields(fields, 1), 0);
    std::vector<std::string> names;
    for (const TTableField* field : fields)
        if (field != nullptr) names.push_back(field->getDispName().toUtf8());
    return names;
}

// A member that arrived is read back through a new folder cache of the target as the version the
// group brought: its description, version number, fields and the target's label.
void expectArrived(GroupRun& run, TRepTable& sent, const char16_t* description) {
    SCOPED_TRACE(sent.getDispName().toUtf8());
    TFolderCacheManager fresh(&run.target, run.targetFolder(), 0);
    ASSERT_EQ(fresh.connect(), 0);
    TRepositObject* got = fetchSampleCounterpart(fresh, &sent);
    auto* table = dynamic_cast<TRepTable*>(got);
    ASSERT_NE(table, nullptr) << "not found in the target";
    EXPECT_EQ(table->getDescription().toUtf8(), QvUString(description).toUtf8());
    EXPECT_EQ(table->getVersionNumber(0), 2u);
    EXPECT_FALSE(fieldNames(*table).empty());
    EXPECT_EQ(fieldNames(*table), fieldNames(sent));
    EXPECT_EQ(run.targetLabels(*got, 2), std::vector<std::string>{"arrived"});
}

}  // namespace

// A static group of two checked-in versions, stored with the host's helper, is deployed through
// the library's deployment into a second versioned repository after its folder: the version of the
// target changed since arrives there with its rows and is read back as that version, and the
// target's label marks both versions that arrived.
TEST(HostVersions, AStaticGroupOfTwoVersionsIsDeployedWithItsLabelAndReadBackThere) {
    GroupRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    auto* out = dynamic_cast<TRepTarget*>(run.made(u"ORDERS_OUT"));
    TRepositObject* mapping = run.made(u"m_orders");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(run.change(*out, u"sent with the group"), 0) << run.why;
    ASSERT_EQ(out->getVersionNumber(0), 2u);
    ASSERT_EQ(run.deployGroup({{out, 2u}, {mapping, 1u}}), 0) << run.why;
    TRefRepository& target = run.target;

    // The target's version 2 arrived there, under its name in the folder that arrived, with its
    // fields; version 1 is the one the folder brought.
    const unsigned folder = run.targetFolder();
    const auto rows = [&target](const std::string& sql, std::vector<RefSqlValue> values) {
        int64_t n = -1;
        EXPECT_EQ(
            target.store().exec(sql, values, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }),
            0)
            << sql;
        return n;
    };
    const int64_t targetId = rows(
        "SELECT MAX(OBJECT_ID) FROM OPB_VERSION_PROPS WHERE SUBJECT_ID = ? AND "
        "OBJECT_TYPE = 2 AND OBJECT_NAME = 'ORDERS_OUT'",
        {int64_t{folder}});
    ASSERT_GT(targetId, 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = 2 AND OBJECT_ID = ? AND "
                   "VERSION_NUMBER IN (1, 2) AND OBJECT_NAME = 'ORDERS_OUT'",
                   {targetId}),
              2);
    int64_t sentFields = -1;
    ASSERT_EQ(run.v.host->store().exec(
                  "SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ? AND VERSION_NUMBER = 2",
                  {int64_t{out->getObjectId()}},
                  [&sentFields](const RefSqlRow& row) { sentFields = std::get<int64_t>(row[0]); }),
              0);
    EXPECT_GT(sentFields, 0);
    EXPECT_EQ(
        rows("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ? AND VERSION_NUMBER = 2", {targetId}),
        sentFields);
    // Both members carry the target's label.
    for (const auto& [type, name] : {std::pair{2u, u"ORDERS_OUT"}, std::pair{21u, u"m_orders"}}) {
        SCOPED_TRACE(QvUString(name).toUtf8());
        int64_t labelled = -1;
        ASSERT_EQ(
            target.store().exec("SELECT COUNT(*) FROM OPB_CM_LABEL_REF R JOIN OPB_VERSION_PROPS P ON "
                                "P.OBJECT_TYPE = R.OBJECT_TYPE AND P.OBJECT_ID = R.OBJECT_ID AND "
                                "P.VERSION_NUMBER = R.VERSION_NUMBER WHERE R.LABEL_ID = ? AND "
                                "R.OBJECT_TYPE = ? AND P.SUBJECT_ID = ? AND P.OBJECT_NAME = ?",
                                {int64_t{run.arrived.getObjectId()}, int64_t{type}, int64_t{folder},
                                 QvUString(name).toUtf8()},
                                [&labelled](const RefSqlRow& row) { labelled = std::get<int64_t>(row[0]); }),
            0);
        EXPECT_EQ(labelled, 1);
    }
    // Read back by content through a new folder cache of the target: the version the group brought.
    expectArrived(run, *out, u"sent with the group");
}

// A reusable transformation in a group is deployed as its kind's other members are, without a
// misuse report, and read back there as the version the group brought.
TEST(HostVersions, AGroupHoldingAReusableTransformationIsDeployedAndReadBackThere) {
    GroupRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    TRepWidget* total = run.v.expression();
    ASSERT_NE(total, nullptr);
    ASSERT_EQ(run.change(*total, u"totals with the group"), 0) << run.why;
    ASSERT_EQ(total->getVersionNumber(0), 2u);
    ASSERT_EQ(run.deployGroup({{total, 2u}}), 0) << run.why;
    expectArrived(run, *total, u"totals with the group");
}
