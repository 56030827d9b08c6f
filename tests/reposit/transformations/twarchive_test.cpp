// The archive form of transformations and the objects they hold: a full transformation comes
// back with the same graph (owners, references, deleted ports), lists that were absent stay
// absent, unknown tags are skipped, and hostile blocks fail the read without leaking.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

using Bytes = std::vector<char>;

// Turns an object into plain bytes. They are copied out of the archive's buffer before the archive
// is destroyed, so the result can be compared or read long after.
Bytes write(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// Reads one root object and returns it only when it has the wanted type. A failed read and an
// object of another type both give an empty pointer, so tests of bad input can simply compare with
// nullptr.
template <class T>
std::unique_ptr<T> read(const Bytes& bytes, QvArchContext* context = nullptr) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    // Set before reading, since objects take their repository from this context while they are
    // being rebuilt. By default there is none.
    ar.setArchContext(context);
    std::unique_ptr<TObject> obj(ar.readRootObject());
    auto* typed = dynamic_cast<T*>(obj.get());
    // Ownership moves to the returned pointer only when the cast worked. Otherwise obj keeps the
    // object and frees it on return, so there is exactly one owner on either path.
    if (typed != nullptr) obj.release();
    return std::unique_ptr<T>(typed);
}

// Adds a port whose order equals its id. The table id is taken from the transformation at this
// moment, so the transformation must already have its object id. The returned pointer is for
// further set-up; the port stays with the transformation.
TWidgetField* port(TRepWidget& w, uint32_t id, const QvUChar* name, int type) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_portOrder = id;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

// A transformation with every list filled.
class FullWidget : public TRepWidget {
  public:
    FullWidget() : TRepWidget(u"EXP", 40, 5, 0) {
        m_assocSourceId = 3;
        m_mqSourceQualifierId = 4;
        m_templateId = 6;
        TWidgetField* in = port(*this, 1, u"IN", TTableField::PORT_INPUT);
        TWidgetField* out = port(*this, 2, u"OUT", TTableField::PORT_OUTPUT);
        // A deleted port is included because the archive must keep it, with its mark and its place
        // in the list.
        port(*this, 3, u"OLD", TTableField::PORT_OUTPUT)->setDeleted(1);
        // Has to follow the ports, because it takes the highest id from them. The deleted port 3
        // counts too, so the result is 3.
        setHighestFieldId();
        auto* e = new TEvalObject(7, u"IN + 1");
        e->m_outputFieldId = 2;
        e->m_exprDescription = u"plus one";
        e->setParent(this);
        // Stores a pointer to the port that the transformation already holds, not a second port.
        // This shared reference is what the archive must rebuild.
        e->m_outputPorts->append(out);
        addEval(e);
        auto* props = new TRepInitProps;
        // No id is set, so the property goes through the archive with the default id 0 and is
        // recognised by its index 21 and its name.
        auto* p = new TRepInitProp(21, u"Path", u"/tmp");
        p->m_editFlags[3] = 1;
        EXPECT_EQ(1, props->insert(p));
        props->setHighestIndex(0);
        setInitProps(props);
        m_addedPorts = new TWidgetFieldRefList(4);
        m_addedPorts->append(in);
        auto* def = new TWidgetFieldAttrDef;
        def->m_attrId = 9;
        def->m_name = u"Scale";
        addFieldAttrDef(def);
        m_fieldDeps = new TWidgetFieldDepList(4);
        // Inserted in descending order of the output id on purpose: the list sorts them, so (1, 5)
        // comes first and (2, 1) second.
        for (auto [o, i] : {std::pair{2u, 1u}, std::pair{1u, 5u}}) {
            auto* dep = new TWidgetFieldDep;
            dep->m_outputFieldId = o;
            dep->m_inputFieldId = i;
            m_fieldDeps->insert(dep);
        }
    }
};

