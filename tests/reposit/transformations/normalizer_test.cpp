// The normalizer: ports generated from the record layout (names, keys, column ids, the VSAM form),
// regeneration that keeps what the ports carry, the attribute and port rules, the layout's
// archive form with hostile bytes, and the copy of either form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"

using namespace kinds;

namespace {

using Bytes = std::vector<char>;

// Returns the archive's bytes as a copy, because the buffer belongs to the archive and goes with
// it on return. A nonzero write status gives an empty vector, so callers read empty as a failed
// write.
Bytes normalizerWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    if (ar->writeRootObject(&obj) != 0) return {};
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The caller owns the object that is read. Null means the bytes were refused, which the damage
// tests accept as a good outcome.
std::unique_ptr<TObject> normalizerReadRoot(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Every field gets this one type, so the layouts differ only in names, nesting, occurrence counts
// and keys.
constexpr int kStringType = 12;

// Each test starts with an ordinary normalizer that owns an empty layout, fills that layout with
// add(), and then generates. The raw source pointer is only a view into what norm owns and must
// not be deleted here.
class NormalizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installMessages();
        host.setDbTypeRegistry(&registry);
        norm = make<TNormalWidget>();
        norm->changeReposit(&host);
        norm->m_objectId = 30;
        auto* dbd = new TRepDBD;
        dbd->setName(u"NORMDBD");
        source = new TRepSource;
        source->setName(u"NORMSRC");
        source->changeReposit(&host);
        dbd->changeReposit(&host);
        dbd->setSource(source);
        norm->setNormSource(source);  // the normalizer owns the definition with the source
    }
    void TearDown() override {
        // The normalizer and its layout go first, while the host still has its registry. The
        // registry is then detached because it is declared after the host and so is destroyed
        // before it.
        norm.reset();
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }

    // Appends a field after the last of parent's children (the top level without a parent).
    TSourceField* add(const QvUString& name, uint32_t occurs = 0, TSourceField* parent = nullptr) {
        auto* f = new TSourceField;
        f->m_name = name;
        // One counter serves all levels, so ids follow the order of the add() calls. With REC, ID
        // and AMOUNT added in turn, AMOUNT has id 3 even though it is the second child.
        f->m_fieldId = ++ids;
        f->m_fieldNumber = ids;
        f->m_occurs = occurs;
        f->m_dataType = kStringType;
        f->m_precision = 10;
        f->setParentTable(source);
        TSourceField* first =
            parent != nullptr ? parent->m_firstChild : static_cast<TSourceField*>(source->getFirstField());
        // An empty level has no sibling to hang the field on, so the head pointer of the parent or
        // of the source is set instead.
        if (first == nullptr) {
            if (parent != nullptr)
                parent->m_firstChild = f;
            else
                source->setFirstField(f);
        } else {
            while (first->m_sibling != nullptr) first = first->m_sibling;
            // Appending at the end keeps the layout in call order, which the expected port lists
            // depend on.
            first->m_sibling = f;
        }
        f->m_parentField = parent;
        // Getting a child is what turns a field into a group; a field that never gets one keeps
        // its default field type.
        if (parent != nullptr) parent->m_fieldType = TSourceField::ITEM_GROUP;
        return f;
    }

    // "name:type" of every port, in list order; deleted ones marked with "-".
    std::vector<std::string> ports() const {
        // Types are printed in hexadecimal, so a generated key reads 82 and a column id 102.
        // Deleted ports are listed too, which lets the regeneration test see leftovers and their
        // place.
        std::vector<std::string> out;
        for (const TWidgetField* p : *norm->getPorts()) {
            char type[16];
            std::snprintf(type, sizeof type, "%x", p->m_portType);
            out.push_back(std::string(p->isDeleted() ? "-" : "") + utf8(p->m_name) + ":" + type);
        }
        return out;
    }
    // Gives null for an unknown name, and the tests dereference the result directly, so use it
    // only for ports that must exist. For absence, ask getField.
    TWidgetField* port(const QvUString& name) const {
        return static_cast<TWidgetField*>(norm->getField(name));
    }

    TRefRepository host;
    NRTS registry;
    std::unique_ptr<TNormalWidget> norm;
    TRepSource* source = nullptr;  // the normalizer's
    uint32_t ids = 0;
};

