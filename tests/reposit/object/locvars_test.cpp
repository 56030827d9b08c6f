// Server variables: the table, token recognition, the per-server value object and the
// lock-listing record.
#include "reposit/object/locvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/reposit/object/assertrecorder.h"
#include "reposit/cache/trepcache.h"
#include "tests/reposit/object/sec_host.h"
#include "reposit/platform/serial/qvarchive.h"

// Readers walk the table until a row with cardinality 0, so that terminator must stay last. Rows
// are numbered from 1 without gaps, which puts variable n at index n - 1: index 14 is variable 15.
// A new row has to continue the numbering, and the counts and indexes checked here move with it.
TEST(ServerVariables, TableHoldsFifteenRowsInNumberOrderThenATerminator) {
    int rows = 0;
    for (const RepositServerLocaleVariables* r = g_localeVariables; r->cardinality != 0; ++r) {
        ++rows;
        EXPECT_EQ(static_cast<int>(r->cardinality), rows);
        EXPECT_EQ(r->serverType, 41u);
        // Each live row needs a default value pointer that is not null, even when the text it
        // points to is empty. The name is dereferenced on the next check, so it must be present
        // too.
        ASSERT_NE(r->defaultValue, nullptr);
        EXPECT_EQ(r->varName[0], '$');
    }
    EXPECT_EQ(rows, 15);
    EXPECT_EQ(g_localeVariables[15].sinceVersion, 78u);
    EXPECT_EQ(g_localeVariables[15].varName, nullptr);
    EXPECT_STREQ(g_localeVariables[14].defaultValue, "$QVRootDir/LkpFiles");
    EXPECT_EQ(g_localeVariables[14].sinceVersion, 162u);
    EXPECT_STREQ(g_localeVariables[8].defaultValue, "");
}

