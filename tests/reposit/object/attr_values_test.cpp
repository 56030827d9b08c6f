// Attribute nodes: search, checked setting and getting, passwords, XML form, comparison,
// copies and the archive form; the allowed-value entries and the value records.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

// Catalogue texts that show which message and which arguments a failure produced.
class AttrMessages : public ::testing::Test {
  protected:
    // The password tests need a key before anything can be encoded. Each catalogue text spells out
    // its own message number and the argument put into it, so a test can compare the whole error
    // text: refusing "4" under message 51305 gives "m51305[4]".
    void SetUp() override {
        refInstallEncryptionKey();
        for (int n : {51236, 51237, 51302, 51303, 51305})
            qvSetMsgText(n, QvUString(("m" + std::to_string(n) + "[%s]").c_str()));
        // These three formats take a number first, and the order and types must match what the
        // callers pass. Message 51333 for id 9 named "Tracing Level" reads "m51333[9,Tracing
        // Level]".
        qvSetMsgText(51332, u"m51332[%u]");
        qvSetMsgText(51333, u"m51333[%u,%s]");
        qvSetMsgText(51334, u"m51334[%u,%s]");
    }
    // An empty catalogue is put in place so that the test texts do not reach tests outside this
    // fixture. The encryption key is not touched here, so a test that removes it must install it
    // again itself.
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// Builds a free-standing node that belongs to no tree; whatever is not set here, such as subtype,
// scope and flags, keeps its default. In the calls below data type 1 goes with numeric values and
// 2 with text. The value goes in unchecked through setValue, so a test can also start from one
// that checked setting would refuse.
TRepObjectAttr makeValuesAttr(int32_t type, uint32_t id, int32_t kind, int32_t dataType,
                              const char16_t* value, const char16_t* name = u"Attr") {
    TRepObjectAttr n;
    n.setObjectType(type);
    n.setAttrId(id);
    n.setAttrType(kind);
    n.setAttrDataType(dataType);
    n.setValue(value);
    n.setAttrName(name);
    return n;
}

// Writes the object to a growing buffer and reads a second object from the same bytes. The reading
// archive is given the buffer of the writing one, so the writer has to live until the read is
// done. The result is null when the read fails, and the caller owns it and casts it to the class
// it expects.
std::unique_ptr<TObject> attrValuesRoundTrip(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&obj), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    return std::unique_ptr<TObject>(in.readRootObject());
}

// ---- search ----

TEST(AttrFind, ByIdByNameAndCategoryInPreOrder) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(11);
    ASSERT_NE(tree, nullptr);
    TRepObjectAttr* cacheSize = tree->find(13u);
    ASSERT_NE(cacheSize, nullptr);
    EXPECT_EQ(cacheSize->getAttrName(), QvUString(u"Lookup Data Cache Size"));
    EXPECT_EQ(tree->find(QvUString(u"LOOKUP DATA CACHE SIZE")), cacheSize);  // ignoring case
    EXPECT_EQ(tree->find(99u), nullptr);
    EXPECT_EQ(tree->find(QvUString()), nullptr);  // id 0 without a name

    // The second argument of find filters on the used flag: with 1 an unused node counts as
    // absent, with 0 the flag is ignored. Node 13 stays unused for the collecting searches that
    // follow.
    cacheSize->setUsed(0);
    EXPECT_EQ(tree->find(13u, 1), nullptr);
    EXPECT_EQ(tree->find(13u, 0), cacheSize);

    // Memory: ids 3, 13 and 14; the unused 13 closes the walk, so only 3 is collected.
    RWTPtrOrderedVector<TRepObjectAttr>* list = nullptr;
    // The pointer is passed by reference and starts as null, so the search makes the list itself.
    // A later call with the same pointer reuses that list.
    tree->find(1u, list, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries(), 1u);
    EXPECT_EQ((*list)[0]->getAttrId(), 3u);
    tree->find(1u, list, 0);  // the same list, emptied first
    EXPECT_EQ(list->entries(), 3u);
    // Only the list is freed. The nodes still belong to the tree, which is searched again below.
    delete list;

    // A node of another subtype is not found from this tree.
    tree->find(9u)->setObjectSubType(4);
    EXPECT_EQ(tree->find(9u), nullptr);
}

// The tree is 1 with child 10, 10 with sibling 11, and 1 with sibling 2. Going to the child first
// and to the sibling afterwards gives 1, 10, 11, 2; the sibling first would give 1, 2, 10, 11.
TEST(AttrFind, FlattenVisitsChildBeforeSibling) {
    auto* root = new TRepObjectAttr;
    root->setAttrId(1);
    auto* child = new TRepObjectAttr;
    child->setAttrId(10);
    auto* grandSibling = new TRepObjectAttr;
    grandSibling->setAttrId(11);
    auto* next = new TRepObjectAttr;
    next->setAttrId(2);
    child->setNext(grandSibling);
    root->setChild(child);
    root->setNext(next);
    // setChild and setNext hand the nodes over, so holding the root is enough to free all four.
    // The flat list below only points at them and is destroyed before this owner.
    std::unique_ptr<TRepObjectAttr> owner(root);
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    ASSERT_EQ(flat->entries(), 4u);
    EXPECT_EQ((*flat)[0]->getAttrId(), 1u);
    EXPECT_EQ((*flat)[1]->getAttrId(), 10u);
    EXPECT_EQ((*flat)[2]->getAttrId(), 11u);
    EXPECT_EQ((*flat)[3]->getAttrId(), 2u);
    EXPECT_EQ(root->find(11u), grandSibling);
}

