// Initialisation properties of the external procedure and the custom transformation: the two
// built-in properties, user properties with their indexes and ids, the name rules, what may be
// edited, deleted names given again, and the property counter kept through an XML import.

#include <gtest/gtest.h>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

std::string text(const QvUString& s) {
    return s.toUtf8();
}

template <class Kind>
class InitPropsTest : public ::testing::Test {
  protected:
    // Each message is reduced to its number and, where it takes one, its argument, so an expected
    // error such as "51293 constructor" shows both which rule failed and for which name.
    void SetUp() override {
        qvSetMsgCatalogue({{51292, u"51292"},
                           {51293, u"51293 %s"},
                           {51294, u"51294 %s"},
                           {51295, u"51295 %s"},
                           {51296, u"51296"},
                           {51297, u"51297"},
                           {51298, u"51298"}});
        // Called without an argument, this builds the list with the two built-in properties. It
        // must run before a test body, since props() dereferences the list without a null check.
        w.setInitProps();
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    TRepInitProps& props() { return *w.getInitProps(); }
    // The lookup ignores case and passes over deleted properties. It gives null when nothing
    // matches, so callers check before they dereference.
    TRepInitProp* find(const QvUString& name) { return props().findByName(name); }

    Kind w;
};

using Kinds = ::testing::Types<TExternalProcWidget, TActiveExternalProcWidget, TMGExternalProcWidget>;
// Each typed test runs once for each of the three kinds. The fixture is a template, so its members
// have to be reached through this-> in the test bodies.
TYPED_TEST_SUITE(InitPropsTest, Kinds);

TYPED_TEST(InitPropsTest, BuiltInPropertiesReplaceAnyHeldBefore) {
    // The list is handed over as a raw pointer and not touched again here, because the second
    // setInitProps call replaces it together with its stale entry.
    auto* old = new TRepInitProps;
    EXPECT_EQ(1, old->insert(new TRepInitProp(21, u"stale", u"v")));
    this->w.setInitProps(old);
    this->w.setInitProps();
    ASSERT_EQ(this->props().length(), 2);
    EXPECT_EQ(this->find(u"stale"), nullptr);
    const char* names[] = {"Programmatic Identifier for Class Factory", "Constructor"};
    // For built-in properties the index and the id are the same number, 1 or 2, and the order of
    // names[] follows it.
    for (uint32_t i = 1; i <= 2; ++i) {
        const TRepInitProp* p = this->props().findByIndex(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(text(p->m_name), names[i - 1]);
        EXPECT_EQ(p->m_propId, i);
        EXPECT_NE(p->m_builtIn, 0u);
        EXPECT_EQ(text(p->m_value), "");
    }
}

TYPED_TEST(InitPropsTest, UserPropertiesTakeTheNextIndexAboveTwentyAndTheNextId) {
    // The user index starts at 21, whereas the id simply continues after the built-in ids 1 and 2,
    // giving 3. m_assocSourceId holds the last id handed out, so it moves to 3 as well.
    ASSERT_EQ(this->w.iCreateInitProperty(u"threads", u"4", u"worker count"), 0);
    const TRepInitProp* first = this->find(u"THREADS");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_index, 21u);
    EXPECT_EQ(first->m_propId, 3u);
    EXPECT_EQ(first->m_builtIn, 0u);
    EXPECT_EQ(text(first->m_value), "4");
    EXPECT_EQ(text(first->m_description), "worker count");
    EXPECT_EQ(this->w.m_assocSourceId, 3u);

    // An empty value and description are accepted; only the name is subject to rules. The numbers
    // move on to index 22 and id 4.
    ASSERT_EQ(this->w.iCreateInitProperty(u"mode", u"", u""), 0);
    const TRepInitProp* second = this->find(u"mode");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_index, 22u);
    EXPECT_EQ(second->m_propId, 4u);
    EXPECT_EQ(this->w.m_assocSourceId, 4u);
}

TYPED_TEST(InitPropsTest, NamesMustBeGivenShortAndFree) {
    // The two names sit on either side of the length limit: 79 characters are accepted and 80 are
    // refused.
    const QvUString longest(std::u16string(79, u'n').c_str());
    const QvUString tooLong(std::u16string(80, u'n').c_str());
    const struct {
        QvUString name;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {u"", "51292"},
        {tooLong, "51298"},
        {u"constructor", "51293 constructor"},
        {u"PROGRAMMATIC IDENTIFIER FOR CLASS FACTORY", "51293 PROGRAMMATIC IDENTIFIER FOR CLASS FACTORY"},
        {longest, nullptr},
    };
    // The cases share one widget, so the error is cleared before each one and the length is
    // compared with its value at the start of that case, not with a fixed number.
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.name));
        this->w.clearError();
        const int before = this->props().length();
        if (c.error == nullptr) {
            EXPECT_EQ(this->w.canCreateInitProperty(c.name), 1);
            EXPECT_EQ(this->w.iCreateInitProperty(c.name, u"v", u""), 0);
            EXPECT_EQ(this->props().length(), before + 1);
            continue;
        }
        EXPECT_EQ(this->w.canCreateInitProperty(c.name), 0);
        EXPECT_EQ(text(this->w.getError()), c.error);
        // Clearing again between the two calls proves that iCreateInitProperty reports the error
        // itself and does not just show the text left by canCreateInitProperty.
        this->w.clearError();
        EXPECT_EQ(this->w.iCreateInitProperty(c.name, u"v", u""), -1);
        EXPECT_EQ(text(this->w.getError()), c.error);
        EXPECT_EQ(this->props().length(), before);
    }
}

