// The session's extension bookkeeping against a real mapping: a reader's subtype changed on a
// source qualifier rebuilds the source's extension and its file reference; file references take
// new ids; components take the ids their objects were given.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/object/textlink.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/treptask.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

// Reader definitions 5 (no files) and 6 (with file information), both offered for database
// type 1; a sequence counter that starts at 300.
class SessExtnBookHost : public TRefRepository {
  public:
    // The first drawn id is therefore 300, and 23 is the folder that new file descriptions must
    // carry.
    SessExtnBookHost() {
        useSequences(300);
        setProjId(23);
    }
    // Only definition 6 has the file flag, so moving a source to subtype 6 calls for a file
    // reference and moving it to 5 does not.
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (uint32_t subtype : {5u, 6u}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(78, subtype);
            e->setName(QvUString::format(u"R%u", subtype));
            if (subtype == 6) e->setFlags(TRepSessionExtension::kHasFileInfo);
            out.append(e);
        }
        return 0;
    }
    // No link is marked as default here: the fixture gives its instances their extensions by hand,
    // so no default is ever needed.
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        for (uint32_t subtype : {5u, 6u}) {
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(78);
            link->setExtSubtype(subtype);
            out.append(link);
        }
        return 0;
    }
};

// SRC -> SQ -> TGT, a session bound to it, and the reader extensions (id 1) of SQ and SRC.
struct SessExtnBookFixture {
    // Builds by hand what a session build would produce, so that the ids are known: SRC is session
    // instance 1, SQ is 2 and TGT is 3. TGT gets no extension, as this host offers readers only.
    SessExtnBookFixture() {
        host.setDbTypeRegistry(&kit.registry);
        kit.mapping.changeReposit(&host);
        source = kit.source("SRC");
        qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        target = kit.target("TGT");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        session.changeReposit(&host);
        session.setMapping(&kit.mapping);
        uint32_t id = 0;
        for (TWidgetInstance* instance :
             {static_cast<TWidgetInstance*>(source), static_cast<TWidgetInstance*>(qualifier),
              static_cast<TWidgetInstance*>(target)}) {
            instance->changeReposit(&host);
            auto* sessionInstance =
                new TSessWidgetInstance(++id, instance->getInstanceName(), instance->getWidgetType());
            sessionInstance->changeReposit(&host);
            sessionInstance->setWidgetInstance(instance);
            session.addSessWidgetInstance(sessionInstance);
        }
        session.fixWidgetInstances();
        sourceInstance = session.getSessWidgetInstance(1);
        qualifierInstance = session.getSessWidgetInstance(2);
        // Source and qualifier share extension id 1, which is how the source reads through its
        // qualifier. The two extension objects are told apart by session instance and widget type.
        sourceInstance->setExtensionId(1);
        qualifierInstance->setExtensionId(1);
        qualifierExtension = addReader(qualifierInstance, 3);
        sourceExtension = addReader(sourceInstance, 1);
    }
    // Undoes the links while both sides still exist; the kit, which holds the registry, is
    // destroyed before the host.
    ~SessExtnBookFixture() {
        session.setMapping(nullptr);
        host.setDbTypeRegistry(nullptr);
    }
    // Adds a reader of subtype 5 under the shared id 1 for the given instance. The instance must
    // already have its id, since that is what ties the extension to it.
    TRepSessionExtension* addReader(TSessWidgetInstance* instance, uint32_t widgetType) {
        auto* e = new TRepSessionExtension;
        e->setRepository(&host);
        e->setExtnType(78, 5);
        e->setName(u"R5");
        e->setExtnId(1);
        e->setSessWidgInstId(instance->getInstanceId());
        e->setWidgetType(widgetType);
        session.addExtension(e);
        return e;
    }

    SessExtnBookHost host;
    vkit::Kit kit;
    TSourceInstance* source = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TTargetInstance* target = nullptr;
    TSessionTask session;
    TSessWidgetInstance* sourceInstance = nullptr;
    TSessWidgetInstance* qualifierInstance = nullptr;
    // Kept so that the tests can check that a change of subtype works on these very objects and
    // does not replace them.
    TRepSessionExtension* qualifierExtension = nullptr;
    TRepSessionExtension* sourceExtension = nullptr;
};

}  // namespace

