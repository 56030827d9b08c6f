// Mapping and session variables: token syntax, precision, errors, archive and XML.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Writes an object as the root of a buffer archive, reads it back through a second archive over
// the same bytes, and hands it to the caller as a T. The result is null when the reader built
// nothing or built an object that is not a T, so callers assert on it before using it.
template <class T>
std::unique_ptr<T> mapvarRoundTrip(const T& object) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(in.readRootObject());
    auto* typed = dynamic_cast<T*>(back.get());
    // Ownership moves to the typed pointer only after the cast succeeded. On a failed cast, back
    // keeps the object and deletes it, so it is neither leaked nor deleted twice.
    if (typed != nullptr) back.release();
    return std::unique_ptr<T>(typed);
}

TEST(MapVariableTokens, MappingVariableNamesAreDollarDollarAndNameCharacters) {
    struct Case {
        const char16_t* text;
        size_t start;
        int found;
        size_t length;
    };
    // A token must begin exactly at start; there is no search forward. In x+$$Rate*2 from 2 the
    // match stops at the asterisk, giving two dollars plus four letters, length 6. From 1 in $$A
    // only a single dollar is left, so nothing matches. The fullwidth low line and the
    // Arabic-Indic digit count as name characters, while a third dollar or a hyphen directly after
    // the prefix does not.
    const Case cases[] = {
        {u"$$", 0, 0, 0},          {u"$$$X", 0, 0, 0},        {u"$X", 0, 0, 0},
        {u"$$-A", 0, 0, 0},        {u"$$A1_", 0, 1, 5},       {u"x+$$Rate*2", 2, 1, 6},
        {u"$$\uFF3Fa", 0, 1, 4},   {u"$$\u0663", 0, 1, 3},    {u"$$A", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        // Starts at a value no case expects, so a call that finds nothing must itself write 0 for
        // the length check to pass.
        size_t length = 99;
        EXPECT_EQ(TMapVariable::containsValidTokenSyntax(QvUString(c.text), c.start, length), c.found);
        EXPECT_EQ(length, c.length);
    }
    EXPECT_EQ(TMapVariable::isValidTokenSyntax(QvUString(u"$$A1_")), 1);
    // The whole text has to be the token: one trailing space is enough to refuse it, although
    // containsValidTokenSyntax would accept the same text from position 0.
    EXPECT_EQ(TMapVariable::isValidTokenSyntax(QvUString(u"$$A1_ ")), 0);

    QvUString token;
    size_t position = 99;
    // Unlike containsValidTokenSyntax, this one searches forward from the given position, so
    // starting at 0 it reaches the token at 2.
    EXPECT_EQ(TMapVariable::findValidTokenSyntax(QvUString(u"x+$$Rate*2"), 0, token, position), 1);
    EXPECT_EQ(token, QvUString(u"$$Rate"));
    EXPECT_EQ(position, 2u);
    // Position 3 is the second dollar, so the rest reads $Rate*2 and holds no token. The token
    // left by the previous call must be emptied, not kept.
    EXPECT_EQ(TMapVariable::findValidTokenSyntax(QvUString(u"x+$$Rate*2"), 3, token, position), 0);
    EXPECT_TRUE(token.isEmpty());
}

TEST(MapVariableTokens, AStartPastTheTextIsReportedAndFindsNothing) {
    // The text has three characters, so a start of 4 lies beyond its end. The call must raise one
    // assertion, return 0 and still overwrite the length that was 9 before.
    RefAssertScope asserts;
    size_t length = 9;
    EXPECT_EQ(TMapVariable::containsValidTokenSyntax(QvUString(u"$$A"), 4, length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(SessionVariableTokens, VocabularyPrefixesIgnoreCaseAndMostNeedAName) {
    struct Case {
        const char16_t* text;
        uint32_t mask;
        int found;
        size_t length;
        uint32_t kind;
    };
    // The kinds are single bits, and the mask selects which prefixes may match: $InputFileSrc is
    // found under mask 2 and refused under 16. Lengths cover prefix and name, so $inputfileSrc
    // gives 10 + 3 = 13. $QVSessionLogFile is the one prefix here that matches without a name, and
    // it takes none: with an X behind it the length stays 17.
    const Case cases[] = {
        {u"$InputFile", 255, 0, 0, 0},
        {u"$inputfileSrc", 255, 1, 13, 2},
        {u"$QVSessionLogFileX", 255, 1, 17, 1},
        {u"$OUTPUTFILE_a", 255, 1, 13, 4},
        {u"$BadFile1", 255, 1, 9, 8},
        {u"$DBConnectionOra", 16, 1, 16, 16},
        {u"$DBConnection", 16, 0, 0, 0},
        {u"$InputFileSrc", 16, 0, 0, 0},
        {u"$QVSessionLogFile", 16, 0, 0, 0},
        {u"$InputFileSrc", 2, 1, 13, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        size_t length = 99;
        uint32_t kind = 0;
        EXPECT_EQ(TSessionVariable::containsValidTokenSyntax(QvUString(c.text), 0, length, c.mask, kind), c.found);
        EXPECT_EQ(length, c.length);
        // The kind is compared only for a match; what a failed search leaves in it is not fixed by
        // this table.
        if (c.found) {
            EXPECT_EQ(kind, c.kind);
        }
    }
    uint32_t kind = 99;
    // getTokenType wants the whole text to be one token. The log file prefix covers 17 of these 18
    // characters, so the X left over makes the answer 0, and the kind is set to 0 in place of the
    // earlier 99.
    EXPECT_EQ(TSessionVariable::getTokenType(QvUString(u"$QVSessionLogFileX"), kind), 0);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(TSessionVariable::getTokenType(QvUString(u"$inputfileSrc"), kind), 1);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(TSessionVariable::isValidTokenSyntax(QvUString(u"$DBConnectionA"), 16), 1);
    EXPECT_EQ(TSessionVariable::isValidTokenSyntax(QvUString(u"$BadFileA"), 16), 0);

    QvUString token;
    size_t position = 0;
    // The search skips the four characters before the dollar sign, and the name ends at the blank,
    // so the token is the nine characters from position 4.
    EXPECT_EQ(TSessionVariable::findValidTokenSyntax(QvUString(u"a = $BadFileX + 1"), 0, token, position, 255), 1);
    EXPECT_EQ(token, QvUString(u"$BadFileX"));
    EXPECT_EQ(position, 4u);
}

TEST(SessionVariableTokens, APrefixGivenByTheCallerKeepsTheTextsCase) {
    QvUString token;
    // The argument after the prefix says whether a name must follow it. With 1, $pmDir_1 matches
    // the prefix $PMDir without regard to case and the token is copied from the text, while the
    // bare prefix is refused and empties the token.
    EXPECT_EQ(TSessVariable::containsValidTokenSyntax(QvUString(u"$pmDir_1"), 0, QvUString(u"$PMDir"), 1, token), 1);
    EXPECT_EQ(token, QvUString(u"$pmDir_1"));
    EXPECT_EQ(TSessVariable::containsValidTokenSyntax(QvUString(u"$PMDir"), 0, QvUString(u"$PMDir"), 1, token), 0);
    EXPECT_TRUE(token.isEmpty());
    // With 0 the text must be the prefix itself: a difference in case is accepted, but the extra X
    // of the next check is not.
    EXPECT_EQ(TSessVariable::isValidTokenSyntax(QvUString(u"$PMDir"), QvUString(u"$pmdir"), 0), 1);
    EXPECT_EQ(TSessVariable::isValidTokenSyntax(QvUString(u"$PMDirX"), QvUString(u"$PMDir"), 0), 0);
    EXPECT_EQ(TSessVariable::isValidTokenSyntax(QvUString(u"$PMDir"), QvUString(), 0), 0);
    size_t position = 0;
    EXPECT_EQ(TSessVariable::findValidTokenSyntax(QvUString(u"x $Src9 y"), 0, QvUString(u"$src"), 1, token, position), 1);
    EXPECT_EQ(token, QvUString(u"$Src9"));
    EXPECT_EQ(position, 2u);
    // A default-constructed prefix finds nothing, even though the text holds something that looks
    // like a token.
    EXPECT_EQ(TSessVariable::findValidTokenSyntax(QvUString(u"x $Src9"), 0, QvUString(), 1, token, position), 0);
}

TEST(MapVariable, PrecisionAllowsOneToTheLargestAndNamesTheLimit) {
    qvSetMsgText(TMapVariable::MSG_PRECISION_TOO_LARGE, u"32832 %u");
    qvSetMsgText(TMapVariable::MSG_PRECISION_NOT_POSITIVE, u"32833");
    struct Case {
        int64_t precision;
        int allowed;
        const char16_t* error;
    };
    // Both ends of the range are tried with their neighbours: 1 and 104857600 pass, 0 and
    // 104857601 do not. The message for a value that is too large is filled with the limit, not
    // with the refused value, and zero and negative values share the other message.
    const Case cases[] = {
        {104857600, 1, u""}, {1, 1, u""}, {104857601, 0, u"32832 104857600"}, {0, 0, u"32833"}, {-5, 0, u"32833"},
    };
    TMapVariable variable;
    variable.enableErrorDisplay(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        EXPECT_EQ(variable.canChangePrecision(c.precision), c.allowed);
        EXPECT_EQ(variable.getError(), QvUString(c.error));
    }
}

TEST(MapVariable, ResetKeepsTheErrorAndACopyKeepsItsOwn) {
    TMapVariable variable;
    variable.enableErrorDisplay(0);
    variable.m_name = u"$$A";
    variable.m_variableId = 4;
    variable.m_precision = 10;
    variable.setError(QvUString(u"bad"));
    // reset clears the name, the id and the precision but leaves the error text, so a caller can
    // still read why an earlier step failed after the variable has been emptied.
    variable.reset();
    EXPECT_TRUE(variable.m_name.isEmpty());
    EXPECT_EQ(variable.m_variableId, 0u);
    EXPECT_EQ(variable.m_precision, 0u);
    EXPECT_EQ(variable.getError(), QvUString(u"bad"));

    TMapVariable source;
    source.m_name = u"$$B";
    source.m_variableId = 7;
    // The source has an empty error text while the target still has "bad". After bitwiseCopy the
    // target must keep its own text and its own display setting, and the two must still compare
    // equal, so operator== does not look at the error either.
    source.setError(QvUString());
    variable.bitwiseCopy(&source);
    EXPECT_EQ(variable.m_name, QvUString(u"$$B"));
    EXPECT_EQ(variable == source, 1);
    EXPECT_EQ(variable.getError(), QvUString(u"bad"));
    EXPECT_EQ(variable.isErrorDisplayEnabled(), 0);
}

TEST(MapVariable, ArchiveCarriesEveryTaggedFieldButNotTheError) {
    TMapVariable variable;
    variable.enableErrorDisplay(0);
    variable.m_mappingId = 1;
    variable.m_mappletMappingId = 2;
    variable.m_mappletInstanceId = 3;
    variable.m_variableId = 4;
    variable.m_name = u"$$Rate";
    variable.m_description = u"d";
    variable.m_dataType = 4;
    variable.m_precision = 10;
    variable.m_aggregation = TMapVariable::AGG_MIN;
    variable.m_defaultValue = u"0";
    variable.m_isParameter = 1;
    variable.m_state = 1;
    variable.m_secondText = u"t";
    // Set to show that it does not travel: it comes back as 0, and the objects still compare
    // equal, so neither the archive nor operator== takes account of it. Whoever adds a field has
    // to decide on both.
    variable.m_carried = 5;
    variable.setError(QvUString(u"kept here"));
    // The equality check alone would miss a field that operator== leaves out, so some of the
    // tagged fields are also compared one by one below.
    auto back = mapvarRoundTrip(variable);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == variable, 1);
    EXPECT_EQ(back->m_name, variable.m_name);
    EXPECT_EQ(back->m_aggregation, variable.m_aggregation);
    EXPECT_EQ(back->m_defaultValue, variable.m_defaultValue);
    EXPECT_EQ(back->m_isParameter, 1);
    EXPECT_EQ(back->m_secondText, QvUString(u"t"));
    EXPECT_EQ(back->m_carried, 0);
    EXPECT_TRUE(back->getError().isEmpty());
}

TEST(SessionVariables, ANameReadFromAnArchiveIsCutToItsBuffer) {
    const QvUString longName(300, u'n');
    const QvUString longValue(2100, u'v');
    TSessionVariable session;
    // Written through the archive's own string field, as a peer would send it.
    session.setName(QvUString(u"$InputFileA"));
    auto back = mapvarRoundTrip(session);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == session, 1);

    TSessVariable prefixed;
    prefixed.setName(longName);
    // Both inputs are longer than their buffers, and the setters cut them at once to
    // kSessVarNameChars and kSessVarValueChars. What enters the archive is therefore already
    // short; the cut made while reading is covered by the peer test below.
    prefixed.setValue(longValue);
    prefixed.m_fileType = 1;
    EXPECT_EQ(QvUString(prefixed.getName()).length(), kSessVarNameChars);
    EXPECT_EQ(QvUString(prefixed.getValue()).length(), kSessVarValueChars);
    auto copy = mapvarRoundTrip(prefixed);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QvUString(copy->getName()), longName.subString(0, kSessVarNameChars));
    EXPECT_EQ(copy->isVarFileType(), 1);
    EXPECT_EQ(copy->isVarCnxType(), 0);
}

// A peer that writes a session variable under its class id with a name longer than the buffer.
class PeerSessionVariable : public TSessionVariable {
  public:
    explicit PeerSessionVariable(QvUString name) : m_longName(std::move(name)) {}
    // Reports the base class, so the reader creates a plain TSessionVariable and runs that class's
    // own reading code on the bytes written here.
    TRuntimeClass* GetRuntimeClass() const override { return QV_RUNTIME_CLASS(TSessionVariable); }
    // Follows the layout the reader expects: the TRepositObject part first, then an object block
    // with the number under tag 0 and the name under tag 1. The name comes from m_longName and so
    // never passes through setName, which would have shortened it before it was written.
    void serialize(QvArchive& ar) const override {
        TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(0, 5);
        ar.writeString(1, m_longName);
        ar.writeObjectEnd();
    }
    QvUString m_longName;
};

TEST(SessionVariables, A300CharacterNameFromAPeerKeepsItsFirst240) {
    QvUString name;
    // The letters cycle, so the result shows which part was kept. The first 240 characters start
    // with a and end with f, since 239 % 26 is 5; the last 240 would start with i, since 60 % 26
    // is 8.
    for (int i = 0; i < 300; ++i) name += static_cast<QvUChar>(u'a' + i % 26);
    PeerSessionVariable peer(name);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&peer), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(in.readRootObject());
    // A borrowed view: back still owns the object and must outlive each use of session.
    auto* session = dynamic_cast<TSessionVariable*>(back.get());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(QvUString(session->getName()), name.subString(0, 240));
    // The number is written ahead of the oversized name and must arrive intact, so cutting the
    // name does not cost the rest of the record.
    EXPECT_EQ(session->m_number, 5u);
}

TEST(MapVariablePersistValue, TheFirstCacheKeyStaysAndIsNotArchived) {
    TMapVariablePersistValue value;
    value.m_ids[2] = 7;
    value.m_value = u"42";
    // The two keys differ in their object id, 1 against 9, so the id read back tells which call
    // took effect. The second setRepCacheId must change nothing.
    const TRepCacheId first(1, 2, 3, 0, 1, 0, 0, nullptr);
    const TRepCacheId second(9, 9, 9, 0, 1, 0, 0, nullptr);
    TRepAgentCache agentCache(8, 0);
    TRepAgentCache* cache = &agentCache;
    value.setRepCacheId(cache, &first);
    value.setRepCacheId(cache, &second);
    ASSERT_NE(value.getCacheId(), nullptr);
    EXPECT_EQ(value.getCacheId()->getObjectId(), 1u);
    EXPECT_EQ(value.getCacheId()->getRepCache(), cache);
    auto back = mapvarRoundTrip(value);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getCacheId(), nullptr);
    // The value read back has no key and the original still has one, so equality has to ignore the
    // key. Only reset, below, removes it from the original.
    EXPECT_EQ(*back == value, 1);
    EXPECT_EQ(back->m_value, QvUString(u"42"));
    value.reset();
    EXPECT_EQ(value.getCacheId(), nullptr);
    EXPECT_TRUE(value.m_value.isEmpty());
}

