// Whether the code pages of the connections and files a session instance uses suit a server's.

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

enum : int { kSicpUnknownCodePageMsg = 12784 };

// One group of the check. The direction of data decides which code page must reach the other:
// what is read goes into the server, what is written comes out of it. Lookups and the instance's
// source and target connections are only read for values, so the loose rule suffices there.
enum class SicpSide { ItemFirst, ServerFirst };
struct SicpGroup {
    SicpSide side;
    int strict;
    int message;
    // The server's name comes first in the message.
    bool serverNamedFirst;
};
constexpr SicpGroup kSicpReaders{SicpSide::ItemFirst, 1, 12734, false};
constexpr SicpGroup kSicpSourceFiles{SicpSide::ItemFirst, 1, 51077, false};
constexpr SicpGroup kSicpWidgets{SicpSide::ServerFirst, 0, 12736, false};
constexpr SicpGroup kSicpWriters{SicpSide::ServerFirst, 1, 12737, true};
constexpr SicpGroup kSicpTargetFiles{SicpSide::ServerFirst, 1, 51078, true};
constexpr SicpGroup kSicpSourceTarget{SicpSide::ServerFirst, 0, 12736, false};

}  // namespace

int TSessionInstance::isCompatible(QvLocaleManager* manager, uint32_t first, uint32_t second, int strict,
                                   int& answer) {
    if (!QVASSERT(manager != nullptr)) return -1;
    const QvCodePageInfo* firstInfo = manager->getCodePageInfo(static_cast<int>(first));
    const QvCodePageInfo* secondInfo = manager->getCodePageInfo(static_cast<int>(second));
    if (firstInfo == nullptr || secondInfo == nullptr) return -1;
    answer = manager->isCompatible(firstInfo, secondInfo, strict) == 1 ? 1 : 0;
    return 0;
}

int TSessionInstance::validateCodePages(TRepServerInfo* server, EServerMode mode, QvUString* message) {
    if (server == nullptr) return -1;
    if (mode != eServerModeCodePage) return 0;
    QvLocaleManager* manager = getLocaleManager();
    if (!QVASSERT(manager != nullptr)) return -1;

    // What a collector gathered before it failed is still checked.
    RWTValOrderedVector<TRepConnection*> readers(10), writers(10), widgets(10), sourceTarget(10);
    RWTValOrderedVector<TSessFileRef*> sourceFiles(10), targetFiles(10);
    // A collector that fails leaves its items out; what it could not resolve is validation's to report.
    (void)getReaderConnections(readers);
    (void)getSrcFiles(sourceFiles);
    (void)getWriterConnections(writers);
    (void)getTargFiles(targetFiles);
    (void)getWidgetConnections(widgets);
    (void)getDollarSourceTargetConnections(sourceTarget);

    const uint32_t serverCodePage = server->getCodePageId();
    const QvUString& serverName = server->getServerName();
    // 0 when the item passes; -1 with the message set.
    auto check = [&](const SicpGroup& group, uint32_t itemCodePage, const QvUString& itemName) -> int {
        int answer = 0;
        const int found = group.side == SicpSide::ItemFirst
                              ? isCompatible(manager, itemCodePage, serverCodePage, group.strict, answer)
                              : isCompatible(manager, serverCodePage, itemCodePage, group.strict, answer);
        if (found != 0) {
            if (message != nullptr) *message = qvGetMsg(kSicpUnknownCodePageMsg);
            return -1;
        }
        if (answer != 0) return 0;
        if (message != nullptr)
            *message = group.serverNamedFirst ? QvUString::format(qvGetMsg(group.message).c_str(),
                                                                  serverName.c_str(), itemName.c_str())
                                              : QvUString::format(qvGetMsg(group.message).c_str(),
                                                                  itemName.c_str(), serverName.c_str());
        return -1;
    };
    auto checkConnections = [&](const SicpGroup& group,
                                const RWTValOrderedVector<TRepConnection*>& list) -> int {
        for (TRepConnection* connection : list)
            if (connection != nullptr && connection->hasCodePage() != 0 &&
                check(group, connection->getCodePage(), connection->getName()) != 0)
                return -1;
        return 0;
    };
    TSessionTask* session = getSession();
    auto checkFiles = [&](const SicpGroup& group, const RWTValOrderedVector<TSessFileRef*>& list) -> int {
        for (const TSessFileRef* file : list) {
            if (file == nullptr || file->getFileDesc() == nullptr) continue;
            const TSessWidgetInstance* owner =
                session != nullptr ? session->getSessWidgetInstance(file->getSessWidgInstId()) : nullptr;
            QVASSERT(owner != nullptr);
            const QvUString ownerName = owner != nullptr ? owner->getInstanceName() : QvUString();
            if (check(group, static_cast<uint32_t>(file->getFileDesc()->getCodePageId()), ownerName) != 0)
                return -1;
        }
        return 0;
    };
    if (checkConnections(kSicpReaders, readers) != 0 || checkFiles(kSicpSourceFiles, sourceFiles) != 0 ||
        checkConnections(kSicpWidgets, widgets) != 0 || checkConnections(kSicpWriters, writers) != 0 ||
        checkFiles(kSicpTargetFiles, targetFiles) != 0 ||
        checkConnections(kSicpSourceTarget, sourceTarget) != 0)
        return -1;
    return 0;
}