// Covers setting by name without regard to case, setting by id, and an id the tree lacks, which
// must pass without effect. Unlike iSetAttribute, these setters leave the previous value empty
// after a change.
TEST(AttrFind, UncheckedSettersChangeOnlyAnExistingNode) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(10);
    tree->setAttrValue(QvUString(u"tracing level"), u"4");
    tree->setAttrValue(1u, u"A > 1");
    tree->setAttrValue(7u, u"ignored");
    EXPECT_EQ(tree->find(2u)->getAttrValue(), QvUString(u"4"));
    EXPECT_EQ(tree->getAttrValue(), QvUString(u"A > 1"));
    EXPECT_EQ(tree->find(2u)->getPrevValue(), QvUString());
}

// A result of 1 means found and 0 means not found, with the reason in the error text. The third
// argument is 1 for the searches by name and 0 for those by id. No name at all gives message
// 51236, an unknown name 51237 with that name, and an unknown id 51332 with the number.
TEST_F(AttrMessages, CanFindAttributeReportsWhatIsMissing) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(10);
    TRepObjectAttr* node = nullptr;
    QvUString error;
    EXPECT_EQ(tree->canFindAttribute(0, QvUString(), 1, node, error), 0);
    EXPECT_EQ(error, QvUString(u"m51236[%s]"));
    EXPECT_EQ(tree->canFindAttribute(0, QvUString(u"Nope"), 1, node, error), 0);
    EXPECT_EQ(error, QvUString(u"m51237[Nope]"));
    EXPECT_EQ(tree->canFindAttribute(9, QvUString(), 0, node, error), 0);
    EXPECT_EQ(error, QvUString(u"m51332[9]"));
    EXPECT_EQ(tree->canFindAttribute(2, QvUString(), 0, node, error), 1);
    EXPECT_EQ(node->getAttrName(), QvUString(u"Tracing Level"));
}

// ---- checked setting and getting ----

TEST_F(AttrMessages, BooleanSettingByDisplayAndStoredForm) {
    // Here kind is the form of the text handed to iSetAttribute, not the kind of attribute: 2
    // stands for the display words and 1 for the stored digits. The last field is what the node
    // must hold afterwards, whether or not the setting succeeded.
    struct Case {
        int kind;
        const char16_t* text;
        int result;
        const char16_t* stored;
    };
    // Each form is accepted only under its own kind. "1" is a good stored value but no display
    // word, so {2, "1"} is refused, and {1, "YES"} fails the other way round. Refused rows expect
    // "0", the value the node started with.
    const Case cases[] = {
        {2, u"yes", 0, u"1"},  {2, u"No", 0, u"0"}, {2, u"1", -1, u"0"},
        {1, u"YES", -1, u"0"}, {1, u"1", 0, u"1"},  {1, u"2", -1, u"0"},
    };
    // Each row gets a fresh node, because a successful setting changes both the value and the
    // previous value that the next row would start from.
    for (const Case& c : cases) {
        TRepObjectAttr n = makeValuesAttr(11, 3, REP_ATTR_BOOLEAN, 1, u"0");
        QvUString error;
        EXPECT_EQ(n.iSetAttribute(c.kind, 0, c.text, error), c.result)
            << c.kind << " " << QvUString(c.text).toUtf8();
        EXPECT_EQ(n.getAttrValue(), QvUString(c.stored));
        // The previous value is recorded even when nothing changes: the "No" row goes from "0" to
        // "0" and still expects "0" as the previous one.
        if (c.result == 0) {
            EXPECT_EQ(n.getPrevValue(), QvUString(u"0"));
        } else {
            EXPECT_EQ(error, QvUString(u"m51305[") + QvUString(c.text) + QvUString(u"]"));
        }
    }
    TRepObjectAttr n = makeValuesAttr(11, 3, REP_ATTR_BOOLEAN, 1, u"1");
    QvUString text, error;
    EXPECT_EQ(n.iGetAttribute(2, 0, text, error), 0);
    EXPECT_EQ(text, QvUString(u"YES"));
    EXPECT_EQ(n.iGetAttribute(1, 0, text, error), 0);
    EXPECT_EQ(text, QvUString(u"1"));
}