// All inputs come first, then one output per field, then keys, then column ids. AMOUNT occurs 3
// times and gets three numbered inputs but a single output, while NOTE with a count of 1 gets a
// plain "_in". The group REC has no port of its own and only lends its name to the key.
TEST_F(NormalizerTest, ARepeatingFieldGetsNumberedInputsOneOutputAKeyAndAColumnId) {
    TSourceField* rec = add(u"REC");
    add(u"ID", 0, rec);
    add(u"AMOUNT", 3, rec);
    add(u"NOTE", 1, rec);
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ports(), (std::vector<std::string>{"ID_in:1", "AMOUNT_in1:1", "AMOUNT_in2:1", "AMOUNT_in3:1",
                                                 "NOTE_in:1", "ID:2", "AMOUNT:2", "NOTE:2", "GK_REC:82",
                                                 "GCID_AMOUNT:102"}));
    const TWidgetField* key = port(u"GK_REC");
    EXPECT_EQ(key->m_kindFlags, 1u);  // the sequence starts at 1
    // The key is named after REC (id 1) but refers to AMOUNT (id 3), the repeating field that made
    // it necessary.
    EXPECT_EQ(key->m_refSourceFieldId, 3u);
    EXPECT_EQ(key->m_precision, 10);
    EXPECT_EQ(port(u"AMOUNT_in2")->m_refSourceFieldId, 3u);
    EXPECT_EQ(port(u"AMOUNT_in2")->m_kindFlags, 3u);
    // Ids and positions run 1..n in list order.
    uint32_t n = 0;
    for (const TWidgetField* p : *norm->getPorts()) {
        ++n;
        EXPECT_EQ(p->m_portOrder, n);
        EXPECT_EQ(p->m_fieldId, n);
        EXPECT_EQ(p->getParentWidget(), norm.get());
    }
}

TEST_F(NormalizerTest, OccursZeroOrOneIsOnceAndALayoutWithoutRepeatsHasNoKey) {
    add(u"A", 0);
    add(u"B", 1);
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ports(), (std::vector<std::string>{"A_in:1", "B_in:1", "A:2", "B:2"}));
}

// AMOUNT comes first and repeats, so its key is already recorded when KEY is reached. The column
// id must survive the withdrawal, since it tells the occurrences apart whatever key is used.
TEST_F(NormalizerTest, APrimaryKeyAtTheTopLevelWithdrawsTheKeyRecordedBeforeIt) {
    add(u"AMOUNT", 3);
    add(u"KEY")->m_keyType = TSourceField::KEY_PRIMARY;
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(norm->getField(u"GK_AMOUNT"), nullptr);
    EXPECT_NE(norm->getField(u"GCID_AMOUNT"), nullptr);
    // Counting by type also rules out a generated key under some other name.
    EXPECT_EQ(norm->howManyPorts(0x82), 0);
}

// G occurs twice and Y twice inside it, so Y has 2 x 2 = 4 inputs: 1 and 2 in the first pass over
// G, 3 and 4 in the second. G and Y each need a key, and both keys take the name G, so the second
// gets the suffix "_1".
TEST_F(NormalizerTest, ARepeatingGroupRepeatsItsChildrenAndKeepsItsOwnKeyScope) {
    TSourceField* g = add(u"G", 2);
    add(u"X", 0, g);
    add(u"Y", 2, g);
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    // The children's numbering runs on across the group's occurrences.
    EXPECT_EQ(ports(),
              (std::vector<std::string>{"X_in1:1", "Y_in1:1", "Y_in2:1", "X_in2:1", "Y_in3:1", "Y_in4:1",
                                        "X:2", "Y:2", "GK_G:82", "GK_G_1:82", "GCID_G:102", "GCID_Y:102"}));
}

