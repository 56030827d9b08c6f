// Reads arbitrary bytes as one of the records exchanged with the repository server: the login,
// lock, browse, request-reply, fetch, pre-save, unlock, sequence, find, descriptor, cube reply
// and filter records, with whatever lists and objects they carry.
//
// Input: one byte that picks the record from the table below, then the record's blocks. The
// target puts a root prefix with that class id in front and reads roots until none is left. A
// record that reads is written back and the result read again: the writer must cope with any
// state the reader accepts, and what it writes must read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/connrecord.h"
#include "reposit/repository/filtermsgs.h"
#include "reposit/repository/intlockrecord.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/usrthrid.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kRootPrefix = 5;  // 'R', version, form "new", u16 class id

constexpr unsigned short kRecords[] = {
    CLASSID_RLoginMsg,          CLASSID_RLockRequestMsg,        CLASSID_RLockUsersMsg,
    CLASSID_RArchiveLogMsg,     CLASSID_RUserThreadID,          CLASSID_RProxyUserInfo,
    CLASSID_RConnectionRecord,  CLASSID_RIntLockRecord,         CLASSID_RBrowsrChildReqMsg,
    CLASSID_RDependencyReqMsg,  CLASSID_RExpressionReqMsg,      CLASSID_RMiscSessReqMsg,
    CLASSID_RTargLogReqMsg,     CLASSID_RGenReqReplyMsg,        CLASSID_RRepServerInfo,
    CLASSID_RMultiFetchReq,     CLASSID_RMultiFetchReply,       CLASSID_RMultiFetchMsg,
    CLASSID_RLoginReply,        CLASSID_RPreSaveChkElem,        CLASSID_RPreSaveChkReplyElem,
    CLASSID_RPreSaveChkMsg,     CLASSID_RMultiUnlockReqElem,    CLASSID_RMultiUnlockMsg,
    CLASSID_RMultiGetObjName,   CLASSID_RMultiNextSeq,          CLASSID_RMultiFindIdReq,
    CLASSID_RCubeReplyMsg,      CLASSID_TGenericObject,         CLASSID_TListDBDObject,
    CLASSID_TListHierarchyObject, CLASSID_TListHierarchyLevelObject, CLASSID_TListDimensionObject,
    CLASSID_TListFactObject,    CLASSID_TConstraintElement,     CLASSID_TListConstraintObject,
    CLASSID_TGenericVector,     CLASSID_TListTableField,        CLASSID_RFilterMsg,
    CLASSID_RNodeDepFilterMsg,  CLASSID_RTimeFilterMsg,         CLASSID_RNodeSpecificInfo,
};

std::vector<char> writeRoot(const TObject* obj) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    if (!out || out->writeRootObject(obj) != 0) return {};
    return std::vector<char>(out->getBuffer(), out->getBuffer() + out->getSize());
}

// Archives larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size < 1) return 0;
    const unsigned short id = kRecords[data[0] % std::size(kRecords)];
    std::vector<char> bytes(kRootPrefix + size - 1);
    bytes[0] = 'R';
    bytes[1] = 1;
    bytes[2] = 1;
    bytes[3] = static_cast<char>(id & 0xFF);
    bytes[4] = static_cast<char>(id >> 8);
    std::memcpy(bytes.data() + kRootPrefix, data + 1, size - 1);

    QvBufferArchive ar(bytes.data(), bytes.size());
    while (TObject* obj = ar.readRootObject()) {
        std::unique_ptr<TObject> owned(obj);
        std::vector<char> again = writeRoot(obj);
        if (again.empty()) continue;
        QvBufferArchive reread(again.data(), again.size());
        std::unique_ptr<TObject> copy(reread.readRootObject());
        if (!copy) {
            std::fprintf(stderr, "class %u: what the writer made of a read record does not read\n", id);
            std::abort();
        }
    }
    return 0;
}
