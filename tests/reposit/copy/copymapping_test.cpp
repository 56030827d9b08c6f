// A mapping copied into a second folder of the same repository arrives under a new id with the
// same instances and brings along the definitions it uses; a copy that fails leaves nothing in the
// second folder and frees every copy it made.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/compare/tmapdiff.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace {

// A host that, like a minimal one, does not supply getConnectorObject: a copy between two folders
// through one handle must not need it.
class OneHandleHost : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    void* getConnectorObject() override { return TRepositoryBase::getConnectorObject(); }
};

struct CopyRun : samplecopy::Run<OneHandleHost> {
    const TLoaderMapping* mapping() const {
        return dynamic_cast<const TLoaderMapping*>(named(u"m_orders", 21u));
    }
};

// The client's one call: the objects, unattended, from the folder's cache into the second one's.
int copyObjects(CopyRun& run, const std::vector<const TRepositObject*>& objects, TFolderCacheManager& from,
                TFolderCacheManager& into, zostrstream& log, TCopyObjects& copier) {
    return samplecopy::copyBatch(run.host, from, into, objects, log, copier);
}

int copyMapping(CopyRun& run, TFolderCacheManager& from, TFolderCacheManager& into, zostrstream& log,
                TCopyObjects&& copier = TCopyObjects()) {
    return copyObjects(run, {run.mapping()}, from, into, log, copier);
}

// The definitions a mapping's instances use, other than the ones only it holds.
std::vector<const TRepTable*> sharedDefinitions(const TLoaderMapping& mapping) {
    std::vector<const TRepTable*> shared;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        const TRepTable* definition = instance->getWidget();
        if (definition != nullptr && definition->isReusable()) shared.push_back(definition);
    }
    return shared;
}

// The mapping comparer finds the two alike: the mappings themselves and every instance, paired by
// name, with its definition and links.
void expectAlike(TLoaderMapping* original, TLoaderMapping* copy) {
    TCompareMappings compare(original, copy);
    const TMapDiffResults* diff = compare.compareMappings();
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->m_mappingDiffFlag, 0u);
    ASSERT_NE(diff->m_instanceDiffs, nullptr);
    EXPECT_EQ(diff->m_instanceDiffs->entries(), original->getWidgetInstances().entries());
    for (const TInstanceDiff* pair : *diff->m_instanceDiffs) {
        ASSERT_NE(pair->m_instance1, nullptr);
        SCOPED_TRACE(pair->m_instance1->getDispName().toUtf8());
        EXPECT_EQ(pair->getInstanceDiffFlag(), 0u);
    }
}