// The limit is 79 characters with prefix and suffix included. A 76-character name plus "_in" just
// fits; a 77-character one would reach 80, so it is cut to 76 first.
TEST_F(NormalizerTest, LongAndRepeatedNamesStayBelowEightyCharacters) {
    const QvUString n76(std::u16string(76, u'N'));
    const QvUString n77(std::u16string(77, u'M'));
    TSourceField* g1 = add(u"G1");
    add(n76, 0, g1);
    add(n77, 0, g1);
    add(u"X", 0, g1);
    TSourceField* g2 = add(u"G2");
    add(u"X", 0, g2);
    add(QvUString(std::u16string(77, u'R')), 2);  // a record whose key name has 80 characters
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_NE(norm->getField(n76 + u"_in"), nullptr);  // 79 characters
    EXPECT_NE(norm->getField(n77.subString(0, 76) + u"_in"), nullptr);
    EXPECT_NE(norm->getField(u"X_in"), nullptr);
    EXPECT_NE(norm->getField(u"X1_in"), nullptr);  // the second X's input
    // "GK_" plus 77 characters would be 80. The name is cut to 74 and "_1" is added: 3 + 74 + 2 =
    // 79.
    const QvUString key = QvUString(u"GK_") + QvUString(std::u16string(74, u'R')) + u"_1";
    EXPECT_EQ(key.length(), 79u);
    EXPECT_NE(norm->getField(key), nullptr);
    // The sweep also covers outputs and column ids, where "GCID_" plus 77 characters would come to
    // 82.
    for (const TWidgetField* p : *norm->getPorts()) EXPECT_LT(p->m_name.length(), 80u) << utf8(p->m_name);
}

TEST_F(NormalizerTest, RegeneratingKeepsPortsAndRemovedFieldsLeaveDeletedPortsUnderTheirIds) {
    TSourceField* rec = add(u"REC");
    add(u"ID", 0, rec);
    TSourceField* amount = add(u"AMOUNT", 2, rec);
    ASSERT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 1);
    // Keeping the pointers lets the test prove that regeneration reuses the same port objects, not
    // just equal ones.
    std::vector<TWidgetField*> before(norm->getPorts()->begin(), norm->getPorts()->end());
    // The default value and the key's sequence value stand for edits made after generation; a port
    // built anew would lose them.
    port(u"ID")->m_defaultValue = u"7";
    port(u"GK_REC")->m_kindFlags = 42;
    TWidgetFieldAttrList* overrides = port(u"ID")->getWidgetFieldAttrs();

    TWidgetFieldRefList added, generated;
    ASSERT_EQ(norm->generatePorts(&added, nullptr, &generated), 1);
    // An unchanged layout gives the same objects in the same order. The added list stays empty,
    // while the generated list names every port that was matched or made.
    EXPECT_EQ(std::vector<TWidgetField*>(norm->getPorts()->begin(), norm->getPorts()->end()), before);
    EXPECT_EQ(added.entries(), 0u);
    EXPECT_EQ(generated.entries(), before.size());
    EXPECT_EQ(port(u"ID")->m_defaultValue, QvUString(u"7"));
    EXPECT_EQ(port(u"ID")->getWidgetFieldAttrs(), overrides);
    EXPECT_EQ(port(u"GK_REC")->m_kindFlags, 42u);

    const uint32_t amountOut = port(u"AMOUNT")->m_fieldId;
    // Taken before the second change, so that the ids of the new ports can be compared with
    // everything that existed until then.
    const uint32_t highest = norm->getHighestFieldId();
    // The field is only marked deleted and stays linked in the layout. It was the sole repeating
    // field, so the key and the column id lose their reason along with its ports.
    amount->setDeleted(1);
    add(u"NEW", 0, rec);
    added.clear();
    ASSERT_EQ(norm->generatePorts(&added, nullptr, nullptr), 1);
    // Live ports come first in layout order. The ports without a field follow, marked deleted and
    // still in their old order.
    EXPECT_EQ(ports(),
              (std::vector<std::string>{"ID_in:1", "NEW_in:1", "ID:2", "NEW:2", "-AMOUNT_in1:1",
                                        "-AMOUNT_in2:1", "-AMOUNT:2", "-GK_REC:82", "-GCID_AMOUNT:102"}));
    // The leftovers keep their ids; the new ports are numbered above every id.
    const TWidgetField* gone = (*norm->getPorts())[6];
    // Index 6 is the old AMOUNT output, behind four live ports and its two inputs.
    EXPECT_EQ(gone->m_fieldId, amountOut);
    ASSERT_EQ(added.entries(), 2u);
    for (const TWidgetField* p : added) EXPECT_GT(p->m_fieldId, highest);
}