// The node gets no list of its own, so its allowed entries are found through object type 11 and id
// 4; other numbers in the call would bring other entries or none. Display text is matched without
// regard to case: "report error" is stored as "3".
TEST_F(AttrMessages, EnumeratedSettingByDisplayTextOrAllowedNumber) {
    TRepObjectAttr n = makeValuesAttr(11, 4, REP_ATTR_MULTIVALUED, 1, u"1");
    QvUString error;
    EXPECT_EQ(n.iSetAttribute(2, 0, u"report error", error), 0);
    EXPECT_EQ(n.getAttrValue(), QvUString(u"3"));
    EXPECT_EQ(n.getPrevValue(), QvUString(u"1"));
    EXPECT_EQ(n.iSetAttribute(1, 0, u"2", error), 0);
    EXPECT_EQ(n.getAttrValue(), QvUString(u"2"));
    // "4" is a well-formed number but not an allowed one. Together with the unknown display text
    // below it shows that a refusal leaves the last accepted value, "2", in place.
    EXPECT_EQ(n.iSetAttribute(1, 0, u"4", error), -1);
    EXPECT_EQ(error, QvUString(u"m51305[4]"));
    EXPECT_EQ(n.iSetAttribute(2, 0, u"Use Any Value", error), -1);
    EXPECT_EQ(n.getAttrValue(), QvUString(u"2"));

    QvUString shown;
    EXPECT_EQ(n.getMultivalAttr(shown), 0);
    EXPECT_EQ(shown, QvUString(u"Use Last Value"));
    QvUString display;
    // An unknown text is answered with 1 here, not with the -1 of iSetAttribute. The display
    // argument is filled all the same, from the value the node holds, "2".
    EXPECT_EQ(n.setMultiValueAttribute(u"nothing like it", &display), 1);
    EXPECT_EQ(display, QvUString(u"Use Last Value"));  // the text of the value held before
}

TEST_F(AttrMessages, DataTypeChecksOfGetting) {
    // Text asked of a numeric enumerated attribute fails; a text-valued one answers its display.
    TRepObjectAttr numeric = makeValuesAttr(7, 9, REP_ATTR_MULTIVALUED, 1, u"2", u"Tracing Level");
    QvUString text, error;
    // The second argument decides which check speaks. With 1 the mismatch is message 51302 with
    // the name alone, with 0 it is 51333 with id and name. A boolean attribute of data type 1 does
    // answer a request for text, as the boolean test shows, so the refusal is particular to
    // enumerated ones.
    EXPECT_EQ(numeric.iGetAttribute(2, 1, text, error), -1);
    EXPECT_EQ(error, QvUString(u"m51302[Tracing Level]"));
    EXPECT_EQ(numeric.iGetAttribute(2, 0, text, error), -1);
    EXPECT_EQ(error, QvUString(u"m51333[9,Tracing Level]"));

    // With data type 2 the same stored "2" is turned into its display text. Now the request for a
    // number is the one that fails, with message 51334.
    TRepObjectAttr textual = makeValuesAttr(8, 1, REP_ATTR_MULTIVALUED, 2, u"2", u"Type");
    EXPECT_EQ(textual.iGetAttribute(2, 0, text, error), 0);
    EXPECT_EQ(text, QvUString(u"Vexmoriant"));
    EXPECT_EQ(textual.iGetAttribute(1, 0, text, error), -1);
    EXPECT_EQ(error, QvUString(u"m51334[1,Type]"));

    TRepObjectAttr property = makeValuesAttr(3, 1, REP_ATTR_SQL, 2, u"", u"Sql Query");
    // A number offered to a text attribute is refused before anything is stored, so the value is
    // still empty. The same call with kind 2 goes through.
    EXPECT_EQ(property.iSetAttribute(1, 1, u"5", error), -1);
    EXPECT_EQ(error, QvUString(u"m51303[Sql Query]"));
    EXPECT_EQ(property.getAttrValue(), QvUString());
    EXPECT_EQ(property.iSetAttribute(2, 1, u"SELECT 1", error), 0);
    EXPECT_EQ(property.getAttrValue(), QvUString(u"SELECT 1"));
}

TEST_F(AttrMessages, PasswordsAreStoredEncodedAndReadBackClear) {
    TRepObjectAttr n = makeValuesAttr(57, 3, REP_ATTR_PASSWORD, 2, u"", u"Password");
    QvUString error;
    ASSERT_EQ(n.iSetAttribute(2, 0, u"s3cret!", error), 0);
    // Both checks are needed: the stored text must differ from the clear password, and it must not
    // have been lost, since an empty value would also differ.
    EXPECT_NE(n.getAttrValue(), QvUString(u"s3cret!"));
    EXPECT_FALSE(n.getAttrValue().isEmpty());
    const QvUString firstStored = n.getAttrValue();
    ASSERT_EQ(n.iSetAttribute(2, 0, u"second", error), 0);
    EXPECT_EQ(n.getPrevValue(), firstStored);  // the previous stored (encoded) text
    QvUString clear;
    EXPECT_EQ(n.iGetAttribute(2, 0, clear, error), 0);
    EXPECT_EQ(clear, QvUString(u"second"));

    // The bound is on the clear password: 78 characters are kept, whatever their encoded length.
    const QvUString longest(78, u'x');
    ASSERT_EQ(n.iSetAttribute(2, 0, longest, error), 0);
    // The encoded text is longer than the clear limit of 78, so a length check made on the stored
    // form would wrongly refuse this password.
    EXPECT_GT(n.getAttrValue().length(), 79u);
    EXPECT_EQ(n.iGetAttribute(2, 0, clear, error), 0);
    EXPECT_EQ(clear, longest);
    // 79 are refused, the old value kept, and the message does not show the password.
    const QvUString tooLong(79, u'y');
    EXPECT_EQ(n.iSetAttribute(2, 0, tooLong, error), -1);
    // Looking for four characters instead of all 79 also catches a message that shows only a part
    // of the password.
    EXPECT_EQ(error.find(QvUString(u"yyyy")), QvUString::npos);
    EXPECT_EQ(n.iGetAttribute(2, 0, clear, error), 0);
    EXPECT_EQ(clear, longest);
}

