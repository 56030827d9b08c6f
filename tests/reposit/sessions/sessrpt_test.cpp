// The report of what a merge or an import changed in a session: one header per instance, the
// indented lines under it, a new instance's own header line, a changed connection kept as an
// invalidation reason, and a verdict that does not depend on whether anyone reads the report.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refrepository.h"

namespace {

class SessRptRepository : public TRefRepository {
  public:
    SessRptRepository() { initObjectTree(); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {2, u"Target Definition"}, {3, u"Source Qualifier"}, {5, u"Expression"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
};

void sessRptCatalogue() {
    std::unordered_map<int, QvUString> table;
    for (int n : {32562, 32564, 32565, 32566, 32567, 32568, 32574, 32578, 32579})
        table[n] = QvUString::format(u"{%d}", n);
    for (int n : {32563, 32575, 32576}) table[n] = QvUString::format(u"{%d %%s}", n);
    for (int n : {32561, 32573, 32577}) table[n] = QvUString::format(u"{%d %%s,%%s}", n);
    table[32570] = u"{32570 %u,%u}";
    qvSetMsgCatalogue(std::move(table));
}

struct SessRptFixture {
    SessRptFixture() {
        sessRptCatalogue();
        session.changeReposit(&repository);
    }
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
        if (c.stream) f.session.setOutputStream(&out);
        EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, c.kind), c.result);
        EXPECT_EQ(sessRptText(out.str()), c.text);
    }
}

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
    point->setPartitionType(TPartitionType::kPassThrough, 0);
    f.session.addSessWidgetInstance(point);
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(78, 5);
    extension->setExtnId(1);
    extension->setSessWidgInstId(2);
    extension->setName(u"R5");
    f.session.addExtension(extension);
    zostrstream out;
    f.session.setOutputStream(&out);
    EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, 0), 1);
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
        reference->setConnectionId(side == 0 ? 10 : 11);
        e->addCnxRef(reference);
        extensions[side] = e;
    }
    f.stored.getSessionExtensions().insert(extensions[0]);
    f.session.addExtension(extensions[1]);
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
    EXPECT_EQ(sessRptText(reason->getReasons()[0]), "{32577 Ref,W}");
    // The same connection on both sides is no change.
    (*extensions[1]->getCnxRefs())[0]->setConnectionId(10);
    zostrstream quiet;
    f.session.setOutputStream(&quiet);
    EXPECT_EQ(f.session.reportMergeDiff(&f.stored, nullptr, 0), 0);
    EXPECT_EQ(sessRptText(quiet.str()), "");
}
