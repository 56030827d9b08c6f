// The report of what a merge, an import or a copy changed in a session: one header per instance, the
// indented lines under it, a new instance's own header line, a changed connection kept as an
// invalidation reason, and a verdict that does not depend on whether anyone reads the report.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refrepository.h"

namespace {

// Supplies the object type names that the expected headers show: type 5 of an instance named EXP
// comes out as "Expression,EXP". A test whose instances use a further type needs a row for it
// here.
class SessRptRepository : public TRefRepository {
  public:
    // A call to fetchObjectTypes made from here reaches the override below, because in its own
    // constructor body the object already is a SessRptRepository. EXPECT is used since ASSERT
    // cannot return from a constructor; a failure is recorded and construction goes on.
    SessRptRepository() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {2, u"Target Definition"}, {3, u"Source Qualifier"}, {5, u"Expression"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            // The entries are made with new and nothing here deletes them; they pass to the caller
            // through the vector.
            out.append(entry);
        }
        return 0;
    }
};

// Gives each message a text that shows just its number and arguments, so the expected strings stay
// independent of real wording. Numbers are grouped by argument list, and a format must match what
// the report passes for that number.
void sessRptCatalogue() {
    std::unordered_map<int, QvUString> table;
    for (int n : {32562, 32564, 32565, 32566, 32567, 32568, 32574, 32578, 32579})
        table[n] = QvUString::format(u"{%d}", n);
    // The doubled percent sign survives the first formatting as a placeholder: for 32563 the
    // stored text is "{32563 %s}", filled in when the message is issued. The text of 32570 below
    // is stored as it stands and so has single signs.
    for (int n : {32563, 32575, 32576}) table[n] = QvUString::format(u"{%d %%s}", n);
    for (int n : {32561, 32573, 32577}) table[n] = QvUString::format(u"{%d %%s,%%s}", n);
    table[32570] = u"{32570 %u,%u}";
    qvSetMsgCatalogue(std::move(table));
}

// The session under test and the stored state it is compared with. The repository is declared
// before the session, so it is built first and destroyed last, and the session's pointer to it
// stays good through the session's destructor.
struct SessRptFixture {
    SessRptFixture() {
        sessRptCatalogue();
        session.changeReposit(&repository);
    }
    // Makes an instance on the heap that belongs to neither side yet; the caller adds it to the
    // session or to the stored state. Giving both sides the same id, name and type leaves the
    // stage as the difference.
    TSessWidgetInstance* instance(uint32_t id, const QvUChar* name, uint32_t type, uint32_t stage) {
        auto* i = new TSessWidgetInstance(id, name, type);
        i->setStageId(stage);
        return i;
    }
    SessRptRepository repository;
    TSessionTask session;
    TSessionInfo stored;
};

std::string sessRptText(const QvUString& s) {
    return s.toUtf8();
}

}  // namespace

// The stage goes from 1 in the stored state to 2 in the session. Kind 0 counts that as a change
// and returns 1; kind 1 ignores it and returns 0.
TEST(SessionReports, AStageOnlyChangeIsReportedAfterAMergeButNotAfterAnImport) {
    struct Case {
        int kind;
        bool stream;
        int result;
        const char* text;
    } cases[] = {
        {0, true, 1, "{32561 Expression,EXP}     {32568}\n"},
        {0, false, 1, ""},  // found whether or not anyone reads it
        {1, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.stream ? " with a stream" : ""));
        SessRptFixture f;
        f.session.addSessWidgetInstance(f.instance(1, u"EXP", 5, 2));
        f.stored.getSessWidgetInstances().insert(f.instance(1, u"EXP", 5, 1));
        zostrstream out;
        // Without this call the session has no stream, so the text stays empty while the result
        // must still be 1.
        if (c.stream) f.session.setOutputStream(&out);
        EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, c.kind), c.result);
        EXPECT_EQ(sessRptText(out.str()), c.text);
    }
}

