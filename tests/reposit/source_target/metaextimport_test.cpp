// A metadata-extension value that an import cannot keep on a target is dropped with a warning that
// names the value, its domain and the target it was meant for; the import goes on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tmetaext.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/metaextctx.h"

namespace metaextimport_test {

class ImportingTarget : public TRepTarget {
  public:
    using TRepSourceTarget::importMetaExtension;
};

using RecordingContext = MetaExtRecordingContext;

TEST(MetaExtImport, AValueOfADomainTheRepositoryLacksIsDroppedWithAWarningNamingTheTarget) {
    struct Texts {
        Texts() {
            qvSetMsgText(58098, u"58098 %s %s");
            qvSetMsgText(58100, u"58100 %s|%s|%s|%s");
        }
        ~Texts() { qvSetMsgCatalogue({}); }
    } texts;
    RefAssertScope assertions;
    NRTS registry;
    TRefRepository host(u"Extensions");
    ASSERT_EQ(host.open("", 1, &registry), 0);
    ImportingTarget target;
    target.changeReposit(&host);
    target.setName(u"ORDERS_OUT");

    TXMLElement element;
    for (const auto& [name, value] : {std::pair<const QvUChar*, const QvUChar*>{u"NAME", u"DataOwner"},
                                      {u"VENDORNAME", u"VEXMORIANT"},
                                      {u"DOMAINNAME", u"Payroll"},
                                      {u"DATATYPE", u"STRING"},
                                      {u"MAXLENGTH", u"20"},
                                      {u"VALUE", u"finance"}})
        element.addAttribute(QvUString(name), QvUString(value));
    RecordingContext context(&element.getXMLAttributes(), &host);
    auto* value = new TRepMMDMetaExt();  // the target's to keep or free
    ASSERT_EQ(value->constructUsing(&context), 1);
    EXPECT_EQ(target.importMetaExtension(&context, value), nullptr);

    RWTValOrderedVector<TRepMMDMetaExt*> kept;
    target.getAllMetaExtVals(kept);
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(context.getError(), 0);  // a warning: the import goes on without the value
    EXPECT_TRUE(context.errors.empty());
    const std::vector<std::string> expected = {
        "58098 Payroll DataOwner",
        "58100 DataOwner|Payroll|" + target.getObjectTypeName().toUtf8() + "|ORDERS_OUT"};
    EXPECT_EQ(context.warnings, expected);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace metaextimport_test
