// The import helpers: type maps, value checks, version texts, messages, folders and the export
// order of child elements.

#include "reposit/xml/imphlp.h"

#include <gtest/gtest.h>

#include <memory>

#include "reposit/copy/tcopyobj.h"
#include "reposit/import/impfeedback.h"
#include "tests/host/reffeedback.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

// Checks the static functions of TXMLImpHelper on small inputs built in memory, from plain
// look-ups and text checks up to object searches and tree edits. Answers that would come from a
// repository are supplied by host objects, which the tests load with stored ids or forced results
// before calling the helper. Effects are then read back from return values, in/out arguments, the
// text gathered in a log stream, recorded host calls and the number of asserts counted by a
// RefAssertScope. Where a message is expected, a MessageTexts object holding its text is set up
// before the call and stays in scope.
TEST(ImpHelperTypes, ElementAndObjectTypeMaps) {
    const std::pair<unsigned, unsigned> pairs[] = {{95, 1}, {102, 2}, {41, 44},  {39, 21}, {88, 68},
                                                   {5, 72}, {82, 69}, {118, 70}, {119, 71}};
    // Both directions are checked for every pair, so these types must map one to one; two elements
    // sharing an object type would fail the way back.
    for (const auto& [element, type] : pairs) {
        EXPECT_EQ(TXMLImpHelper::getQvObjTypeFromEleType(element), type);
        EXPECT_EQ(TXMLImpHelper::getElemTypeFromQvObjType(type), element);
    }
    // 0 is the answer for "no counterpart" in both directions. Element 113 is a real element,
    // TRANSFORMATION, yet has no object type of its own.
    EXPECT_EQ(TXMLImpHelper::getElemTypeFromQvObjType(3), 0u);
    EXPECT_EQ(TXMLImpHelper::getQvObjTypeFromEleType(113), 0u);
    // The name look-up is case-sensitive: the lower-case spelling must not give 113.
    EXPECT_EQ(TXMLImpHelper::getEleTypeByName(QvUString(u"TRANSFORMATION")), 113u);
    EXPECT_EQ(TXMLImpHelper::getEleTypeByName(QvUString(u"transformation")), 165u);
    EXPECT_EQ(TXMLImpHelper::isTaskNodeType(108), 1);
    EXPECT_EQ(TXMLImpHelper::isTaskNodeType(119), 0);
    EXPECT_EQ(TXMLImpHelper::supportsFwdReference(70), 1);
    EXPECT_EQ(TXMLImpHelper::supportsFwdReference(71), 0);
}

TEST(ImpHelperTypes, OldTransformationTypeNamesAreRenamed) {
    xh::HelperHost host;
    // The name is an in/out argument: the look-up replaces an old type name by the current one in
    // the caller's string, and it accepts the old name in lower case.
    QvUString name(u"erp source qualifier");
    TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(&host, name);
    EXPECT_EQ(name, QvUString(u"Application Source Qualifier"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getObjectType(), 45u);
    name = u"Advanced External Procedure";
    ASSERT_NE(TXMLImpHelper::findWidgetTypeByName(&host, name), nullptr);
    EXPECT_EQ(name, QvUString(u"Custom Transformation"));
    // Without a host there is nothing to search, so the answer is null even though name now holds
    // a valid current name.
    EXPECT_EQ(TXMLImpHelper::findWidgetTypeByName(nullptr, name), nullptr);
}

TEST(ImpHelperChecks, UnsignedBooleanAndKeyTexts) {
    // The check looks at characters, not at range: 4294967296 is one more than a 32-bit unsigned
    // can hold and still passes. A single leading plus is allowed, even with no digit after it.
    for (const QvUChar* yes : {u"+", u"+12", u"0", u"4294967296"})
        EXPECT_EQ(TXMLImpHelper::isValidUInt(QvUString(yes)), 1) << QvUString(yes).toUtf8();
    // Blanks are not trimmed, an empty text fails, and a plus counts only once and only in front.
    for (const QvUChar* no : {u"1+", u"-1", u" 1", u"", u"1 ", u"++1"})
        EXPECT_EQ(TXMLImpHelper::isValidUInt(QvUString(no)), 0) << QvUString(no).toUtf8();
    // The whole word is needed, in whatever case; the abbreviation is refused.
    EXPECT_EQ(TXMLImpHelper::isValidBoolVal(QvUString(u"yEs")), 1);
    EXPECT_EQ(TXMLImpHelper::isValidBoolVal(QvUString(u"Y")), 0);

    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"primary key"), 0), 1u);
    // The second argument selects the set of bits. With 1 the text gives 9, which is 8 + 1; with 0
    // it gives 3, which is 2 + 1, so the foreign part moves from bit 8 to bit 2.
    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"PRIMARY/FOREIGN KEY"), 1), 9u);
    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"PRIMARY/FOREIGN KEY"), 0), 3u);
    // 0x186 is 0x100 + 0x80 + 0x04 + 0x02, one bit for each of the four words. With 0 as second
    // argument only 0x100 is left. Bit 0x02 therefore has a different meaning in the two sets, and
    // flags from one must not be read as the other.
    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"ALTERNATE/DUPLICATE/PEOPLESOFT/GROUPLINK"), 1), 0x186u);
    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"ALTERNATE/DUPLICATE/PEOPLESOFT/GROUPLINK"), 0), 0x100u);
    EXPECT_EQ(TXMLImpHelper::getKeyType(QvUString(u"NOT A KEY"), 1), 0u);

    EXPECT_EQ(TXMLImpHelper::isCodePageCompatible(QvUString(u"US-ASCII"), QvUString(u"UTF-8")), 1);
    // An unknown code page name counts as incompatible rather than as an error.
    EXPECT_EQ(TXMLImpHelper::isCodePageCompatible(QvUString(u"UTF-8"), QvUString(u"nowhere")), 0);
}

