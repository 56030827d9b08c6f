// The mapping's small records: target information, options, ERP programs, expanded-mapplet
// records, the fetch reply and its per-instance records.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/cache/trepcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/mapclassids.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Writes the object as an archive root, reads it back from the same bytes and hands the copy to
// the caller. The result is null when the read fails or gives an object of another class, so
// callers check it before use.
template <class T>
std::unique_ptr<T> maprecsRoundTrip(const TObject& object) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(in.readRootObject());
    auto* typed = dynamic_cast<T*>(back.get());
    // Ownership moves on only when the class is right. Otherwise back still holds the object and
    // deletes it on return.
    if (typed != nullptr) back.release();
    return std::unique_ptr<T>(typed);
}

TEST(MappingRecordClasses, EveryClassOfTheListIsRegisteredUnderItsId) {
// The record list expands this macro once per class, so a class added to the list is checked
// without a change here. The braces give each expansion its own rc. The base is compared by
// address, which means a class must name the very runtime class object of its base.
#define CHECK_CLASS(ClassName, BaseName, id)                                                   \
    {                                                                                        \
        const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(id);                \
        ASSERT_NE(rc, nullptr) << #ClassName;                                                \
        EXPECT_STREQ(rc->getClassName(), #ClassName);                                        \
        EXPECT_EQ(rc->getBaseClass(), QV_RUNTIME_CLASS(BaseName)) << #ClassName;             \
    }
    REPOSIT_MAPPING_RECORD_CLASSES(CHECK_CLASS)
#undef CHECK_CLASS
}

TEST(MapTargetInfo, OrderIsTargetThenUpstreamTypeThenUpstreamIdAndNeedsTheSameClass) {
    // (upstream type, upstream id, target id, target type)
    const TMapTargetInfo a(5, 9, 7, 2);
    const TMapTargetInfo b(6, 1, 7, 2);  // differs only by upstream type... and id
    const TMapTargetInfo c(5, 9, 8, 2);
    const TMapTargetInfo d(5, 10, 7, 2);
    // The first differing key decides, whatever the later ones say. For a and b the targets are
    // equal and upstream type 5 < 6 wins although the ids are 9 and 1. For b and c target 7 < 8
    // wins although the types are 6 and 5. For a and d just the upstream ids 9 and 10 differ.
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);
    EXPECT_EQ(b < c, 1);
    EXPECT_EQ(a < d, 1);
    EXPECT_EQ(a < a, 0);
    const TMapTargetInfo typeOnly(6, 9, 7, 2);
    EXPECT_EQ(a == typeOnly, 0);
    EXPECT_EQ(a < typeOnly, 1);
    EXPECT_EQ(a == TMapTargetInfo(5, 9, 7, 2), 1);
    // An object of another record class is neither equal nor smaller. Both answers are 0, so such
    // a pair has no order between them.
    const TMapOptions other(7);
    EXPECT_EQ(a == other, 0);
    EXPECT_EQ(a < other, 0);
    auto back = maprecsRoundTrip<TMapTargetInfo>(a);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == a, 1);
    TMapTargetInfo copy;
    copy.bitwiseCopy(&a);
    EXPECT_EQ(copy == a, 1);
}

TEST(MapOptions, ArchiveCarriesTheFourValues) {
    TMapOptions option(12);
    EXPECT_EQ(option.m_secondValue, -1);
    // A negative number shows that the sign survives the archive. m_secondValue is left at its
    // default -1, which has to come back as well.
    option.m_firstValue = -3;
    option.m_text = u"opt";
    auto back = maprecsRoundTrip<TMapOptions>(option);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getInstanceId(), 12u);
    EXPECT_EQ(back->m_firstValue, -3);
    EXPECT_EQ(back->m_text, QvUString(u"opt"));
    EXPECT_EQ(back->m_secondValue, -1);
}

// Zero matches from either side, but for the third number alone: 8 against 7 in the second, or 4
// against 5 in the first, still differ. Equality is therefore not transitive: {5, 7, 0} equals
// both {5, 7, 10} and {5, 7, 11}, which do not equal each other. Code that sorts or groups by it
// must not assume otherwise.
TEST(WidgetInstInfo, AZeroWidgetTypeMatchesAnyType) {
    struct Case {
        uint32_t left[3];
        uint32_t right[3];
        int equal;
    };
    const Case cases[] = {
        {{5, 7, 0}, {5, 7, 11}, 1}, {{5, 7, 11}, {5, 7, 0}, 1}, {{5, 7, 10}, {5, 7, 11}, 0},
        {{5, 7, 11}, {5, 7, 11}, 1}, {{5, 8, 0}, {5, 7, 11}, 0}, {{4, 7, 0}, {5, 7, 0}, 0},
    };
    for (const Case& c : cases) {
        const TWidgetInstInfo left(c.left[0], c.left[1], c.left[2]);
        const TWidgetInstInfo right(c.right[0], c.right[1], c.right[2]);
        EXPECT_EQ(left == right, c.equal) << c.left[2] << " vs " << c.right[2];
    }
}