TEST_F(AttrMessages, UndecodablePasswordIsAnErrorNotAnEmptyPassword) {
    QvUString clear(u"stale"), error;
    // Never set: an empty password.
    TRepObjectAttr unset = makeValuesAttr(57, 3, REP_ATTR_PASSWORD, 2, u"", u"Password");
    // An empty stored value counts as an empty password and succeeds. The output starts as
    // "stale", so the call must really clear it and not merely leave it alone.
    EXPECT_EQ(unset.iGetAttribute(2, 0, clear, error), 0);
    EXPECT_TRUE(clear.isEmpty());
    // Clear text from an import, or a value under another key: an error all the way up.
    QvUString foreign;
    const unsigned char otherKey[32] = {42};
    // The value is encoded under a different key, and then the usual key is put back before the
    // loop. Without that last step the reads below would fail for lack of the right key in every
    // case, and the plain text would prove nothing of its own.
    ASSERT_EQ(qvSetEncryptionKey(nullptr, 0), 0);
    ASSERT_EQ(qvSetEncryptionKey(otherKey, sizeof otherKey), 0);
    ASSERT_EQ(encryptPassword(u"elsewhere", foreign), 0);
    ASSERT_EQ(qvSetEncryptionKey(nullptr, 0), 0);
    refInstallEncryptionKey();
    // One stored text was never encoded, the other is well formed but made under a key that is no
    // longer installed. Both must give the same error.
    for (const QvUString& stored : {QvUString(u"plain words"), foreign}) {
        TRepObjectAttr n = makeValuesAttr(57, 3, REP_ATTR_PASSWORD, 2, stored.c_str(), u"Password");
        // Set again on each pass, because the failed read before it has emptied the output and the
        // check for emptiness would otherwise hold by itself.
        clear = u"stale";
        error.clear();
        EXPECT_EQ(n.iGetAttribute(2, 0, clear, error), -1) << stored.toUtf8();
        EXPECT_TRUE(clear.isEmpty());
        // The message carries a fixed mask in place of the stored text, which in the first case is
        // itself a readable password.
        EXPECT_EQ(error, QvUString(u"m51305[********]"));
    }
}

TEST_F(AttrMessages, WithoutAHostKeyAPasswordIsRefusedAndTheOldValueKept) {
    TRepObjectAttr n = makeValuesAttr(57, 3, REP_ATTR_PASSWORD, 2, u"", u"Password");
    QvUString error, clear;
    ASSERT_EQ(n.iSetAttribute(2, 0, u"first", error), 0);
    const QvUString stored = n.getAttrValue();
    // Passing null with length 0 removes the key. The password stored just before was encoded
    // while the key was there, so the read further down fails only because the key is gone.
    ASSERT_EQ(qvSetEncryptionKey(nullptr, 0), 0);
    EXPECT_EQ(n.iSetAttribute(2, 0, u"second", error), -1);
    EXPECT_NE(error.find(QvUString(u"no encryption key")), QvUString::npos);
    EXPECT_EQ(error.find(QvUString(u"second")), QvUString::npos);
    EXPECT_EQ(n.getAttrValue(), stored);
    EXPECT_EQ(n.iGetAttribute(2, 0, clear, error), -1);
    // Puts the key back for the tests that follow. The checks above are EXPECT and not ASSERT, so
    // a failure among them does not skip this line.
    refInstallEncryptionKey();
}

// This test does not use the fixture, so it installs the key itself. It calls the two functions
// directly, without a node between them.
TEST(AttrPasswordEncoding, BoundIsOnTheClearTextAndFailuresAreReported) {
    refInstallEncryptionKey();
    QvUString encoded, decoded;
    EXPECT_EQ(encryptPassword(u"p\u00e4ss", encoded), 0);
    EXPECT_EQ(decryptPassword(encoded.c_str(), decoded), 0);
    EXPECT_EQ(decoded, QvUString(u"p\u00e4ss"));
    // The longest stored form: 78 characters of three UTF-8 bytes each.
    const QvUString wide(78, u'\u4e2d');
    // 78 characters of three bytes make 234 bytes of clear text, and the stored form takes 350
    // characters. Storage sized by the number of clear characters would be far too small.
    ASSERT_EQ(encryptPassword(wide.c_str(), encoded), 0);
    EXPECT_EQ(encoded.length(), 350u);
    ASSERT_EQ(decryptPassword(encoded.c_str(), decoded), 0);
    EXPECT_EQ(decoded, wide);
    // The outputs hold old text before each failing call, so the checks show that a failure
    // empties them. A caller that overlooks the result then cannot go on with an earlier password.
    encoded = u"stale";
    EXPECT_EQ(encryptPassword(QvUString(79, u'a').c_str(), encoded), -1);
    EXPECT_TRUE(encoded.isEmpty());
    decoded = u"stale";
    EXPECT_EQ(decryptPassword(u"not base-64!", decoded), -1);
    EXPECT_TRUE(decoded.isEmpty());
    // The empty stored text is the one input that is not encoded and still succeeds, which is how
    // a password that was never set reads as empty.
    EXPECT_EQ(decryptPassword(u"", decoded), 0);
    EXPECT_TRUE(decoded.isEmpty());
}