TEST(ImpHelperVersion, DottedVersionsBecomeSixDigits) {
    xh::MessageTexts texts{{{32009, u"32009 [%s]"}}};
    struct Case {
        const QvUChar* in;
        int result;
        const QvUChar* out;
    };
    // Each part becomes two digits and missing or empty parts become 00: "7.1" gives 07 01 00 and
    // "7..3" gives 07 00 03. Blanks around the text are dropped, and blanks alone give 000000,
    // while a truly empty text fails. A fourth part fails too, and a failing text is left as it
    // was.
    const Case cases[] = {
        {u"7.1", 0, u"070100"},  {u" 7.1.2 ", 0, u"070102"},   {u"   ", 0, u"000000"},
        {u"7..3", 0, u"070003"}, {u"7.1.2.3", -1, u"7.1.2.3"}, {u"", -1, u""},
    };
    for (const Case& c : cases) {
        zostrstream log;
        QvUString text(c.in);
        EXPECT_EQ(TXMLImpHelper::fixVersionstring(text, &log), c.result) << QvUString(c.in).toUtf8();
        EXPECT_EQ(text, QvUString(c.out));
        // Success must log nothing. The expected message is built from c.in, since text may have
        // been rewritten by the call.
        EXPECT_EQ(log.str(), c.result == 0 ? QvUString() : QvUString(u"32009 [") + c.in + u"]\n");
    }
}

TEST(ImpHelperMessages, FeedbackEntriesAndLogPrefixes) {
    xh::MessageTexts texts{{{32007, u"no folder %s"}}};
    RefImportFeedBack feedback;
    zostrstream log;
    TXMLImpHelper::outputMsg(&log, &feedback, TXMLImpHelper::eError, 32007, u"a");
    TXMLImpHelper::outputMsg(&log, &feedback, TXMLImpHelper::eWarning, 32007, u"b");
    TXMLImpHelper::outputMsg(&log, &feedback, TXMLImpHelper::eInfo, 32007, u"c");
    // With a feedback object the messages go there and the log stays empty. Only errors keep a
    // kind of their own; warnings and infos both arrive as "message".
    ASSERT_EQ(feedback.calls.size(), 3u);
    EXPECT_EQ(feedback.calls[0], std::make_pair(std::string("error"), QvUString(u"no folder a")));
    EXPECT_EQ(feedback.calls[1], std::make_pair(std::string("message"), QvUString(u"no folder b")));
    EXPECT_EQ(feedback.calls[2], std::make_pair(std::string("message"), QvUString(u"no folder c")));
    EXPECT_TRUE(log.str().isEmpty());

    // Without feedback the text goes to the log, one line per message. The prefix is joined to the
    // text with no blank between them, and an info gets none.
    TXMLImpHelper::outputMsgPrefixed(&log, nullptr, TXMLImpHelper::eError, 32007, 1, u"x");
    TXMLImpHelper::outputMsgPrefixed(&log, nullptr, TXMLImpHelper::eWarning, 32007, 1, u"y");
    TXMLImpHelper::outputMsgPrefixed(&log, nullptr, TXMLImpHelper::eInfo, 32007, 1, u"z");
    TXMLImpHelper::outputMsg(&log, nullptr, TXMLImpHelper::eError, 32007, u"w");
    // Message number 0 writes nothing, so it leaves no line in the expected text below.
    TXMLImpHelper::outputMsg(&log, nullptr, TXMLImpHelper::eError, 0u);
    TXMLImpHelper::outputMsg(&log, 32007u, u"v");
    EXPECT_EQ(log.str(),
              QvUString(u"ERR-RGBno folder x\nERR-WARNno folder y\nno folder z\nno folder w\nno folder v\n"));
}