TEST(WidgetInstInfo, ListsRoundTripAndAbsentListsStayAbsent) {
    TWidgetInstInfo info(5, 7, 11);
    auto empty = maprecsRoundTrip<TWidgetInstInfo>(info);
    ASSERT_NE(empty, nullptr);
    // A list that was never made comes back as null and not as an empty list, so a reader of the
    // record has to test the pointer first.
    EXPECT_EQ(empty->m_attrValues, nullptr);
    EXPECT_EQ(empty->m_initProps, nullptr);
    EXPECT_EQ(*empty == info, 1);

    info.m_attrValues = new RWTPtrOrderedVector<TAttrValue>(4);
    info.m_attrValues->append(new TAttrValue);
    info.m_initProps = new RWTPtrOrderedVector<TRepInitProp>(4);
    auto* prop = new TRepInitProp(3, QvUString(u"P"), QvUString(u"v"));
    info.m_initProps->append(prop);
    auto back = maprecsRoundTrip<TWidgetInstInfo>(info);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->m_attrValues, nullptr);
    EXPECT_EQ(back->m_attrValues->entries(), 1u);
    ASSERT_NE(back->m_initProps, nullptr);
    ASSERT_EQ(back->m_initProps->entries(), 1u);
    EXPECT_EQ((*back->m_initProps)[0]->m_name, QvUString(u"P"));
}

TEST(MapFetchInfo, ReadsBackItsListsButNoCacheKeyAndKeepsTheFirstKey) {
    TMapFetchInfo info;
    info.m_mapping = new TLoaderMapping(u"m", 40);
    // Set before the cache key is made: with no key passed in, setRepCacheId builds one from the
    // mapping, taking object id 40 and folder id 6 from it.
    info.m_mapping->setSubjectId(6);
    info.m_dbdIds = new RWTValOrderedVector<uint32_t>(4);
    info.m_dbdIds->append(3);
    info.m_dbdIds->append(9);
    info.m_instanceInfo = new RWTPtrOrderedVector<TWidgetInstInfo>(4);
    info.m_instanceInfo->append(new TWidgetInstInfo(1, 2, 3));

    TRepAgentCache cache(8, 0);
    info.setRepCacheId(&cache, nullptr);
    ASSERT_NE(info.getCacheId(), nullptr);
    TRepCacheId* first = info.getCacheId();
    EXPECT_EQ(first->getObjectId(), 40u);
    EXPECT_EQ(first->getFolderId(), 6u);
    EXPECT_EQ(first->getObjectType(), 313u);
    EXPECT_EQ(first->IsShortCut(), 0);
    EXPECT_EQ(first->getRepCache(), &cache);
    // A second call, now with a ready key, changes nothing. The pointer stays the same, so a key
    // handed out earlier remains valid.
    const TRepCacheId other(1, 1, 1, 0, 1, 0, 0, nullptr);
    info.setRepCacheId(&cache, &other);
    EXPECT_EQ(info.getCacheId(), first);

    auto back = maprecsRoundTrip<TMapFetchInfo>(info);
    ASSERT_NE(back, nullptr);
    // The cache key is not part of the archived reply. The receiver gets null here and has to set
    // a key of its own.
    EXPECT_EQ(back->getCacheId(), nullptr);
    ASSERT_NE(back->m_mapping, nullptr);
    EXPECT_EQ(back->m_links, nullptr);
    EXPECT_EQ(back->m_instances, nullptr);
    ASSERT_NE(back->m_dbdIds, nullptr);
    EXPECT_EQ(back->m_dbdIds->entries(), 2u);
    EXPECT_EQ((*back->m_dbdIds)[1], 9u);
    ASSERT_NE(back->m_instanceInfo, nullptr);
    EXPECT_EQ(*(*back->m_instanceInfo)[0] == TWidgetInstInfo(1, 2, 3), 1);

    // clear forgets without deleting: whoever took the lists keeps them.
    std::unique_ptr<RWTValOrderedVector<uint32_t>> taken(back->m_dbdIds);
    std::unique_ptr<TLoaderMapping> mapping(back->m_mapping);
    // Nobody takes this list over, so its records are deleted first and then the list itself.
    // Calling clear alone would leave both allocated.
    back->m_instanceInfo->clearAndDestroy();
    delete back->m_instanceInfo;
    back->clear();
    EXPECT_EQ(back->m_mapping, nullptr);
    EXPECT_EQ(taken->entries(), 2u);
}

