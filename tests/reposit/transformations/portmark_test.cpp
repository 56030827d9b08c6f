// The checked setters of a transformation's ports and groups mark the transformation modified,
// so that its save writes what they set.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"

namespace portmark_test {

// Builds one transformation by hand, with three attribute definitions, a port and two groups, and
// then runs a table of setters against it. Each row clears the modified flag, requires a zero
// answer and expects the flag to be raised on the transformation, even though the call went to its
// port or group. The assert scope covers both the building and the rows and must end with a count
// of zero.
TEST(PortAndGroupSetters, EachSetterThatAnswersZeroMarksItsTransformation) {
    RefAssertScope asserts;
    TRepWidget widget;
    widget.enableErrorDisplay(0);
    for (uint32_t id : {1u, 2u, 3u}) {
        // Ids 1, 2 and 3 become a numeric, a boolean and a string attribute. The rows below use
        // the same ids, so iSetAttributeInt(1, 12) meets the numeric definition.
        auto* def = new TWidgetFieldAttrDef;  // the widget's
        def->m_attrId = id;
        def->m_name = id == 1 ? u"Count" : id == 2 ? u"Flag" : u"Note";
        def->m_attrType = id == 1   ? TWidgetFieldAttrDef::TYPE_NUMERIC
                          : id == 2 ? TWidgetFieldAttrDef::TYPE_BOOLEAN
                                    : TWidgetFieldAttrDef::TYPE_STRING;
        def->m_attrDatatype = TWidgetFieldAttrDef::DATATYPE_STRING;
        widget.addFieldAttrDef(def);
    }
    auto* port = new TWidgetField;  // the widget's
    port->m_fieldId = 7;
    port->m_name = u"P";
    port->setParentWidget(&widget);
    widget.addField(port);
    auto* in = new TTableGroup;  // the widget's
    in->setId(1);
    in->setName(u"IN");
    in->setTypeFlags(TTableGroup::GROUP_INPUT);
    widget.addGroup(in);
    auto* out = new TTableGroup;  // the widget's
    out->setId(2);
    out->setName(u"OUT");
    out->setTypeFlags(TTableGroup::GROUP_OUTPUT);
    widget.addGroup(out);

    struct Row {
        const char* setter;
        // The lambdas capture the local pointers by reference, so a row can only be run while this
        // test body is active.
        std::function<int()> set;
    };
    const Row rows[] = {
        {"TWidgetField::iSetAttributeInt", [&] { return port->iSetAttributeInt(1, 12); }},
        {"TWidgetField::iSetAttributeBool", [&] { return port->iSetAttributeBool(2, 1); }},
        {"TWidgetField::iSetAttributeString", [&] { return port->iSetAttributeString(3, u"text"); }},
        {"TWidgetField::iSetInputGroup", [&] { return port->iSetInputGroup(in); }},
        {"TWidgetField::iSetOutputGroup", [&] { return port->iSetOutputGroup(out); }},
        {"TTableGroup::iSetComments", [&] { return in->iSetComments(u"what comes in"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setter);
        // Without this reset, a flag raised by the previous row would hide a setter that marks
        // nothing.
        widget.setModified(0);
        ASSERT_EQ(row.set(), 0) << widget.getError().toUtf8();
        EXPECT_NE(widget.isModified(), 0);
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace portmark_test