// The two nodes differ in scope, and the level picks between them: scope 7 passes at level 2 and
// fails at level 1, scope 23 does the reverse. At level 0 the node with scope 7 passes as well.
TEST(AttrValidate, LevelsAndApplicability) {
    TRepObjectAttr object = makeValuesAttr(3, 5, REP_ATTR_MULTIVALUED, 1, u"2");
    object.setAttrScope(7);
    TRepObjectAttr partition = makeValuesAttr(3, 1, REP_ATTR_SQL, 2, u"");
    partition.setAttrScope(23);
    EXPECT_EQ(object.doValidate(0), 1);
    EXPECT_EQ(object.doValidate(2), 1);
    EXPECT_EQ(object.doValidate(1), 0);
    EXPECT_EQ(partition.doValidate(2), 0);
    EXPECT_EQ(partition.doValidate(1), 1);
    // The flag overrides the scope: level 1, which accepted this node a moment ago, now refuses
    // it, and so does level 0. clearValidFlags lifts that again, and the scope decides once more.
    partition.setFlags(TRepObjectAttr::FL_EXTENSION);  // extension attribute, not applicable
    EXPECT_EQ(partition.doValidate(1), 0);
    EXPECT_EQ(partition.doValidate(0), 0);
    partition.clearValidFlags();
    EXPECT_EQ(partition.doValidate(1), 1);
}

// ---- XML ----

QvUString exportedValue(TRepObjectAttr& node, const char16_t* elementName = u"ATTRIBUTE") {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ROOT");
    EXPECT_EQ(node.exportXMLNode(&root, QvUString(elementName), nullptr), 0);
    TXMLNode child = root.getFirstChild();
    EXPECT_EQ(QvUString(child.getName()), QvUString(elementName));
    std::unique_ptr<const TXMLElementLite> element(child.getElement());
    EXPECT_EQ(*element->getAttributeValue(u"NAME"), node.getAttrName());
    const QvUString* value = element->getAttributeValue(u"VALUE");
    return value ? *value : QvUString(u"<none>");
}

TEST(AttrXml, ValuesAreWrittenInTheirDisplayForm) {
    TRepObjectAttr policy =
        makeValuesAttr(11, 4, REP_ATTR_MULTIVALUED, 1, u"2", u"Lookup policy on multiple match");
    EXPECT_EQ(exportedValue(policy), QvUString(u"Use Last Value"));
    // No entry belongs to 7, so the stored number is written as it is. The value is neither
    // dropped nor turned into an error.
    policy.setValue(u"7");
    EXPECT_EQ(exportedValue(policy), QvUString(u"7"));

    TRepObjectAttr flag = makeValuesAttr(11, 3, REP_ATTR_BOOLEAN, 1, u"1", u"Lookup caching enabled");
    EXPECT_EQ(exportedValue(flag, u"TABLEATTRIBUTE"), QvUString(u"YES"));
    flag.setValue(u"0");
    EXPECT_EQ(exportedValue(flag), QvUString(u"NO"));

    TRepObjectAttr sql = makeValuesAttr(3, 1, REP_ATTR_SQL, 2, u"SELECT a FROM t", u"Sql Query");
    EXPECT_EQ(exportedValue(sql), QvUString(u"SELECT a FROM t"));

    // This node brings its own allowed values. Both entries are made with index 0, yet the stored
    // "1" answers "Safe", the second one added, so the order of the addMultiValue calls matters.
    TRepObjectAttr plugin = makeValuesAttr(300, 1, REP_ATTR_MULTIVALUED, 1, u"1", u"Mode");
    plugin.addMultiValue(new TRepMultivaluedAttr(u"Fast", 0));
    plugin.addMultiValue(new TRepMultivaluedAttr(u"Safe", 0));
    EXPECT_EQ(exportedValue(plugin), QvUString(u"Safe"));
}

TEST(AttrXml, MultiValueEntryWritesItsText) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ATTRIBUTE");
    TRepMultivaluedAttr entry(u"Fast", 3);
    EXPECT_EQ(entry.exportPluginXMLNode(&root, nullptr, nullptr), 0);
    TXMLNode child = root.getFirstChild();
    EXPECT_EQ(QvUString(child.getName()), QvUString(u"MULTIVALUEATTRIBUTE"));
    std::unique_ptr<const TXMLElementLite> element(child.getElement());
    EXPECT_EQ(*element->getAttributeValue(u"NAME"), QvUString(u"Fast"));
    // The index 3 is not written to the XML: NAME is the only attribute.
    EXPECT_EQ(element->getAttributeCount(), 1u);
}

TEST(AttrXml, ExportHandsBackTheNewElementForTheCallerToExtend) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ROOT");
    TRepObjectAttr node = makeValuesAttr(3, 1, REP_ATTR_SQL, 2, u"SELECT 1", u"Sql Query");
    TRepMultivaluedAttr entry(u"Fast", 3);
    TXMLNode made;
    ASSERT_EQ(node.exportXMLNode(&root, QvUString(u"ATTRIBUTE"), &made), 0);
    ASSERT_FALSE(made.isEmpty());
    // The returned node refers to the element inside the document and not to a copy. That is why
    // an attribute set through it is found again below by way of the root.
    made.setAttribute(QvUString(u"PARTITIONNAME"), QvUString(u"p1"));
    TXMLNode madeEntry;
    ASSERT_EQ(entry.exportPluginXMLNode(&root, &madeEntry, nullptr), 0);
    ASSERT_FALSE(madeEntry.isEmpty());
    EXPECT_EQ(QvUString(madeEntry.getName()), QvUString(u"MULTIVALUEATTRIBUTE"));

    TXMLNode first = root.getFirstChild();
    EXPECT_EQ(first, made);
    std::unique_ptr<const TXMLElementLite> element(first.getElement());
    ASSERT_NE(element->getAttributeValue(u"PARTITIONNAME"), nullptr);
    EXPECT_EQ(*element->getAttributeValue(u"PARTITIONNAME"), QvUString(u"p1"));
    EXPECT_EQ(*element->getAttributeValue(u"NAME"), QvUString(u"Sql Query"));
}