// ---- XML ----

class MapVariableXml : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each text is the message number followed by one placeholder, so a test can search the
        // log for a string such as "32149 $$V" and know both which rule refused the element and
        // for which variable.
        qvSetMsgText(TMapVariable::MSG_NO_TYPE_NAME, u"32148 %s");
        qvSetMsgText(TMapVariable::MSG_COUNT_NOT_INTEGER, u"32149 %s");
        qvSetMsgText(TMapVariable::MSG_BAD_AGGREGATION, u"32150 %s");
        qvSetMsgText(TMapVariable::MSG_NO_NAME, u"32151 %s");
    }

    // Imports one element with the attributes given as (name, value) pairs into variable.
    int import(TMapVariable& variable, std::vector<std::pair<const char16_t*, const char16_t*>> attributes) {
        TXMLElement e{QvUString(u"MAPPINGVARIABLE")};
        for (auto [name, value] : attributes) e.addAttribute(QvUString(name), QvUString(value));
        // The context receives the address of this list, so the list has to stay alive until
        // constructUsing has returned.
        TXMLAttributeList list = e.getXMLAttributes();
        // Each import gets a new log, so a message found in m_log belongs to the latest call and
        // not to an earlier case.
        m_log = std::make_unique<zostrstream>();
        TImportContext context(QvUString(u"MAPPINGVARIABLE"), 40, &list, nullptr, &m_host, m_log.get(), nullptr,
                               nullptr, 0);
        // The variable takes its id from the mapping that is the current object here:
        // m_highestVariableId of 6 gives the new variable 7.
        context.setCurrentObject(&m_mapping);
        return variable.constructUsing(&context);
    }

    TRefRepository m_host{u"REP"};
    TLoaderMapping m_mapping{u"m", 3};
    std::unique_ptr<zostrstream> m_log;
};

