// The import context: element and attribute reading, parked data, messages and the mapping
// being imported.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/import/impfeedback.h"
#include "tests/host/reffeedback.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/create_kinds.h"

namespace {

class ImportContextTest : public ::testing::Test {
  protected:
    TRefRepository m_repository;
    TXMLAttributeList m_attributes;

    // The context gets the addresses of the fixture's attribute list and repository, so it must
    // not outlive the fixture. The seventh and eighth arguments, null here, are the import folder
    // cache and the feedback; tests that need them call the constructor directly.
    TImportContext makeContext(const QvUString& name, zostream* log = nullptr, int prefix = 0) {
        return TImportContext(name, 0, &m_attributes, nullptr, &m_repository, log, nullptr, nullptr, prefix);
    }
};

TEST_F(ImportContextTest, PostCreateContextReadsAsUnknownElement) {
    TImportContext context = makeContext(QvUString());
    // An empty name gives 165, the same id as a name that is not in the table, so this id alone
    // does not tell the two cases apart.
    EXPECT_EQ(context.getElementId(), 165);
    TImportContext source = makeContext(QvUString(u"SOURCE"));
    EXPECT_EQ(source.getElementId(), 95);
    // The look-up is exact: another letter case is not the element.
    EXPECT_EQ(makeContext(QvUString(u"source")).getElementId(), 165);
}

TEST_F(ImportContextTest, AttributeValueIgnoresCaseAndTakesTheFirst) {
    TXMLElement element;
    // NAME and name are equal for the look-up, so the later one is hidden: asking for Name gives
    // "first". Both still count as attributes, which makes the total 3.
    element.addAttribute(QvUString(u"NAME"), QvUString(u"first"));
    element.addAttribute(QvUString(u"name"), QvUString(u"second"));
    element.addAttribute(QvUString(u"Description"), QvUString(u"text"));
    m_attributes = element.getXMLAttributes();
    TImportContext context = makeContext(QvUString(u"SOURCE"));
    EXPECT_EQ(context.getAttrValue(QvUString(u"Name")), QvUString(u"first"));
    EXPECT_EQ(context.getAttrValue(QvUString(u"DESCRIPTION")), QvUString(u"text"));
    EXPECT_TRUE(context.getAttrValue(QvUString(u"OWNER")).isEmpty());
    EXPECT_EQ(context.getAttributeCount(), 3u);
    // Access by position starts at 0, so 2 is Description, the last of the three, and 3 is past
    // the end and gives null.
    ASSERT_NE(context.getAttribute(2), nullptr);
    EXPECT_EQ(context.getAttribute(2)->getValue(), QvUString(u"text"));
    EXPECT_EQ(context.getAttribute(3), nullptr);
}

TEST_F(ImportContextTest, FieldReferencesAreParkedApartFromOtherData) {
    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    TImportContext context = makeContext(QvUString(u"SOURCEFIELD"));
    // The first map takes general data and the second takes field references. They have to be set
    // before saveData, which otherwise reports and parks nothing.
    context.setStoreDataMaps(&general, &fields);
    TSourceField field;
    xt::TKind transformation;

    // Saving chooses the map by the id of the datum: 282 and 226 go to the field map, 12 to the
    // general one. Reading chooses by the object: a source field reads the field map, the other
    // object the general map.
    context.saveData(&field, new TXmlImpStoreData(282, QvUString(u"A"), 0));
    context.saveData(&field, new TXmlImpStoreData(226, QvUString(u"B"), 1));
    context.saveData(&transformation, new TXmlImpStoreData(282, QvUString(u"C"), 0));
    context.saveData(&transformation, new TXmlImpStoreData(12, QvUString(u"D"), 0));

    // The list keeps the order in which the data were parked, so A comes before B.
    TXmlImpStoreDataList* fieldData = context.retrieveData(&field);
    ASSERT_NE(fieldData, nullptr);
    ASSERT_EQ(fieldData->entries(), 2u);
    EXPECT_EQ((*fieldData)[0]->getText(), QvUString(u"A"));
    EXPECT_EQ((*fieldData)[1]->getText(), QvUString(u"B"));

    // The transformation's id-282 datum went to the field map, which it does not read.
    TXmlImpStoreDataList* other = context.retrieveData(&transformation);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->entries(), 1u);
    EXPECT_EQ((*other)[0]->getText(), QvUString(u"D"));
    // The maps count objects, not data: the field map holds A, B and C but has 2 entries, one for
    // each object they were parked under.
    EXPECT_EQ(general.entries(), 1u);
    EXPECT_EQ(fields.entries(), 2u);
}