// The whole text must be a variable name, compared without regard to case: $qvrootdir is variable
// 1, while $QVRootDirX fails because of the extra letter.
TEST(ServerVariables, WholeTokenRecognition) {
    struct Case {
        const char16_t* text;
        int valid;
        uint32_t number;
    };
    const Case cases[] = {
        {u"$QVSessionLogDir", 1, 2}, {u"$QVSessionLog", 0, 0}, {u"", 0, 0},
        {u"$qvrootdir", 1, 1},       {u"$QVRootDirX", 0, 0},   {u"$QVLookupFileDir", 1, 15},
        {u"QVRootDir", 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that a failed match writes 0 to the number and does not leave the
        // caller's old value in place.
        uint32_t number = 99;
        EXPECT_EQ(TRepServerLocaleVar::isValidTokenSyntax(c.text, number, 41), c.valid)
            << QvUString(c.text).toUtf8();
        EXPECT_EQ(number, c.number) << QvUString(c.text).toUtf8();
    }
    uint32_t number = 0;
    // The same name is refused for server type 40, because the rows belong to type 41.
    EXPECT_EQ(TRepServerLocaleVar::isValidTokenSyntax(u"$QVRootDir", number, 40), 0);
}

// Here the name needs to match only at the given offset, and text after it is ignored. $QVRootDirX
// gives length 10 and number 1, the same text that whole-token recognition refuses.
TEST(ServerVariables, ContainedTokenTakesTheFirstRowOverTheNameLength) {
    size_t length = 9;
    uint32_t number = 9;
    EXPECT_EQ(TRepServerLocaleVar::containsValidTokenSyntax(u"$QVRootDirX", 0, length, number, 41), 1);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(number, 1u);
    // The remaining text is shorter than every name.
    EXPECT_EQ(TRepServerLocaleVar::containsValidTokenSyntax(u"xx$QVRoot", 2, length, number, 41), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(number, 0u);
    // Offset 3 lies beyond the two characters of the text and is answered with 0, not with a read
    // past the end.
    EXPECT_EQ(TRepServerLocaleVar::containsValidTokenSyntax(u"ab", 3, length, number, 41), 0);
}

// The search moves forward from the start offset until a variable name begins. The token comes
// back in the spelling of the text, not of the table.
TEST(ServerVariables, FindReportsTheTokenAsWrittenWithItsPosition) {
    QvUString token(u"old");
    size_t position = 9;
    uint32_t number = 9;
    EXPECT_EQ(
        TRepServerLocaleVar::findValidTokenSyntax(u"12345$QVTempDir/out", 0, token, position, number, 41), 1);
    EXPECT_EQ(token, QvUString(u"$QVTempDir"));
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(number, 8u);

    // The position counts from the beginning of the text and not from the start offset: searching
    // from 1 still reports 2.
    EXPECT_EQ(TRepServerLocaleVar::findValidTokenSyntax(u"a/$qvcachedir/b", 1, token, position, number, 41),
              1);
    EXPECT_EQ(token, QvUString(u"$qvcachedir"));
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(number, 4u);

    // Starting at 3 skips the dollar sign at index 2, so nothing matches, and token, position and
    // number are all reset.
    EXPECT_EQ(TRepServerLocaleVar::findValidTokenSyntax(u"a/$qvcachedir/b", 3, token, position, number, 41),
              0);
    EXPECT_EQ(token, QvUString());
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(number, 0u);

    // A start offset of 4 in a three-character text breaks a precondition. It raises one assertion
    // and still returns 0.
    AssertRecorder rec;
    EXPECT_EQ(TRepServerLocaleVar::findValidTokenSyntax(u"abc", 4, token, position, number, 41), 0);
    EXPECT_EQ(rec.count(), 1u);
}

// Valid numbers run from 1 to 15. Number 16 fails with -1 and empties the name, so a caller cannot
// go on using the old text by mistake.
TEST(ServerVariables, VariableNameByNumber) {
    QvUString name(u"old");
    EXPECT_EQ(TRepServerLocaleVar::getVariableName(15, name, 41), 0);
    EXPECT_EQ(name, QvUString(u"$QVLookupFileDir"));
    EXPECT_EQ(TRepServerLocaleVar::getVariableName(16, name, 41), -1);
    EXPECT_EQ(name, QvUString());
    EXPECT_EQ(TRepServerLocaleVar::getVariableName(1, name, 40), -1);
    EXPECT_EQ(TRepServerLocaleVar::getVariableName(0, name, 41), -1);
}

// Two values for the same server and variable are equal even when their texts differ, /a against
// /b here. A changed setting therefore cannot be detected with the equality operator.
TEST(ServerVariables, ValueObjectEqualityKeysArchiveAndCopies) {
    TRepServerLocaleVar a, b;
    a.setServerId(3);
    a.setVarId(2);
    a.setValue(u"/a");
    b.setServerId(3);
    b.setVarId(2);
    b.setValue(u"/b");
    EXPECT_EQ(a == b, 1);
    b.setVarId(4);
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a.isRACachingSupported(), 1);
    EXPECT_EQ(a.getReservedShort(), 8u);

    TRepAgentCache cache;
    a.setServerType(41);
    // The cache key is built from the object's ids: variable 2 becomes the object id and server 3
    // the parent id. The ids must be set before this call, as they are here.
    a.setRepCacheId(&cache, nullptr);
    TRepCacheId* key = a.getCacheId();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getObjectId(), 2u);
    EXPECT_EQ(key->getObjectType(), 41u);
    EXPECT_EQ(key->getParentId(), 3u);
    EXPECT_EQ(key->getVersionNumber(), 1u);
    EXPECT_EQ(key->getRepCache(), &cache);
    // A second call keeps the existing key object, so pointers to it stay valid.
    a.setRepCacheId(&cache, nullptr);
    EXPECT_EQ(a.getCacheId(), key);

    // Copies never share a key.
    a.setObjectRACached(1);
    TRepServerLocaleVar copy(a);
    EXPECT_EQ(copy.getCacheId(), nullptr);
    EXPECT_EQ(copy.isObjectRACached(), 0);
    EXPECT_EQ(copy.getValue(), QvUString(u"/a"));
    // Despite its name, this copy does not carry the key pointer across: the source holds a key
    // and the target ends with none.
    b.bitwiseCopy(&a);
    EXPECT_EQ(b.getCacheId(), nullptr);
    EXPECT_EQ(b.getVarId(), 2u);
    b = a;
    EXPECT_EQ(b.getCacheId(), nullptr);
    // An assigned object drops the key and cached mark it held before.
    TRepServerLocaleVar held;
    held.setServerId(9);
    held.setVarId(9);
    held.setRepCacheId(&cache, nullptr);
    held.setObjectRACached(1);
    ASSERT_NE(held.getCacheId(), nullptr);
    // The key held so far was made for server 9 and variable 9. Keeping it would leave an object
    // with ids 3 and 2 filed under the wrong key.
    held = b;
    EXPECT_EQ(held.getCacheId(), nullptr);
    EXPECT_EQ(held.isObjectRACached(), 0);
    EXPECT_EQ(held.getVarId(), 2u);

    SecRepository rep;
    a.setName(u"$QVRootDir");
    a.setUserDefined(-1);
    // These values test the width and sign of the stored fields: 0xFFFF fills 16 bits, and the
    // user-defined mark must return as -1.
    a.setReservedShort(0xFFFF);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(128, 0));
    ASSERT_EQ(out->writeRootObject(&a), 0);
    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    QvArchContext context(&rep);
    // The context supplies the repository that the object read back is attached to, so it is set
    // before the read. The source still has a cache key at this point, and the read object has
    // none.
    in->setArchContext(&context);
    std::unique_ptr<TObject> read(in->readRootObject());
    auto* back = dynamic_cast<TRepServerLocaleVar*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getServerId(), 3u);
    EXPECT_EQ(back->getVarId(), 2u);
    EXPECT_EQ(back->getName(), QvUString(u"$QVRootDir"));
    EXPECT_EQ(back->getValue(), QvUString(u"/a"));
    EXPECT_EQ(back->isUserDefined(), -1);
    EXPECT_EQ(back->getServerType(), 41u);
    EXPECT_EQ(back->getReservedShort(), 0xFFFFu);
    EXPECT_EQ(back->getCacheId(), nullptr);
    EXPECT_EQ(back->getRepository(), &rep);
}

// Equality and ordering look at different fields, so a == b and a < b can both be true. Here text
// 1 differs just in case and text 4 is outside equality but decides the order. Do not take
// equality to mean that neither record sorts before the other.
TEST(LockInfo, EqualityUsesTheFirstNumbersAndTextsOrderingTheOthers) {
    TListLockInfo a, b;
    a.m_number1 = b.m_number1 = 5;
    a.m_text1 = u"Alpha";
    b.m_text1 = u"ALPHA";
    a.m_text4 = u"a";
    b.m_text4 = u"b";
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    b.m_text7 = u"";
    // Text 4 alone would put a first, as checked above. Text 7 outranks it, and the empty text
    // sorts before z, so the order flips.
    a.m_text7 = u"z";  // text 7 decides first
    EXPECT_TRUE(b < a);
    b.m_number5 = 1;
    EXPECT_FALSE(a == b);
    // A copy must be equal to its source and sort neither before nor after it, as a sort needs
    // from a strict ordering.
    TListLockInfo c(a);
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(c < a);
    EXPECT_FALSE(a < c);
}
