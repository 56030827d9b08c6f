// The session's attribute defaults that follow its mapping (commit kind, incremental
// aggregation) and its bookkeeping of file references and source extensions.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A session tree holding the commit attributes 13 to 16 and the aggregation pair 103, 104.
TRepObjectAttr* sessBookTree(const QvUChar* commit, const QvUChar* incremental) {
    // Builds a flat sibling chain in ascending id order and returns its head, so root->find(id) in
    // the tests reaches each attribute from the first node.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id : {13u, 14u, 15u, 16u, 103u, 104u}) {
        auto* node = new TRepObjectAttr;
        node->setAttrId(id);
        // Only 13 and 103 take the caller's values; the other four start at "1". A later "0" in
        // one of those was therefore written by the setup call under test.
        node->setValue(id == 13 ? commit : id == 103 ? incremental : u"1");
        if (last != nullptr)
            last->setNext(node);
        else
            first = node;
        last = node;
    }
    return first;
}

}  // namespace

// With transaction control a stored "0" becomes "2" and the attribute is marked modified. Without
// it a stored "2" drops to "1", while "0" and "1" stay as they are and must remain unmodified.
TEST(SessionBookkeeping, CommitKindFollowsTransactionControl) {
    struct Case {
        int transactionControl;
        const QvUChar* stored;
        const QvUChar* expected;
        // The expected flags: whether 13 was rewritten, then the check state of 15 and 16 at word
        // 2, then that of 14 at words 2 to 4.
        int modified, endWords, intervalWords;
    } cases[] = {{1, u"0", u"2", 1, 0, 1},
                 {0, u"2", u"1", 1, 1, 0},
                 {0, u"0", u"0", 0, 0, 0},
                 {0, u"1", u"1", 0, 1, 0}};
    for (const Case& c : cases) {
        // The trace joins the stored value and the flag, so "20" is a stored "2" without
        // transaction control.
        SCOPED_TRACE(QvUString(c.stored).toUtf8() + std::to_string(c.transactionControl));
        TSessionTask session;
        // The tree and the flag both go in before the setup call, because its outcome depends on
        // the two together.
        session.setAttributeRoot(sessBookTree(c.stored, u"0"));
        session.setHasTransactionControl(c.transactionControl);
        session.setupUserCommitAttributes(nullptr, nullptr);
        TRepObjectAttr* root = session.getAttributeRoot();
        TRepObjectAttr* commit = root->find(13);
        EXPECT_EQ(commit->getAttrValue(), QvUString(c.expected));
        EXPECT_EQ(commit->isModified() != 0, c.modified != 0);
        // Words 2 and 3 of the commit attribute follow transaction control itself, not the value
        // that results.
        EXPECT_EQ(commit->getCheckState(2), c.transactionControl);
        EXPECT_EQ(commit->getCheckState(3), c.transactionControl);
        // For 15 and 16, word 2 is set only when the resulting kind is "1"; word 1 is set in every
        // case.
        for (uint32_t id : {15u, 16u}) {
            EXPECT_EQ(root->find(id)->getCheckState(2), c.endWords) << id;
            EXPECT_EQ(root->find(id)->getCheckState(1), 1) << id;
        }
        // The interval words are set only when the resulting kind is "2", the first case.
        for (int word : {2, 3, 4}) EXPECT_EQ(root->find(14)->getCheckState(word), c.intervalWords) << word;
        // Both predicates go by the value after setup, so a resulting "1" answers 0 to each.
        EXPECT_EQ(session.isUserDefinedCommit(), QvUString(c.expected) == QvUString(u"2") ? 1 : 0);
        EXPECT_EQ(session.isSourceBasedCommit(), QvUString(c.expected) == QvUString(u"0") ? 1 : 0);
    }
}

