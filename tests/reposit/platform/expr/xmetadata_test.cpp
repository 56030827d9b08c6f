// Metadata copies, the port description taken from an adapter, typed references and types.

#include "reposit/platform/expr/xmetadata.h"

#include <gtest/gtest.h>

#include "reposit/platform/utils/qvref.h"
#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

// The type and the length of 9 are set first because an unwanted copy would have to overwrite them
// to be noticed.
TEST(ExprMetadata, CopyFromNullDoesNothing) {
    XMetadata to;
    to.setDataType(XTYPE_STRING, 1);
    to.setNumCharsMax(9);
    XMetadata::copyMetadata(nullptr, &to);
    EXPECT_EQ(to.getDataType().getCode(), XTYPE_STRING);
    EXPECT_EQ(static_cast<int>(to.getNumCharsMax()), 9);
    XMetadata from;
    XMetadata::copyMetadata(&from, nullptr);  // nothing to write into: no crash
}

TEST(ExprMetadata, CopyTakesTheDescriptionAndFromMetadataTheReference) {
    int target = 0;
    XMetadata from;
    from.setDataType(XTYPE_DATE, 1);
    from.setScale(3);
    from.setArgType(2);
    from.setRef(QvRef(4, &target));
    XMetadata to;
    // Checked before the copy, so that the 1 seen afterwards can come only from copyMetadata
    // marking its destination as set.
    EXPECT_EQ(to.isSet(), 0);
    XMetadata::copyMetadata(&from, &to);
    EXPECT_EQ(to.isSet(), 1);
    EXPECT_EQ(to.getDataType().getCode(), XTYPE_DATE);
    EXPECT_EQ(static_cast<int>(to.getScale()), 3);
    EXPECT_EQ(static_cast<int>(to.getArgType()), 2);
    EXPECT_EQ(to.getRef(), QvRef(4, &target));
}

// The port id and the reference are passed to setPt beside the adapter; type, length and argument
// type come through the adapter's virtual getters. For this port, chars 30 must arrive as
// getNumCharsMax and portType 3 as getArgType.
TEST(ExprMetadata, SetPtCopiesTheAdapterValuesAndKeepsNoPointerToIt) {
    XMetadataPort port;
    int caller = 0;
    {
        Port p{"P", XTYPE_STRING, 30, 0, 3, 7};
        // Made on the heap so that it can be destroyed before the checks: a port that still went
        // through the adapter would then read freed memory.
        auto* adapter = new PortAdapter(&p);
        port.setPt(adapter, 7, QvRef(4, &caller), 1);
        delete adapter;
        p.cType = XTYPE_DATE;  // later changes to the source are not seen
    }
    EXPECT_EQ(port.getDataType().getCode(), XTYPE_STRING);
    EXPECT_EQ(static_cast<int>(port.getNumCharsMax()), 30);
    EXPECT_EQ(static_cast<int>(port.getArgType()), 3);
    EXPECT_EQ(port.getPortId(), 7);
    EXPECT_EQ(port.getRef(), QvRef(4, &caller));
    EXPECT_EQ(port.isSet(), 1);
}

TEST(ExprMetadata, ClassIdsAnswerForTheirBases) {
    XMetadataWidget widget(2);
    EXPECT_EQ(widget.getClassId(), XCLASS_METADATA_WIDGET);
    EXPECT_EQ(widget.isClass(XCLASS_METADATA), 1);
    EXPECT_EQ(widget.isClass(XCLASS_METADATA_BASE), 1);
    EXPECT_EQ(widget.isClass(XCLASS_METADATA_PORT), 0);
    // With two arguments the valid indexes are 0 and 1, so 2 is the first one past the end. Both
    // bounds answer null.
    EXPECT_EQ(widget.getArgMetadata(2), nullptr);
    EXPECT_EQ(widget.getArgMetadata(-1), nullptr);
    EXPECT_EQ(XMetadataWorkflowVar().isClass(XCLASS_METADATA_MAPVAR), 0);
    // A foreign adapter is not the parser's metadata: a copy from it takes no reference.
    Port p{"P", XTYPE_INTEGER};
    // PortAdapter derives straight from XMetadataBase and reports a table field's class id, so it
    // does not count as XCLASS_METADATA.
    PortAdapter adapter(&p);
    EXPECT_EQ(adapter.isClass(XCLASS_METADATA), 0);
    EXPECT_EQ(adapter.copyFromV(&adapter), -1);
}