// A result of 0 means nothing was generated, and the existing port list must come through
// untouched.
TEST_F(NormalizerTest, WithoutALayoutNothingIsGeneratedAndIdsCannotBeAssigned) {
    norm->setNormSource(nullptr);
    addPort(*norm, u"KEEP", 1);
    EXPECT_EQ(norm->generatePorts(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ports(), (std::vector<std::string>{"KEEP:1"}));
}

TEST_F(NormalizerTest, ResetAndRestartAreOnlyEditableWithAGeneratedKey) {
    constexpr uint32_t kReset = 1, kRestart = 2, kPartitionable = 4;
    constexpr int kChanged = 1, kDisabled = 3, kHidden = 4;
    add(u"A");
    norm->generatePorts(nullptr, nullptr, nullptr);
    // A value other than the default makes the forced return to "0" visible; the changed state
    // checked below for this attribute comes from that.
    setValue(*norm, kReset, u"1");
    EXPECT_EQ(norm->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr), 1);
    for (uint32_t n : {kReset, kRestart}) {
        EXPECT_EQ(value(*norm, n), "0");
        EXPECT_EQ(attr(*norm, n)->getCheckState(kDisabled), 1);
    }
    EXPECT_EQ(attr(*norm, kReset)->getCheckState(kChanged), 1);
    EXPECT_EQ(attr(*norm, kPartitionable)->getCheckState(kHidden), 1);

    // A field that occurs twice brings a generated key, which is what makes both attributes
    // editable again once the ports are regenerated.
    add(u"B", 2);
    norm->generatePorts(nullptr, nullptr, nullptr);
    EXPECT_EQ(1, norm->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr));
    for (uint32_t n : {kReset, kRestart}) EXPECT_EQ(attr(*norm, n)->getCheckState(kDisabled), 0);
}

// A result of 2 is a refusal with message 22149. Type 0x200 passes in first place but not in
// second. Type 3, input and output together, is refused in the ordinary form and accepted in the
// VSAM form, where a plain input is refused instead.
TEST_F(NormalizerTest, PortTypesOfEachFormAndTheMessageIdPortOnlyFirst) {
    struct Case {
        std::vector<int> types;
        bool vsam;
        int result;
    };
    const Case cases[] = {
        {{0x200, 1, 2, 0x82, 0x102}, false, 0},
        {{1, 0x200}, false, 2},
        {{3}, false, 2},
        {{0x80}, false, 2},
        {{0}, false, 2},
        {{0x400}, false, 2},
        {{3, 0x82}, true, 0},
        {{1}, true, 2},
    };
    for (const Case& c : cases) {
        auto w = make<TNormalWidget>();
        // A nonzero associated source id is enough to select the VSAM rules; no source object is
        // needed here.
        if (c.vsam) w->m_assocSourceId = 9;
        for (size_t i = 0; i < c.types.size(); ++i)
            addPort(*w, QvUString::format(u"P%d", int(i)), c.types[i]);
        QvUString error;
        EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 0), c.result);
        if (c.result == 2) {
            EXPECT_EQ(utf8(error).substr(0, 5), "22149");
        }
    }
    // Without ports there is nothing to report, so a null error string is accepted.
    EXPECT_EQ(make<TNormalWidget>()->validateObj(nullptr, nullptr, nullptr, QvUString(), 0), 0);
}

TEST_F(NormalizerTest, AVsamNormalizerHasOneInOutPortPerFieldAndCannotBeReusable) {
    auto vsam = make<TNormalWidget>();
    vsam->m_assocSourceId = 5;
    TRepSource* theirs = source;  // the VSAM normalizer refers to it, never owns it
    vsam->setAssociatedSource(theirs);
    // The fields are added after the source was attached, since generation reads the layout when
    // it is called. A occurs 3 times but still gets one port here.
    add(u"A", 3);
    add(u"B");
    ASSERT_EQ(vsam->generatePorts(nullptr, nullptr, nullptr), 1);
    // Types are decimal in this list: 130 is 0x82, the key, and 258 is 0x102, the column id.
    std::vector<std::string> names;
    for (const TWidgetField* p : *vsam->getPorts())
        names.push_back(utf8(p->m_name) + ":" + std::to_string(p->m_portType));
    // The first key takes the source's name when no primary key was seen.
    EXPECT_EQ(names, (std::vector<std::string>{"A:3", "B:3", "GK_NORMSRC:130", "GCID_A:258"}));
    EXPECT_EQ(vsam->getAssociatedSource(), theirs);
    EXPECT_EQ(vsam->isGeneratedDSQ(), 1);
    vsam->m_reusable = 1;
    // The call does more than answer: for a VSAM normalizer it also clears the flag, as the next
    // check shows.
    EXPECT_EQ(vsam->canBeReusable(), 0);
    EXPECT_EQ(vsam->m_reusable, 0u);
    norm->m_reusable = 1;
    EXPECT_EQ(norm->canBeReusable(), 1);
    // An ordinary normalizer has a layout but no associated source, so the two getters are not
    // interchangeable.
    EXPECT_EQ(norm->getAssociatedSource(), nullptr);
}

