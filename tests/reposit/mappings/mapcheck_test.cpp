// The mapping's own checks: instances, variables, what a mapplet may hold, which instances may be
// linked, ports fed twice, and the invalidation references that explain an invalid mapping.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace {

std::string mapCheckUtf8(const QvUString& text) {
    return text.toUtf8();
}

QvUString mapCheckWide(const std::string& text) {
    return QvUString(text.c_str());
}

// A datatype code no table knows, whose limits the test mapping reports as "none" (0).
constexpr int kUnboundedType = 999;

// The pipeline check belongs to mapping validation: here it only counts its calls. Limits of
// the unbounded datatype come from the test; every other datatype's from the tables.
class CheckedMapping : public TLoaderMapping {
  public:
    // Expects flag 1 although the tests hand validateObject a 0 as its last argument, so the flag
    // is not passed through from the caller. Returning 0 keeps the pipeline from influencing the
    // results of the other checks.
    int pipelineCheck(QvUString&, zostream*, int flag) override {
        ++pipelineCalls;
        EXPECT_EQ(flag, 1);
        return 0;
    }
    // Returns 0 for success with a maximum of 0, which the variable check takes to mean that the
    // datatype sets no limit; its own bounds, such as scale 65535, then apply. Other types go to
    // the base class.
    int getTypePrecision(int dataType, int& maximum) const override {
        if (dataType != kUnboundedType) return TLoaderMapping::getTypePrecision(dataType, maximum);
        maximum = 0;
        return 0;
    }
    int getTypeScale(int dataType, int& maximum) const override {
        if (dataType != kUnboundedType) return TLoaderMapping::getTypeScale(dataType, maximum);
        maximum = 0;
        return 0;
    }
    int pipelineCalls = 0;
};

class MapCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A number listed here gets a readable text; one that is not comes out as "Message 32826"
        // and the like, which the tests expect too. The doubled %% survives format() as a single
        // one, so 32836 is stored as "32836 %s %s".
        std::unordered_map<int, QvUString> table = {{32760, u"mapping"}, {32762, u"mapplet"}};
        for (int n : {32836}) table[n] = QvUString::format(u"%d %%s %%s", n);
        for (int n : {32821, 32822, 32823, 32827, 32828, 32829, 32830, 32831, 32834})
            table[n] = QvUString::format(u"%d %%s", n);
        // These start with a space because they are appended to another message: 32829 for $$D
        // followed by 32835 for 11 reads "32829 $$D 32835 11".
        for (int n : {32832, 32835}) table[n] = QvUString::format(u" %d %%d", n);
        qvSetMsgCatalogue(std::move(table));
        repository.setDbTypeRegistry(&registry);
        mapping.changeReposit(&repository);
        mapping.setName(u"m_orders");
        mapping.m_objectId = 40;
        mapping.setSubjectId(3);
    }
    void TearDown() override {
        // The mapplet is a member of the fixture, not a heap object, so the mapping lets go of it
        // before destruction. The registry is detached next because it is declared after the
        // repository and so is destroyed before it.
        mapping.setMappletWidget(nullptr);
        repository.setDbTypeRegistry(nullptr);
        // The catalogue is global; left in place, it would change the texts seen by later tests.
        qvSetMsgCatalogue({});
    }

    // A transformation definition of the widget type with ports of the given type bits (ids 1, 2, ...).
    template <class W = TRepWidget>
    W* define(uint32_t widgetType,
              std::vector<int> ports = {TTableField::PORT_INPUT | TTableField::PORT_OUTPUT}) {
        auto def = std::make_unique<W>();
        def->m_objectType = widgetType;
        def->m_objectId = ++m_nextId;
        uint32_t fieldId = 0;
        for (int type : ports) {
            auto* port = new TWidgetField;
            port->m_fieldId = ++fieldId;
            port->m_name = QvUString::format(u"P%u", fieldId);
            port->m_portType = type;
            def->addField(port);
            port->setParentTable(def.get());
        }
        // Taken before the move, which leaves def null. The fixture keeps the definition, so one
        // definition may be bound to several instances.
        W* raw = def.get();
        m_definitions.emplace_back(std::move(def));
        return raw;
    }

    // An instance of kind K bound to def, placed in the mapping (which owns it).
    template <class K = TWidgetInstance>
    K* place(const std::string& name, TRepTable* def) {
        // The instance is set up before it is added. Position in the mapping matters: the name
        // check reports the first instance in list order that has a clash, so the order of place()
        // calls decides which name is expected.
        auto* instance = new K;
        instance->setWidget(def);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(mapCheckWide(name));
        instance->changeReposit(&repository);
        mapping.add(instance);
        return instance;
    }

    // A source instance of the database type.
    TSourceInstance* source(const std::string& name, uint32_t dbType) {
        // The DBD carries the database type and owns the source definition, so keeping the DBD in
        // m_dbds is what keeps the definition alive; it is not put into m_definitions.
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&repository);
        dbd->setDbType(dbType, 0);
        auto* def = new TRepSource;  // owned by the DBD
        def->m_objectId = ++m_nextId;
        def->setName(mapCheckWide(name));
        dbd->setSource(def);
        m_dbds.emplace_back(std::move(dbd));
        return place<TSourceInstance>(name, def);
    }

    // Both peer records of a link from a's port to b's port.
    void link(TWidgetInstance* a, uint32_t fromField, TWidgetInstance* b, uint32_t toField) {
        linkrecords::add(a, fromField, b, toField);
    }

    // The casts store a negative value bit for bit: a scale of -11 becomes 0xFFFFFFF5. The check
    // has to read it back as signed to arrive at 11.
    TMapVariable* variable(const char16_t* name, uint32_t dataType, int32_t precision, int32_t scale) {
        auto* v = new TMapVariable;
        v->m_name = name;
        v->m_dataType = dataType;
        v->m_precision = static_cast<uint32_t>(precision);
        v->m_scale = static_cast<uint32_t>(scale);
        mapping.m_variables.append(v);
        return v;
    }

    static std::vector<std::string> lines(const zostrstream& out) {
        std::vector<std::string> result;
        std::string text = mapCheckUtf8(out.str()), line;
        for (char c : text) {
            if (c == '\n') {
                result.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        EXPECT_TRUE(line.empty()) << "every line ends";
        return result;
    }

    // Members are destroyed in reverse order, so the mapping and the instances in it go before the
    // definitions, DBDs, registry and repository they point to. Moving the mapping further up
    // would leave it with dangling pointers.
    TRefRepository repository;
    NRTS registry;
    std::deque<std::unique_ptr<TRepTable>> m_definitions;
    std::deque<std::unique_ptr<TRepDBD>> m_dbds;
    TMappletWidget mapplet;
    CheckedMapping mapping;
    RefAssertScope asserts;

  private:
    uint32_t m_nextId = 100;
};

TEST_F(MapCheckTest, EmptyMappingPassesWithOnlyTheTwoHeadingLines) {
    zostrstream out;
    QvUString text;
    EXPECT_EQ(mapping.validateObject(&out, text, 0), 0);
    EXPECT_EQ(lines(out), (std::vector<std::string>{"32836 mapping m_orders", "Message 32826"}));
    EXPECT_EQ(mapping.pipelineCalls, 1);
    EXPECT_EQ(mapping.validateObject(nullptr, text, 0), 0);
}

// The pipeline rules decide the mapping's own check (the one an import runs): a sound mapping
// passes silently; a cycle of instances makes it invalid, said on the log.
TEST_F(MapCheckTest, ThePipelineRulesJudgeTheMappingsOwnCheck) {
    // A plain TLoaderMapping, since the fixture's mapping replaces pipelineCheck by a counter and
    // the real rules would not run.
    TLoaderMapping plain(u"m_plain", 9);
    plain.changeReposit(&repository);
    zostrstream out;
    QvUString text;
    asserts.clear();
    EXPECT_EQ(plain.validateObject(&out, text, 1), 0);
    EXPECT_EQ(lines(out).size(), 2u) << "only the two heading lines";
    EXPECT_EQ(asserts.count(), 0u);

    qvSetMsgCatalogue({{32755, u"32755 cycle"}, {32760, u"mapping"}});
    TRepWidget* definition = define(5, {TTableField::PORT_INPUT | TTableField::PORT_OUTPUT});
    TWidgetInstance* a = place("EXP_A", definition);
    TWidgetInstance* b = place("EXP_B", definition);
    link(a, 1, b, 1);
    link(b, 1, a, 1);
    zostrstream cyclic;
    QvUString found;
    // The qualified name calls the base version past the override. The cycle EXP_A to EXP_B and
    // back gives 2, the severity of an error, with the same text in the string and on the log; a
    // null log below does not change the result.
    EXPECT_EQ(mapping.TLoaderMapping::pipelineCheck(found, &cyclic, 1), 2);
    EXPECT_EQ(mapCheckUtf8(found), "32755 cycle");
    EXPECT_EQ(lines(cyclic), std::vector<std::string>{"32755 cycle"});
    QvUString silent;
    EXPECT_EQ(mapping.TLoaderMapping::pipelineCheck(silent, nullptr, 1), 2);
}

TEST_F(MapCheckTest, VariableChecksStopAtTheFirstFinding) {
    struct Var {
        const char16_t* name;
        uint32_t dataType;
        int32_t precision, scale;
    };
    struct Case {
        const char* what;
        std::vector<Var> vars;
        int result;
        const char* lastLine;
    };
    const uint32_t kString = 12, kInteger = 4, kDecimal = 3;
    // A finding gives 2. The message quotes the limit for precision, 28 when 29 is asked for, but
    // the offending value for scale, 11 against a precision of 10. Names are compared with case
    // here, unlike in variableLookup, so $$A and $$a may stand side by side. In the repeated-name
    // case the third variable is wrong as well, but the check has ended by then.
    const Case cases[] = {
        {"names differing in case", {{u"$$A", kString, 10, 0}, {u"$$a", kString, 10, 0}}, 0, "Message 32826"},
        {"repeated name",
         {{u"$$A", kString, 10, 0}, {u"$$A", kString, 10, 0}, {u"bad", kString, 10, 0}},
         2,
         "32828 $$A"},
        {"not a variable name", {{u"A", kString, 10, 0}}, 2, "32827 A"},
        {"unbounded precision", {{u"$$Big", kUnboundedType, 104857600, 65535}}, 0, "Message 32826"},
        {"scale above the unbounded maximum",
         {{u"$$Big", kUnboundedType, 104857600, 65536}},
         2,
         "32829 $$Big 32835 65536"},
        {"scale above the precision", {{u"$$D", kDecimal, 10, 11}}, 2, "32829 $$D 32835 11"},
        {"negative scale counts as its size", {{u"$$D", kDecimal, 10, -11}}, 2, "32829 $$D 32835 11"},
        {"precision above the type's", {{u"$$D", kDecimal, 29, 2}}, 2, "32829 $$D 32832 28"},
        {"fixed precision differs", {{u"$$I", kInteger, 9, 0}}, 2, "32831 $$I"},
        {"fixed scale differs", {{u"$$S", kString, 10, 2}}, 2, "32834 $$S"},
        {"unknown datatype", {{u"$$U", 4242, 10, 0}}, 2, "32830 $$U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapping.m_variables.clearAndDestroy();
        for (const Var& v : c.vars) variable(v.name, v.dataType, v.precision, v.scale);
        zostrstream out;
        EXPECT_EQ(mapping.mapvarCheck(&out), c.result);
        EXPECT_EQ(lines(out).back(), c.lastLine);
        EXPECT_EQ(lines(out).size(), c.result == 0 ? 1u : 2u);
        EXPECT_EQ(mapping.mapvarCheck(nullptr), c.result);
    }
}

TEST_F(MapCheckTest, RefusedInstanceNameStopsTheInstanceCheck) {
    TRepWidget* def = define(5);
    place("EXP_A", def);
    place("exp_a", def);
    zostrstream out;
    EXPECT_EQ(mapping.widgetCheck(&out), 2);
    const std::vector<std::string> got = lines(out);
    ASSERT_EQ(got.size(), 2u);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test. EXP_A is named, not the later exp_a, because the instance listed first is refused.
    EXPECT_EQ(got[1].rfind("Error in EXP_A: ", 0), 0u) << got[1];
}

// The instance check refuses the first instance, in list order, that another instance of its
// name space holds the name of, ignoring case: sources, targets and all the other kinds each have
// a space of their own. Renames between checks are seen: the old name is free, the new one taken.
TEST_F(MapCheckTest, TheInstanceCheckRefusesTheFirstInstanceWhoseNameIsHeldInItsSpace) {
    TRepWidget* expression = define(5);
    TRepWidget* filter = define(6);
    TRepWidget* target = define(TWidgetInstance::WIDGET_TARGET);
    // Reduces a run to one string: the finding up to its colon when the check failed with a
    // heading and one line, otherwise "passed". The instances placed and renamed below stay in the
    // mapping, so the steps build on each other.
    auto check = [&] {
        zostrstream out;
        const int result = mapping.widgetCheck(&out);
        const std::vector<std::string> got = lines(out);
        return result == 2 && got.size() == 2 ? got[1].substr(0, got[1].find(':')) : std::string("passed");
    };
    TWidgetInstance* a = place("EXP_A", expression);
    place("ORDERS", target);
    source("ORDERS", 1);  // a source and a target of one name
    place("T2", target);
    EXPECT_EQ(check(), "passed");
    place("orders", filter);  // another space again
    EXPECT_EQ(check(), "passed");

    a->setInstanceName(u"Exp_B");
    EXPECT_EQ(check(), "passed");
    place("exp_a", filter);  // the old name is free
    EXPECT_EQ(check(), "passed");
    place("EXP_b", expression);  // the new one is held, by the renamed instance listed first
    EXPECT_EQ(check(), "Error in Exp_B");

    // A second way to rename, which has to reach the name check just as setInstanceName does. With
    // this instance now EXP_C, the name EXP_b has a single holder.
    a->iSetName(u"EXP_C");
    EXPECT_EQ(check(), "passed");
    place("t2", target);  // a target's name held by another target
    EXPECT_EQ(check(), "Error in T2");
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// Checking every instance of a large mapping reads the names once, not once per instance.
TEST_F(MapCheckTest, TheInstanceCheckOfAMappingReadsEachNameOnce) {
    TRepWidget* expression = define(5);
    constexpr size_t kInstances = 3000;
    for (size_t i = 0; i < kInstances; ++i) place("EXP_" + std::to_string(i), expression);
    // The counter is static and keeps growing, so the test uses the difference. Comparing each
    // name with all the others would take about 9,000,000 visits for 3000 instances; the limit is
    // 6000, and 12000 for both runs together, since the added instance may force the names to be
    // read again.
    const uint64_t before = TWidgetInstance::duplicateNameVisits();
    EXPECT_EQ(mapping.widgetCheck(nullptr), 0);
    EXPECT_LE(TWidgetInstance::duplicateNameVisits() - before, 2 * kInstances);
    place("exp_17", expression);
    EXPECT_EQ(mapping.widgetCheck(nullptr), 2);
    EXPECT_LE(TWidgetInstance::duplicateNameVisits() - before, 4 * kInstances);
}

TEST_F(MapCheckTest, OverlongInstanceDescriptionIsCutToWhatCanBeStored) {
    TWidgetInstance* instance = place("EXP", define(5));
    instance->setDescription(QvUString(std::u16string(2500, u'd')));
    TWidgetInstance* pair = place("EXP2", define(5));
    // A character outside the basic plane is never split by the cut.
    pair->setDescription(QvUString(std::u16string(1998, u'd') + u"\U0001F600" + u"tail"));
    (void)mapping.widgetCheck(nullptr);
    EXPECT_EQ(instance->getDescription().length(), 1999u);
    // Lengths are in UTF-16 units, at most 1999. The character takes the units at index 1998 and
    // 1999, so cutting at 1999 would keep half of it; the cut moves back to 1998.
    EXPECT_EQ(pair->getDescription().length(), 1998u);
    // A description that fits is kept whole.
    instance->setDescription(u"short");
    (void)mapping.widgetCheck(nullptr);
    EXPECT_EQ(mapCheckUtf8(instance->getDescription()), "short");
}

TEST_F(MapCheckTest, MappletWarnsForAVSAMSourceAndFailsForWhatItCannotHold) {
    mapping.setMappletWidget(&mapplet);
    // The host's rows: VSAM sources are read through a normalizer, XML sources through an XML
    // source qualifier.
    ASSERT_NE(registry.findDBType(0), nullptr);
    ASSERT_NE(registry.findDBType(12), nullptr);
    registry.findDBType(0)->setDSQWidgetType(14);
    registry.findDBType(12)->setDSQWidgetType(55);
    TSourceInstance* vsam = source("VSAM_SRC", 0);
    zostrstream out;
    // 1 is a warning and 2 an error. The source is recognised by the qualifier widget type of its
    // database type, 14 here, not by its name.
    EXPECT_EQ(mapping.mappletCheck(&out), 1);
    EXPECT_EQ(lines(out).size(), 1u);
    EXPECT_EQ(mapping.mappletCheck(nullptr), 1);

    // A later finding decides: a non-reusable sequence makes it an error.
    auto* sequence = define<TSeqWidget>(7);
    sequence->m_reusable = 0;
    TWidgetInstance* seq = place("SEQ", sequence);
    // The sequence's 2 outranks the source's 1, and once it is reusable the result falls back to
    // 1: nothing is remembered between runs.
    EXPECT_EQ(mapping.mappletCheck(nullptr), 2);
    sequence->m_reusable = 1;
    EXPECT_EQ(mapping.mappletCheck(nullptr), 1);
    (void)seq;

    // An XML source is refused outright.
    ASSERT_EQ(mapping.remove(vsam), 1);
    // With the VSAM source removed and the sequence reusable, the 2 can come from this source
    // alone.
    source("XML_SRC", 12);
    EXPECT_EQ(mapping.mappletCheck(nullptr), 2);
}

TEST_F(MapCheckTest, LinkOutOfAMappletOutputFailsWithoutALogLine) {
    TWidgetInstance* output = place("OUT", define(47));
    TWidgetInstance* expr = place("EXP", define(5));
    struct Case {
        bool withLog;
        int tolerated;
        int result;
    };
    // The log and the tolerance are tried in all four combinations. The kind is set to 1 even when
    // the link is tolerated, but the text is filled in just when it is refused, and the log stays
    // empty either way.
    for (const Case& c : {Case{true, 0, 2}, Case{false, 0, 2}, Case{false, 1, 0}, Case{true, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.withLog) + " " + std::to_string(c.tolerated));
        zostrstream out;
        QvUString text;
        int kind = -1;
        EXPECT_EQ(mapping.widgetTypeCheck(output, expr, text, c.withLog ? &out : nullptr, kind, c.tolerated),
                  c.result);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(mapCheckUtf8(out.str()), "");
        EXPECT_EQ(mapCheckUtf8(text), c.result != 0 ? "Message 32843" : "");
    }
}

TEST_F(MapCheckTest, LinkRulesReportTheirKind) {
    TWidgetInstance* target = place("TGT", define(2));
    TWidgetInstance* expr = place("EXP", define(5));
    TWidgetInstance* input = place("IN", define(46));
    TWidgetInstance* output = place("OUT", define(47));
    TWidgetInstance* qualifier = place<TDataSrcQualInstance>("SQ", define(3));
    TSourceInstance* relational = source("SRC", 1);
    struct Case {
        TWidgetInstance *from, *to;
        int kind;
        const char* line;
    };
    // In these cases kind 1 blames the instance the link leaves, 2 the one it enters, and 3 the
    // pair. An expression linked to itself passes, since this check looks at types; finding cycles
    // is left to the pipeline check.
    const Case cases[] = {
        {target, expr, 1, "Message 32842"},
        {expr, relational, 2, "Message 32844"},
        {qualifier, input, 2, "Message 32845"},
        {input, output, 3, "Message 32849"},
        {relational, expr, 14, "Message 32841"},
        {relational, qualifier, 0, nullptr},
        {expr, expr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mapCheckUtf8(c.from->getInstanceName()) + " -> " +
                     mapCheckUtf8(c.to->getInstanceName()));
        zostrstream out;
        QvUString text;
        int kind = -1;
        EXPECT_EQ(mapping.widgetTypeCheck(c.from, c.to, text, &out, kind, 0), c.line != nullptr ? 2 : 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(mapCheckUtf8(out.str()), c.line != nullptr ? std::string(c.line) + "\n" : std::string());
    }
}

TEST_F(MapCheckTest, PortFedTwiceIsReportedOncePerExtraLinkAndNullLogKeepsTheSeverity) {
    const int both = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
    TWidgetInstance* a = place("A", define(5, {both}));
    TWidgetInstance* b = place("B", define(5, {both}));
    TWidgetInstance* c = place("C", define(5, {both}));
    TWidgetInstance* sink = place("D", define(5, {both, both}));
    link(a, 1, sink, 1);
    link(b, 1, sink, 1);
    link(c, 1, sink, 1);
    // Port 1 of D has three links, of which two are extra, hence two messages. This link reuses
    // port 1 of A for another port of D and is allowed: an output may feed several inputs.
    link(a, 1, sink, 2);
    for (int pass = 0; pass < 2; ++pass) {
        // The marks are cleared per instance: a second run finds the same.
        zostrstream out;
        EXPECT_EQ(mapping.linkCheck(&out), 2);
        EXPECT_EQ(lines(out), (std::vector<std::string>{"Message 32855", "Message 32855"}));
    }
    EXPECT_EQ(mapping.linkCheck(nullptr), 2);
    QvUString text;
    zostrstream out;
    EXPECT_EQ(mapping.validateObject(&out, text, 0), 2);
    EXPECT_EQ(mapping.validateObject(nullptr, text, 0), 2);
    EXPECT_EQ(mapping.pipelineCalls, 0) << "a broken mapping gets no pipeline check";
}

TEST_F(MapCheckTest, PortTypesAtBothEndsOfALink) {
    TWidgetInstance* a = place("A", define(5, {TTableField::PORT_INPUT}));
    TWidgetInstance* b = place("B", define(5, {TTableField::PORT_OUTPUT}));
    // Both ends are wrong, A's port being input and B's output, and both are reported: the check
    // goes on after the first finding.
    link(a, 1, b, 1);
    zostrstream out;
    EXPECT_EQ(mapping.linkCheck(&out), 2);
    EXPECT_EQ(lines(out), (std::vector<std::string>{"Message 32850", "Message 32851"}));
}

class InvalidationTest : public MapCheckTest {
  protected:
    // The cause value is the time the reference carries as last saved, which gatherInvltReasons
    // weighs against the time it is asked about. The reference goes into the mapping's own list.
    TInvalidateRef* ref(TRepositObject* object, uint32_t cause, uint32_t flag = 0) {
        auto* r = new TInvalidateRef(object);
        r->setUTCLastSaved(cause);
        r->setFlag(flag);
        mapping.getInvalidateRefs()->insert(r);
        return r;
    }
};

TEST_F(InvalidationTest, ReferenceToItselfCountsOnlySinceAGivenTimeAndThroughAShortcut) {
    ref(&mapping, 500);
    RWTValOrderedVector<TInvalidateRef*> list(8);
    EXPECT_EQ(mapping.gatherInvltReasons(nullptr, 0, 0, 0), -1);
    struct Case {
        uint32_t since;
        int firstOnly;
        size_t found;
    };
    // The reference is from 500. It counts for 400 and not for 500, so it has to be strictly
    // newer; 0 means no time was given and finds nothing. First-only suppresses it until the
    // mapping has a shortcut object.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 0}, Case{400, 1, 0}, Case{400, 0, 1}, Case{500, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.since) + " " + std::to_string(c.firstOnly));
        list.clear();
        EXPECT_EQ(mapping.gatherInvltReasons(&list, c.since, c.firstOnly, 0), 0);
        EXPECT_EQ(list.entries(), c.found);
    }
    // Reached through a shortcut, first-only counts it too.
    mapping.setShortcutObject(new TRepShortCut);
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 400, 1, 0), 0);
    EXPECT_EQ(list.entries(), 1u);
}

TEST_F(InvalidationTest, OtherObjectsCountRestrictedToMappingsOrForcedAndFirstOnlyStops) {
    TRepWidget* a = define(5);
    TRepWidget* b = define(5);
    TRepWidget* c = define(5);
    ref(a, 10);
    // Flag 1 marks this reference; with the last argument of gatherInvltReasons at 1 it is the one
    // that remains, since the causes are transformations and not mappings.
    ref(b, 10, 1);
    ref(c, 10);
    RWTValOrderedVector<TInvalidateRef*> list(8);
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 0, 0), 0);
    EXPECT_EQ(list.entries(), 3u);
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 0, 1), 0);
    ASSERT_EQ(list.entries(), 1u);
    EXPECT_EQ(list[0]->getFlag(), 1u);
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 1, 0), 0);
    EXPECT_EQ(list.entries(), 1u);
    // A new mapping has nothing to explain.
    mapping.setNew(1);
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 0, 0), 0);
    EXPECT_EQ(list.entries(), 0u);
}