// ---- comparison and copies ----

TEST(AttrCompare, EqualityOrderAndIdenticalTrees) {
    TRepObjectAttr a = makeValuesAttr(11, 3, 5, 1, u"1");
    TRepObjectAttr b = makeValuesAttr(11, 3, 4, 2, u"x");
    TRepObjectAttr c = makeValuesAttr(11, 4, 5, 1, u"1");
    // Equality ignores kind, data type and value, in which these two nodes differ. Object type,
    // subtype and id make up the identity.
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a < c, 1);
    b.setObjectSubType(2);
    EXPECT_EQ(a == b, 0);
    // The subtype weighs more than the id: b has the smaller id, 3 against 4, but its subtype 2
    // keeps it from sorting before c.
    EXPECT_EQ(b < c, 0);

    std::unique_ptr<TRepObjectAttr> left = catalogueTree(3);
    std::unique_ptr<TRepObjectAttr> right(left->copy());
    // Unlike the equality operator, this comparison looks at the values too and follows the whole
    // tree, so changing one node's value on one side is enough to tell the trees apart.
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(left.get(), right.get()), 1);
    right->find(1u)->setValue(u"select");
    left->find(1u)->setValue(u"SELECT");
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(left.get(), right.get()), 0);  // case counts
    // Two missing trees count as identical, while a missing one against an existing one does not.
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(nullptr, nullptr), 1);
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(left.get(), nullptr), 0);
    // A shorter chain differs.
    std::unique_ptr<TRepObjectAttr> single =
        std::make_unique<TRepObjectAttr>(makeValuesAttr(3, 1, 3, 2, u"SELECT"));
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(left.get(), single.get()), 0);
}

TEST(AttrCopy, CopiesAreDeepAndIndependent) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(12);
    tree->addMultiValue(new TRepMultivaluedAttr(u"A", 0));
    TRepObjectAttr copied(*tree);
    EXPECT_NE(copied.getNext(), tree->getNext());
    ASSERT_NE(copied.getMultiValues(), nullptr);
    EXPECT_NE(copied.getMultiValues(), tree->getMultiValues());
    EXPECT_EQ((*copied.getMultiValues())[0]->getValue(), QvUString(u"A"));

    TRepObjectAttr assigned;
    assigned = copied;
    // The original is freed before the copies are used, so a copy that still shared a node with it
    // would now point at freed memory.
    tree.reset();
    copied.find(9u)->setValue(u"4");
    // The change was made in the tree the assignment copied from, so the old "2" here shows that
    // assignment shares no nodes either.
    EXPECT_EQ(assigned.find(9u)->getAttrValue(), QvUString(u"2"));
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(&assigned, &copied), 0);

    // Assigning a node from a node of its own tree.
    TRepObjectAttr* inner = assigned.getNext();
    const QvUString innerName = inner->getAttrName();
    assigned = *inner;
    EXPECT_EQ(assigned.getAttrName(), innerName);
}

TEST(AttrCopy, DeepTreesCopyCompareAndFreeWithoutExhaustingTheStack) {
    // Far deeper than the stack could hold as nested calls.
    constexpr int kDepth = 400000;
    auto root = std::make_unique<TRepObjectAttr>();
    TRepObjectAttr* leaf = root.get();
    // Builds one line of 399,999 children under the root. Every odd level also gets a sibling, so
    // copying, comparing and freeing must keep track of both links without recursion. The root,
    // its copy and the assigned tree are all freed at the end of the test.
    for (int i = 1; i < kDepth; ++i) {
        auto* child = new TRepObjectAttr;
        child->setAttrId(static_cast<uint32_t>(i));
        child->setValue(u"v");
        if (i % 2) child->setNext(new TRepObjectAttr);
        leaf->setChild(child);
        leaf = child;
    }
    std::unique_ptr<TRepObjectAttr> copied(root->copy());
    ASSERT_NE(copied, nullptr);
    TRepObjectAttr assigned;
    assigned = *copied;
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(root.get(), copied.get()), 1);
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(root.get(), &assigned), 1);
    // The change is at the very bottom, so the comparison can notice it only by going all the way
    // down.
    leaf->setValue(u"changed");
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(root.get(), copied.get()), 0);
}