TEST_F(NormalizerTest, TheLayoutTravelsWithTheArchiveAndHostileBytesFailCleanly) {
    TSourceField* rec = add(u"REC");
    add(u"AMOUNT", 2, rec);
    norm->generatePorts(nullptr, nullptr, nullptr);
    // Must come before writing, because the value travels in the archive. It comes back as 2, the
    // id of AMOUNT, the last field added.
    norm->setHighestNormFieldId(nullptr);
    const Bytes whole = normalizerWriteRoot(*norm);
    ASSERT_FALSE(whole.empty());
    auto back = normalizerReadRoot(whole);
    auto* read = dynamic_cast<TNormalWidget*>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getNormSource(), nullptr);
    EXPECT_EQ(read->getNormSource()->getName(), QvUString(u"NORMSRC"));
    // The definition and its source point at each other, and both directions must be restored by
    // the read.
    EXPECT_EQ(read->getNormSource()->getDBD()->getSource(), read->getNormSource());
    EXPECT_EQ(read->getHighestNormFieldId(), 2u);
    // Writing the object that was read must give identical bytes, which catches any field that is
    // lost or altered on the way.
    EXPECT_EQ(normalizerWriteRoot(*read), whole);

    // Opened only now, so the undamaged round trip above runs outside it.
    RefAssertScope asserts;
    // Tries every proper prefix, the empty one included. Each must give either null or an object
    // complete enough to be written again.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        if (auto part =
                normalizerReadRoot(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)))) {
            EXPECT_FALSE(normalizerWriteRoot(*part).empty());
        }
    }
    // Four bytes are overwritten at every third offset, so neighbouring windows overlap by one
    // byte and a length, count or id is hit at different alignments. The copy is made anew each
    // round so that damage does not add up.
    for (size_t at = 0; at + 4 <= whole.size(); at += 3) {
        Bytes damaged = whole;
        const uint32_t huge = 0xFFFFFFFFu;
        std::memcpy(damaged.data() + at, &huge, 4);
        if (auto object = normalizerReadRoot(damaged)) {
            EXPECT_FALSE(normalizerWriteRoot(*object).empty());
        }
    }
}

TEST_F(NormalizerTest, ABareSourceWithAForeignDefinitionIsRefused) {
    // A source that names a definition not holding it would leave that definition to nobody.
    TNormalWidget w;
    auto* loose = new TRepSource;
    TRepDBD other;
    // This sets one direction only: the source names the definition, but the definition does not
    // hold the source.
    loose->setDBD(&other);
    w.setNormSource(loose);
    const Bytes bytes = normalizerWriteRoot(w);
    // The definition is a local declared after the widget and so is destroyed before it. Without
    // this line the widget's source would still point at it.
    loose->setDBD(nullptr);
    RefAssertScope asserts;
    EXPECT_EQ(normalizerReadRoot(bytes), nullptr);
}

// The bad field is the second one, so the check has to walk past a good field to find it. It is
// spoiled after generation, which therefore still sees a valid layout.
TEST_F(NormalizerTest, TheSaveCheckWalksTheLayoutsFields) {
    add(u"A");
    add(u"B");
    norm->generatePorts(nullptr, nullptr, nullptr);
    zostrstream log;
    // A field the layout refuses fails the save check, with the layout's reason on the log.
    static_cast<TSourceField*>(source->getField(u"B"))->m_fieldNumber = 0;
    RefAssertScope asserts;
    EXPECT_EQ(norm->validate(nullptr, nullptr, &log, 0), 0);
    EXPECT_FALSE(log.str().isEmpty());
}