// Instance 1 differs in stage and in partition count, 1 before and 3 now. The first finding shares
// the header's line and the second gets an indented line, old count first: "{32570 1,3}". Instance
// 2 is missing from the stored state, so it is reported as new under message 32573.
TEST(SessionReports, TwoChangesShareOneHeaderAndANewPointGetsItsOwnHeaderLine) {
    SessRptFixture f;
    TSessWidgetInstance* changed = f.instance(1, u"EXP", 5, 2);
    changed->setNumPartitions(3);
    f.session.addSessWidgetInstance(changed);
    TSessWidgetInstance* before = f.instance(1, u"EXP", 5, 1);
    before->setNumPartitions(1);
    f.stored.getSessWidgetInstances().insert(before);
    TSessWidgetInstance* point = f.instance(2, u"SQ", 3, 1);
    point->setRepartitionPoint(1);
    EXPECT_EQ(0, point->setPartitionType(TPartitionType::kPassThrough, 0));
    f.session.addSessWidgetInstance(point);
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(78, 5);
    extension->setExtnId(1);
    // Ties the extension to instance 2, which is why its name R5 is listed under SQ and not under
    // EXP.
    extension->setSessWidgInstId(2);
    extension->setName(u"R5");
    f.session.addExtension(extension);
    zostrstream out;
    f.session.setOutputStream(&out);
    EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, 0), 1);
    // The name is asked for at run time, so a changed display name does not break the expected
    // text.
    const std::string pass = sessRptText(TPartitionType::getDisplayName(TPartitionType::kPassThrough));
    EXPECT_EQ(sessRptText(out.str()),
              "{32561 Expression,EXP}     {32568}\n"
              "     {32570 1,3}\n"
              "{32573 Source Qualifier,SQ}\n"
              "     {32574}\n"
              "     {32575 R5}\n"
              "     {32576 " +
                  pass + "}\n");
}

TEST(SessionReports, AChangedReferenceConnectionIsOneLineAndAnInvalidationReason) {
    SessRptFixture f;
    // The pointers are kept because the last step changes the session's reference through
    // extensions[1] and expects the next report to see it.
    TRepSessionExtension* extensions[2] = {};
    for (int side = 0; side < 2; ++side) {
        auto* e = new TRepSessionExtension;
        e->setExtnType(79, 7);
        e->setExtnId(1);
        e->setSessWidgInstId(3);
        e->setWidgetType(2);
        e->setName(u"W");
        auto* reference = new TRepCnxRef;
        reference->setConnectionNumber(1);
        reference->setName(u"Ref");
        // The sole difference between the two sides: connection 10 in the stored state, 11 in the
        // session.
        reference->setConnectionId(side == 0 ? 10 : 11);
        e->addCnxRef(reference);
        extensions[side] = e;
    }
    f.stored.getSessionExtensions().insert(extensions[0]);
    f.session.addExtension(extensions[1]);
    // Both sides hold the same instance with the same stage, so the connection is the one thing
    // left to report, and the instance gives the header its type and name.
    f.stored.getSessWidgetInstances().insert(f.instance(3, u"TGT", 2, 1));
    f.session.addSessWidgetInstance(f.instance(3, u"TGT", 2, 1));
    zostrstream out;
    f.session.setOutputStream(&out);
    EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, 0), 1);
    EXPECT_EQ(sessRptText(out.str()), "{32561 Target Definition,TGT}     {32577 Ref,W}{32579}\n");
    ASSERT_NE(f.session.getInvalidateRefs(), nullptr);
    ASSERT_EQ(f.session.getInvalidateRefs()->entries(), 1u);
    const TInvalidateRef* reason = (*f.session.getInvalidateRefs())[0];
    ASSERT_EQ(reason->getReasons().entries(), 1u);
    // The reason holds the connection message alone, without the header and without the 32579 that
    // follows it in the stream.
    EXPECT_EQ(sessRptText(reason->getReasons()[0]), "{32577 Ref,W}");
    // The same connection on both sides is no change.
    (*extensions[1]->getCnxRefs())[0]->setConnectionId(10);
    // A fresh stream keeps the first report's text out of this check.
    zostrstream quiet;
    f.session.setOutputStream(&quiet);
    EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, 0), 0);
    EXPECT_EQ(sessRptText(quiet.str()), "");
}

namespace {

// An engine that maps objects as told and everything else to nothing.
class SessRptCopyEngine : public TDeepCopy {
  public:
    // Null is the answer for an object without a mapping, and skipped is set to 0 in that case
    // too, so an unmapped object does not count as skipped.
    TRepositObject* processObject(TRepositObject* object, uint32_t, int* skipped) override {
        if (skipped != nullptr) *skipped = 0;
        auto found = mapped.find(object);
        return found != mapped.end() ? found->second : nullptr;
    }
    // Source object to its counterpart. The engine does not own either one; the test's connections
    // are local variables.
    std::unordered_map<TRepositObject*, TRepositObject*> mapped;
};

// The three-argument messages order their arguments differently: 32590 and 32592 name the
// reference, the extension and then the connection, while 32591 puts the connection first.
void sessRptCopyCatalogue() {
    std::unordered_map<int, QvUString> table;
    table[32561] = u"{32561 %s,%s}";
    table[32593] = u"{32593}";
    for (int n : {32590, 32591, 32592}) table[n] = QvUString::format(u"{%d %%s,%%s,%%s}", n);
    qvSetMsgCatalogue(std::move(table));
}

// A target's writer extension of one session with one reference to connection (may be null).
TRepSessionExtension* sessRptCopyWriter(TSessionTask& session, TRepositoryBase* repository,
                                        TRepConnection* connection, bool overridden) {
    session.addSessWidgetInstance(new TSessWidgetInstance(3, u"TGT", 2));
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(79, 7);
    extension->setExtnId(1);
    extension->setSessWidgInstId(3);
    extension->setWidgetType(2);
    extension->setName(u"W");
    auto* reference = new TRepCnxRef;
    reference->setRepository(repository);
    reference->setConnectionNumber(1);
    reference->setName(u"Ref");
    extension->addCnxRef(reference);
    reference->setConnection(connection);
    // An attribute on the reference marks the connection as having overrides. The test asks for it
    // on the source side and passes false for the copy.
    if (overridden) {
        auto* attr = new TRepObjectAttr;
        attr->setAttrId(1);
        attr->setOverrideScope(2);
        reference->setAttributeRoot(attr);
    }
    session.addExtension(extension);
    return extension;
}

}  // namespace