TEST(AttrStatus, TreeWideFlagOperations) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(10);
    TRepObjectAttr* tracing = tree->find(2u);
    // The modified flag has to be set before updateTreeWithOverrideScope, which gives the new
    // scope to modified nodes: this one gets 4, while the unmodified root stays at 0.
    tracing->setModified(1);
    tracing->setUsed(0);
    tracing->setValid(0);
    tracing->setCheckState(2, 9);
    tree->updateTreeWithOverrideScope(4);
    EXPECT_EQ(tracing->getOverrideScope(), 4);
    EXPECT_EQ(tree->getOverrideScope(), 0);
    // Despite its name, this call turns the used flag on again: the node was set to 0 and reads 1
    // afterwards.
    tree->clearUsedFlag();
    EXPECT_EQ(tracing->isUsed(), 1);
    tree->clearStatusFlags();
    EXPECT_EQ(tracing->isValid(), 1);
    EXPECT_EQ(tracing->getCheckState(2), 0);
    EXPECT_EQ(tracing->isModified(), 0);
    // clearStatusFlags has just removed the modified flag, so it is set once more to give
    // changeAttrStatus something to reset.
    tracing->setModified(1);
    TRepObjectAttr::changeAttrStatus(tree.get());
    EXPECT_EQ(tracing->getStatus(), 0u);
}

// ---- archive ----

TEST(AttrArchive, TreeRoundTripsWithEveryField) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(11);
    TRepObjectAttr* node = tree->find(13u);
    // The values are unlike the defaults and mostly unlike each other, with negative ones for the
    // signed fields, so a field that is lost, swapped or read without its sign shows up.
    node->setMinValue(-5);
    node->setMaxValue(100);
    node->setCheckState(4, 7);
    node->setAux(-3);
    node->setRefLevel(2);
    node->setAttrGroupId(6);
    node->setGroupInfo(0x11);
    node->setComments(u"description");
    // The child is made on the heap because the node takes it over and frees it with the tree.
    auto* child = new TRepObjectAttr(makeValuesAttr(11, 40, 4, 2, u"child"));
    node->setChild(child);
    node->addMultiValue(new TRepMultivaluedAttr(u"One", 0));

    std::unique_ptr<TObject> back = attrValuesRoundTrip(*tree);
    auto* read = dynamic_cast<TRepObjectAttr*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(read, tree.get()), 1);
    TRepObjectAttr* r = read->find(13u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getAttrName(), QvUString(u"Lookup Data Cache Size"));
    // Data type 4, category 1 and version 91 were not set above. They come from the tree that
    // catalogueTree builds, so these numbers have to follow the entry for id 13 there.
    EXPECT_EQ(r->getAttrDataType(), 4);
    EXPECT_EQ(r->getCategoryInfo(), 1u);
    EXPECT_EQ(r->getVersion(), 91u);
    EXPECT_EQ(r->getMinValue(), -5);
    EXPECT_EQ(r->getMaxValue(), 100);
    EXPECT_EQ(r->getCheckState(4), 7);
    EXPECT_EQ(r->getAux(), -3);
    EXPECT_EQ(r->getRefLevel(), 2u);
    EXPECT_EQ(r->getAttrGroupId(), 6u);
    EXPECT_EQ(r->getGroupInfo(), 0x11u);
    EXPECT_EQ(r->getComments(), QvUString(u"description"));
    ASSERT_NE(r->getChild(), nullptr);
    EXPECT_EQ(r->getChild()->getAttrValue(), QvUString(u"child"));
    ASSERT_NE(r->getMultiValues(), nullptr);
    EXPECT_EQ((*r->getMultiValues())[0]->getValue(), QvUString(u"One"));
    EXPECT_EQ(read->find(10u)->getVarPrefix(), QvUString(u"$QVCacheDir"));
}

// Smaller archives for what is left out: the byte count tells whether optional tags were written.
TEST(AttrArchive, OptionalTagsAreWrittenOnlyWhenSet) {
    // Measures the archived size of a single node. It returns a value, so it uses EXPECT: ASSERT
    // leaves by a plain return and would not compile here.
    auto sizeOf = [](const TRepObjectAttr& n) {
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
        EXPECT_EQ(out->writeRootObject(&n), 0);
        return out->getSize();
    };
    TRepObjectAttr plain = makeValuesAttr(11, 3, 5, 1, u"1");
    const unsigned base = sizeOf(plain);
    // A copy that differs from the base node in one field only, so that field alone can account
    // for a larger archive.
    TRepObjectAttr limited = plain;
    limited.setMinValue(1);
    EXPECT_GT(sizeOf(limited), base);

    // An empty allowed-value list is still written, and reads back as an empty list.
    TRepObjectAttr withList = plain;
    withList.addMultiValue(new TRepMultivaluedAttr(u"x", 0));
    // Frees the entry but leaves the list itself in place, which gives the state under test: a
    // list that exists and is empty, as opposed to none at all.
    withList.getMultiValues()->clearAndDestroy();
    EXPECT_GT(sizeOf(withList), base);
    std::unique_ptr<TObject> back = attrValuesRoundTrip(withList);
    auto* read = dynamic_cast<TRepObjectAttr*>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getMultiValues(), nullptr);
    EXPECT_TRUE(read->getMultiValues()->isEmpty());
    EXPECT_EQ(read->getMinValue(), 0);
    EXPECT_EQ(read->getNext(), nullptr);
    EXPECT_EQ(read->getChild(), nullptr);
}

TEST(AttrArchive, TruncatedBytesFailCleanly) {
    std::unique_ptr<TRepObjectAttr> tree = catalogueTree(11);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(tree.get()), 0);
    AssertRecorder asserts;  // faults of the bytes are reported, not fatal
    // The last cut lacks only the final byte. Even then the read must give null and not a nearly
    // complete tree.
    for (unsigned cut : {out->getSize() / 3, out->getSize() / 2, out->getSize() - 1}) {
        QvBufferArchive in(out->getBuffer(), cut);
        std::unique_ptr<TObject> back(in.readRootObject());
        EXPECT_EQ(back, nullptr) << cut;
    }
}