TEST_F(ImportContextTest, ParkingWithoutMapsIsReportedAndLeaksNothing) {
    RefAssertScope asserts;
    TImportContext context = makeContext(QvUString(u"SOURCE"));
    xt::TKind object;
    // saveData takes the datum over even when it answers 0, so the caller must not delete it
    // afterwards.
    EXPECT_EQ(context.saveData(&object, new TXmlImpStoreData(1, QvUString(u"x"), 0)), 0);
    EXPECT_EQ(context.saveData(nullptr, nullptr), 0);
    EXPECT_EQ(context.retrieveData(&object), nullptr);
    // A lower bound: the three calls must give at least two reports between them, and the exact
    // number is left open.
    EXPECT_GE(asserts.count(), 2u);
}

// The three values are compared together. The first pair differs in letter case alone and is
// equal; the second differs in the id, 5 against 6, and the third in the last number, 2 against 3.
TEST(XmlImpStoreDataTest, EqualityIgnoresTextCaseOnly) {
    EXPECT_TRUE(TXmlImpStoreData(5, QvUString(u"Abc"), 2) == TXmlImpStoreData(5, QvUString(u"aBC"), 2));
    EXPECT_FALSE(TXmlImpStoreData(5, QvUString(u"Abc"), 2) == TXmlImpStoreData(6, QvUString(u"Abc"), 2));
    EXPECT_FALSE(TXmlImpStoreData(5, QvUString(u"Abc"), 2) == TXmlImpStoreData(5, QvUString(u"Abc"), 3));
}

TEST_F(ImportContextTest, ProblemsGoToTheLogWithTheirPrefix) {
    // The message texts are set before anything is reported, since the expected log contains them:
    // "E:" before an error and "W:" before a warning.
    qvSetMsgText(62027, QvUString(u"E:"));
    qvSetMsgText(62028, QvUString(u"W:"));
    zostrstream log;
    {
        // The last argument switches the leading ERR-RGB and ERR-WARN words on. Both contexts
        // write to one log, so the lines appear in call order.
        TImportContext prefixed = makeContext(QvUString(u"SOURCE"), &log, 1);
        prefixed.reportError(QvUString(u"\nbad\n"), 1);
        prefixed.reportWarning(QvUString(u"odd"), 1);
        prefixed.reportInfo(QvUString(u"\r\nnote\n"), 1);
        TImportContext plain = makeContext(QvUString(u"SOURCE"), &log, 0);
        plain.reportError(QvUString(u"bad"), 1);
    }
    // Line breaks around a message are removed and a single one is added, so "\nbad\n" ends as
    // "bad\n". Information carries neither word nor message prefix, and the context with prefix 0
    // drops just the ERR-RGB word.
    EXPECT_EQ(log.str(), QvUString(u"ERR-RGB    E:bad\nERR-WARN    W:odd\nnote\n    E:bad\n"));
}

TEST_F(ImportContextTest, ErrorStaysUntilTheCreatorReadsIt) {
    TImportContext context = makeContext(QvUString(u"SOURCE"));
    EXPECT_EQ(context.getError(), 0);
    context.setError(1);
    // The copy is made after setError and takes the error along. With a single repository given,
    // getReposit and getTargetReposit both answer that one.
    TImportContext copy(context);
    EXPECT_EQ(copy.getError(), 1);
    EXPECT_EQ(copy.getReposit(), &m_repository);
    EXPECT_EQ(copy.getTargetReposit(), &m_repository);
}

TEST_F(ImportContextTest, FactoryFormRequiresRepositoryAndFactory) {
    RefAssertScope asserts;
    TImportContext context(nullptr, QvUString(u"SOURCE"), nullptr, nullptr, nullptr, QvUString(u"R"),
                           QvUString(u"F"), nullptr, nullptr, nullptr, nullptr);
    // One report is for the missing repository and one for the missing factory; the other null
    // arguments add none. The repository name and the folder name are kept all the same.
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(context.getFolderName(), QvUString(u"F"));
    EXPECT_EQ(context.getRepositoryName(), QvUString(u"R"));
}

