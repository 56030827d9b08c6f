// The custom transformation instance: transaction and partitioning answers from its attributes,
// Is Active kept equal to the transformation's (refused when set, corrected after import), and
// the edit flags of its initialisation properties.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/support/xmlimport.h"

using namespace instkit;
using mapkit::MappingKit;

namespace {

using W = TMGExternalProcWidget;

class CustomInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue gives each message number a short text that shows the number and the
        // arguments in order, so a test can compare a whole message without the product wording.
        qvSetMsgCatalogue({{32303, u"[32303 %s %s]"}, {51443, u"[51443]"}, {51294, u"[51294 %s]"}});
        def = defineKind<W>(kit);
        def->setName(u"CT");
        custom = placeKind<TMGExternalProcInstance>(kit, "CT_INST", def);
        custom->enableErrorDisplay(0);
    }
    // The catalogue is not part of the fixture, so it is emptied here to keep these texts out of
    // later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    MappingKit kit;
    W* def = nullptr;
    TMGExternalProcInstance* custom = nullptr;
};

// Each row sets four attributes and lists the answers expected from them. Take active 1, scope 2,
// repeatable 2, generate 0: both readers return 2, and the instance is active for transaction
// control although it generates none. With scope 1 instead it would be in transaction scope and
// not active for control.
TEST_F(CustomInstance, ScopeAndRepeatabilityFollowIsActive) {
    struct Case {
        // Attribute values are texts, as they are stored; the expected answers in the next line
        // are the numbers the readers make of them.
        const char16_t *active, *scope, *repeatable, *generate;
        int wantScope, wantRepeatable, activeForTC, tcWidget, inTransactionScope, multipleGroups;
    };
    const Case cases[] = {
        // Passive: row scoped and repeatable whatever the other two say.
        {u"0", u"2", u"2", u"0", 0, 1, 0, 0, 0, 0},
        {u"0", u"1", u"0", u"0", 0, 1, 0, 0, 0, 0},
        // Generating transactions makes it a transaction control point even when passive.
        {u"0", u"2", u"2", u"1", 0, 1, 1, 1, 0, 0},
        {u"1", u"1", u"0", u"0", 1, 0, 0, 0, 1, 1},
        {u"1", u"2", u"2", u"0", 2, 2, 1, 0, 0, 1},
        {u"1", u"0", u"1", u"1", 0, 1, 1, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << kinds::utf8(k.active) << kinds::utf8(k.scope)
                                        << kinds::utf8(k.repeatable) << kinds::utf8(k.generate));
        // One instance serves all rows, so every row sets all four attributes. Leaving one out
        // would carry over the value of the row before.
        setOwn(custom, W::kIsActive, k.active);
        setOwn(custom, W::kTransformationScope, k.scope);
        setOwn(custom, W::kOutputIsRepeatable, k.repeatable);
        setOwn(custom, W::kGenerateTransaction, k.generate);
        EXPECT_EQ(custom->getTransformationScope(0), k.wantScope);
        EXPECT_EQ(custom->getOutputIsRepeatable(0), k.wantRepeatable);
        EXPECT_EQ(custom->isActiveForTC(), k.activeForTC);
        EXPECT_EQ(custom->isTCWidget(), k.tcWidget);
        EXPECT_EQ(custom->isInTransactionScope(0), k.inTransactionScope);
        EXPECT_EQ(custom->allowsMultipleInputGroups(), k.multipleGroups);
        // The global function has to agree with the method, since callers may reach the answer by
        // either way.
        EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(custom), k.activeForTC);
    }
}