// The ordinary form owns its layout, so the copy needs a source of its own; sharing would give one
// source two owners. The VSAM form only refers to the source, so its copy keeps the same pointer.
TEST_F(NormalizerTest, ACopyOfAVsamNormalizerSharesTheSourceAnOrdinaryOneCopiesIt) {
    add(u"A", 2);
    norm->generatePorts(nullptr, nullptr, nullptr);
    TNormalWidget copy;
    ASSERT_EQ(copy.copyObject(norm.get(), 0, nullptr), 1);
    ASSERT_NE(copy.getNormSource(), nullptr);
    EXPECT_NE(copy.getNormSource(), source);
    EXPECT_EQ(copy.getNormSource()->getField(u"A")->m_name, QvUString(u"A"));

    auto vsam = make<TNormalWidget>();
    vsam->m_assocSourceId = 5;
    vsam->setAssociatedSource(source);
    TNormalWidget vsamCopy;
    ASSERT_EQ(vsamCopy.copyObject(vsam.get(), 0, nullptr), 1);
    EXPECT_EQ(vsamCopy.getNormSource(), source);
    EXPECT_EQ(vsamCopy.isVSAM(), 1);
}

TEST_F(NormalizerTest, TheExportNamesAVsamSourceAndFailsWithALayoutThatCannotBeWritten) {
    twxml::WidgetXmlHost xmlHost;
    xmlHost.setDbTypeRegistry(&registry);
    TXMLExportContext context(&xmlHost, nullptr, nullptr, nullptr);
    auto vsam = make<TNormalWidget>();
    vsam->changeReposit(&xmlHost);
    vsam->m_reusable = 0;
    vsam->m_assocSourceId = 5;
    vsam->setAssociatedSource(source);
    twxml::Doc doc;
    // Here 0 is success and -1 further down is failure. The VSAM form passes its source on by
    // name, through the source and definition attributes checked next.
    ASSERT_EQ(vsam->exportXMLNode(&doc.root, context, nullptr), 0);
    EXPECT_EQ(twxml::Doc::attr(doc.first(), u"ISVSAM_NORMALIZER"), "YES");
    EXPECT_EQ(twxml::Doc::attr(doc.first(), u"REF_SOURCE_NAME"), "NORMSRC");
    EXPECT_EQ(twxml::Doc::attr(doc.first(), u"REF_DBD_NAME"), "NORMDBD");

    // The layout's field has no native type this host knows: its SOURCE element fails, and so
    // does the normalizer's export.
    add(u"A", 2);
    norm->changeReposit(&xmlHost);
    norm->generatePorts(nullptr, nullptr, nullptr);
    twxml::Doc other;
    RefAssertScope asserts;
    EXPECT_EQ(norm->exportXMLNode(&other.root, context, nullptr), -1);
    // The normalizer outlives the local XML host, so it must go back to the fixture's host before
    // this test ends.
    norm->changeReposit(&host);
    xmlHost.setDbTypeRegistry(nullptr);
}

// Neither the source nor the definition named in the element exists in the repository. The import
// must fail in three visible ways: a result of 0, the error mark on the context, and exactly one
// message.
TEST_F(NormalizerTest, AVsamImportWithoutItsSourceIsRefused) {
    twxml::WidgetImport import(&host);
    twxml::Doc doc;
    TXMLNode element = twxml::Doc::add(doc.root, u"TRANSFORMATION",
                                       {{u"NAME", u"N1"},
                                        {u"ISVSAM_NORMALIZER", u"YES"},
                                        {u"REF_SOURCE_NAME", u"NOSRC"},
                                        {u"REF_DBD_NAME", u"NODBD"}});
    // Replaces the messages installed by SetUp with a single text whose placeholders show the
    // order of the arguments: source, definition, normalizer.
    qvSetMsgCatalogue({{62029, u"62029 %s/%s/%s"}});
    RefAssertScope asserts;
    auto context = import.makeContext(element, nullptr);
    TNormalWidget w;
    EXPECT_EQ(w.constructUsing(context.get()), 0);
    EXPECT_EQ(context->getError(), 1);
    ASSERT_EQ(import.errors.size(), 1u);
    EXPECT_EQ(import.errors[0], "62029 NOSRC/NODBD/N1");
}

}  // namespace