// Only the qualifier's extension is passed in, yet the source's must follow. Subtype 6 renames
// both to R6 and gives the source one file reference. Choosing 5, the current subtype, leaves them
// as R5 without any.
TEST(SessionExtensionBookkeeping, AQualifiersNewSubtypeRebuildsItsSourcesExtensionAndFileReference) {
    struct Case {
        uint32_t subtype;
        const char16_t* name;
        size_t fileRefs;
    } cases[] = {{6, u"R6", 1}, {5, u"R5", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        SessExtnBookFixture f;
        // The instance's list of valid kinds has to be filled before a subtype can be checked
        // against it.
        ASSERT_EQ(f.qualifierInstance->setupValidExtensionTypes(), 0);
        ASSERT_EQ(f.qualifierInstance->isValidExtensionType(78, c.subtype), 1);
        RefAssertScope asserts;
        ASSERT_EQ(f.session.changeExtensionType(f.qualifierExtension, c.subtype), 0);
        // Both extensions are the same objects, still listed, with the new definition.
        ASSERT_EQ(f.session.getSessionExtensions().entries(), 2u);
        EXPECT_EQ(f.session.getSessionExtension(2, 1), f.qualifierExtension);
        EXPECT_EQ(f.session.getSessionExtension(1, 1), f.sourceExtension);
        for (const TRepSessionExtension* e : {f.qualifierExtension, f.sourceExtension}) {
            EXPECT_EQ(e->getExtnSubType(), c.subtype);
            EXPECT_EQ(e->getName(), QvUString(c.name));
            EXPECT_EQ(e->getExtnId(), 1u);
        }
        EXPECT_EQ(f.sourceExtension->getWidgetType(), 1u);
        EXPECT_EQ(f.sourceExtension->getSessWidgInstId(), 1u);
        EXPECT_EQ(f.qualifierExtension->getSessWidgInstId(), 2u);
        // A file reference only for the source, with a drawn id in the repository's folder.
        ASSERT_EQ(f.session.getFileRefs().entries(), c.fileRefs);
        if (c.fileRefs != 0) {
            const TSessFileRef* reference = f.session.getFileRefs()[0];
            EXPECT_EQ(reference->getSessWidgInstId(), 1u);
            ASSERT_NE(reference->getFileDesc(), nullptr);
            // 300 is the first number from the counter, so exactly this draw supplied the id, and
            // the reference and its description must agree on it.
            EXPECT_EQ(reference->getFileDescId(), 300u);
            EXPECT_EQ(reference->getFileDesc()->getFileId(), 300u);
            EXPECT_EQ(reference->getFileDesc()->getFolderId(), 23u);
        }
        // The qualifier changed to the same subtype, but it reads no file itself.
        EXPECT_EQ(f.session.getFileObject(2), nullptr);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(SessionExtensionBookkeeping, ASubtypeWithoutDefinitionChangesNothing) {
    SessExtnBookFixture f;
    ASSERT_EQ(f.qualifierInstance->setupValidExtensionTypes(), 0);
    // Gives the session a file reference to lose: a change that cleaned up before looking for the
    // definition would be caught by the last check.
    f.session.addFileRef(f.qualifierExtension, f.qualifierInstance);
    ASSERT_EQ(f.session.getFileRefs().entries(), 1u);
    // The definitions are listed once, then taken away: the instance still offers subtype 6.
    ASSERT_NE(f.host.getExtensionObject(78, 6), nullptr);
    // Renumbering the loaded definition from 6 to 66 makes a lookup of 6 fail, while the
    // instance's list, filled earlier, still allows it. The change thus gets past the first check
    // and fails at the second.
    f.host.getExtensionObject(78, 6)->setExtnType(78, 66);
    RefAssertScope asserts;
    EXPECT_EQ(f.session.changeExtensionType(f.qualifierExtension, 6), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(f.qualifierExtension->getExtnSubType(), 5u);
    // The source is untouched as well, so the failure comes before anything is passed on to it.
    EXPECT_EQ(f.sourceExtension->getExtnSubType(), 5u);
    EXPECT_EQ(f.session.getSessionExtensions().entries(), 2u);
    EXPECT_EQ(f.session.getFileRefs().entries(), 1u);
}

// A source gets a reference with or without a description of its own, and of type 1 in both cases.
// On a qualifier the type is 0, as it is not a file kind. If no id can be drawn, no reference is
// added at all.
TEST(SessionExtensionBookkeeping, FileReferencesCopyTheTransformationsDescriptionUnderANewId) {
    struct Case {
        bool described;
        bool onQualifier;
        uint32_t fileType;  // only sources (1) and targets (2) are file kinds
        int drawFails;
        size_t added;
    } cases[] = {
        {true, false, 1, 0, 1}, {false, false, 1, 0, 1}, {false, true, 0, 0, 1}, {false, false, 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.described) + std::to_string(c.onQualifier) +
                     std::to_string(c.drawFails));
        SessExtnBookFixture f;
        auto* definition = dynamic_cast<TRepSourceTarget*>(f.source->getWidget());
        ASSERT_NE(definition, nullptr);
        if (c.described) {
            auto* description = new TRepFileDesc;
            // 77 and the delimiter setting are markers: the setting must show up in the copy, the
            // id must not.
            description->setFileId(77);
            description->setFileType(1);
            description->setConsecutiveDelim(1);
            definition->setFlatFileObject(description);
        }
        // A non-zero result makes the id draw fail. It is set after the fixture is built, so it
        // affects only the call under test.
        f.host.setResult("getNextSequence", c.drawFails);
        RefAssertScope asserts;
        if (c.onQualifier)
            f.session.addFileRef(f.qualifierExtension, f.qualifierInstance);
        else
            f.session.addFileRef(f.sourceExtension, f.sourceInstance);
        ASSERT_EQ(f.session.getFileRefs().entries(), c.added);
        EXPECT_EQ(asserts.count(), c.drawFails != 0 ? 1u : 0u);
        // The failed draw left no reference to look at.
        if (c.added == 0) continue;
        const TRepFileDesc* copy = f.session.getFileRefs()[0]->getFileDesc();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, definition->getFlatFileObject());
        EXPECT_EQ(copy->getFileId(), 300u) << "never the definition's own id";
        EXPECT_EQ(f.session.getFileRefs()[0]->getFileDescId(), 300u);
        EXPECT_EQ(copy->getFileType(), c.fileType);
        // Shows that the contents were copied. Without a description the flag stays at 0.
        EXPECT_EQ(copy->getMask(TRepFileDesc::kConsecutiveDelimitersAsOne), c.described ? 1 : 0);
        // The new id goes to the copy alone; the definition keeps its own.
        if (c.described) EXPECT_EQ(definition->getFlatFileObject()->getFileId(), 77u);
    }
}

// The id is given to the object first and then taken over by the component. If the draw fails, the
// result is -1, the object stays at 0 and the component keeps its earlier 9.
TEST(SessionComponentIds, AComponentTakesTheIdItsObjectWasGiven) {
    struct Case {
        bool config;
        int drawFails;
        int result;
        uint32_t refId;
    } cases[] = {{true, 0, 0, 300}, {false, 0, 0, 300}, {true, 1, -1, 9}, {false, 1, -1, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.config) + std::to_string(c.drawFails));
        // A new host for each case restarts the counter, so every successful draw gives 300.
        SessExtnBookHost host;
        host.setResult("getNextSequence", c.drawFails);
        // The configuration and the task are declared before the components that refer to them, so
        // they outlive them.
        TSessionConfig config;
        config.changeReposit(&host);
        TRepTask task;
        task.changeReposit(&host);
        task.m_taskType = 65;
        task.m_reusable = 1;
        TConfigInstance configComponent;
        configComponent.m_componentType = TComponentInstance::kSessionConfig;
        configComponent.m_objectType = TComponentInstance::kSessionConfigType;
        TComponentTaskInstance taskComponent;
        taskComponent.m_componentType = TComponentInstance::kSuccessEmail;
        taskComponent.m_objectType = 65;
        configComponent.changeReposit(&host);
        taskComponent.changeReposit(&host);
        // Both kinds are driven through the base class, so the checks below are the same for a
        // configuration and a task.
        TComponentInstance* component = &taskComponent;
        if (c.config) {
            ASSERT_EQ(configComponent.setConfig(&config), 1);
            component = &configComponent;
        } else {
            ASSERT_EQ(taskComponent.setTask(&task), 1);
        }
        // An old value that differs from both 0 and 300, so it is clear whether the component's
        // reference was overwritten or left alone. It is set after the object is attached, so that
        // attaching cannot replace it.
        component->m_refObjectId = 9;
        RefAssertScope asserts;
        EXPECT_EQ(component->assignIds(nullptr), c.result);
        EXPECT_EQ(component->m_refObjectId, c.refId);
        EXPECT_EQ(component->getRefObject()->getObjectId(), c.drawFails != 0 ? 0u : 300u);
        EXPECT_EQ(asserts.count(), 0u);
    }
}