TEST(ImpHelperAttributes, ValuesByNameAndVocabularyId) {
    TXMLElement element;
    element.addAttribute(QvUString(u"name"), QvUString(u"first"));
    element.addAttribute(QvUString(u"NAME"), QvUString(u"second"));
    element.addAttribute(QvUString(u"SOURCE"), QvUString(u"src"));
    const TXMLAttributeList& list = element.getXMLAttributes();
    // Names are compared without regard to case and the first match in list order wins, so "Name"
    // finds "name" and never reaches "NAME".
    EXPECT_EQ(TXMLImpHelper::getXmlAttrValue(QvUString(u"Name"), list), QvUString(u"first"));
    EXPECT_EQ(TXMLImpHelper::getXmlAttrValue(165u, list), QvUString(u"first"));
    EXPECT_EQ(TXMLImpHelper::getXmlElementValue(95u, list), QvUString(u"src"));
    EXPECT_TRUE(TXMLImpHelper::getXmlAttrValue(QvUString(u"OWNER"), list).isEmpty());
}

// A host that knows a single folder, "Shared" with id 7. Finding the id by name and filling the
// folder by id are separate calls, and both return 0 for success and -1 for failure.
class FolderHost : public xh::HelperHost {
  public:
    int findFolderId(const QvUString& name, unsigned& id) override {
        if (name != QvUString(u"Shared")) return -1;
        id = 7;
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (id != 7) return -1;
        folder->setFolderName(QvUString(u"Shared"));
        folder->setShared(1);
        return 0;
    }
};

TEST(ImpHelperFolders, FoundFolderOrMessage32007) {
    xh::MessageTexts texts{{{32007, u"32007 %s"}}};
    FolderHost host;
    zostrstream log;
    // The caller owns the returned folder, hence the unique_ptr.
    std::unique_ptr<TRepFolder> folder(TXMLImpHelper::getFolder(&log, &host, QvUString(u"Shared")));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getShared(), 1u);
    EXPECT_EQ(TXMLImpHelper::getFolder(&log, &host, QvUString(u"Private")), nullptr);
    EXPECT_EQ(log.str(), QvUString(u"32007 Private\n"));
    EXPECT_EQ(TXMLImpHelper::isFolderShared(nullptr, &host, QvUString(u"Shared")), 1);
    // A folder that cannot be found counts as not shared; the null log passed here is allowed.
    EXPECT_EQ(TXMLImpHelper::isFolderShared(nullptr, &host, QvUString(u"Private")), 0);
}