// A peer whose reply names the mapping twice.
class PeerFetchInfo : public TMapFetchInfo {
  public:
    // Answers with the parent's runtime class, so the bytes carry that class and the reader builds
    // a plain TMapFetchInfo from them.
    TRuntimeClass* GetRuntimeClass() const override { return QV_RUNTIME_CLASS(TMapFetchInfo); }
    void serialize(QvArchive& ar) const override {
        // Goes straight to TObject and leaves out the parent's own serialize, then writes two
        // objects under the same tag 1.
        TObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeObject(1, &m_first);
        ar.writeObject(1, &m_second);
        ar.writeObjectEnd();
    }
    TLoaderMapping m_first{u"a", 1};
    TLoaderMapping m_second{u"b", 2};
};

TEST(MapFetchInfo, ASecondMappingInTheBytesFailsTheReadWithoutLeaks) {
    PeerFetchInfo peer;
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&peer), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    RefAssertScope asserts;
    std::unique_ptr<TObject> back(in.readRootObject());
    // The reply is refused as a whole: the reader gets null, not a record holding the first or the
    // last of the two mappings.
    EXPECT_EQ(back, nullptr);
}

// The mapplet id is compared before the instance id: c is (4, 3) and d is (5, 1), and c comes
// first although 3 is greater than 1. a and b differ in both names and are still equal.
TEST(MappletInstanceRef, EqualityAndOrderUseTheIdsOnly) {
    const TMappletInstanceRef a(QvUString(u"mplt"), 4, QvUString(u"i1"), 2);
    const TMappletInstanceRef b(QvUString(u"other"), 4, QvUString(u"i9"), 2);
    const TMappletInstanceRef c(QvUString(u"mplt"), 4, QvUString(u"i1"), 3);
    const TMappletInstanceRef d(QvUString(u"mplt"), 5, QvUString(u"i1"), 1);
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a == c, 0);
    EXPECT_EQ(a < c, 1);
    EXPECT_EQ(c < d, 1);
    EXPECT_EQ(d < a, 0);
    auto back = maprecsRoundTrip<TMappletInstanceRef>(a);
    ASSERT_NE(back, nullptr);
    // The names are checked one by one because equality looks at the ids alone and would not
    // notice a lost name.
    EXPECT_EQ(back->m_mappletName, QvUString(u"mplt"));
    EXPECT_EQ(back->m_instanceName, QvUString(u"i1"));
    EXPECT_EQ(*back == a, 1);
}

TEST(ERPProgramInfo, AProgramReadBackIsValidAndEqual) {
    TERPProgramInfo program;
    program.m_name = u"ZPROG";
    program.m_mappingId = 10;
    program.m_folderId = 3;
    program.m_programType = TERPProgramInfo::PROGRAM_STREAM;
    program.m_spareText = u"s";
    // Different from the default 9 checked below, so a value dropped on the way would show.
    program.m_secondNumber = 4;
    // The valid flag does not survive the archive: written as 0, the program reads back as valid.
    // It also takes no part in equality, as the two programs still compare equal with flags 0 and
    // 1.
    program.setValid(0);
    auto back = maprecsRoundTrip<TERPProgramInfo>(program);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->isValid(), 1);
    EXPECT_EQ(*back == program, 1);
    EXPECT_EQ(back->m_spareText, QvUString(u"s"));
    EXPECT_EQ(back->m_secondNumber, 4u);
    TERPProgramInfo fresh;
    EXPECT_EQ(fresh.m_versionNumber, 1u);
    EXPECT_EQ(fresh.m_secondNumber, 9u);
    // The version number does take part in equality, so changing it alone is enough to make the
    // two differ.
    back->m_versionNumber = 2;
    EXPECT_EQ(*back == program, 0);
}

class ERPProgramXml : public ::testing::Test {
  protected:
    // Builds a one-element document from the attributes and runs the program's import on it,
    // returning 1 on success and 0 on failure. The log and the context are kept as members so a
    // test can look at them afterwards. The attribute list is local to this function, so ask the
    // context just for its error state once the call is over.
    int import(TERPProgramInfo& program, std::vector<std::pair<const char16_t*, const char16_t*>> attributes) {
        TXMLElement e{QvUString(u"SAPPROGRAM")};
        for (auto [name, value] : attributes) e.addAttribute(QvUString(name), QvUString(value));
        TXMLAttributeList list = e.getXMLAttributes();
        m_log = std::make_unique<zostrstream>();
        m_context = std::make_unique<TImportContext>(QvUString(u"SAPPROGRAM"), 73, &list, nullptr, &m_host,
                                                     m_log.get(), nullptr, nullptr, 0);
        return program.constructUsing(m_context.get());
    }
    TRefRepository m_host{u"REP"};
    std::unique_ptr<zostrstream> m_log;
    // Declared last and so destroyed first, while the host and the log it was given still exist.
    std::unique_ptr<TImportContext> m_context;
};