TYPED_TEST(InitPropsTest, FindingClearsTheOutPropertyAndNamesWhatIsMissing) {
    // The out pointer starts on a real property, so the null seen after the failed lookup must
    // have been written by the call.
    TRepInitProp* out = this->find(u"Constructor");
    EXPECT_EQ(this->w.canFindInitProperty(u"nothing", out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(text(this->w.getError()), "51294 nothing");
    EXPECT_EQ(this->w.canFindInitProperty(u"", out), 0);
    // An empty name is reported as missing (51292), not as a property that could not be found
    // (51294).
    EXPECT_EQ(text(this->w.getError()), "51292");
    EXPECT_EQ(this->w.canFindInitProperty(u"CONSTRUCTOR", out), 1);
    EXPECT_EQ(out, this->find(u"Constructor"));
    EXPECT_EQ(this->w.iUpdateInitPropertyValue(u"nothing", u"v"), -1);
    EXPECT_EQ(this->w.iUpdateInitPropertyDescription(u"nothing", u"d"), -1);
    EXPECT_EQ(this->w.iDeleteInitProperty(u"nothing"), -1);
    EXPECT_EQ(text(this->w.getError()), "51294 nothing");
}

TYPED_TEST(InitPropsTest, BuiltInPropertiesTakeValuesOnly) {
    TRepInitProp* constructor = this->find(u"Constructor");
    ASSERT_NE(constructor, nullptr);
    // The field is set directly because the update method refuses built-in properties. The text
    // "kept" then reveals whether the refused call changed anything.
    constructor->m_description = u"kept";
    EXPECT_EQ(this->w.iUpdateInitPropertyDescription(u"Constructor", u"new"), -1);
    // A refusal gives two lines: 51295 with the name as the caller typed it, then the reason,
    // 51296 for a description and 51297 for a deletion.
    EXPECT_EQ(text(this->w.getError()), "51295 Constructor\n51296");
    EXPECT_EQ(text(constructor->m_description), "kept");
    EXPECT_EQ(this->w.iDeleteInitProperty(u"constructor"), -1);
    EXPECT_EQ(text(this->w.getError()), "51295 constructor\n51297");
    EXPECT_EQ(constructor->isDeleted(), 0);

    // Both kinds mark an edited value modified, so a save does not pass it by.
    EXPECT_EQ(constructor->isModified(), 0);
    EXPECT_EQ(this->w.iUpdateInitPropertyValue(u"Constructor", u"init()"), 0);
    EXPECT_EQ(text(constructor->m_value), "init()");
    EXPECT_NE(constructor->isModified(), 0);

    // A property listed with a built-in index but no built-in mark is no user property either.
    auto* low = new TRepInitProp(5, u"low", u"");
    // The id 9 lies beyond the built-in ids 1 and 2, so it cannot be the cause of the refusal;
    // index 5 is.
    low->m_propId = 9;
    EXPECT_EQ(1, this->props().insert(low));
    EXPECT_EQ(this->w.iDeleteInitProperty(u"low"), -1);
    EXPECT_EQ(text(this->w.getError()), "51295 low\n51297");
}

TYPED_TEST(InitPropsTest, UserPropertiesAreDescribedAndDeletedAndTheirNamesFreed) {
    ASSERT_EQ(this->w.iCreateInitProperty(u"threads", u"4", u""), 0);
    TRepInitProp* first = this->find(u"threads");
    ASSERT_EQ(this->w.iUpdateInitPropertyDescription(u"threads", u"workers"), 0);
    EXPECT_EQ(text(first->m_description), "workers");
    EXPECT_EQ(this->w.iUpdateInitPropertyValue(u"threads", u"8"), 0);
    EXPECT_EQ(text(first->m_value), "8");

    ASSERT_EQ(this->w.iDeleteInitProperty(u"threads"), 0);
    // Deleting only marks the property, so the pointer taken earlier stays valid and can still be
    // compared with the new property further down.
    EXPECT_NE(first->isDeleted(), 0);
    EXPECT_EQ(this->props().length(), 3);  // still listed, as deleted
    TRepInitProp* out = nullptr;
    EXPECT_EQ(this->w.canFindInitProperty(u"threads", out), 0);
    EXPECT_EQ(text(this->w.getError()), "51294 threads");

    // The name is free again; the new property gets numbers of its own.
    ASSERT_EQ(this->w.iCreateInitProperty(u"Threads", u"2", u""), 0);
    TRepInitProp* second = this->find(u"threads");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The deleted property still occupies index 21 and id 3, so the new one gets 22 and 4. Numbers
    // are not reused, though the name is.
    EXPECT_EQ(second->m_index, 22u);
    EXPECT_EQ(second->m_propId, 4u);
    EXPECT_EQ(this->props().length(), 4);
}

// ---- XML import ----

class InitPropsImportTest : public ::testing::Test {
  protected:
    void SetUp() override { qvSetMsgCatalogue({{51293, u"51293 %s"}}); }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Builds a document with one transformation holding a built-in and a user property, then reads
    // it into w. userFirst sets which of the two comes first, because the importer handles them in
    // document order. Returns the importer's result, 0 on success.
    template <class Kind>
    int read(twxml::TestKind<Kind>& w, const char16_t* type, bool userFirst) {
        twxml::Doc doc;
        TXMLNode t = twxml::Doc::add(doc.root, u"TRANSFORMATION",
                                     {{u"NAME", u"T1"}, {u"TYPE", type}, {u"REUSABLE", u"YES"}});
        const auto user = [&] {
            twxml::Doc::add(t, u"INITPROP",
                            {{u"NAME", u"threads"}, {u"VALUE", u"4"}, {u"USERDEFINED", u"YES"}});
        };
        if (userFirst) user();
        twxml::Doc::add(t, u"INITPROP",
                        {{u"NAME", u"Constructor"}, {u"VALUE", u"init"}, {u"USERDEFINED", u"NO"}});
        if (!userFirst) user();
        w.changeReposit(&host);
        w.groups = w.getObjectType() == 97 ? 1 : 0;
        twxml::WidgetImport import(&host);
        return import.read(w, t);
    }

    // The widgets receive a pointer to this host. As a fixture member it outlives the widgets,
    // which are local to the test bodies.
    twxml::WidgetXmlHost host;
};

TEST_F(InitPropsImportTest, ImportedPropertiesKeepTheCounterAheadOfEveryId) {
    // Both document orders must lead to the same index, id and counter for this kind.
    for (bool userFirst : {true, false}) {
        SCOPED_TRACE(userFirst);
        twxml::TestKind<TExternalProcWidget> w;
        ASSERT_EQ(read(w, u"External Procedure", userFirst), 0);
        TRepInitProps* props = w.getInitProps();
        ASSERT_NE(props, nullptr);
        // The document names only Constructor and threads, yet three are listed, because the other
        // built-in property is present without being imported.
        ASSERT_EQ(props->length(), 3);
        EXPECT_EQ(text(props->findByName(QvUString(u"Constructor"))->m_value), "init");
        const TRepInitProp* imported = props->findByName(QvUString(u"threads"));
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->m_index, 21u);
        EXPECT_EQ(imported->m_propId, 3u);
        // The counter starts at 1 and is drawn once more for the user property.
        EXPECT_EQ(w.m_assocSourceId, 4u);

        // A property made afterwards collides with nothing imported.
        ASSERT_EQ(w.iCreateInitProperty(u"more", u"", u""), 0);
        const TRepInitProp* made = props->findByName(QvUString(u"more"));
        // Index 22 follows the imported 21. The id comes from the counter, which stood at 4, so it
        // becomes 5 and the value 4 belongs to no property.
        EXPECT_EQ(made->m_index, 22u);
        EXPECT_EQ(made->m_propId, 5u);
        EXPECT_EQ(w.m_assocSourceId, 5u);
        // Imported names take part in the duplicate check, again without regard to case.
        EXPECT_EQ(w.iCreateInitProperty(u"THREADS", u"", u""), -1);
        EXPECT_EQ(text(w.getError()), "51293 THREADS");
    }
}

TEST_F(InitPropsImportTest, TheCustomTransformationCountsFromItsFirstImportedProperty) {
    // Its counter starts at 0, so even a built-in property read first moves it on.
    twxml::TestKind<TMGExternalProcWidget> w;
    ASSERT_EQ(read(w, u"Custom Transformation", false), 0);
    TRepInitProps* props = w.getInitProps();
    ASSERT_NE(props, nullptr);
    const TRepInitProp* imported = props->findByName(QvUString(u"threads"));
    ASSERT_NE(imported, nullptr);
    // Here Constructor is read before threads and moves the counter, so threads gets id 4 where
    // the external procedure gave 3. The counter then stands one ahead at 5, and the next property
    // created takes 6.
    EXPECT_EQ(imported->m_propId, 4u);
    EXPECT_EQ(w.m_assocSourceId, 5u);
    ASSERT_EQ(w.iCreateInitProperty(u"more", u"", u""), 0);
    EXPECT_EQ(props->findByName(QvUString(u"more"))->m_propId, 6u);
    EXPECT_EQ(w.m_assocSourceId, 6u);
}

}  // namespace