// The own attributes and those of partition 0 are given opposite values, so each answer shows
// which tree it was read from. Scope comes from the own tree, while the generate flag, and with it
// isTCWidget, comes from the partition.
TEST_F(CustomInstance, ScopeReadersUseTheOwnTreeAndOthersThePartitions) {
    setOwn(custom, W::kIsActive, u"1");
    setOwn(custom, W::kTransformationScope, u"1");
    setOwn(custom, W::kGenerateTransaction, u"0");
    // The session is bound after the first own values are set. The lines below change the
    // partition's attributes and leave the instance's own as they were.
    Session bound(custom, 97, 1);
    bound.session->getAttributeRoot(0)->find(W::kTransformationScope)->setValue(u"2");
    bound.session->getAttributeRoot(0)->find(W::kGenerateTransaction)->setValue(u"1");
    bound.session->getAttributeRoot(0)->find(W::kModuleIdentifier)->setValue(u"mod");
    EXPECT_EQ(custom->getTransformationScope(0), 1);
    EXPECT_EQ(custom->getGenerateTrans(0), 1);
    EXPECT_EQ(custom->isTCWidget(), 1);
    EXPECT_EQ(custom->GetModuleName(0), QvUString(u"mod"));
    EXPECT_EQ(custom->hasPerGroupPartitions(), 1);
    setOwn(custom, W::kIsPartitionable, u"1");
    bound.session->getAttributeRoot(0)->find(W::kIsPartitionable)->setValue(u"0");
    // The own value says 1 and the partition says 0, so an answer of 1 means that this question is
    // settled by the own tree.
    EXPECT_EQ(custom->canPartitionUpstream(nullptr), 1);
}

// The caller's flag b must make no difference: the base rule is asked with 0 in its place both
// times, and the two lists have to match.
TEST_F(CustomInstance, PartitionTypesAreTheBaseRuleWithTheSecondFlagCleared) {
    for (int b : {0, 1}) {
        RWTValOrderedVector<TPartitionType> mine, base;
        custom->getValidPartitionTypes(&mine, 0, 0, b, 0);
        // The qualified name calls the base version directly; a plain call would run the override
        // again and compare it with itself.
        custom->TWidgetInstance::getValidPartitionTypes(&base, 0, 0, 0, 0);
        EXPECT_EQ(types(mine), types(base)) << b;
        // Two empty lists would also be equal, so this makes sure that the comparison had
        // something to compare.
        EXPECT_FALSE(mine.isEmpty());
    }
}

// A refusal returns -1, leaves a message and does not touch the stored value. The definition
// applies the same rule and keeps the message in its own error text.
TEST_F(CustomInstance, IsActiveCannotBeSetButOtherAttributesCan) {
    setOwn(custom, W::kIsActive, u"0");
    EXPECT_EQ(custom->iSetAttribute(W::kIsActive, u"", 0, 0, u"1"), -1);
    EXPECT_EQ(custom->getError(), QvUString(u"[51443]"));
    EXPECT_EQ(custom->getAttributes()->find(W::kIsActive)->getAttrValue(), QvUString(u"0"));

    // Cleared so that the error found after the unknown id 999 further down cannot be the refusal
    // from above.
    custom->clearError();
    EXPECT_EQ(custom->iSetAttribute(W::kTracingLevel, u"", 0, 0, u"4"), 0);
    EXPECT_EQ(custom->getInstTracingLevel(0), 4);
    EXPECT_NE(custom->getAttributes()->find(W::kTracingLevel)->isModified(), 0);
    EXPECT_EQ(custom->iSetAttribute(999, u"", 0, 0, u"4"), -1);
    EXPECT_FALSE(custom->getError().isEmpty());

    // The transformation refuses it with the same message.
    EXPECT_EQ(def->iSetAttribute(W::kIsActive, u"", 0, 0, u"1"), -1);
    EXPECT_EQ(def->getError(), QvUString(u"[51443]"));
}

// Imports an instance whose document says typeName, then reconciles Is Active after the import.
struct Imported {
    // Runs the import far enough for the instance to note the document's kind, then wipes the
    // error it caused, so that the context can serve for onPostCreate with empty message lists.
    Imported(TMGExternalProcInstance* instance, const char16_t* typeName) {
        element.addAttribute(u"NAME", u"CT_INST");
        element.addAttribute(u"TRANSFORMATION_TYPE", typeName);
        context = std::make_unique<ximport::RecordingContext>(
            element.getName(), 0, &element.getXMLAttributes(), nullptr, nullptr, &log, nullptr, nullptr, 0);
        context->errors = &errors;
        context->warnings = &warnings;
        // Without a repository the base import refuses every type name; the kind has noted the
        // document's kind before it asks.
        EXPECT_EQ(instance->constructUsing(context.get()), 0);
        context->setError(0);
        errors.clear();
    }
    // The context is given pointers to the element's attributes, the log and both message lists,
    // so it is declared last and destroyed first.
    TXMLElement element{u"INSTANCE"};
    zostrstream log;
    std::vector<std::string> errors, warnings;
    std::unique_ptr<ximport::RecordingContext> context;
};