TEST_F(ERPProgramXml, ProgramTypeStreamIgnoresCaseAndAnythingElseIsAFile) {
    struct Case {
        const char16_t* word;
        uint32_t type;
    };
    for (const Case& c : {Case{u"stream", 1}, Case{u"STREAM", 1}, Case{u"FILE", 0}, Case{u"pipe", 0}}) {
        TERPProgramInfo program;
        // A start value that is neither 0 nor 1, so a 0 after the import was written by it and not
        // left over. An unknown word such as "pipe" gives 0 as well, without an error.
        program.m_programType = 7;
        EXPECT_EQ(import(program, {{u"NAME", u"Z"}, {u"PROGRAMTYPE", c.word}}), 1);
        EXPECT_EQ(program.m_programType, c.type) << QvUString(c.word).toUtf8();
        EXPECT_EQ(m_context->getError(), 0);
    }
}

TEST_F(ERPProgramXml, ANamelessProgramFailsTheImportWith32052) {
    // The number is part of the message text because the log is searched for it below.
    qvSetMsgText(32052, u"32052 no program name");
    TERPProgramInfo program;
    EXPECT_EQ(import(program, {{u"PROGRAMTYPE", u"FILE"}, {u"HOSTNAME", u"h"}}), 0);
    EXPECT_EQ(m_context->getError(), 1);
    EXPECT_NE(m_log->str().find(QvUString(u"32052")), QvUString::npos);
}

TEST_F(ERPProgramXml, ExportAndImportRoundTrip) {
    TERPProgramInfo program;
    program.m_name = u"ZPROG";
    program.m_programType = TERPProgramInfo::PROGRAM_STREAM;
    program.m_installTime = u"2020-01-01";
    program.m_hostName = u"host";
    program.m_userName = u"user";
    program.m_clientSpace = u"800";
    // In XML the flag does travel, as ISVALID="NO", and the program comes back invalid. That
    // differs from the archive, where reading sets it to valid.
    program.setValid(0);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ERPINFO");
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLNode node;
    // Export reports success with 0, while import reports it with 1.
    ASSERT_EQ(program.exportXMLNode(&root, context, &node), 0);
    const TXMLDOMNode* n = node.getDOMNode();
    EXPECT_EQ(QvUString(n->getName()), QvUString(u"SAPPROGRAM"));
    EXPECT_EQ(QvUString(n->getAttribute(u"PROGRAMTYPE")), QvUString(u"STREAM"));
    EXPECT_EQ(QvUString(n->getAttribute(u"ISVALID")), QvUString(u"NO"));
    std::vector<std::pair<QvUString, QvUString>> values;
    for (const char16_t* name : {u"NAME", u"PROGRAMTYPE", u"INSTALLTIME", u"HOSTNAME", u"USERNAME", u"CLIENTSPACE",
                                 u"ISVALID"})
        values.emplace_back(QvUString(name), QvUString(n->getAttribute(name)));
    // This vector holds bare pointers into the strings of values. It is filled after values is
    // complete, since a growing vector could move its strings, and values has to live until the
    // import is done.
    std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
    for (const auto& [name, value] : values) attributes.emplace_back(name.c_str(), value.c_str());
    TERPProgramInfo back;
    ASSERT_EQ(import(back, attributes), 1);
    EXPECT_EQ(back.m_name, program.m_name);
    EXPECT_EQ(back.m_programType, program.m_programType);
    EXPECT_EQ(back.m_installTime, program.m_installTime);
    EXPECT_EQ(back.m_hostName, program.m_hostName);
    EXPECT_EQ(back.m_userName, program.m_userName);
    EXPECT_EQ(back.m_clientSpace, program.m_clientSpace);
    EXPECT_EQ(back.isValid(), 0);
}

TEST(XMLMetadataInfo, TheBaseAnswersNoInstanceAndTheDefaultRoot) {
    // The context is an opaque pointer that the base hands back unchanged, so the address of a
    // plain int serves.
    int context = 0;
    QVXMLMetadataInfo info(&context);
    EXPECT_EQ(info.getContext(), &context);
    EXPECT_EQ(info.getInstance(), nullptr);
    EXPECT_EQ(info.getRootElementName(), QvUString(u"Default"));
}

}  // namespace