TEST_F(MapVariableXml, AggregationFollowsTheWordTheTypeAndTheParameterFlag) {
    struct Case {
        const char16_t* type;
        const char16_t* aggregation;  // null: no attribute
        const char16_t* isParam;
        int result;
        uint32_t expected;
        const char16_t* message;
    };
    // COUNT is accepted for the two integer types and refused for a string with 32149. With
    // ISPARAM set to YES the result is MAX whatever the word says, even for MIN or for no word at
    // all. Without it, both a missing word and NONE are refused with 32150. A type name that is
    // not known fails with 32148.
    const Case cases[] = {
        {u"integer", u"count", u"NO", 1, TMapVariable::AGG_COUNT, nullptr},
        {u"small integer", u"COUNT", u"NO", 1, TMapVariable::AGG_COUNT, nullptr},
        {u"string", u"count", u"NO", 0, 0, u"32149 $$V"},
        {u"string", u"Min", u"NO", 1, TMapVariable::AGG_MIN, nullptr},
        {u"string", u"max", u"NO", 1, TMapVariable::AGG_MAX, nullptr},
        {u"string", nullptr, u"YES", 1, TMapVariable::AGG_MAX, nullptr},
        {u"string", u"MIN", u"YES", 1, TMapVariable::AGG_MAX, nullptr},
        {u"string", u"NONE", u"NO", 0, 0, u"32150 $$V"},
        {u"string", nullptr, u"NO", 0, 0, u"32150 $$V"},
        {u"no such type", u"MIN", u"NO", 0, 0, u"32148 $$V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.type).toUtf8() + "/" + (c.aggregation ? QvUString(c.aggregation).toUtf8() : "-"));
        std::vector<std::pair<const char16_t*, const char16_t*>> attributes = {
            {u"NAME", u"$$V"}, {u"DATATYPE", c.type}, {u"PRECISION", u"10"}, {u"ISPARAM", c.isParam}};
        // A null entry leaves the attribute out altogether, which is a different input from the
        // word NONE even though import refuses both.
        if (c.aggregation) attributes.push_back({u"AGGFUNCTION", c.aggregation});
        TMapVariable variable;
        EXPECT_EQ(import(variable, attributes), c.result);
        // Checked before the result is looked at: the state is 1 after a refused import as well as
        // after an accepted one.
        EXPECT_EQ(variable.m_state, 1);
        if (c.result)
            EXPECT_EQ(variable.m_aggregation, c.expected);
        else
            EXPECT_NE(m_log->str().find(QvUString(c.message)), QvUString::npos) << m_log->str().toUtf8();
    }
}

TEST_F(MapVariableXml, ANamelessVariableIsRefusedWith32151) {
    TMapVariable variable;
    EXPECT_EQ(import(variable, {{u"DATATYPE", u"string"}, {u"AGGFUNCTION", u"MIN"}}), 0);
    EXPECT_NE(m_log->str().find(QvUString(u"32151")), QvUString::npos);
}

TEST_F(MapVariableXml, ExportAndImportRoundTripAndTakeTheMappingsNextVariableId) {
    int dataType = 0;
    ASSERT_EQ(PRTSGetDataType(dataType, QvUString(u"string")), 0);
    TMapVariable variable;
    variable.m_name = u"$$Region";
    variable.m_description = u"where";
    variable.m_defaultValue = u"EU";
    variable.m_dataType = static_cast<uint32_t>(dataType);
    variable.m_precision = 20;
    variable.m_scale = 0;
    variable.m_aggregation = TMapVariable::AGG_MAX;
    // Written inverted: 0 here becomes USERDEFINED="YES", and reading YES back has to give 0
    // again.
    variable.m_systemDefined = 0;

    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"MAPPING");
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(variable.exportXMLNode(&root, context, &node), 0);
    const TXMLDOMNode* n = node.getDOMNode();
    EXPECT_EQ(QvUString(n->getName()), QvUString(u"MAPPINGVARIABLE"));
    EXPECT_EQ(QvUString(n->getAttribute(u"DATATYPE")), QvUString(u"string"));
    EXPECT_EQ(QvUString(n->getAttribute(u"AGGFUNCTION")), QvUString(u"MAX"));
    EXPECT_EQ(QvUString(n->getAttribute(u"USERDEFINED")), QvUString(u"YES"));
    EXPECT_EQ(QvUString(n->getAttribute(u"ISPARAM")), QvUString(u"NO"));

    m_mapping.m_highestVariableId = 6;
    std::vector<std::pair<QvUString, QvUString>> pairs;
    std::unique_ptr<const TXMLElementLite> element(node.getElement());
    TXMLElement e{QvUString(u"MAPPINGVARIABLE")};
    // The element to import is rebuilt from the attributes export wrote. An attribute that export
    // newly writes has to be added to this list as well, or the import below will not see it.
    for (const char16_t* name : {u"NAME", u"DESCRIPTION", u"DEFAULTVALUE", u"DATATYPE", u"SCALE", u"PRECISION",
                                 u"AGGFUNCTION", u"USERDEFINED", u"ISPARAM"})
        e.addAttribute(QvUString(name), QvUString(n->getAttribute(name)));
    TXMLAttributeList list = e.getXMLAttributes();
    zostrstream log;
    TImportContext in(QvUString(u"MAPPINGVARIABLE"), 40, &list, nullptr, &m_host, &log, nullptr, nullptr, 0);
    in.setCurrentObject(&m_mapping);
    TMapVariable back;
    ASSERT_EQ(back.constructUsing(&in), 1) << log.str().toUtf8();
    EXPECT_EQ(back.m_name, variable.m_name);
    EXPECT_EQ(back.m_description, variable.m_description);
    EXPECT_EQ(back.m_defaultValue, variable.m_defaultValue);
    EXPECT_EQ(back.m_dataType, variable.m_dataType);
    EXPECT_EQ(back.m_precision, 20u);
    EXPECT_EQ(back.m_aggregation, TMapVariable::AGG_MAX);
    EXPECT_EQ(back.m_systemDefined, 0);
    EXPECT_EQ(back.m_variableId, 7u);
    // The C data type is not among the attributes. Import derives it from the data type, precision
    // 20 and scale 0, so it must equal what CRTSGetCDatatype answers for the same values.
    EXPECT_EQ(back.m_cDataType, CRTSGetCDatatype(dataType, 0, 20, 0, 1));
}