// Only an aggregator together with incremental "1" makes the setup return 0. Attribute 104 is used
// in just one case: no aggregator and incremental "1".
TEST(SessionBookkeeping, IncrementalAggregationYieldsToTransactionScopeAggregators) {
    struct Case {
        int aggregator;
        const QvUChar* incremental;
        int result;
        int used;
    } cases[] = {{1, u"1", 0, 0}, {1, u"0", 1, 0}, {0, u"1", 1, 1}, {0, u"0", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aggregator * 10 + c.result);
        TSessionTask session;
        session.setAttributeRoot(sessBookTree(u"0", c.incremental));
        session.setHasTransAggregator(c.aggregator);
        EXPECT_EQ(session.setupIncAggregationAttributes(nullptr, nullptr), c.result);
        TRepObjectAttr* reinit = session.getAttributeRoot()->find(104);
        EXPECT_EQ(reinit->isUsed(), c.used);
        // 104 starts at "1" in the tree, so "0" here shows that setup reset the value as well as
        // the used flag.
        EXPECT_EQ(reinit->getAttrValue(), QvUString(c.used ? u"1" : u"0"));
        // Word 2 is the inverse of the used flag, while word 1 stays 1 either way.
        EXPECT_EQ(reinit->getCheckState(2), 1 - c.used);
        EXPECT_EQ(reinit->getCheckState(1), 1);
    }
}

TEST(SessionBookkeeping, RemovingFileReferencesTakesEveryOneOfTheInstance) {
    TSessionTask session;
    // Instance 4 comes first, in the middle and last, so a removal that stopped at its first match
    // would leave some behind.
    for (uint32_t instance : {4u, 7u, 4u, 9u, 4u}) {
        auto* reference = new TSessFileRef;
        reference->setSessWidgInstId(instance);
        session.getFileRefs().insert(reference);
    }
    // This extension is never added to the session; it only carries the instance id whose
    // references are to go.
    TRepSessionExtension extension;
    extension.setSessWidgInstId(4);
    session.removeFileRef(&extension);
    std::vector<uint32_t> left;
    for (const TSessFileRef* reference : session.getFileRefs())
        left.push_back(reference->getSessWidgInstId());
    // Sorted so that the check does not depend on the order in which the session hands out its
    // references.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(session.getFileObject(4), nullptr);
}

TEST(SessionBookkeeping, ExtensionsOfOneIdAreGatheredIntoTheCallersList) {
    TSessionTask session;
    for (uint32_t instance : {1u, 2u, 3u})
        session.addSessWidgetInstance(new TSessWidgetInstance(instance, u"I", 3));
    // Indexed by instance - 1: instances 1 and 3 get id 5, instance 2 gets id 6.
    const uint32_t ids[] = {5, 6, 5};
    for (uint32_t instance : {1u, 2u, 3u}) {
        auto* extension = new TRepSessionExtension;
        extension->setSessWidgInstId(instance);
        extension->setExtnId(ids[instance - 1]);
        session.addExtension(extension);
    }
    // Starts null and is filled in through the reference. The caller must free the list, hence the
    // unique_ptr below; that frees the vector of pointers, not the extensions, which the session
    // still holds.
    RWTValOrderedVector<TRepSessionExtension*>* list = nullptr;
    session.getSessionExtensions(5, list);
    ASSERT_NE(list, nullptr);
    std::unique_ptr<RWTValOrderedVector<TRepSessionExtension*>> owned(list);
    ASSERT_EQ(list->entries(), 2u);
    // Matches come back in the order they were added, with instance 2 left out.
    EXPECT_EQ((*list)[0]->getSessWidgInstId(), 1u);
    EXPECT_EQ((*list)[1]->getSessWidgInstId(), 3u);
    EXPECT_EQ(session.isDSQSessionExtension((*list)[0]), 1);
    EXPECT_EQ(session.isSourceSessionExtension((*list)[0]), 0);
}

namespace {
// Lookup extension definitions 1000 (relational) and 1001 (flat file), both offered for
// lookups (transformation kind 11).
class SessBookLookupHost : public TRefRepository {
  public:
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (uint32_t subtype : {1000u, 1001u}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(103, subtype);
            e->setName(QvUString::format(u"L%u", subtype));
            out.append(e);
        }
        return 0;
    }
    // Ties both subtypes to kind 11, so the host alone would offer a lookup two extensions and any
    // narrowing has to come from the instance.
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override {
        for (uint32_t subtype : {1000u, 1001u}) {
            auto* link = new TRepWidgetType2Extension;
            link->setWidgetType(11);
            link->setExtType(103);
            link->setExtSubtype(subtype);
            link->setBitOptions(4);
            out.append(link);
        }
        return 0;
    }
};
}  // namespace