TEST(ImpHelperFindObject, SearchesTheGivenFolderByTypeAndRestoresTheCurrentOne) {
    TRefRepository host;
    host.storeObjectId(5, 1, QvUString(u"CUSTOMERS"), 101, QvUString(u"ora"));
    host.storeObjectId(5, 2, QvUString(u"DW_CUST"), 102);
    host.storeObjectId(5, 21, QvUString(u"m_load"), 103);
    host.storeObjectId(5, 44, QvUString(u"mplt"), 104);
    host.storeObjectId(5, 70, QvUString(u"wklt"), 105);
    host.storeObjectId(6, 2, QvUString(u"OTHER"), 106);
    host.setResult("getSourceDBDId", 9);  // every found source is confirmed
    // The current folder, 3, differs from the searched folder, 5, so the check in the loop notices
    // if the search leaves the wrong one set.
    host.setProjId(3);
    struct Case {
        const QvUChar* name;
        const QvUChar* dbd;
        unsigned type;
        unsigned id;
        const char* search;
    };
    // Names and database names match without regard to case, but a source must match in both:
    // CUSTOMERS under "syb" finds nothing. Type 70 has no search of its own and goes to the
    // general one. "mplt" is stored as type 44, so asking for it as 21 fails.
    const Case cases[] = {
        {u"customers", u"ORA", 1, 101, "findSourceId"},
        {u"CUSTOMERS", u"syb", 1, 0, "findSourceId"},
        {u"DW_CUST", u"", 2, 102, "findTargetId"},
        {u"m_load", u"", 21, 103, "findMappingId"},
        {u"mplt", u"", 44, 104, "findMappletId"},
        {u"wklt", u"", 70, 105, "getObjectIdByName"},
        {u"mplt", u"", 21, 0, "findMappingId"},
        {u"OTHER", u"", 2, 0, "findTargetId"},  // lives in another folder
    };
    for (const Case& c : cases) {
        host.clearCalls();
        // A start value other than 0 shows that a failed search resets the id instead of leaving
        // the caller's old value.
        unsigned id = 77;
        EXPECT_EQ(TXMLImpHelper::findObject(QvUString(c.name), QvUString(c.dbd), id, c.type, &host, 5),
                  c.id != 0 ? 1 : 0)
            << QvUString(c.name).toUtf8();
        EXPECT_EQ(id, c.id) << QvUString(c.name).toUtf8();
        EXPECT_EQ(host.getProjId(), 3u);
        ASSERT_FALSE(host.calls().empty());
        EXPECT_EQ(host.calls()[0].name, c.search);
    }
    // The named searches pass the library's search words.
    host.clearCalls();
    unsigned id = 0;
    TXMLImpHelper::findObject(QvUString(u"DW_CUST"), QvUString(), id, 2, &host, 5);
    EXPECT_EQ(host.calls()[0].joinedArgs(), "\"DW_CUST\", 0, 0, 0, \"\", 0, 0, 1");
}

