// Every server record of the protocol, and the connection and profiling objects, in one table:
// created by its class id, filled, written, read back and written again to the same bytes; the
// tags of its own block in the order the wire keeps; and the hostile-input table (every
// truncation, a huge number over every four bytes).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/tgenobj.h"
#include "reposit/dbtypes/tpeercnxattr.h"
#include "reposit/dbtypes/tprof.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/dimensional_erp/tbcfimpl.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/repository/connrecord.h"
#include "reposit/repository/filtermsgs.h"
#include "reposit/repository/intlockrecord.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/usrthrid.h"
#include "reposit/session_instances/tsesextn.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// The last argument is the version, which object id equality ignores; the table still notices its
// loss, because it compares bytes.
RObjectID sampleId() {
    return RObjectID(21, 3, 7, 12, 4);
}

RWTValOrderedVector<RProxyUserInfo> twoProxies() {
    RWTValOrderedVector<RProxyUserInfo> proxies;
    proxies.append(RProxyUserInfo(5, u"ann"));
    // A null name is allowed and leaves the user's name empty, so one of the two entries travels
    // with a name and the other without.
    proxies.append(RProxyUserInfo(6, nullptr));
    return proxies;
}

// Returns a new record that the caller owns: the lock users row hands it to a message list, the
// connection row keeps it in a unique_ptr. The null texts stay empty and get no tag, which is why
// tag 4 is missing from that row's list.
RConnectionRecord* sampleConnection() {
    auto* c = new RConnectionRecord;
    QvUString host(u"host"), app(u"app");
    c->set(RUserThreadID(4, 9), 17, &host, nullptr, &app, nullptr, twoProxies());
    // Assigned directly because set has no argument for this text.
    c->text8 = u"eight";
    return c;
}

// Like the sample connection, this belongs to the caller; the fields are set to values other than
// their defaults so that losing one would show in the bytes.
RIntLockRecord* sampleLock() {
    auto* l = new RIntLockRecord;
    l->setUserThreadID(RUserThreadID(4, 9));
    l->setLockType(RLKMLockType::eShared);
    l->setObjectID(sampleId());
    l->setText(u"held");
    return l;
}

// Fills the fields shared by the descriptor classes and returns the same pointer with its derived
// type, so a row can go straight on to a field of its own class.
template <class T>
T* filledGeneric(T* g) {
    g->id = 42;
    g->number1 = 1;
    g->number3 = 3;
    g->objectType = 4;
    g->objectSubType = 5;
    g->name = u"Name";
    g->text7 = u"seven";
    g->signedNumber = -8;
    g->number9 = 9;
    return g;
}

struct Row {
    // Selects the class through the runtime class registry, the way a reader finds it from the
    // wire, so a class missing from the registry fails its row.
    unsigned short classId;
    // Fills a freshly created object; may leave it default.
    std::function<void(TObject&)> fill;
    // The tags of the class's own block in wire order, and which block that is (0: the first
    // block after the root part).
    int level;
    // An empty list is a real expectation: the class writes a block of its own with no tag in it.
    std::vector<short> tags;
};

// Turns a lambda for one record class into the common signature of the table. The function is
// captured by value because the wrapper lives on in the static table. ASSERT_NE may be used here
// because the lambda returns void; on a mismatch it returns without filling anything.
template <class T>
std::function<void(TObject&)> filler(std::function<void(T&)> f) {
    return [f](TObject& o) {
        T* t = dynamic_cast<T*>(&o);
        ASSERT_NE(t, nullptr);
        f(*t);
    };
}