TEST_F(CustomInstance, IsActiveIsCorrectedAfterImportWithAWarningUnlessTheDocumentIsOfTheOlderKind) {
    for (const char16_t* typeName : {u"Custom Transformation", u"advanced external PROCEDURE"}) {
        SCOPED_TRACE(kinds::utf8(typeName));
        // The first letter is enough to tell the two names apart here. The older one is written in
        // mixed case on purpose, as the instance must recognise it regardless of case.
        const bool older = typeName[0] == u'a';
        // A new instance for each round, because the kind noted during an import stays with the
        // instance.
        auto* instance = placeKind<TMGExternalProcInstance>(kit, older ? "OLD" : "NEW", def);
        instance->enableErrorDisplay(0);
        Imported imported(instance, typeName);
        EXPECT_EQ(instance->isImportedAsAdvancedEP(), older ? 1 : 0);

        // The definition says 1 and the instance 0. The instance has to give way for both kinds;
        // what differs is whether a warning is raised.
        kinds::setValue(*def, W::kIsActive, u"1");
        TRepObjectAttr* own = instance->getAttributes()->find(W::kIsActive);
        own->setValue(u"0");
        own->setOverrideScope(3);
        instance->onPostCreate(0, imported.context.get());
        EXPECT_EQ(own->getAttrValue(), QvUString(u"1"));
        EXPECT_EQ(own->getOverrideScope(), 0);
        // The first name in the warning is CT_INST, from the document, and not the NEW under which
        // the instance was placed; the second is the definition's name.
        const std::vector<std::string> expected =
            older ? std::vector<std::string>{} : std::vector<std::string>{"[32303 CT_INST CT]"};
        EXPECT_EQ(imported.warnings, expected);

        // In step already: nothing is said, the override scope still goes.
        imported.warnings.clear();
        own->setOverrideScope(3);
        instance->onPostCreate(1, imported.context.get());
        EXPECT_TRUE(imported.warnings.empty());
        EXPECT_EQ(own->getOverrideScope(), 0);
    }
}

// The indexes 0, 19, 20 and 21 straddle the limit: 0 and 19 count as the template's and are
// hidden, 20 and 21 are not. Property ids play no part in that choice.
TEST_F(CustomInstance, TheTemplatesPropertiesAreHiddenFromEditingAndPropertiesAreFoundByName) {
    auto props = std::make_unique<TRepInitProps>();
    for (const auto& [id, index] :
         {std::pair{1u, 0u}, std::pair{2u, 19u}, std::pair{3u, 20u}, std::pair{4u, 21u}}) {
        auto* p = new TRepInitProp(index, QvUString::format(u"P%u", index), u"v");
        p->m_propId = id;
        // Flags 0 and 4 start out set, so the test sees that preEditProps clears flags for every
        // property and then sets flag 3 for the hidden ones.
        p->m_editFlags[0] = 1;
        p->m_editFlags[4] = 1;
        EXPECT_EQ(1, props->insert(p));
    }
    // The instance receives the bare pointer, so the test must not use props afterwards and reads
    // the properties through getInitProps.
    custom->setInitProps(props.release());
    EXPECT_EQ(custom->preEditProps(nullptr), 1);
    const std::vector<int> hidden = {0, 0, 0, 1, 0}, none = {0, 0, 0, 0, 0};
    for (uint32_t id = 1; id <= 4; ++id) {
        const TRepInitProp* p = custom->getInitProps()->findById(id);
        EXPECT_EQ(std::vector<int>(p->m_editFlags, p->m_editFlags + TRepInitProp::kEditFlagCount),
                  id <= 2 ? hidden : none)
            << id;
    }

    // The name is matched without regard to case: p21 finds P21, which has index 21 but id 4.
    EXPECT_EQ(custom->iUpdateInitPropertyValue(u"p21", u"new"), 0);
    EXPECT_EQ(custom->getInitProps()->findById(4)->m_value, QvUString(u"new"));
    EXPECT_NE(custom->getInitProps()->findById(4)->isModified(), 0);
    EXPECT_EQ(custom->iUpdateInitPropertyValue(u"Nope", u"x"), -1);
    EXPECT_EQ(custom->getError(), QvUString(u"[51294 Nope]"));
}

}  // namespace