// Source kind "2" selects 1001; "1" and the unlisted "9" both end at 1000, which makes 1000 the
// fallback.
TEST(SessionBookkeeping, ALookupOffersOnlyTheSubtypeOfItsSourceKind) {
    struct Case {
        const QvUChar* sourceKind;
        uint32_t subtype;
    } cases[] = {{u"2", 1001}, {u"1", 1000}, {u"9", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        // Locals are destroyed in reverse order, so the instance goes before the lookup,
        // definition and host it points to.
        SessBookLookupHost host;
        TRepWidget definition(u"LKP", 1, 11, 0);
        TLookupInstance lookup(u"LKP", &definition, nullptr, &host);
        TSessWidgetInstance instance(1, u"LKP", 11);
        instance.changeReposit(&host);
        instance.setWidgetInstance(&lookup);
        auto* kind = new TRepObjectAttr;
        kind->setObjectType(11);
        kind->setAttrId(7);
        kind->setAttrType(REP_ATTR_MULTIVALUED);
        kind->setAttrDataType(REP_ATTR_DT_NUMBER);
        kind->setValue(c.sourceKind);
        // The source kind must be in place before the setup calls, which choose the subtype by it.
        instance.setAttributeRoot(kind);
        ASSERT_EQ(instance.setupValidExtensionTypes(), 0);
        ASSERT_EQ(instance.setupValidExtensionTypes(), 0);  // a second call adds nothing new
        ASSERT_EQ(instance.getValidExtensionTypes().entries(), 1u);
        EXPECT_EQ(instance.getValidExtensionTypes()[0]->getExtnSubType(), c.subtype);
        EXPECT_EQ(instance.getValidExtensionTypes()[0]->getLinkValue(), 1u);
        EXPECT_EQ(instance.isValidExtensionType(103, c.subtype), 1);
        // 2001 minus the expected subtype is the other one: 1001 gives 1000 and 1000 gives 1001.
        EXPECT_EQ(instance.isValidExtensionType(103, 2001 - c.subtype), 0);
    }
}

TEST(SessionBookkeeping, ChangingAnExtensionTypeRefusesSourcesAndSubtypesTheInstanceDoesNotTake) {
    struct Case {
        uint32_t widgetType;
    } cases[] = {{1}, {3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widgetType);
        TSessionTask session;
        // The instance is added first under id 4, the id the extension then names.
        session.addSessWidgetInstance(new TSessWidgetInstance(4, u"I", c.widgetType));
        auto* extension = new TRepSessionExtension;
        extension->setExtnType(78, 5);
        extension->setSessWidgInstId(4);
        extension->setWidgetType(c.widgetType);
        extension->setName(u"old");
        session.addExtension(extension);
        // Asks to move from subtype 5 to 6. A refusal returns -1 and must leave the subtype, the
        // name and the session's list as they were.
        EXPECT_EQ(session.changeExtensionType(extension, 6), -1);
        EXPECT_EQ(extension->getExtnSubType(), 5u);
        EXPECT_EQ(extension->getName(), QvUString(u"old"));
        EXPECT_EQ(session.getSessionExtensions().entries(), 1u);
    }
}

// An id of 5 gives kind 1 or 2 depending on the part-of-shortcut flag; with that flag set, the
// very high id gives 3 instead of 2.
TEST(SessionBookkeeping, ShortcutKindOfAnInstancesTransformation) {
    struct Case {
        uint32_t id;
        int partOfShortcut;
        int kind;
    } cases[] = {{5, 0, 1}, {5, 1, 2}, {0xFFFFFFF0u, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SessBookLookupHost host;
        TLoaderMapping mapping;
        TSessionTask session;
        session.setMapping(&mapping);
        TRepWidget definition(u"LKP", c.id, 11, 0);
        definition.setPartOfShortCut(c.partOfShortcut);
        TLookupInstance lookup(u"LKP", &definition, nullptr, &host);
        // Opened after the setup so that it covers only the call below: the right kind reached
        // through a failed assertion still fails the test.
        RefAssertScope asserts;
        EXPECT_EQ(session.getWidgetShortcutType(&lookup), c.kind);
        EXPECT_EQ(asserts.count(), 0u);
        // The mapping is a local of this loop, so it is detached before the session is destroyed
        // and the session ends holding no pointer to it.
        session.setMapping(nullptr);
    }
}