const std::vector<Row>& rows() {
    // Built on the first call and shared by the three tests. The rows hold functions instead of
    // finished objects, so each test fills fresh records and cannot change another's data.
    static const std::vector<Row> s_rows = {
        {CLASSID_RLoginMsg, filler<RLoginMsg>([](RLoginMsg& m) {
             // init has to come first, because it resets the connection options that are set to 7
             // at the end. The expected list has 10 before 9: the wire order is fixed by the class
             // and need not be numeric.
             m.init(u"user", u"secret", u"app", u"repo", 2, 3, 4);
             m.setRepVersion(5);
             m.setDataVersion(6);
             m.setIsQvServer(1);
             m.setCnxOptions(7);
         }),
         1, {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 12}},
        {CLASSID_RLockRequestMsg, filler<RLockRequestMsg>([](RLockRequestMsg& m) {
             // init covers the id, the lock type and the third value; the other two are plain
             // members. The negative value4 shows that the sign survives the trip.
             m.init(sampleId(), RLKMLockType::eExclusive, 3);
             m.value4 = -4;
             m.value5 = 5;
         }),
         1, {1, 2, 3, 4, 5}},
        {CLASSID_RLockUsersMsg, filler<RLockUsersMsg>([](RLockUsersMsg& m) {
             // The message's lists take ownership of the records appended here. Two locks and one
             // connection make the two counts differ, so a mix-up between the lists would show.
             m.lockRecords.append(sampleLock());
             m.lockRecords.append(sampleLock());
             m.connections.append(sampleConnection());
         }),
         1, {1, 2}},
        {CLASSID_RArchiveLogMsg, filler<RArchiveLogMsg>([](RArchiveLogMsg& m) { m.text = u"log line"; }), 1, {1}},
        {CLASSID_RUserThreadID, filler<RUserThreadID>([](RUserThreadID& u) { u.set(4, 9); }), 0, {1, 2}},
        {CLASSID_RProxyUserInfo, filler<RProxyUserInfo>([](RProxyUserInfo& p) { p.set(5, u"ann"); }), 0, {1, 2}},
        {CLASSID_RConnectionRecord, filler<RConnectionRecord>([](RConnectionRecord& c) {
             std::unique_ptr<RConnectionRecord> s(sampleConnection());
             // Assignment does not copy the proxy users, so the next line hands them over again.
             // The null texts in that call leave the assigned ones alone, and the sample is freed
             // on return, so the record has to hold copies of its own.
             c = *s;
             c.set(s->getUserThreadID(), s->getShortField(), nullptr, nullptr, nullptr, nullptr, twoProxies());
         }),
         0, {1, 2, 3, 5, 8, 9}},
        {CLASSID_RIntLockRecord, filler<RIntLockRecord>([](RIntLockRecord& l) {
             std::unique_ptr<RIntLockRecord> s(sampleLock());
             l = *s;
         }),
         0, {1, 2, 3, 4}},
        {CLASSID_RBrowsrChildReqMsg, filler<RBrowsrChildReqMsg>([](RBrowsrChildReqMsg& m) {
             // The third constructor argument, -4, goes to value4. The three-argument form is
             // given nothing for value3, so that field is set by hand on the next line.
             m = RBrowsrChildReqMsg(sampleId(), 2, -4);
             m.value3 = 3;
             m.value5 = 5;
             m.value6 = 6;
         }),
         1, {1, 2, 3, 4, 5, 6}},
        {CLASSID_RDependencyReqMsg, filler<RDependencyReqMsg>([](RDependencyReqMsg& m) { m = RDependencyReqMsg(1, -2, 3); }),
         1, {1, 2, 3}},
        {CLASSID_RExpressionReqMsg, filler<RExpressionReqMsg>([](RExpressionReqMsg& m) { m = RExpressionReqMsg(-1); }),
         1, {1}},
        {CLASSID_RMiscSessReqMsg, filler<RMiscSessReqMsg>([](RMiscSessReqMsg& m) { m = RMiscSessReqMsg(1, 2, 3); }),
         1, {1, 2, 3}},
        {CLASSID_RTargLogReqMsg, filler<RTargLogReqMsg>([](RTargLogReqMsg& m) { m = RTargLogReqMsg(1, 2, 3, 4, 5, 6); }),
         1, {1, 2, 3, 4, 5, 6}},
        {CLASSID_RGenReqReplyMsg, filler<RGenReqReplyMsg>([](RGenReqReplyMsg& m) {
             // The record has to own the two objects it is about to receive, or nobody would free
             // them. Filling slots 1 and 3 leaves 0 and 2 empty, so the array holds a placeholder,
             // a number, a reference back to that placeholder and a text.
             m.setObjectOwnership(1);
             EXPECT_EQ(0, m.insertObjectAt(1, new QvUInteger(7)));
             EXPECT_EQ(0, m.insertObjectAt(3, new QvUStringObj(u"three")));
         }),
         0, {1}},
        {CLASSID_RRepServerInfo, filler<RRepServerInfo>([](RRepServerInfo& s) {
             s.text1 = u"a";
             s.text2 = u"b";
             s.value3 = 3;
             s.text4 = u"d";
             s.text5 = u"e";
             s.text6 = u"f";
             s.value7 = 7;
             s.value8 = 8;
         }),
         0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {CLASSID_RMultiFetchReq, filler<RMultiFetchReq>([](RMultiFetchReq& r) {
             // In the expected order tag 10 stands between 3 and 4, and the numbers 2 and 6 are
             // not used. Sorting the writes by tag number would break the format.
             r.subjectId = 1;
             r.objectId = 3;
             r.versionNumber = 10;
             r.objectType = 22;
             r.shortcutMode = 2;
             r.lockType = 1;
             r.objectSubType = 44;
             r.utcRefTime = 11;
         }),
         0, {1, 3, 10, 4, 5, 7, 8, 9, 11}},
        {CLASSID_RMultiFetchReply, filler<RMultiFetchReply>([](RMultiFetchReply& r) {
             // The object and the shortcut stay null, so tags 2 and 3 do not appear, while the
             // error, which the reply owns, brings tag 4.
             r.status = -1;
             r.error = new RErrorMsg(4, 5, u"failed");
         }),
         0, {1, 4}},
        {CLASSID_RMultiFetchMsg, filler<RMultiFetchMsg>([](RMultiFetchMsg& m) {
             auto* requests = new RWTPtrOrderedVector<RMultiFetchReq>;
             // Default requests are enough here: the row is about the two lists and their owners,
             // and the fields of a request have a row of their own. The message frees both lists
             // with their elements.
             requests->append(new RMultiFetchReq);
             requests->append(new RMultiFetchReq);
             m.setRequests(requests);
             auto* replies = new RWTPtrOrderedVector<RMultiFetchReply>;
             replies->append(new RMultiFetchReply);
             m.setReplies(replies);
         }),
         0, {1, 2}},
        {CLASSID_RLoginReply, filler<RLoginReply>([](RLoginReply& r) {
             // Five members are filled but eleven tags are expected, because this class also
             // writes members left at their defaults. The order mixes high and low numbers and has
             // to be kept.
             r.value1 = 1;
             r.userThreadID.set(2, 22);
             r.value4 = -4;
             r.value9 = -9;
             r.text8 = u"eight";
         }),
         0, {1, 5, 2, 3, 6, 4, 7, 8, 9, 11, 12}},
        {CLASSID_RPreSaveChkElem, filler<RPreSaveChkElem>([](RPreSaveChkElem& e) {
             // Twelve assignments for twelve tags. As in the login message, 10 comes before 9 on
             // the wire.
             e.objectId = 1;
             e.objectType = 2;
             e.saveAction = 3;
             e.isShortcut = 1;
             e.name = u"n";
             e.dbdName = u"d";
             e.businessName = u"b";
             e.lastSaved = u"12/13/2026";
             e.kindValue = 9;
             e.versionNumber = 10;
             e.isInvalidated = 1;
             e.objectSubType = 12;
         }),
         0, {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 12}},
        {CLASSID_RPreSaveChkReplyElem, filler<RPreSaveChkReplyElem>([](RPreSaveChkReplyElem& e) {
             // Two fields are set and four tags are written, so the remaining two go out with
             // their defaults.
             e.resultCode = 162;
             e.message = u"why";
         }),
         0, {1, 2, 3, 4}},
        {CLASSID_RPreSaveChkMsg, filler<RPreSaveChkMsg>([](RPreSaveChkMsg& m) {
             // Each list needs one element for its element class to be written and created again
             // on the read. The message takes over both lists; its other two tags are written
             // without being filled here.
             auto* checks = new RWTPtrOrderedVector<RPreSaveChkElem>;
             checks->append(new RPreSaveChkElem);
             m.setChecks(checks);
             auto* verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;
             verdicts->append(new RPreSaveChkReplyElem);
             m.setVerdicts(verdicts);
         }),
         0, {1, 2, 3, 4}},
        {CLASSID_RMultiUnlockReqElem, filler<RMultiUnlockReqElem>([](RMultiUnlockReqElem& e) {
             e.id = sampleId();
             e.unlockValue = 2;
         }),
         0, {1, 2}},
        {CLASSID_RMultiUnlockMsg, filler<RMultiUnlockMsg>([](RMultiUnlockMsg& m) {
             auto* elements = new RWTPtrOrderedVector<RMultiUnlockReqElem>;
             elements->append(new RMultiUnlockReqElem);
             m.setElements(elements);
             // The second list holds plain numbers, so it is written as an array of integers and
             // not as one of objects like the first.
             auto* values = new RWTValOrderedVector<unsigned int>;
             values->append(7);
             values->append(8);
             m.setValues(values);
         }),
         0, {1, 2}},
        {CLASSID_RMultiGetObjName, filler<RMultiGetObjName>([](RMultiGetObjName& n) {
             n.name = u"x";
             n.nameValue = 2;
         }),
         0, {1, 2}},
        {CLASSID_RMultiNextSeq, filler<RMultiNextSeq>([](RMultiNextSeq& s) {
             // The name is needed for tag 1 to appear at all, and that tag comes last, after the
             // count and the first id.
             s.setSeqName("SRCSEQ");
             s.count = 3;
             s.firstId = 100;
         }),
         0, {2, 3, 1}},
        {CLASSID_RMultiFindIdReq, filler<RMultiFindIdReq>([](RMultiFindIdReq& r) {
             r.subjectId = 1;
             r.objectId = 2;
             r.objectType = 3;
             r.name = u"n";
             r.extraName = u"x";
             r.businessName = u"b";
         }),
         0, {1, 2, 3, 4, 5, 6}},
        {CLASSID_RCubeReplyMsg, filler<RCubeReplyMsg>([](RCubeReplyMsg& m) {
             auto* numbers = new RWTValOrderedVector<unsigned int>;
             numbers->append(1);
             m.setNumbers(numbers);
             auto* first = new RWTPtrOrderedVector<TObject>;
             first->append(new QvUInteger(2));
             m.setFirstList(first);
             // A list that is held but empty still gets its tag; without this line tag 2 would be
             // missing from the block.
             m.setSecondList(new RWTPtrOrderedVector<TObject>);
             m.setItem(new QvInteger(-3));
         }),
         1, {0, 1, 2, 3}},
        {CLASSID_TGenericObject, filler<TGenericObject>([](TGenericObject& g) { filledGeneric(&g); }), 0,
         {0, 1, 3, 4, 5, 6, 7, 8, 9}},
        {CLASSID_TListDBDObject, filler<TListDBDObject>([](TListDBDObject& head) {
             filledGeneric(&head);
             head.headFlag = 1;
             head.keyQualifier = 77;
             // The child is reached through firstChild and the sibling through the child's link,
             // and both also stand in the head's node list. The head frees each of them once, so
             // nothing is deleted here.
             auto* child = new TListDBDObject;
             child->id = 2;
             child->parent = &head;
             auto* sibling = new TListDBDObject;
             sibling->id = 3;
             sibling->parent = &head;
             child->nextSibling = sibling;
             head.firstChild = child;
             head.nodes.append(child);
             head.nodes.append(sibling);
         }),
         1, {0, 1, 2, 3, 4, 5, 6, 9, 10}},
        {CLASSID_TListHierarchyObject, filler<TListHierarchyObject>([](TListHierarchyObject& h) {
             // The helper returns the derived type, so the class's own field can be set in the
             // same statement. The base fields fill level 0, and the row checks level 1, where
             // this class writes.
             filledGeneric(&h)->own0 = 1;
         }),
         1, {0, 1}},
        {CLASSID_TListHierarchyLevelObject, filler<TListHierarchyLevelObject>([](TListHierarchyLevelObject& h) {
             filledGeneric(&h)->own2 = 2;
         }),
         1, {0, 1, 2}},
        {CLASSID_TListDimensionObject, filler<TListDimensionObject>([](TListDimensionObject& d) {
             filledGeneric(&d)->own0 = 1;
         }),
         1, {0}},
        {CLASSID_TListFactObject, filler<TListFactObject>([](TListFactObject& f) { filledGeneric(&f)->own1 = 1; }), 1,
         {0, 1}},
        {CLASSID_TConstraintElement, filler<TConstraintElement>([](TConstraintElement& e) {
             e.id = 1;
             e.text1 = u"a";
         }),
         0, {0, 1, 2}},
        {CLASSID_TListConstraintObject, filler<TListConstraintObject>([](TListConstraintObject& c) {
             // A negative key shows that the field keeps its sign. The default element in the list
             // is owned by the descriptor.
             filledGeneric(&c)->constraintKey = -5;
             c.elements.append(new TConstraintElement);
         }),
         1, {0, 1, 2, 3, 4, 5}},
        {CLASSID_TGenericVector, filler<TGenericVector>([](TGenericVector& v) {
             // The list mixes a base descriptor with a derived one. The reader has to create each
             // element from its own class id; building both as the base would lose the derived
             // fields and change the bytes.
             v.list.append(filledGeneric(new TGenericObject));
             v.list.append(filledGeneric(new TListFactObject));
         }),
         1, {0}},
        {CLASSID_TListTableField, filler<TListTableField>([](TListTableField& f) {
             filledGeneric(&f)->value3 = -3;
         }),
         1, {2, 3, 4}},
        {CLASSID_RFilterMsg, filler<RFilterMsg>([](RFilterMsg& m) {
             // List 12 is set before list 3, but the wire has 3, then 12, then the object under
             // tag 8. The class decides the order, not the sequence of the calls. List 3 is empty
             // and is still written because it is held.
             auto* twelve = new RWTPtrOrderedVector<TObject>;
             twelve->append(new QvUInteger(12));
             EXPECT_EQ(m.setList(12, twelve), 0);
             EXPECT_EQ(m.setList(3, new RWTPtrOrderedVector<TObject>), 0);
             m.setObject(new QvUStringObj(u"eight"));
         }),
         0, {3, 12, 8}},
        {CLASSID_RNodeDepFilterMsg, filler<RNodeDepFilterMsg>([](RNodeDepFilterMsg& m) {
             // The numbers are signed, and -1 would show a value that was widened or cut on the
             // way.
             auto* list = new RWTValOrderedVector<int>;
             list->append(-1);
             list->append(2);
             m.setVector(list);
         }),
         0, {0}},
        {CLASSID_RTimeFilterMsg, filler<RTimeFilterMsg>([](RTimeFilterMsg& m) { m.text = u"12:00"; }), 0, {0}},
        {CLASSID_RNodeSpecificInfo, filler<RNodeSpecificInfo>([](RNodeSpecificInfo& n) { n.setUIntData1(9); }), 0, {0}},
        // Connection and profiling objects with every part they can carry.
        {CLASSID_TRepGeneralObject, filler<TRepGeneralObject>([](TRepGeneralObject& g) {
             g.setObjectType(53);
             g.setObjectId(7);
             g.setName(u"loader");
             g.setAuxValues(1, 2);
             auto* executable = new TRepObjectAttr;
             executable->setObjectType(53);
             executable->setAttrId(12);
             executable->setValue(u"/bin/tpump");
             auto* root = new TRepObjectAttr;
             root->setObjectType(53);
             root->setAttrId(11);
             // The second attribute hangs from the first, so handing over the root passes the
             // whole chain to the object. The nodes are not freed here.
             root->setNext(executable);
             g.setAttributeTree(root);
         }),
         1, {0, 1, 2, 3, 4, 5, 6, 7, 9, 8}},
        {CLASSID_TRepFTPObject, filler<TRepFTPObject>([](TRepFTPObject& f) { f.setObjectType(36); }), 2, {}},
        {CLASSID_TRepExtLoaderObject, filler<TRepExtLoaderObject>([](TRepExtLoaderObject& l) { l.setObjectType(37); }),
         2, {}},
        {CLASSID_TRepMQCnxObject, filler<TRepMQCnxObject>([](TRepMQCnxObject&) {}), 2, {}},
        {CLASSID_TRepMQCnxInstance, filler<TRepMQCnxInstance>([](TRepMQCnxInstance& m) {
             m.setKeys(1, 2, 3, 4);
             // The payload is an object of its own that the instance takes over, so this row also
             // covers a record nested in another.
             m.setPayload(new TRepPeerCnxAttribute(1, 5));
         }),
         0, {0, 1, 2, 3, 4}},
        {CLASSID_TRepPeerCnxAttribute, filler<TRepPeerCnxAttribute>([](TRepPeerCnxAttribute& a) {
             a = TRepPeerCnxAttribute(1, 9);
         }),
         0, {1, 2}},
        {CLASSID_TProfilingRuleset, filler<TProfilingRuleset>([](TProfilingRuleset& r) {
             r.setRulesetId(42);
             // The sources are added with type 2 before type 1. The tag list again leaves numeric
             // order, with 8, 9 and 10 ahead of 6 and 7.
             r.addSource(static_cast<TProfilingSourceRef::eProfilingSourceType>(2), 100);
             r.addSource(static_cast<TProfilingSourceRef::eProfilingSourceType>(1), 200);
             r.addResource(70);
         }),
         1, {1, 2, 3, 4, 5, 8, 9, 10, 6, 7}},
        {CLASSID_TProfilingSourceRef, filler<TProfilingSourceRef>([](TProfilingSourceRef& s) {
             // The cast puts a negative number into the enum on purpose: the value has to come
             // back as it was, even when it matches no named type.
             s = TProfilingSourceRef(1, 2, static_cast<TProfilingSourceRef::eProfilingSourceType>(-3), 4);
         }),
         0, {1, 2, 3, 4}},
        {CLASSID_TProfilingResourceRef, filler<TProfilingResourceRef>([](TProfilingResourceRef& r) {
             r = TProfilingResourceRef(1, 2, 3);
         }),
         0, {1, 2, 3}},
        {CLASSID_TGlobalProfResource, filler<TGlobalProfResource>([](TGlobalProfResource& g) {
             // Filled by assigning a temporary, which works on the already created object and
             // keeps its class. Tag 6 is expected before 5.
             g = TGlobalProfResource(7, u"Domain", 1, 2, u"12/13/2026", 3, u"sum");
         }),
         2, {1, 2, 3, 4, 6, 5, 7, 8}},
        {CLASSID_TRepConnection, filler<TRepConnection>([](TRepConnection& c) {
             c.setObjectType(73);
             c.setSubType(5);
             c.setConnectionId(41);
             c.setName(u"Ora");
             c.setAuxiliaryValue(9);
             c.setUserName(u"scott");
             c.setPassword(u"stored");
             c.setAuxiliaryText(u"aux");
             auto* lib = new TRepLibrary;
             lib->setName(u"libora.so");
             // The getter returns the connection's own list, so appending changes the connection,
             // which then owns the library. The attribute node passes to it in the same way
             // further down.
             c.getLibraries()->append(lib);
             auto* node = new TRepObjectAttr;
             node->setAttrId(1);
             node->setValue(u"v");
             c.setAttributeRoot(node);
         }),
         2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}},
        {CLASSID_TRepCnxRef, filler<TRepCnxRef>([](TRepCnxRef& r) {
             r.setConnectionNumber(1);
             r.setName(u"DB Connection");
             r.setFlags(0x10);
             r.setConnectionType(73);
             r.setVariable(u"$DBConnection_a");
             auto* node = new TRepObjectAttr;
             node->setAttrId(1);
             r.setAttributeRoot(node);
             // Both getters expose the reference's own lists. With an element in each, the read
             // has to create objects of two more classes, not just accept a count of zero.
             r.getAllowedTypes()->append(new TRepCnxType);
             r.getHiddenAttributes()->append(new TRepExtension2CnxAttr);
             r.setOverrideScope(4);
         }),
         1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 18, 15, 16, 17, 19}},
        {CLASSID_TRepSessionExtension, filler<TRepSessionExtension>([](TRepSessionExtension& e) {
             e.setExtnType(78, 5);
             e.setName(u"Reader");
             auto* base = new TRepCnxRef;
             base->setConnectionNumber(1);
             // This reference belongs to the extension itself. The partition below gets a separate
             // object with the same connection number 1, because each holder frees its own.
             e.addCnxRef(base);
             auto* partition = new TExtnPartition;
             partition->setPartitionId(2);
             // The partition is added before its reference is. The extension keeps the pointer and
             // not a copy, so the later addCnxRef still reaches the partition that gets written.
             e.addPartition(partition);
             auto* ref = new TRepCnxRef;
             ref->setConnectionNumber(1);
             partition->addCnxRef(ref);
         }),
         1, {1, 2, 3, 4, 5, 6, 7, 13, 15, 8, 10, 11, 12, 14, 17}},
        {CLASSID_TWidgtExtnAttr, filler<TWidgtExtnAttr>([](TWidgtExtnAttr& w) { w.set(78, 5, 26, 4); }), 1,
         {1, 2, 3, 4}},
        {CLASSID_TExtnPartition, filler<TExtnPartition>([](TExtnPartition& p) {
             p.setPartitionId(3);
             p.setName(u"P3");
             auto* ref = new TRepCnxRef;
             ref->setConnectionNumber(2);
             // The partition owns the reference from here on; it is not freed in the row.
             p.addCnxRef(ref);
         }),
         1, {1, 2, 4}},
        {CLASSID_TProfileListElmtObject, filler<TProfileListElmtObject>([](TProfileListElmtObject& e) {
             filledGeneric(&e)->m_extraNumber = 5;
             e.m_extraText = u"extra";
         }),
         1, {1, 2}},
        {CLASSID_TProfGlobalResListElmtObject, filler<TProfGlobalResListElmtObject>([](TProfGlobalResListElmtObject& e) {
             filledGeneric(&e)->m_extraNumber = 6;
             e.m_extraText = u"domain";
         }),
         1, {1, 2}},
        // Business-component folder nodes and leaves (their lists and parents never travel).
        {CLASSID_TRepBCF, filler<TRepBCF>([](TRepBCF& n) {
             n.setSubjectId(7);
             n.setNodeId(2);
             n.setParentId(1);
             n.setRootId(1);
             n.setName(u"Sales");
             n.setDescription(u"about sales");
             // The leaf stays with the sending side and is freed by the node. The object read back
             // has no child, so its bytes can match only if attaching one leaves no trace in the
             // block.
             n.attachChild(new TRepBusComponent);
         }),
         1, {0, 2, 3, 4, 5, 6}},
        {CLASSID_TRepBusComponent, filler<TRepBusComponent>([](TRepBusComponent& l) {
             l.setBusCompId(11);
             l.setSubjectId(7);
             l.setRefObjectType(2);
             l.setRefObjectSubtype(4);
             l.setRefObjectId(500);
             l.setNodeId(2);
             l.setRootId(1);
         }),
         1, {0, 1, 3, 4, 5, 6, 7}},
    };
    return s_rows;
}