TEST_F(InvalidationTest, DefinitionReferencesCountWhenNewerThanTheDefinitionOrTheMapping) {
    TRepWidget* def = define(5);
    // The reference will carry 150, between the definition's 100 and the mapping's 200. 150 > 100
    // is enough for it to count; after the definition is saved at 160 it is older than both.
    // Asking since 120 brings it back, whatever the two saves say.
    def->setUTCLastSavedTime(100, 0);
    mapping.setUTCLastSavedTime(200, 0);
    place("EXP", def);
    TRepWidget* cause = define(5);
    auto* r = new TInvalidateRef(cause);
    r->setUTCLastSaved(150);
    ASSERT_NE(def->getInvalidateRefs(), nullptr);
    // Put on the definition's list, not the mapping's: the mapping has to reach it through the
    // instance EXP placed above.
    def->getInvalidateRefs()->insert(r);
    RWTValOrderedVector<TInvalidateRef*> list(8);
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 0, 0), 0);
    EXPECT_EQ(list.entries(), 1u) << "newer than the definition's own save";
    def->setUTCLastSavedTime(160, 0);
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 0, 0, 0), 0);
    EXPECT_EQ(list.entries(), 0u) << "older than both saves";
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 120, 0, 0), 0);
    EXPECT_EQ(list.entries(), 1u) << "newer than the time given";
    // First-only asks for a definition reached through a shortcut.
    list.clear();
    EXPECT_EQ(mapping.gatherInvltReasons(&list, 120, 1, 0), 0);
    EXPECT_EQ(list.entries(), 0u);
}

TEST_F(InvalidationTest, ShortcutMappingWithAReasonIsMarkedModifiedOutsideTheServer) {
    TRepWidget* cause = define(5);
    mapping.setModified(0);
    mapping.checkShortcutInvltReasons();
    EXPECT_EQ(mapping.isModified(), 0) << "no reason, no change";
    ref(cause, 10);
    // The server case runs first, with the reason already in place; the other way round the mark
    // would be set already and its absence could not be shown.
    repository.setIsServer(1);
    mapping.checkShortcutInvltReasons();
    EXPECT_EQ(mapping.isModified(), 0);
    repository.setIsServer(0);
    mapping.checkShortcutInvltReasons();
    EXPECT_NE(mapping.isModified(), 0);
}

}  // namespace