TEST(CopyMapping, AMappingCopiedToASecondFolderArrivesEqualWithTheDefinitionsItUses) {
    RefAssertScope assertions;
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    ASSERT_NE(run.mapping(), nullptr);
    TFolderCacheManager& from = *run.from;
    TFolderCacheManager& into = *run.into;
    zostrstream log;
    ASSERT_EQ(copyMapping(run, from, into, log), TCopyObjects::CopyDone)
        << log.str().toUtf8() << assertions.sites();
    ASSERT_EQ(into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << log.str().toUtf8() << assertions.sites();

    // The second folder knows the copy by name from its saved rows, under an id of its own.
    TFolderCacheManager copyFolder(&run.host, run.copyFolderId, 0);
    ASSERT_EQ(copyFolder.connect(), 0);
    const unsigned copyId = copyFolder.getMappingId(u"m_orders", 0, 0);
    ASSERT_NE(copyId, 0u);
    EXPECT_NE(copyId, run.mapping()->getObjectId());
    TLoaderMapping* copy = into.getMapping(copyId, 0, 0, 1, 0, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSubjectId(1), run.copyFolderId);

    TLoaderMapping* original = from.getMapping(run.mapping()->getObjectId(), 0, 0, 1, 0, 1);
    ASSERT_NE(original, nullptr);
    expectAlike(original, copy);

    // Every shared definition came along into the second folder under its own name and a new id;
    // the copy's instances use those, never the first folder's.
    const std::vector<const TRepTable*> theirs = sharedDefinitions(*original);
    ASSERT_EQ(theirs.size(), 4u);  // source, target, reusable expression, mapplet
    for (const TRepTable* mine : sharedDefinitions(*copy)) {
        SCOPED_TRACE(mine->getDispName().toUtf8());
        EXPECT_EQ(mine->getSubjectId(1), run.copyFolderId);
        for (const TRepTable* other : theirs) EXPECT_NE(mine->getObjectId(), other->getObjectId());
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// Saved and then read back through a new cache of the second folder, the copy is the mapping it
// was copied from: every instance, the mapplet's among them, with the same definitions and links,
// and as valid; its mapplet instance uses the mapplet the copy brought into the second folder.
TEST(CopyMapping, AMappingCopiedToASecondFolderReadsBackWholeAfterItsSave) {
    RefAssertScope assertions;
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    zostrstream log;
    ASSERT_EQ(copyMapping(run, *run.from, *run.into, log), TCopyObjects::CopyDone)
        << log.str().toUtf8() << assertions.sites();
    ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << log.str().toUtf8() << assertions.sites();
    const unsigned copiedMapplet = run.into->getMappletId(u"MPLT_CLEAN", 0, 1);
    ASSERT_NE(copiedMapplet, 0u);

    TFolderCacheManager original(&run.host, run.folder.folderId, 0), copied(&run.host, run.copyFolderId, 0);
    ASSERT_EQ(original.connect(), 0);
    ASSERT_EQ(copied.connect(), 0);
    TLoaderMapping* mine = original.getMapping(run.mapping()->getObjectId(), 0, 0, 0, 1, 1);
    ASSERT_NE(mine, nullptr);
    TLoaderMapping* copy = nullptr;
    {
        TAutoSetResetSubjectId in(&run.host, run.copyFolderId);  // look-ups by name ask the current folder
        const unsigned copyId = copied.getMappingId(u"m_orders", 0, 0);
        ASSERT_NE(copyId, 0u);
        copy = copied.getMapping(copyId, 0, 0, 0, 1, 1);
    }
    ASSERT_NE(copy, nullptr) << assertions.sites();
    EXPECT_EQ(copy->getSubjectId(1), run.copyFolderId);
    EXPECT_EQ(copy->isValid(), mine->isValid());

    const TWidgetInstance* mapplet = copy->findInstanceByName(QvUString(u"MPLT_CLEAN"), 44);
    ASSERT_NE(mapplet, nullptr);
    ASSERT_NE(mapplet->getWidget(), nullptr);
    EXPECT_EQ(mapplet->getWidget()->getObjectId(), copiedMapplet);
    EXPECT_EQ(mapplet->getWidget()->getSubjectId(1), run.copyFolderId);

    expectAlike(mine, copy);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

using samplecopy::RenameMappings;

// Copied a second time into the same folder, the mapping needs a new name, while the definitions
// it uses, already there and identical, are reused rather than copied again.
TEST(CopyMapping, ASecondCopyReusesTheDefinitionsAlreadyInTheFolder) {
    RefAssertScope assertions;
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    TFolderCacheManager& from = *run.from;
    TFolderCacheManager& into = *run.into;
    zostrstream log;
    ASSERT_EQ(copyMapping(run, from, into, log), TCopyObjects::CopyDone) << log.str().toUtf8();
    const unsigned firstCopy = into.getMappingId(u"m_orders", 0, 1);
    const unsigned target = into.getTargetId(u"ORDERS_OUT", 1);
    const unsigned mapplet = into.getMappletId(u"MPLT_CLEAN", 0, 1);
    ASSERT_NE(target, 0u);
    ASSERT_NE(mapplet, 0u);

    ASSERT_EQ(copyMapping(run, from, into, log, RenameMappings()), TCopyObjects::CopyDone)
        << log.str().toUtf8() << assertions.sites();
    EXPECT_EQ(into.getMappingId(u"m_orders", 0, 1), firstCopy);
    TLoaderMapping* second = nullptr;
    RWTValOrderedVector<TRepositObject*> held(4);
    into.getAllObjects(held, 21);
    for (TRepositObject* object : held)
        if (object->getObjectId() != firstCopy) second = dynamic_cast<TLoaderMapping*>(object);
    EXPECT_EQ(held.entries(), 2u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getDispName(), QvUString(u"m_orders_again"));
    // The second copy's instances use the definitions the first one brought.
    std::vector<unsigned> used;
    for (const TRepTable* definition : sharedDefinitions(*second)) used.push_back(definition->getObjectId());
    EXPECT_NE(std::find(used.begin(), used.end(), target), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), mapplet), used.end());
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A client that leaves the mapplet out: the mapping cannot be made without it.
class LeaveOutMapplet : public TCopyObjects {
  protected:
    int canIncludeObject(TCopyGraphNode* node) override {
        return node->getObject()->getObjectType() == 44u ? 0 : TCopyObjects::canIncludeObject(node);
    }
};

// What the copy must have left in the second folder's cache after failing: nothing of its own.
void expectNothingCopied(TFolderCacheManager& into) {
    EXPECT_EQ(into.getMappingId(u"m_orders", 0, 1), 0u);
    EXPECT_EQ(into.getMappletId(u"MPLT_CLEAN", 0, 1), 0u);
    EXPECT_EQ(into.getTargetId(u"ORDERS_OUT", 1), 0u);
    EXPECT_EQ(into.getWidgetId(u"EXP_TOTAL", 5, 1), 0u);
}

// Two ways a copy fails once the copying has begun: the repository refuses the new ids, or a
// definition the mapping needs is left out. Either way the copies made so far are freed (the
// sanitizer's leak check sees any that is not) and the second folder is as it was.
TEST(CopyMapping, AFailedCopyLeavesNothingBehind) {
    for (const bool refuseIds : {true, false}) {
        SCOPED_TRACE(refuseIds ? "ids refused" : "mapplet left out");
        RefAssertScope assertions;
        CopyRun run;
        ASSERT_EQ(run.build(), 0) << run.why;
        TFolderCacheManager& from = *run.from;
        TFolderCacheManager& into = *run.into;
        zostrstream log;
        int rc = 0;
        if (refuseIds) {
            run.host.setResult("getNextSequence", -1);
            rc = copyMapping(run, from, into, log);
        } else {
            rc = copyMapping(run, from, into, log, LeaveOutMapplet());
        }
        EXPECT_EQ(rc, TCopyObjects::CopyStepFailed) << log.str().toUtf8();
        expectNothingCopied(into);
        // The first folder's objects are untouched and still usable.
        TLoaderMapping* original = from.getMapping(run.mapping()->getObjectId(), 0, 0, 1, 0, 1);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original->getWidgetInstances().entries(), run.mapping()->getWidgetInstances().entries());
        // A refusal is an answer, not a misuse.
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// A client that answers a source or target the folder holds already with a rename.
class RenameDefinitions : public TCopyObjects {
  protected:
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override {
        setAppliedObjectAction(1, TCopyConflict::Rename);
        setAppliedObjectAction(2, TCopyConflict::Rename);
        return TCopyObjects::doConfirmObjectCopy(items, flag);
    }
    using TCopyObjects::doConfirmObjectCopy;
};

// A client that proposes a name already taken, however often it is asked.
class ProposeTakenName : public RenameDefinitions {
  protected:
    int doObjectRename(TCopyGraphNode*, const QvUString&, const QvUString& extraName, QvUString& newName,
                       QvUString& newExtraName) override {
        newName = u"ORDERS_OUT";
        newExtraName = extraName;
        return 1;
    }
};

// A second copy of a source and a target into the folder that already holds them, answered with a
// rename: the copies take free names of their own beside the first ones, and nothing is reported
// as misuse.
// When no free name can be had, the copy fails as a failure, not a cancel, and says why in its log.
TEST(CopyMapping, ASecondCopyOfDefinitionsTakesFreeNamesOrFailsSayingWhy) {
    RefAssertScope assertions;
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    const TRepositObject* source = run.named(u"ORDERS", 1u);
    const TRepositObject* target = run.named(u"ORDERS_OUT", 2u);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    TFolderCacheManager& into = *run.into;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        zostrstream log;
        RenameDefinitions copier;
        ASSERT_EQ(copyObjects(run, {source, target}, *run.from, into, log, copier), TCopyObjects::CopyDone)
            << log.str().toUtf8() << " / " << copier.getLastError().toUtf8() << assertions.sites();
    }
    RWTValOrderedVector<TRepositObject*> targets(4), sources(4);
    into.getAllObjects(targets, 2);
    into.getAllObjects(sources, 1);
    std::set<std::string> targetNames, sourceNames;
    for (const TRepositObject* object : targets) targetNames.insert(object->getDispName().toUtf8());
    for (const TRepositObject* object : sources) {
        sourceNames.insert(object->getDispName().toUtf8());
        // A renamed source stays in the database it came from.
        EXPECT_EQ(object->getExtraName(), source->getExtraName());
    }
    EXPECT_EQ(targetNames.size(), 2u);
    EXPECT_EQ(sourceNames.size(), 2u);
    EXPECT_EQ(targetNames.count("ORDERS_OUT"), 1u);
    EXPECT_EQ(sourceNames.count("ORDERS"), 1u);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();

    zostrstream log;
    ProposeTakenName copier;
    EXPECT_EQ(copyObjects(run, {target}, *run.from, into, log, copier), TCopyObjects::CopyFailed);
    EXPECT_NE(log.str().toUtf8().find("ORDERS_OUT"), std::string::npos) << log.str().toUtf8();
    EXPECT_FALSE(copier.getLastError().isEmpty());
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace

// One copier used twice, into two folders in turn: the second copy arrives as whole as the first
// (the mapping with the definitions it uses), or is refused with a message; never done over less.
TEST(CopyMapping, ACopierUsedTwiceCopiesWholeTheSecondTimeOrRefusesWithAMessage) {
    RefAssertScope assertions;
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    TRepFolder third;
    third.setFolderId(run.copyFolderId + 1);
    third.setFolderName(u"Sales_Copy_2");
    ASSERT_EQ(run.host.insertFolder(&third), 0);
    // Connected when its round comes: connecting makes its folder the host's current one.
    TFolderCacheManager again(&run.host, run.copyFolderId + 1, 0);
    TCopyObjects copier;
    TFolderCacheManager* into[2] = {run.into.get(), &again};
    int answers[2] = {-1, -1};
    std::string logs[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(into[round]->connect(), 0);
        zostrstream log;
        answers[round] = copyMapping(run, *run.from, *into[round], log, std::move(copier));
        if (answers[round] == TCopyObjects::CopyDone)
            EXPECT_EQ(into[round]->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << log.str().toUtf8();
        logs[round] = log.str().toUtf8() + run.host.getError().toUtf8();
    }
    ASSERT_EQ(answers[0], TCopyObjects::CopyDone) << logs[0];
    TLoaderMapping* original = run.from->getMapping(run.mapping()->getObjectId(), 0, 0, 1, 0, 1);
    ASSERT_NE(original, nullptr);
    if (answers[1] == TCopyObjects::CopyDone) {
        TFolderCacheManager reread(&run.host, run.copyFolderId + 1, 0);
        ASSERT_EQ(reread.connect(), 0);
        const unsigned copyId = reread.getMappingId(u"m_orders", 0, 0);
        ASSERT_NE(copyId, 0u) << logs[1];
        TLoaderMapping* copy = reread.getMapping(copyId, 0, 0, 1, 0, 1);
        ASSERT_NE(copy, nullptr);
        expectAlike(original, copy);
        for (const TRepTable* mine : sharedDefinitions(*copy))
            EXPECT_EQ(mine->getSubjectId(1), run.copyFolderId + 1);
    } else {
        EXPECT_FALSE(logs[1].empty());
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}
