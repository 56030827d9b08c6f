// A source read alone from text, outside an import run: the definition it builds owns it, and
// every source not handed out goes with its definition.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/export/ieutils.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/source_xml_host.h"

namespace srcxml {
namespace {

TEST(SourceLite, SourcesReadAloneGoWithTheirDefinitions) {
    SourceXmlHost host;
    const QvUString start = u"<SOURCE NAME=\"ORDERS\" DBDNAME=\"DBD1\" DATABASETYPE=\"Plugin S\">";
    const QvUString source =
        start + u"<SOURCEFIELD NAME=\"ID\" DATATYPE=\"STRING\" PRECISION=\"10\" FIELDNUMBER=\"1\"/></SOURCE>";
    struct Case {
        const char* what;
        QvUString text;
        int result;
        size_t handedOut;
    };
    const Case cases[] = {
        {"one", source, 0, 1},
        {"two", source + source, 0, 2},
        {"one, then a text that is not whole", source + u"<SOURCE NAME=\"X\" DBDNAME=\"D\">", -1, 0},
        // A source element inside a source is no part of it: passed over, with the definition its
        // reading built.
        {"one holding another", start + source + u"</SOURCE>", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        RWTValOrderedVector<TRepositObject*> objects;
        EXPECT_EQ(TObjectIEUtils::importObjectsLite(c.text, &host, objects), c.result);
        ASSERT_EQ(objects.entries(), c.handedOut);
        for (TRepositObject* object : objects) {
            auto* read = dynamic_cast<TRepSource*>(object);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->getName(), QvUString(u"ORDERS"));
            ASSERT_NE(read->getDBD(), nullptr);
            EXPECT_EQ(read->getDBD()->getSource(), read);
            EXPECT_EQ(read->isNew(), 1);
            TObjectIEUtils::deleteObject(object);
        }
        // Two sources make no single object; the sanitizer's leak check sees that both went.
        std::unique_ptr<TRepositObject> single(TObjectIEUtils::createObjectFromString(c.text, &host));
        EXPECT_EQ(single != nullptr, c.handedOut == 1);
        if (single) TObjectIEUtils::deleteObject(single.release());
    }
}

// A source the repository cannot give ids to (it has no user) is not handed out, and the text
// fails with why: the element and name of the object and what the repository said.
TEST(SourceLite, ASourceThatCannotBeFinishedFailsTheTextWithWhy) {
    struct NoUserHost : SourceXmlHost {
        NoUserHost() {
            delete m_user;
            m_user = nullptr;
        }
    } host;
    RefAssertScope asserts;
    RWTValOrderedVector<TRepositObject*> objects;
    const QvUString text =
        u"<SOURCE NAME=\"ORDERS\" DBDNAME=\"DBD1\" DATABASETYPE=\"Plugin S\"><SOURCEFIELD "
        u"NAME=\"ID\" DATATYPE=\"STRING\" PRECISION=\"10\" FIELDNUMBER=\"1\"/></SOURCE>";
    EXPECT_EQ(TObjectIEUtils::importObjectsLite(text, &host, objects), -1);
    EXPECT_EQ(objects.entries(), 0u);
    const std::string why = host.getError().toUtf8();
    EXPECT_NE(why.find("The element SOURCE \"ORDERS\""), std::string::npos) << why;
    EXPECT_NE(why.find("32030"), std::string::npos) << why;  // its ids could not be drawn
    EXPECT_EQ(TObjectIEUtils::createObjectFromString(text, &host), nullptr);
}

}  // namespace
}  // namespace srcxml