TEST(AttrArchive, SharedNodeIsNotOwnedTwiceAfterReading) {
    // Bytes in which a node's sibling and child are one object: the second claim fails the
    // read, and nothing is freed twice or left behind.
    TRepObjectAttr root = makeValuesAttr(11, 1, 4, 2, u"root");
    TRepObjectAttr shared = makeValuesAttr(11, 2, 4, 2, u"shared");
    root.setNext(&shared);
    root.setChild(&shared);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&root), 0);
    // Both nodes are on the stack and a node frees its sibling and child, so the links are taken
    // away before the destructors run. This has to wait until the archive is written, since the
    // links are what makes the shared object appear in the bytes.
    root.setNext(nullptr);
    root.setChild(nullptr);

    AssertRecorder asserts;
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(in.readRootObject());
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(in.isFailed(), 1);
    // A fault of the bytes: refused, with no misuse report.
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// ---- allowed-value entries and value records ----

TEST(AttrMultiValue, EqualityByIndexAndCopy) {
    TRepMultivaluedAttr a(u"Fast", 1);
    TRepMultivaluedAttr b(u"Slow", 1);
    TRepMultivaluedAttr c(u"Fast", 2);
    // The index alone decides: "Fast" and "Slow" with index 1 are equal, while the two entries
    // with the text "Fast" are ordered by 1 and 2.
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a < c, 1);
    std::unique_ptr<TRepMultivaluedAttr> copy(a.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy == a, 1);
    EXPECT_EQ(copy->getValue(), QvUString(u"Fast"));
    std::unique_ptr<TObject> back = attrValuesRoundTrip(c);
    auto* read = dynamic_cast<TRepMultivaluedAttr*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getIndex(), 2u);
    EXPECT_EQ(read->getValue(), QvUString(u"Fast"));
}

TEST(AttrValueRecord, OrderByKeyAndArchive) {
    TAttrValue a;
    TAttrValue b;
    // Each number is 100 plus its tag, so tag 12 holds 112 and a mix-up of two fields shows in the
    // value. Tag 6 is left out because it holds the order key, and 8 and 9 because they hold text.
    for (int tag : {1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16})
        a.setNumber(tag, 100u + static_cast<uint32_t>(tag));
    a.setNumber(6, 3);
    b.setNumber(6, 3);
    a.setText(8, u"first");
    a.setText(9, u"second");
    // b has none of the other numbers or texts that a has, and still compares equal through key 3.
    EXPECT_EQ(a == b, 1);  // only the key counts
    b.setNumber(6, 4);
    EXPECT_EQ(a < b, 1);
    std::unique_ptr<TObject> back = attrValuesRoundTrip(a);
    auto* read = dynamic_cast<TAttrValue*>(back.get());
    ASSERT_NE(read, nullptr);
    for (int tag : {1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(read->getNumber(tag), 100u + tag);
    EXPECT_EQ(read->getOrderKey(), 3u);
    EXPECT_EQ(read->getText(9), QvUString(u"second"));
}

TEST(AttrValueRecord, SessionFlowValueComparesEveryField) {
    TSessFlowAttrValue a, b;
    a.setValue(u"v");
    b.setValue(u"v");
    EXPECT_EQ(a == b, 1);
    b.setNumber(11, 5);
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(a == b, 0);
    // Number 11 is still smaller in a, so the changed value alone turns the answer to 0.
    b.setValue(u"V");
    EXPECT_EQ(a < b, 0);  // another field differs
}

}  // namespace

// A stored number that is malformed or does not fit names no entry: it is refused, never wrapped
// onto a small index.
TEST(AttrValues, EnumeratedDisplayRefusesNumbersThatDoNotFit) {
    TRepObjectAttr plugin = makeValuesAttr(300, 1, REP_ATTR_MULTIVALUED, 1, u"1", u"Mode");
    plugin.addMultiValue(new TRepMultivaluedAttr(u"Fast", 0));
    plugin.addMultiValue(new TRepMultivaluedAttr(u"Safe", 0));
    // 4294967296 is 2 to the power of 32 and would become 0 in 32 bits, naming "Fast"; 4294967297
    // would become 1 and name "Safe". "1abc" must not pass for its leading 1. "2" is well formed
    // but lies past the two entries.
    const struct {
        const char16_t* stored;
        const char16_t* shown;  // null: refused
    } cases[] = {{u"0", u"Fast"},    {u"1", u"Safe"},   {u"4294967296", nullptr},  {u"4294967297", nullptr},
                 {u"1abc", nullptr}, {u"0x1", nullptr}, {u"-4294967296", nullptr}, {u"2", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.stored).toUtf8());
        plugin.setValue(c.stored);
        // Starts with a marker text, so that a refusal is also seen to leave the caller's string
        // untouched.
        QvUString shown(u"kept");
        EXPECT_EQ(plugin.getMultivalAttr(shown), c.shown ? 0 : -1);
        EXPECT_EQ(shown, QvUString(c.shown ? c.shown : u"kept"));
    }
}
