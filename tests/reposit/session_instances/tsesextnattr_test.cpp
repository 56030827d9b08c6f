// Session extension attributes: groups of switches, default file names, validation messages,
// connection references in force per partition, library names and override marks.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"

namespace {

// One node of an extension tree: reader type 78, subtype 5.
TRepObjectAttr* extnAttrNode(uint32_t id, const QvUChar* name, const QvUChar* value, uint32_t group = 0) {
    // The node is left to whatever tree it is hung in; nothing in these tests deletes one.
    auto* node = new TRepObjectAttr;
    node->setObjectType(78);
    node->setObjectSubType(5);
    node->setAttrId(id);
    node->setAttrName(name);
    node->setValue(value);
    // The group word packs two things: the upper half tells the kind of group and the lower half
    // its number, as the two constants below show. Zero leaves the node outside any group.
    node->setGroupInfo(group);
    node->setAttrDataType(REP_ATTR_DT_TEXT);
    return node;
}

// A chain of sibling nodes under the first.
TRepObjectAttr* extnAttrChain(std::initializer_list<TRepObjectAttr*> nodes) {
    // An empty list gives null, which the callers could pass on as a tree without nodes.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (TRepObjectAttr* n : nodes) {
        // Each node is linked behind the one before it, so the list order becomes the sibling
        // order that the value strings in the tests rely on.
        if (last != nullptr)
            last->setNext(n);
        else
            first = n;
        last = n;
    }
    return first;
}

// Members belong together when the whole word matches: 0x10001 is on ids 1 to 3, 0x20002 on ids 4
// and 5.
constexpr uint32_t kExactlyOneGroup1 = 0x10000 | 1;
constexpr uint32_t kAtMostOneGroup2 = 0x20000 | 2;

// An exactly-one group (ids 1 to 3, 1 set) and an at-most-one group (ids 4 and 5, 4 set).
TRepObjectAttr* extnGroupTree() {
    return extnAttrChain(
        {extnAttrNode(1, u"A", u"1", kExactlyOneGroup1), extnAttrNode(2, u"B", u"0", kExactlyOneGroup1),
         extnAttrNode(3, u"C", u"0", kExactlyOneGroup1), extnAttrNode(4, u"D", u"1", kAtMostOneGroup2),
         extnAttrNode(5, u"E", u"0", kAtMostOneGroup2)});
}

// Reads the tree as one character per node in sibling order, so a fresh extnGroupTree gives
// "10010". Just the first character of a value counts, which is enough for "0" and "1".
std::string extnValues(TRepObjectAttr* root) {
    std::string out;
    for (TRepObjectAttr* n = root; n != nullptr; n = n->getNext())
        out += static_cast<char>(n->getAttrValue()[0]);
    return out;
}

// A session holding a source qualifier "SQ" (30) whose extension (type 78) carries the tree.
struct ExtnAttrSession {
    TSessionTask session;
    // The session is handed this extension in the constructor; the member stays as a plain pointer
    // through which the tests reach it, valid as long as the session keeps it.
    TRepSessionExtension* ext = new TRepSessionExtension;
    explicit ExtnAttrSession(const QvUChar* instanceName = u"SQ", uint32_t widgetType = 3) {
        session.addSessWidgetInstance(new TSessWidgetInstance(30, instanceName, widgetType));
        ext->setExtnType(78, 5);
        ext->setExtnId(7);
        // Must match the id 30 of the widget instance added above. That link is how messages and
        // file names come to carry the instance name, such as "SQ".
        ext->setSessWidgInstId(30);
        ext->setWidgetType(widgetType);
        session.addExtension(ext);
    }
    // The partition is made by the extension itself and has its id and tree before it is added. A
    // null tree is accepted, for tests that look at connection references alone.
    TExtnPartition* addPartition(uint32_t id, TRepObjectAttr* tree) {
        TExtnPartition* p = ext->createExtnPartition();
        p->setPartitionId(id);
        p->setAttributeRoot(tree);
        ext->addPartition(p);
        return p;
    }
};