// Creates the record through its registered class, as a read does, and then fills it. An unknown
// class id or a failed creation gives null, which the tests check first. A failing check inside
// the fill ends the fill alone, so the object still comes back.
std::unique_ptr<TObject> createFilled(const Row& row) {
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(row.classId);
    if (!rc) return nullptr;
    std::unique_ptr<TObject> object(rc->CreateObject());
    if (object) row.fill(*object);
    return object;
}

TEST(RecordTable, EveryRecordRoundTripsToTheSameBytesWithItsTagOrder) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.classId);
        std::unique_ptr<TObject> object = createFilled(row);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass()->getClassId(), row.classId);
        // Opened after the filling, so the count at the end of the round covers writing and
        // reading alone.
        RefAssertScope asserts;
        const Bytes first = writeRoot(*object);
        ASSERT_FALSE(first.empty());
        std::unique_ptr<TObject> back = readRoot(first);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), object->GetRuntimeClass());
        // Comparing bytes needs no equality operator and notices a field that was lost, changed or
        // moved by the read. It cannot notice a field that is never written, since both sides
        // would lack it; the tag list below covers that.
        EXPECT_EQ(writeRoot(*back), first);
        EXPECT_EQ(blockTags(*object, row.level), row.tags);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(RecordTable, EveryTruncationFailsOrReadsTheSameRecord) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.classId);
        std::unique_ptr<TObject> object = createFilled(row);
        ASSERT_NE(object, nullptr);
        const Bytes whole = writeRoot(*object);
        RefAssertScope asserts;
        // Runs from the empty input up to one byte short of the whole, so the complete record
        // itself is not tried.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // A fresh copy of exactly this length makes a read beyond the cut leave the
            // allocation, where a sanitizer can see it; handing out the full buffer with a smaller
            // size would hide that.
            const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            // A cut right after a complete block may read as the record with fewer levels; it
            // must then be the same record.
            if (std::unique_ptr<TObject> back = readRoot(part)) {
                // The comparison is with the whole record, not with the part. A shortened input
                // may be accepted only if the levels it lacks are written back just as they were.
                EXPECT_EQ(writeRoot(*back), whole) << cut;
            }
        }
    }
}