// Writes the table part and then a transformation block of its own making; reads as a
// transformation (it has no class record of its own).
class HandWrittenWidget : public TRepWidget {
  public:
    enum Mode { kUnknownTags, kTwoPropertyLists, kNullPropertyList, kDependencyAmongPorts };
    explicit HandWrittenWidget(Mode m) : mode(m) {}
    void serialize(QvArchive& ar) const override {
        // Calls the table's serialize directly and bypasses TRepWidget's own, so the block opened
        // next can contain whatever the mode asks for. The begin and end calls must stay paired
        // around it.
        TRepTable::serialize(ar);
        ar.writeObjectBegin();
        switch (mode) {
            case kUnknownTags:
                // Known tags 5 and 10 stand behind unknown ones on purpose. They are read
                // correctly only if each unknown value, integer or string, is consumed in full;
                // otherwise the reader would lose its place.
                ar.writeInt(-1, 5);
                ar.writeUInt(11, 99);
                ar.writeUInt(5, 77);
                ar.writeString(12, QvUString(u"later"));
                ar.writeUInt(10, 88);
                break;
            case kTwoPropertyLists:
                // Tag 4 carries the property list. Writing it twice makes the reader meet a second
                // list while it already holds one.
                ar.writeObject(4, &first);
                ar.writeObject(4, &second);
                break;
            case kNullPropertyList:
                // The cast gives the null pointer a type, so that it is written as an object
                // reference.
                ar.writeObject(4, static_cast<const TObject*>(nullptr));
                break;
            case kDependencyAmongPorts: {
                // Puts a dependency object into the array where ports are expected. The handle
                // returned by the begin call must be passed to the matching end call.
                const unsigned handle = ar.writeArrayBegin(3, 1);
                ar.writeArrayElement(&dep);
                ar.writeArrayEnd(handle);
                break;
            }
        }
        ar.writeObjectEnd();
    }
    Mode mode;
    // Members and not locals of serialize, so a test can fill them before the object is written,
    // as the one with two lists does.
    TRepInitProps first, second;
    TWidgetFieldDep dep;
};

TEST(WidgetArchive, FullTransformationComesBackWithItsGraph) {
    FullWidget w;
    const Bytes bytes = write(w);
    TRefRepository repository(u"REP");
    QvArchContext context(&repository);
    auto back = read<TRepWidget>(bytes, &context);
    ASSERT_NE(back, nullptr);
    // Writing the result again must give the same bytes. This also covers stored values that the
    // checks below do not name.
    EXPECT_EQ(write(*back), bytes);
    EXPECT_EQ(back->getRepository(), &repository);
    EXPECT_EQ(back->m_reusable, 0u);
    EXPECT_EQ(back->m_assocSourceId, 3u);
    EXPECT_EQ(back->m_mqSourceQualifierId, 4u);
    EXPECT_EQ(back->m_templateId, 6u);
    // The highest field id is 3 because the deleted port OLD has that id.
    EXPECT_EQ(back->getHighestFieldId(), 3u);

    const TWidgetFieldList& ports = *back->getPorts();
    ASSERT_EQ(ports.entries(), 3u);
    // Parent pointers must lead to the rebuilt transformation and not to the one that was written.
    for (const TWidgetField* p : ports) EXPECT_EQ(p->getParentWidget(), back.get());
    EXPECT_TRUE(ports[2]->isDeleted());
    EXPECT_EQ(ports[2]->m_name, QvUString(u"OLD"));

    ASSERT_EQ(back->howManyExpressions(), 1);
    TEvalObject* e = back->getEvalObject(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getParent(), back.get());
    EXPECT_EQ(e->m_expression, QvUString(u"IN + 1"));
    EXPECT_EQ(e->m_exprDescription, QvUString(u"plus one"));
    ASSERT_EQ(e->m_outputPorts->entries(), 1u);
    // Compares addresses: the output port of the expression must be the very object in the port
    // list. An equal but separate port would leave later changes to one unseen by the other.
    EXPECT_EQ((*e->m_outputPorts)[0], ports[1]);

    ASSERT_NE(back->getInitProps(), nullptr);
    const TRepInitProp* p = back->getInitProps()->findByName(QvUString(u"path"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_propId, 0u);
    EXPECT_EQ(p->m_index, 21u);
    EXPECT_EQ(p->m_editFlags[3], 1);
    // FullWidget sets no kind, so 1 is the default that has to survive.
    EXPECT_EQ(p->m_propKind, 1);

    ASSERT_NE(back->getFieldAttrDefs(), nullptr);
    EXPECT_EQ(back->getFieldAttrDefn(9)->m_name, QvUString(u"Scale"));
    ASSERT_NE(back->getFieldDeps(), nullptr);
    ASSERT_EQ(back->getFieldDeps()->entries(), 2u);
    // Output id 1 comes first although it was inserted last, so the sorted order is kept through
    // the archive.
    EXPECT_EQ((*back->getFieldDeps())[0]->m_outputFieldId, 1u);
}

TEST(WidgetArchive, AbsentListsStayAbsent) {
    TRepWidget w(u"EXP", 40, 5, 1);
    auto back = read<TRepWidget>(write(w));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getInitProps(), nullptr);
    EXPECT_EQ(back->getFieldAttrDefs(), nullptr);
    EXPECT_EQ(back->getFieldDeps(), nullptr);
    // Ports differ from the optional lists: the list exists even when it is empty, so callers can
    // loop over it without a null check.
    ASSERT_NE(back->getPorts(), nullptr);
    EXPECT_EQ(back->getPorts()->entries(), 0u);
    // The added-port list (which has no reader) is absent too: a list made on reading would
    // be written again as an empty tag 6.
    EXPECT_EQ(write(*back), write(w));
}