struct ExtnMsgTexts {
    ExtnMsgTexts() {
        // Each text takes the arguments its message is formatted with.
        for (int n : {51285, 32199, 32217}) qvSetMsgText(n, QvUString::format(u"%d[%%s|%%s]", n));
        // These texts close after the first argument with a bare bar. The tests therefore compare
        // how the log begins, or search in it, and do not depend on what follows.
        for (int n : {51306, 32623, 32625, 32523, 61006}) qvSetMsgText(n, QvUString::format(u"%d[%%s|", n));
        for (int n : {32624, 32626, 32524, 61007}) qvSetMsgText(n, QvUString::format(u"%d", n));
        // Stored as written, without a pass through format, so its percent sign stands single.
        qvSetMsgText(51304, u"51304[%u]");
    }
    // Puts an empty catalogue in place, so the short texts do not leak into tests that run later.
    ~ExtnMsgTexts() { qvSetMsgCatalogue({}); }
};

}  // namespace

TEST(SessionExtensionAttributes, GroupsKeepExactlyOneOrAtMostOneMemberSet) {
    // The fields are the id to change, its new value, the return code and the tree read back by
    // extnValues. Starting from "10010", setting id 2 also clears id 1 and gives "01010", while
    // setting id 5 clears id 4 and gives "10001". Clearing id 1 is refused with -1 and changes
    // nothing, since its group would be left with no member; clearing id 4 is allowed and gives
    // "10000".
    struct Case {
        const char* what;
        uint32_t id;
        const QvUChar* value;
        int result;
        const char* after;
    } cases[] = {{"the only set member of exactly one", 1, u"0", -1, "10010"},
                 {"another member of exactly one", 2, u"1", 0, "01010"},
                 {"the set member of at most one", 4, u"0", 0, "10000"},
                 {"another member of at most one", 5, u"1", 0, "10001"},
                 {"the same value", 1, u"1", 0, "10010"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new extension and tree for each row, because a successful change would alter the
        // starting values of the next one.
        TRepSessionExtension ext;
        ext.setAttributeRoot(extnGroupTree());
        EXPECT_EQ(ext.changeAttribute(c.value, nullptr, c.id, nullptr), c.result);
        EXPECT_EQ(extnValues(ext.getAttributeRoot(0)), c.after);
    }
}

TEST(SessionExtensionAttributes, ValidationReportsBrokenGroupsQuotingTheirMembers) {
    ExtnMsgTexts texts;
    // "00010" sets no member of the exactly-one group and "11010" sets two; both give 32625 with
    // A, B and C quoted. "10011" sets both members of the at-most-one group and gives 32623 with D
    // and E.
    struct Case {
        const char* values;
        int valid;
        const char* message;
    } cases[] = {{"10010", 1, ""},
                 {"00010", 0, "32625['A' 'B' 'C' |"},
                 {"11010", 0, "32625['A' 'B' 'C' |"},
                 {"10011", 0, "32623['D' 'E' |"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        ExtnAttrSession s;
        TRepObjectAttr* root = extnGroupTree();
        // The index runs along with the nodes, so each values string needs one character for each
        // of the five nodes.
        int i = 0;
        for (TRepObjectAttr* n = root; n != nullptr; n = n->getNext(), ++i)
            n->setValue(c.values[i] == '1' ? u"1" : u"0");
        s.ext->setAttributeRoot(root);
        zostrstream log;
        EXPECT_EQ(s.ext->validateAtts(nullptr, &log, nullptr, nullptr, 2, nullptr), c.valid);
        // The search is pinned to position 0, which makes it a test of the beginning. An empty
        // expected text matches any log, so the valid row is settled by the return value and by
        // the empty error string below.
        EXPECT_EQ(log.str().toUtf8().rfind(c.message, 0), 0u) << log.str().toUtf8();
        QvUString error;
        // The second call sends the message to a string in place of the stream; the verdict has to
        // be the same either way.
        EXPECT_EQ(s.ext->validateAtts(nullptr, nullptr, &error, nullptr, 2, nullptr), c.valid);
        EXPECT_EQ(error.isEmpty(), c.valid == 1);
    }
}

TEST(SessionExtensionAttributes, RelationalReaderNeedsItsFirstPartitionsConnectionAttribute) {
    ExtnMsgTexts texts;
    // Just one combination fails: subtype 1000, level 9 and an empty value. Filling the value,
    // lowering the level to 3 or taking subtype 1001 each makes the same tree valid.
    struct Case {
        uint32_t subtype, level;
        const QvUChar* value;
        int valid;
    } cases[] = {{1000, 9, u"", 0}, {1000, 9, u"x", 1}, {1000, 3, u"", 1}, {1001, 9, u"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype * 100 + c.level);
        ExtnAttrSession s;
        // Replaces the subtype 5 set by the helper, since the check depends on the extension's
        // subtype.
        s.ext->setExtnType(78, c.subtype);
        TRepObjectAttr* attr = extnAttrNode(2, u"Connection", c.value);
        attr->setRefLevel(c.level);
        s.addPartition(1, attr);
        zostrstream log;
        EXPECT_EQ(s.ext->validateAtts(nullptr, &log, nullptr, u"pre", 2, nullptr), c.valid);
        // The caller's prefix stands before the instance name, joined by a colon, so "pre" and
        // "SQ" appear as "pre:SQ".
        EXPECT_EQ(log.str().contains(u"51285[Connection|pre:SQ]"), c.valid == 0) << log.str().toUtf8();
    }
}

TEST(SessionExtensionAttributes, DefaultFileNamesComeFromTheInstanceName) {
    // The name is built from the instance name in lower case, the partition id and the value
    // already present as the ending: "ORDERS", 3 and ".out" give "orders3.out". Slashes,
    // backslashes and dots of the instance name are dropped, so "a/../b\C" yields "abc". A node
    // that is already modified or has an override scope keeps ".out".
    struct Case {
        const QvUChar* instance;
        int modified;
        int32_t overrideScope;
        const QvUChar* expected;
    } cases[] = {{u"ORDERS", 0, 0, u"orders3.out"},
                 {u"ORDERS", 1, 0, u".out"},
                 {u"ORDERS", 0, 4, u".out"},
                 {u"a/../b\\C", 0, 0, u"abc3.out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.instance).toUtf8());
        ExtnAttrSession s(c.instance, 2);
        // Makes a separate node on each call, as the extension and the partition each need their
        // own.
        auto fileNode = [] {
            TRepObjectAttr* node = extnAttrNode(9, u"File", u".out");
            node->setAttrType(9);
            node->setAttrScope(REP_SCOPE_PARTITION);
            return node;
        };
        s.ext->setAttributeRoot(fileNode());
        TRepObjectAttr* partNode = fileNode();
        partNode->setAttrGroupId(3);
        partNode->setModified(c.modified);
        partNode->setOverrideScope(c.overrideScope);
        s.addPartition(3, partNode);
        s.ext->setupDefaultFilenames();
        EXPECT_EQ(partNode->getAttrValue(), QvUString(c.expected));
        // Filling in a default marks the node as modified. The row with scope 4 is skipped, so it
        // stays unmodified; the row that began modified simply stays so.
        EXPECT_EQ(partNode->isModified() != 0, c.modified != 0 || c.overrideScope == 0);
    }
}

TEST(SessionExtensionAttributes, SourceFileNamesComeFromTheSourcesPath) {
    // A reader with file information names its instance-level file after the file part of the
    // source's path; a partition does the same, and other file nodes follow the instance name.
    ExtnAttrSession s(u"SRC", 1);
    s.ext->setFlags(TRepSessionExtension::kHasFileInfo);
    TRepSource source;
    // The path the reader's file name is cut from. Its file part keeps its capitals, unlike names
    // made from the instance.
    source.m_spareText3 = u"/data/in/Orders.dat";
    TWidgetInstance mappingInstance;
    mappingInstance.setWidget(&source);
    // The type comes from the source set above and has to agree with the type 1 given to the
    // session's instance.
    ASSERT_EQ(mappingInstance.getWidgetType(), 1u);
    s.session.getSessWidgetInstance(30)->setWidgetInstance(&mappingInstance);
    auto fileNode = [](uint32_t scope) {
        TRepObjectAttr* node = extnAttrNode(9, u"File", u".out");
        node->setAttrType(9);
        node->setAttrScope(scope);
        return node;
    };
    TRepObjectAttr* extNode = fileNode(REP_SCOPE_INSTANCE);
    s.ext->setAttributeRoot(extNode);
    // Two siblings with different scopes in one partition: this one takes the source's file name,
    // the next one the instance name with the partition number.
    TRepObjectAttr* partSource = fileNode(REP_SCOPE_DEFINITION);
    TRepObjectAttr* partOther = fileNode(REP_SCOPE_PARTITION);
    partSource->setNext(partOther);
    TExtnPartition* partition = s.addPartition(2, partSource);
    s.session.getFileRefs().insert(new TSessFileRef);  // the session's file references must exist
    s.ext->setupDefaultFilenames();
    EXPECT_EQ(extNode->getAttrValue(), QvUString(u"Orders.dat"));
    partition->setupDefaultFilenames();
    EXPECT_EQ(partSource->getAttrValue(), QvUString(u"Orders.dat"));
    // "SRC" in lower case, partition id 2 and the old value ".out".
    EXPECT_EQ(partOther->getAttrValue(), QvUString(u"src2.out"));
    // The mapping instance and the source are locals declared after the session, so they are
    // destroyed before it. Clearing the pointer keeps the session from holding a dangling one
    // while it is torn down.
    s.session.getSessWidgetInstance(30)->setWidgetInstance(nullptr);
}

TEST(SessionExtensionAttributes, PartitionsWithDifferentConnectionKindsAreReported) {
    ExtnMsgTexts texts;
    // Two partitions with subtype 1 agree; subtypes 1 and 2 clash and are reported. With a single
    // partition there is nothing to compare, so its row gives 0 whatever the second subtype says.
    struct Case {
        uint32_t partitions;
        uint32_t secondSubtype;
        int result;
    } cases[] = {{2, 1, 0}, {2, 2, 1}, {1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partitions * 10 + c.secondSubtype);
        ExtnAttrSession s;
        s.session.getSessWidgetInstance(30)->addPartition(new TWidgetPartition(1, u"P1"));
        s.session.getSessWidgetInstance(30)->addPartition(new TWidgetPartition(2, u"P2"));
        for (uint32_t id = 1; id <= c.partitions; ++id) {
            TExtnPartition* p = s.addPartition(id, nullptr);
            TRepCnxRef* ref = p->createCnxRef();
            // Both partitions use the same connection number, which makes their references
            // counterparts that can be compared.
            ref->setConnectionNumber(1);
            ref->setReferenceLevel(1);  // not the extension's level: only the cross check speaks
            ref->setConnectionSubType(id == 1 ? 1 : c.secondSubtype);
            p->getCnxRefs()->append(ref);
        }
        zostrstream log;
        // Just the lowest bit of the result is looked at, so other bits do not affect the test.
        EXPECT_EQ(s.ext->validateObj(nullptr, &log, nullptr, nullptr, 0) & 1, c.result);
        EXPECT_EQ(log.str().contains(u"32523[SQ|"), c.result == 1) << log.str().toUtf8();
    }
}

TEST(SessionExtensionAttributes, ReferencesInForceAndByPartitionName) {
    ExtnMsgTexts texts;
    ExtnAttrSession s;
    // Adds a reference to the extension itself, as opposed to a partition, and returns it so that
    // later checks can compare pointers.
    auto base = [&](uint32_t number, uint32_t flags) {
        TRepCnxRef* ref = s.ext->createCnxRef();
        ref->setConnectionNumber(number);
        ref->setFlags(flags);
        s.ext->addCnxRef(ref);
        return ref;
    };
    TRepCnxRef* fixed = base(1, 0);
    base(2, TRepCnxRef::kPartitionOverridable);
    TExtnPartition* p = s.addPartition(4, nullptr);
    p->setName(u"Part4");
    TRepCnxRef* own = p->createCnxRef();
    own->setConnectionNumber(2);
    own->setFlags(TRepCnxRef::kPartitionOverridable);
    p->getCnxRefs()->append(own);

    // Id 0 asks for the extension's own level. Reference 2 can be overridden by partitions and is
    // left out there, so only the fixed reference 1 remains. The test owns the returned vector.
    std::unique_ptr<RWTPtrOrderedVector<TRepCnxRef>> atBase(s.ext->getRepCnxRef(0u));
    ASSERT_EQ(atBase->entries(), 1u);
    EXPECT_EQ((*atBase)[0], fixed);
    std::unique_ptr<RWTPtrOrderedVector<TRepCnxRef>> inPartition(s.ext->getRepCnxRef(4u));
    // Partition 4 gets the fixed reference first and then its own reference 2, which stands in for
    // the extension's.
    ASSERT_EQ(inPartition->entries(), 2u);
    EXPECT_EQ((*inPartition)[1], own);

    QvUString error;
    // Partition names are matched without regard to case: "part4" finds "Part4".
    EXPECT_EQ(s.ext->getRepCnxRef(QvUString(u"part4"), 2, QvUString(u"ctx"), error), own);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(s.ext->getRepCnxRef(QvUString(u"Part9"), 2, QvUString(u"ctx"), error), nullptr);
    EXPECT_EQ(error, QvUString(u"32199[Part9|ctx]"));
    // Reference 5 exists in the partition alone: the extension has none with that number, and the
    // overridable flag is not set. The lookup by name refuses it with 32217, although the
    // partition itself is found.
    TRepCnxRef* baseOnly = p->createCnxRef();
    baseOnly->setConnectionNumber(5);
    p->getCnxRefs()->append(baseOnly);
    EXPECT_EQ(s.ext->getRepCnxRef(QvUString(u"Part4"), 5, QvUString(u"ctx"), error), nullptr);
    EXPECT_EQ(error, QvUString(u"32217[Part4|ctx]"));
    // Without a partition name the search goes to the extension's own references.
    EXPECT_EQ(s.ext->getRepCnxRef(QvUString(), 1, QvUString(u"ctx"), error), fixed);

    // Display is switched off and the message is then read back through getError.
    s.ext->enableErrorDisplay(0);
    QvUString value;
    EXPECT_EQ(s.ext->iGetAttribute(1, QvUString(), 0, 1, 1, value), -1);
    EXPECT_EQ(s.ext->getError(), QvUString(u"51304[1]"));
}

TEST(SessionExtensionAttributes, LibraryNamesPerPlatformAndLevel) {
    // Some rows get a fixed library name whose ending follows the platform: ".so" for 2004, ".dll"
    // for 1000, ".sl" for 2002 and ".a" for 2001. The others take the extension's own library for
    // that platform, such as "server2004". Where neither exists, as for 200001 on 2003, the name
    // is empty.
    struct Case {
        uint32_t type, subtype, flags, osType, level;
        const QvUChar* expected;
    } cases[] = {{79, 200001, 0, 2004, 1, u"libqvwrtsdk.so"},
                 {79, 200001, 0, 1000, 1, u"qvwrtsdk.dll"},
                 {78, 5, 0x80, 2002, 1, u"libqvjsdk.sl"},
                 {78, 5, 0x80, 2004, 2, u"server2004"},
                 {79, 5, 0, 2004, 1, u"server2004"},
                 {79, 5, 0x80, 2001, 2, u"libqvjsdk.a"},
                 {79, 200000, 0, 2000, 1, u"server2000"},
                 {79, 200001, 0, 2003, 1, u""},
                 {78, 5, 0, 2001, 1, u""}};
    for (const Case& c : cases) {
        // The sum differs for each row, so it is enough to tell which one failed.
        SCOPED_TRACE(c.subtype + c.osType * 10 + c.level);
        TRepSessionExtension ext;
        ext.setExtnType(c.type, c.subtype);
        ext.setFlags(c.flags);
        // Just these two platforms have a library of their own, which leaves the rows for other
        // platforms to a fixed name or an empty result.
        for (uint32_t os : {2000u, 2004u}) {
            auto* library = new TRepLibrary;
            library->setOsType(os);
            library->setLibType(512);
            library->setName(QvUString::format(u"/opt/lib/server%u", os));  // only the file name is given
            ext.getLibraries()->append(library);
        }
        EXPECT_EQ(ext.getLibraryName(c.osType, c.level), QvUString(c.expected));
    }
}

TEST(SessionExtensionAttributes, OverrideScopesReachTreesReferencesAndPartitions) {
    ExtnAttrSession s;
    TRepObjectAttr* own = extnAttrNode(1, u"A", u"x");
    // Each of the three objects is marked modified first, as the marks under test are meant for
    // overridden values.
    own->setModified(1);
    s.ext->setAttributeRoot(own);
    TRepObjectAttr* partNode = extnAttrNode(1, u"A", u"y");
    partNode->setModified(1);
    TExtnPartition* p = s.addPartition(1, partNode);
    TRepCnxRef* ref = p->createCnxRef();
    ref->setModified(1);
    p->getCnxRefs()->append(ref);
    // One call on the session has to reach the extension's tree, the partition's tree and the
    // partition's references.
    s.session.updateOverrideScope(0);
    EXPECT_EQ(own->getOverrideScope() & 4, 4);
    // The partition's node carries both bits, 0x10 and 0x04, while for the extension's node only
    // 0x04 is checked.
    EXPECT_EQ(partNode->getOverrideScope() & 0x14, 0x14);
    EXPECT_NE(ref->getOverrideScope() & 0x10, 0u);
}