TEST(RecordTable, HugeNumbersAnywhereReadOrFailWithoutHarm) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.classId);
        std::unique_ptr<TObject> object = createFilled(row);
        ASSERT_NE(object, nullptr);
        const Bytes whole = writeRoot(*object);
        RefAssertScope asserts;
        // Moves one byte at a time, because a number may start at any offset. A record of 100
        // bytes has 97 such positions and is read 291 times. Written as a sum, the bound also
        // holds for a record shorter than four bytes.
        for (size_t at = 0; at + 4 <= whole.size(); ++at) {
            // The first value is the largest signed 32-bit number, and the second is -1 when read
            // as signed and the maximum when unsigned. The third, 1048576, is small enough to pass
            // a sign or overflow check and still far more than these records hold.
            for (uint32_t huge : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00100000u}) {
                Bytes damaged = whole;
                // Copied bytewise because the position is often not aligned for a 32-bit store.
                // The damage goes into a copy, so each trial starts from the intact record.
                std::memcpy(damaged.data() + at, &huge, 4);
                // Counts, lengths and ids among them: the sanitizers catch an allocation sized by
                // one, a crash or a leak; an object that reads must write again.
                if (std::unique_ptr<TObject> back = readRoot(damaged)) {
                    // The bytes need not match the original here: the overwritten place may be an
                    // ordinary field, for which the large number is a legal value. The check asks
                    // just that a record which was accepted can be written again.
                    EXPECT_FALSE(writeRoot(*back).empty());
                }
            }
        }
    }
}

}  // namespace