// Each row sets what the source refers to, what the engine maps that to and what the copy ended up
// with. For example, Orig has subtype 1 and maps to Copy with subtype 2: with overrides on the
// source this gives 32590, without them nothing is reported.
TEST(SessionReports, ACopyReportsEachConnectionItCouldNotCarryOverOnTheCopysStream) {
    // kNone leaves the engine without a mapping, kToCopy maps Orig to the connection the copy may
    // hold, and kToOther maps it to a connection the copy's reference does not hold.
    enum Map { kNone, kToCopy, kToOther };
    struct Case {
        const char* what;
        bool sourceHasConnection;
        Map map;
        bool copyHasConnection;
        uint32_t copySubType;
        bool overridden;
        const char* text;
    } cases[] = {
        {"mapped to a connection of another subtype, overridden", true, kToCopy, true, 2, true,
         "{32561 Target Definition,TGT}     {32590 Ref,W,Copy}\n"},
        {"mapped to another subtype, nothing overridden", true, kToCopy, true, 2, false, ""},
        {"mapped to the same subtype", true, kToCopy, true, 1, true, ""},
        {"kept although the source's is not mapped", true, kNone, true, 1, false,
         "{32561 Target Definition,TGT}     {32591 Copy,Ref,W}\n"},
        {"given where the source had none", false, kNone, true, 1, false,
         "{32561 Target Definition,TGT}     {32591 Copy,Ref,W}\n"},
        {"lost, with overrides", true, kToOther, false, 1, true,
         "{32561 Target Definition,TGT}     {32592 Ref,W,Orig}{32593}\n"},
        {"lost, without overrides", true, kToOther, false, 1, false,
         "{32561 Target Definition,TGT}     {32592 Ref,W,Orig}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sessRptCopyCatalogue();
        SessRptRepository repository;
        TRepConnection original;
        TRepConnection copied;
        TRepConnection other;
        // The unsigned suffixes matter: the braced list needs three tuples of one type, and a
        // plain 10 would be deduced as int and not compile.
        for (auto [connection, name, id, subType] : {std::tuple{&original, u"Orig", 10u, 1u},
                                                     {&copied, u"Copy", 11u, c.copySubType},
                                                     {&other, u"Other", 12u, 1u}}) {
            connection->setRepository(&repository);
            connection->setObjectType(73);
            connection->setSubType(subType);
            connection->setConnectionId(id);
            connection->setName(name);
        }
        TSessionTask source;
        source.changeReposit(&repository);
        TSessionTask session;
        session.changeReposit(&repository);
        sessRptCopyWriter(source, &repository, c.sourceHasConnection ? &original : nullptr, c.overridden);
        sessRptCopyWriter(session, &repository, c.copyHasConnection ? &copied : nullptr, false);
        SessRptCopyEngine engine;
        if (c.map == kToCopy) engine.mapped[&original] = &copied;
        if (c.map == kToOther) engine.mapped[&original] = &other;
        zostrstream out;
        // The stream is given to the engine and not to the session; the report has to take it from
        // there.
        engine.setMessageStream(&out);
        // The expected result follows from the text: 1 when the row expects a message, 0 when its
        // text is empty.
        EXPECT_EQ(session.reportMergeChangesForCopy(&source, &engine), *c.text != '\0' ? 1 : 0);
        EXPECT_EQ(sessRptText(out.str()), c.text);
        EXPECT_EQ(session.getOutputStream(), &out) << "the copy's stream stays the session's";
        // The source lent its parts and keeps them.
        EXPECT_EQ(source.getSessWidgetInstances().entries(), 1u);
        EXPECT_EQ(source.getSessionExtensions().entries(), 1u);
    }
}