TEST(ExprMetadata, NonNegativeCountsAndTruthValues) {
    EXPECT_EQ(static_cast<int>(XNonNegInt(-5)), 0);
    EXPECT_EQ(static_cast<int>(XNonNegInt(12)), 12);
    EXPECT_EQ(static_cast<int>(XBooleanInt(7)), 1);
    EXPECT_EQ(static_cast<int>(XBooleanInt(0)), 0);
    XMetadata m;
    // The setter clamps as XNonNegInt does: -1 is stored as 0.
    m.setNumCharsMax(-1);
    EXPECT_EQ(static_cast<int>(m.getNumCharsMax()), 0);
}

TEST(ExprMetadata, UpgradeInfoIsKeptOnlyWhereAsked) {
    // The constructor argument 1 turns the upgrade fields on; a default-built variable reports
    // that it has none.
    XMetadataMapVar keeps(1), plain;
    EXPECT_EQ(keeps.hasUgdInfo(), 1);
    EXPECT_EQ(plain.hasUgdInfo(), 0);
    keeps.setDataType60(XTYPE_STRING);
    keeps.setNumCharsMax60(600);
    EXPECT_EQ(keeps.getDataType60(), XTYPE_STRING);
    EXPECT_EQ(keeps.getNumCharsMax60(), 600);
}

// Expected answers for one type code. The suffix 1 or 0 is the argument given to isNumeric or
// isString, and cType is what toCDataType(1) must return.
struct TypeClassCase {
    int code;
    int numeric1, numeric0, string1, string0, isNull, binary, cType;
};

TEST(ExprMetadata, TypePredicatesAndCDataType) {
    // The argument matters for two rows: 1011 is numeric, and XTYPE_NSTRING a string, only when 1
    // is passed. XTYPE_UNSET and 1016 match no predicate, and toCDataType(1) turns both into
    // XTYPE_NULL.
    const TypeClassCase cases[] = {
        {XTYPE_INTEGER, 1, 1, 0, 0, 0, 0, XTYPE_INTEGER},
        {XTYPE_DOUBLE, 1, 1, 0, 0, 0, 0, XTYPE_DOUBLE},
        {1011, 1, 0, 0, 0, 0, 0, 1011},
        {XTYPE_STRING, 0, 0, 1, 1, 0, 0, XTYPE_STRING},
        {XTYPE_NSTRING, 0, 0, 1, 0, 0, 0, XTYPE_NSTRING},
        {XTYPE_BINARY, 0, 0, 0, 0, 0, 1, XTYPE_BINARY},
        {XTYPE_NULL, 0, 0, 0, 0, 1, 0, XTYPE_NULL},
        {XTYPE_UNSET, 0, 0, 0, 0, 0, 0, XTYPE_NULL},
        {1016, 0, 0, 0, 0, 0, 0, XTYPE_NULL},
    };
    for (const auto& c : cases) {
        const XType t(c.code);
        EXPECT_EQ(t.isNumeric(1), c.numeric1) << c.code;
        EXPECT_EQ(t.isNumeric(0), c.numeric0) << c.code;
        EXPECT_EQ(t.isString(1), c.string1) << c.code;
        EXPECT_EQ(t.isString(0), c.string0) << c.code;
        EXPECT_EQ(t.isNull(), c.isNull) << c.code;
        EXPECT_EQ(t.isBinary(), c.binary) << c.code;
        EXPECT_EQ(t.toCDataType(1), c.cType) << c.code;
        // With 0 the code comes back unchanged, even for the rows that the call above maps to
        // XTYPE_NULL.
        EXPECT_EQ(t.toCDataType(0), c.code) << c.code;
    }
}

// Field and Variable have the same layout, so a wrong cast would still read a plausible id. Only
// the class number, 4 or 5, tells their references apart.
struct Field {
    int id;
};
struct Variable {
    int id;
};

TEST(ExprMetadata, TypedReferenceAcceptsOnlyItsClass) {
    Field f{1};
    Variable v{2};
    const QvRef fieldRef(4, &f), varRef(5, &v);
    QvTypedRef<Field, 4> asField(fieldRef);
    EXPECT_EQ(asField.get(), &f);
    EXPECT_EQ(asField->id, 1);
    // A reference of class 5 given to a class 4 wrapper becomes null instead of a mistyped
    // pointer; the same varRef is accepted below by the wrapper for its own class.
    QvTypedRef<Field, 4> wrong(varRef);
    EXPECT_EQ(wrong.get(), nullptr);
    EXPECT_EQ(wrong.isNull(), 1);
    using VariableRef = QvTypedRef<Variable, 5>;
    EXPECT_EQ(VariableRef(varRef).get(), &v);
    // A null reference carries no class.
    EXPECT_EQ(QvRef(4, nullptr).getClassId(), 0);
    EXPECT_EQ(QvRef(4, nullptr).isClass(4), 0);
    EXPECT_EQ(VariableRef(QvRef()).get(), nullptr);
}

}  // namespace
}  // namespace exprtest