TEST(ImpHelperFindObject, UnconfirmedSourcesAndFailedSearchesFindNothing) {
    TRefRepository host;
    host.storeObjectId(5, 1, QvUString(u"S"), 101, QvUString(u"D"));
    host.storeObjectId(5, 2, QvUString(u"T"), 102);
    unsigned id = 77;
    // The source is found by name, but the second question, for its database id, answers 0, so the
    // find is discarded and the id goes back to 0.
    host.setResult("getSourceDBDId", 0);
    EXPECT_EQ(TXMLImpHelper::findObject(QvUString(u"S"), QvUString(u"D"), id, 1, &host, 5), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(host.callCount("getSourceDBDId"), 1);
    // The target is stored, yet the forced error makes the search fail; findObject reports that as
    // "not found", not as an error code.
    host.setResult("findTargetId", -1);
    EXPECT_EQ(TXMLImpHelper::findObject(QvUString(u"T"), QvUString(), id, 2, &host, 5), 0);
    EXPECT_EQ(id, 0u);

    // Type 0 is misuse: reported, then asked of the general search all the same.
    RefAssertScope asserts;
    EXPECT_EQ(TXMLImpHelper::findObject(QvUString(u"T"), QvUString(), id, 0, &host, 5), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(host.callCount("getObjectIdByName"), 1);
    EXPECT_EQ(TXMLImpHelper::findObject(QvUString(u"T"), QvUString(), id, 2, nullptr, 5), 0);
    // The count runs on from the type 0 call, so the null host adds exactly one report.
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(ImpHelperFixUps, AWorkletTakesTheIdOfTheWorkletItStandsFor) {
    TWorkflow target, source, workflow;
    target.setObjectType(TWorkflow::kWorklet);
    source.setObjectType(TWorkflow::kWorklet);
    target.m_taskId = 3;
    source.m_taskId = 41;
    workflow.setObjectType(TWorkflow::kWorkflow);
    workflow.m_taskId = 99;
    RefAssertScope asserts;
    TXMLImpHelper::setObjectID(&target, &source);
    EXPECT_EQ(target.m_taskId, 41u);
    EXPECT_EQ(asserts.count(), 0u);
    // A workflow is not a worklet: misuse, reported, and nothing changes.
    TXMLImpHelper::setObjectID(&target, &workflow);
    EXPECT_EQ(target.m_taskId, 41u);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ImpHelperFixUps, ReportAndFailUntilTheirModelsExist) {
    xh::HelperHost host;
    TRepFolder object;
    RefAssertScope asserts;
    // A copy configuration names the object on both sides and carries the option.
    std::unique_ptr<TCopyConfig> config(TXMLImpHelper::createCopyConfig(&object, 16));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->m_sourceName, object.getDispName());
    EXPECT_EQ(config->m_targetName, object.getDispName());
    EXPECT_EQ(config->m_sourceType, object.getObjectType());
    EXPECT_EQ(config->m_targetType, object.getObjectType());
    EXPECT_EQ(config->m_resolution, 16u);
    EXPECT_EQ(asserts.count(), 0u);
    // A null object gives no configuration and one report.
    EXPECT_EQ(TXMLImpHelper::createCopyConfig(nullptr, 16), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    asserts.clear();
    TXMLImpHelper::setObjectID(&object, &object);
    EXPECT_GE(asserts.count(), 1u);
    asserts.clear();
    RWTPtrOrderedVector<TRepositObject> report, label;
    report.append(&object);
    // Starts at 5 to show that the failure count is reset to 0 even though the call itself returns
    // -1.
    int failures = 5;
    EXPECT_EQ(TXMLImpHelper::applyLabelOnObjectList(nullptr, QvUString(), report, label, &host, failures,
                                                    nullptr, nullptr),
              -1);
    EXPECT_EQ(failures, 0);
    EXPECT_GE(asserts.count(), 1u);
    // The list holds a pointer to an object on the stack; clear drops the pointer without deleting
    // it.
    report.clear();
}

// Child element names of a node, in order.
std::vector<QvUString> childNames(TXMLNode node) {
    std::vector<QvUString> out;
    // The end of the sibling chain is an empty node, not a null pointer.
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        out.emplace_back(c.getName());
    return out;
}

TEST(ImpHelperOrder, InsertChildGoesBeforeTheFirstChildNotBeforeIt) {
    RWTValOrderedVector<int> order;
    TXMLImpHelper::getExportOrder(24, order);
    ASSERT_EQ(order.entries(), 12u);
    EXPECT_EQ(order[0], 95);
    EXPECT_EQ(order[11], 119);
    RWTValOrderedVector<int> none;
    // A type without an export order leaves the list empty.
    TXMLImpHelper::getExportOrder(97 + 1000, none);
    EXPECT_EQ(none.entries(), 0u);

    TXMLGenerate doc;
    TXMLNode folder = doc.addRootNode(u"FOLDER");
    for (const QvUChar* n : {u"SOURCE", u"SOURCE", u"MAPPING"})
        folder.addChild(TElement(QvUString(n), nullptr));
    // The new child goes in front of the first child that ranks after it: TARGET lands before
    // MAPPING, the next SOURCE before TARGET, and WORKFLOW, with nothing ranking after it, at the
    // end.
    TXMLNode target = TXMLImpHelper::insertChild(folder, QvUString(u"TARGET"));
    EXPECT_EQ(QvUString(target.getName()), QvUString(u"TARGET"));
    TXMLImpHelper::insertChild(folder, QvUString(u"SOURCE"));
    TXMLImpHelper::insertChild(folder, QvUString(u"WORKFLOW"));
    const std::vector<QvUString> expected = {u"SOURCE", u"SOURCE",  u"SOURCE",
                                             u"TARGET", u"MAPPING", u"WORKFLOW"};
    EXPECT_EQ(childNames(folder), expected);

    // A child outside the order is reported and goes first.
    RefAssertScope asserts;
    TXMLImpHelper::insertChild(folder, QvUString(u"KEYRANGE"));
    EXPECT_EQ(childNames(folder)[0], QvUString(u"KEYRANGE"));
    EXPECT_GE(asserts.count(), 1u);

    // A parent without order, or without children, takes the child at the end.
    TXMLNode field = folder.addChild(TElement(QvUString(u"TRANSFORMFIELD"), nullptr));
    TXMLImpHelper::insertChild(field, QvUString(u"A"));
    TXMLImpHelper::insertChild(field, QvUString(u"B"));
    const std::vector<QvUString> ab = {u"A", u"B"};
    EXPECT_EQ(childNames(field), ab);
}

}  // namespace