TEST(WidgetArchive, UnknownAndNegativeTagsAreSkipped) {
    HandWrittenWidget w(HandWrittenWidget::kUnknownTags);
    auto back = read<TRepWidget>(write(w));
    ASSERT_NE(back, nullptr);
    // 77 and 88 come from the known tags 5 and 10, which were written between and after the
    // unknown ones.
    EXPECT_EQ(back->m_mqSourceQualifierId, 77u);
    EXPECT_EQ(back->m_templateId, 88u);
}

TEST(WidgetArchive, ASecondPropertyListReplacesTheFirstAndANullOneFailsTheRead) {
    HandWrittenWidget two(HandWrittenWidget::kTwoPropertyLists);
    // Only the second list gets a property. Finding it by name therefore shows that the later list
    // won.
    EXPECT_EQ(1, two.second.insert(new TRepInitProp(3, u"Second", u"")));
    auto back = read<TRepWidget>(write(two));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getInitProps(), nullptr);
    EXPECT_NE(back->getInitProps()->findByName(QvUString(u"Second")), nullptr);

    // Spans both failing reads, so that assertions raised on the way are caught here. Their number
    // is not checked; what counts is that no object comes back.
    RefAssertScope asserts;
    EXPECT_EQ(read<TRepWidget>(write(HandWrittenWidget(HandWrittenWidget::kNullPropertyList))), nullptr);
    EXPECT_EQ(read<TRepWidget>(write(HandWrittenWidget(HandWrittenWidget::kDependencyAmongPorts))), nullptr);
}

TEST(WidgetArchive, EvaluationObjectKeepsANullListNullAndAnEmptyOneEmpty) {
    // This constructor creates an empty port list, so a non-null list with no entries is expected
    // after reading, and no parent, since none was set.
    TEvalObject withList(4, u"x");
    auto back = read<TEvalObject>(write(withList));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->m_outputPorts, nullptr);
    EXPECT_EQ(back->m_outputPorts->entries(), 0u);
    EXPECT_EQ(back->m_expressionId, 4u);
    EXPECT_EQ(back->getParent(), nullptr);

    TEvalObject without(5, u"y");
    // Frees the list by hand and then clears the pointer, so that the destructor does not free it
    // again.
    delete without.m_outputPorts;
    without.m_outputPorts = nullptr;
    auto backWithout = read<TEvalObject>(write(without));
    ASSERT_NE(backWithout, nullptr);
    EXPECT_EQ(backWithout->m_outputPorts, nullptr);
    // init needs the port list and answers -1 without one. The byte comparison that follows shows
    // that the object is still written the same way after that failure.
    EXPECT_EQ(backWithout->init(), -1);
    EXPECT_EQ(write(*backWithout), write(without));
}

TEST(WidgetArchive, PropertyAndExpressionPieceRoundTripExactly) {
    TRepInitProp p(2, u"Name", u"Value");
    p.m_description = u"d";
    p.m_builtIn = 1;
    p.m_propKind = 6;
    // Gives each flag its own value, starting at -2, -1, 0, 1. Negative numbers and zero are
    // covered, and two flags changing places would be noticed.
    for (int i = 0; i < TRepInitProp::kEditFlagCount; ++i) p.m_editFlags[i] = i - 2;
    auto back = read<TRepInitProp>(write(p));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_propId, 0u);
    EXPECT_EQ(back->m_index, 2u);
    EXPECT_EQ(back->m_description, QvUString(u"d"));
    EXPECT_EQ(back->m_builtIn, 1u);
    EXPECT_EQ(back->m_propKind, 6);
    for (int i = 0; i < TRepInitProp::kEditFlagCount; ++i) EXPECT_EQ(back->m_editFlags[i], i - 2);

    TExprObject piece;
    piece.m_text = u"SUM(";
    piece.m_expressionId = 12;
    auto pieceBack = read<TExprObject>(write(piece));
    ASSERT_NE(pieceBack, nullptr);
    EXPECT_EQ(pieceBack->m_text, QvUString(u"SUM("));
    EXPECT_EQ(pieceBack->m_expressionId, 12u);
}

TEST(WidgetArchive, KindsWriteTheirOwnBlockBehindTheTransformation) {
    TSorterWidget sorter;
    TRepWidget plain;
    // Gives both objects the same type number, so the difference in size comes from the sorter's
    // additional block.
    plain.m_objectType = sorter.m_objectType;
    // The same transformation, one block more.
    EXPECT_GT(write(sorter).size(), write(plain).size());
    // The sorter comes back as its own class, which the cast inside read requires; a plain
    // transformation would give nullptr.
    auto back = read<TSorterWidget>(write(sorter));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectType(), 80u);
}

}  // namespace
