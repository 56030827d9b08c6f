// What every simple transformation kind shares: its tracing level, refusing another widget type
// and the first port of a refused type, a missing attribute tree, and copying only from its own
// kind.

#include "reposit/transformations/allwidg1.h"

#include <gtest/gtest.h>

#include <functional>

#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

struct Kind {
    const char* name;
    // A factory and not an object, because the tests change what they get and need a new one for
    // each kind and sometimes several.
    std::function<std::unique_ptr<TRepWidget>()> make;
    // The number under which this kind keeps its tracing level among its attributes; it differs
    // between kinds, for example 9 for the sequence and 1 for the expression.
    uint32_t tracingNumber;
    // The expression transformation checks its ports, not its tree.
    bool attsNeedTree;
};

// Wraps the typed factory so that all kinds fit one table and are handled through the base class.
template <class W>
Kind kind(const char* name, uint32_t tracingNumber, bool attsNeedTree = true) {
    return {name, [] { return std::unique_ptr<TRepWidget>(make<W>()); }, tracingNumber, attsNeedTree};
}

const Kind kKinds[] = {
    kind<TSeqWidget>("sequence", 9),
    kind<TDataSrcQualWidget>("source qualifier", 5),
    kind<TTransControlWidget>("transaction control", 2),
    kind<TSorterWidget>("sorter", 5),
    kind<TExpressionWidget>("expression", 1, false),
    kind<TRankWidget>("rank", 5),
    kind<TAggregateWidget>("aggregator", 2),
    kind<TFilterWidget>("filter", 2),
    kind<TDataDrivenWidget>("update strategy", 3),
};

class KindsTest : public ::testing::Test {
  protected:
    void SetUp() override { installMessages(); }
    // Puts an empty catalogue back, so the messages installed for one test do not carry over to
    // the next.
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// A new object reports level 2. The text "4" is returned as 4, while "0" is returned as 0 but also
// reported once, so zero is not accepted silently.
TEST_F(KindsTest, TracingLevelIsReadFromTheKindsOwnAttribute) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        EXPECT_EQ(w->getTracingLevel(), 2);
        setValue(*w, k.tracingNumber, u"4");
        EXPECT_EQ(w->getTracingLevel(), 4);
        RefAssertScope asserts;
        setValue(*w, k.tracingNumber, u"0");
        EXPECT_EQ(w->getTracingLevel(), 0);
        EXPECT_EQ(asserts.count(), 1u);
    }
}

// Both ports have the unsuitable type 0x40, and the log must begin with the first of them. The
// message names the port by the last part of the qualified name, so M1.T1 gives T1/RANKINDEX.
TEST_F(KindsTest, AnotherWidgetTypeAndTheFirstRefusedPortFailTheObjectCheck) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        addPort(*w, u"RANKINDEX", 0x40);
        addPort(*w, u"SECOND", 0x40);
        zostrstream log;
        EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"M1.T1", 0), 2);
        // The rank adds that it found no rank port.
        EXPECT_EQ(utf8(log.str()).rfind("22149 T1/RANKINDEX\n", 0), 0u) << utf8(log.str());

        const int own = w->m_objectType;
        // Picks a type number that is certain to differ from the kind's own: 5, or 4 when the kind
        // itself is 5.
        w->m_objectType = own == 5 ? 4 : 5;
        zostrstream quiet;
        EXPECT_EQ(w->validateObj(nullptr, &quiet, nullptr, u"M1.T1", 0), 2);
        // The ports are still unsuitable, yet nothing is logged: a wrong widget type ends the
        // check before the ports are looked at.
        EXPECT_EQ(utf8(quiet.str()), "");
    }
}