TEST_F(MapVariableXml, AVariableWithoutAggregationExportsNoneWhichImportRefuses) {
    int dataType = 0;
    ASSERT_EQ(PRTSGetDataType(dataType, QvUString(u"string")), 0);
    TMapVariable variable;
    variable.m_name = u"$$Plain";
    // No aggregation is set, and export still succeeds, writing the word NONE. The import of that
    // same word then fails with 32150, so such a variable does not survive a round trip.
    variable.m_dataType = static_cast<uint32_t>(dataType);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"MAPPING");
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(variable.exportXMLNode(&root, context, &node), 0);
    const QvUString word(node.getDOMNode()->getAttribute(u"AGGFUNCTION"));
    EXPECT_EQ(word, QvUString(u"NONE"));
    TMapVariable back;
    EXPECT_EQ(import(back, {{u"NAME", u"$$Plain"}, {u"DATATYPE", u"string"}, {u"AGGFUNCTION", word.c_str()}}), 0);
    EXPECT_NE(m_log->str().find(QvUString(u"32150 $$Plain")), QvUString::npos);

    // A parameter writes no aggregation at all; a type without a name writes nothing.
    variable.m_isParameter = 1;
    ASSERT_EQ(variable.exportXMLNode(&root, context, &node), 0);
    EXPECT_EQ(node.getDOMNode()->getAttribute(u"AGGFUNCTION"), nullptr);
    // PRTSGetDataType did not supply this number, and it has no type name to write. Export must
    // return -1 and leave the output node empty rather than add a half-written element.
    variable.m_dataType = 123456;
    TXMLNode none;
    EXPECT_EQ(variable.exportXMLNode(&root, context, &none), -1);
    EXPECT_EQ(none.isEmpty(), 1);
}

}  // namespace