TEST_F(ImportContextTest, WithoutAnImportEachAnswerIsReportedAndEmpty) {
    TImportContext context = makeContext(QvUString(u"SOURCE"));
    QvUString folder(u"kept");
    xt::TKind object;
    // Holds one call and the test of its answer. The function returns true when the answer is the
    // empty one for that call, which may be 0, null or -1, and the name goes into the failure
    // message.
    struct Case {
        const char* name;
        std::function<bool()> failed;
    };
    const Case cases[] = {
        {"getImportOptions", [&] { return context.getImportOptions() == 0; }},
        {"getImportedObject", [&] { return context.getImportedObject(1, u"S", u"D") == nullptr; }},
        {"lookupInstanceObject", [&] { return context.lookupInstanceObject(u"S", u"D", 1, 1) == nullptr; }},
        {"bindImportedObject", [&] { return context.bindImportedObject(&object) == -1; }},
        {"lookupSessionConfig", [&] { return context.lookupSessionConfig(u"C") == nullptr; }},
        {"lookupObjectOfType", [&] { return context.lookupObjectOfType(u"W", 69, 512) == nullptr; }},
        {"lookupObjectInFolder",
         [&] {
             return context.lookupObjectInFolder(u"T", folder, 58, 1, 4) == nullptr && folder == u"kept";
         }},
        {"lookupSessionMapping",
         [&] {
             // The output name starts with a marker, so a call that fails but still writes to it
             // is noticed. The folder look-up above is checked in the same way.
             QvUString name(u"kept");
             return context.lookupSessionMapping(u"M", u"S", name) == -1 && name == u"kept";
         }},
        {"getHandlerFlag", [&] { return context.getHandlerFlag() == 0; }},
        // Without a task there is nothing to drop: the reference is kept.
        {"checkTaskReference", [&] { return context.checkTaskReference(nullptr) == 0; }},
        {"checkTaskInstanceReference", [&] { return context.checkTaskInstanceReference(nullptr) == 0; }},
        {"createFlatFileInfo", [&] { return context.createFlatFileInfo() == nullptr; }},
    };
    for (const Case& c : cases) {
        // A new scope for each case, opened before the call runs, keeps the count at exactly one
        // report per answer and not a running total.
        RefAssertScope asserts;
        EXPECT_TRUE(c.failed()) << c.name;
        EXPECT_EQ(asserts.count(), 1u) << c.name;
    }
}

TEST_F(ImportContextTest, TheTargetCacheIsTheImportFolderCachesTarget) {
    TImportFolderCache target(&m_repository, nullptr);
    // The target cache is handed to the folder cache and not to the context, which has to ask the
    // folder cache for it. The target is declared first and therefore outlives the folder cache.
    TImportFolderCache folder(&m_repository, &target);
    TImportContext context(QvUString(u"SOURCE"), 0, &m_attributes, nullptr, &m_repository, nullptr, &folder,
                           nullptr, 0);
    RefAssertScope asserts;
    EXPECT_EQ(context.getTargetCacheManager(), &target);
    EXPECT_EQ(asserts.count(), 0u);
    // Without an import folder cache, or before it knows its target, there is none: reported.
    folder.setTargetCacheMgr(nullptr);
    // The same context answered the target a moment ago and now answers null, so it asks the
    // folder cache at each call and keeps no pointer of its own. This call and the one without a
    // folder cache make the two reports.
    EXPECT_EQ(context.getTargetCacheManager(), nullptr);
    EXPECT_EQ(makeContext(QvUString(u"SOURCE")).getTargetCacheManager(), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST_F(ImportContextTest, InformationGoesToTheFeedbackInsteadOfTheLog) {
    RefImportFeedBack feedback;
    zostrstream log;
    // Both a log and a feedback are given. With a feedback present the information text goes there
    // unchanged, in a single call, and the log stays empty.
    TImportContext context(QvUString(u"SOURCE"), 0, &m_attributes, nullptr, &m_repository, &log, nullptr,
                           &feedback, 0);
    RefAssertScope asserts;
    context.reportInfo(QvUString(u"note"), 1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(feedback.texts("message"), std::vector<QvUString>{QvUString(u"note")});
    EXPECT_EQ(feedback.calls.size(), 1u);
    EXPECT_TRUE(log.str().isEmpty());
}

TEST_F(ImportContextTest, DatumThatCannotBeParkedIsFreed) {
    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    TImportContext context = makeContext(QvUString(u"SOURCE"));
    context.setStoreDataMaps(&general, &fields);
    RefAssertScope asserts;
    // The sanitizer reports the datum if it leaks.
    EXPECT_EQ(context.saveData(nullptr, new TXmlImpStoreData(1, QvUString(u"x"), 0)), 0);
    // Here the maps are set and the missing object is the sole reason for refusal, so the count is
    // exact. Nothing may be entered under a null object either.
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(general.entries(), 0u);
}

TEST(ImportCurrentMappingTest, EachContextHasItsOwnAndACopyCarriesIt) {
    // These made-up addresses are compared and must not be read through, as no mapping lies behind
    // them.
    auto* first = reinterpret_cast<TLoaderMapping*>(0x1000);
    auto* second = reinterpret_cast<TLoaderMapping*>(0x2000);
    TImportContext a(QvUString(u"MAPPING"), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    TImportContext b(QvUString(u"MAPPING"), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(a.getCurrentMapping(), nullptr);
    // Both contexts are set before either is read. If they shared one variable, the first would
    // now answer the second's mapping.
    a.setCurrentMapping(first);
    b.setCurrentMapping(second);
    EXPECT_EQ(a.getCurrentMapping(), first);
    EXPECT_EQ(b.getCurrentMapping(), second);
    // The copy is made after the mapping was set, so it starts with that mapping and not with the
    // null of a new context.
    TImportContext next(a);
    EXPECT_EQ(next.getCurrentMapping(), first);
}

}  // namespace