TEST_F(KindsTest, AMissingTreeOrAttributeIsReportedAndFails) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        // With the tree still in place, an unknown attribute number fails with -1. This runs
        // before the scope below is opened, so it does not add to the count.
        EXPECT_EQ(w->changeAttribute(u"1", nullptr, 99, nullptr), -1);
        w->setAttributeTree(nullptr);
        RefAssertScope asserts;
        EXPECT_EQ(w->changeAttribute(u"1", nullptr, 1, nullptr), -1);
        EXPECT_EQ(w->getTracingLevel(), 0);
        if (k.attsNeedTree) {
            EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"M1.T1", 0, nullptr), 0);
        }
        // Each call made without a tree reports at least once: three calls for most kinds, two for
        // the expression, whose attribute check is left out.
        EXPECT_GE(asserts.count(), k.attsNeedTree ? 3u : 2u);
    }
    RefAssertScope asserts;
    // Built directly and not through make, so it has no attribute tree unless its constructor
    // supplies one; the query must then report and answer 0.
    TDataDrivenWidget bare;
    EXPECT_EQ(bare.forwardRejectedRows(), 0);
    EXPECT_GE(asserts.count(), 1u);
}

TEST_F(KindsTest, CopiesComeOnlyFromAnotherObjectOfTheSameKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        auto same = k.make();
        // Changed along with the name so that the copy is checked on a plain data member too.
        same->m_reusable = 0;
        same->setName(u"OTHER");
        w->bitwiseCopy(same.get());
        EXPECT_EQ(w->m_reusable, 0u);
        EXPECT_EQ(utf8(w->getName()), "OTHER");

        RefAssertScope asserts;
        auto other = k.make();
        other->setName(u"KEPT");
        std::unique_ptr<TRepWidget> foreign;
        // The foreign object must be of another kind, so the filter is paired with a sequence and
        // every other kind with a filter.
        if (k.name == std::string("filter"))
            foreign = make<TSeqWidget>();
        else
            foreign = make<TFilterWidget>();
        foreign->setName(u"FOREIGN");
        other->bitwiseCopy(foreign.get());
        // Copying an object onto itself is refused like a foreign kind. The two refusals give the
        // two reports counted below, and the name stays KEPT.
        other->bitwiseCopy(other.get());
        EXPECT_EQ(utf8(other->getName()), "KEPT");
        EXPECT_EQ(asserts.count(), 2u);
    }
}

// The import checks a definition it has just read, outside any mapping: no instance name and no
// log. The findings still come, in the error text, without reaching the qualified name.
TEST_F(KindsTest, ADefinitionOutsideAMappingIsCheckedWithoutAnInstanceName) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<TRepWidget>()> make;
        uint32_t emptied;  // attribute whose value is emptied so that a rule fails, 0 none
    } cases[] = {
        {"router", [] { return std::unique_ptr<TRepWidget>(make<TRouterWidget>()); }, 0},
        {"rank", [] { return std::unique_ptr<TRepWidget>(make<TRankWidget>()); }, 0},
        {"aggregator", [] { return std::unique_ptr<TRepWidget>(make<TAggregateWidget>()); }, 0},
        {"joiner", [] { return std::unique_ptr<TRepWidget>(make<TJoinerWidget>()); }, 0},
        {"filter", [] { return std::unique_ptr<TRepWidget>(make<TFilterWidget>()); }, 1},
        {"update strategy", [] { return std::unique_ptr<TRepWidget>(make<TDataDrivenWidget>()); }, 1},
        {"stored procedure", [] { return std::unique_ptr<TRepWidget>(make<TSPWidget>()); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = c.make();
        // Kinds with 0 fail a rule as they are when new; the others need one value emptied first,
        // for example attribute 2 of the stored procedure.
        if (c.emptied != 0) setValue(*w, c.emptied, QvUString());
        w->setInstanceName(QvUString());
        RefAssertScope asserts;
        // Called first without an error text and then with one: the result must be 0 both times,
        // so a caller may leave the text out.
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 0);
        QvUString error;
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
        EXPECT_FALSE(error.isEmpty());
        // A missing instance name, log or error text is ordinary input here and must not be
        // reported as an internal error.
        EXPECT_EQ(asserts.count(), 0u);
    }
}

}  // namespace
