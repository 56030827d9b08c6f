// A session instance compared with another (or standing on one side alone) into difference rows:
// the task-instance rows, the mapping and server rows, then its attributes, components,
// extensions, and its session's transformation instances and metadata extensions.

#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"

namespace {

// The row numbers go to the constructor of TDiffNODE; kSicTextServerRequired is instead a message
// number that sicServerText passes to qvGetMsg.
enum : unsigned { kSicRowMapping = 22735, kSicRowServer = 22744, kSicTextServerRequired = 22790 };
enum : unsigned { kSicMappingType = 21, kSicServerType = 41 };

// The server an instance runs on, marked when the instance insists on it.
QvUString sicServerText(TSessionInstance& instance) {
    // The qualified call bypasses any override of getServerName below TTaskInstance. An empty name
    // stays empty, so the marker never stands alone in a row.
    QvUString text = instance.TTaskInstance::getServerName();
    if (!text.isEmpty() && instance.isServerRequired()) text += qvGetMsg(kSicTextServerRequired);
    return text;
}

// The comparers take elements out of the lists they are given, so they get copies that only
// point at the instances' own elements. A lone instance is compared with an empty list on the
// side it does not stand on; with neither side named nothing is compared.
template <class T, class Compare>
[[nodiscard]] int sicCompareLists(const RWTPtrSortedVector<T>& own, const RWTPtrSortedVector<T>* theirs,
                                  unsigned char presence, Compare compare) {
    // presence matters only when theirs is null. Given a second list, even an empty one, the
    // comparison runs although own may be empty, since the other side may still hold elements to
    // report.
    if (theirs == nullptr &&
        (own.isEmpty() || (presence != TDiffNODE::FIRST && presence != TDiffNODE::SECOND)))
        return 0;
    RWTPtrSortedVector<T> mine(own);
    RWTPtrSortedVector<T> other;
    if (theirs != nullptr) other = *theirs;
    // compare takes the first side before the second, so a lone instance under SECOND passes its
    // list as the second argument and the empty one as the first.
    const int result =
        theirs == nullptr && presence == TDiffNODE::SECOND ? compare(other, mine) : compare(mine, other);
    mine.clear();
    other.clear();
    return result;
}

}  // namespace

// Returns -1 as soon as a step fails, leaving in results the rows appended up to then; otherwise
// it returns what compareMMDMetaExt gives. With other null, presence tells which side this
// instance stands on: under SECOND the later comparisons receive null or an empty list first and
// this instance's data second.
int TSessionInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) {
    // Both instances are fetched before their component and extension lists and their sessions are
    // used, as the code below reads those members directly.
    if (deepFetch() != 0) return -1;
    TSessionInstance* theirs = nullptr;
    if (other != nullptr) {
        theirs = dynamic_cast<TSessionInstance*>(other);
        if (!QVASSERT(theirs != nullptr)) return -1;
        if (theirs->deepFetch() != 0) return -1;
    }
    TSessionTask* session = getSession();
    TSessionTask* theirSession = theirs != nullptr ? theirs->getSession() : nullptr;
    if (!QVASSERT(session != nullptr && (theirs == nullptr || theirSession != nullptr))) return -1;

    addHeaderDiffNODEs(theirs, results, presence, withVersion);
    addMappingNodes(theirs, results, presence);
    addRuntimeInfoDiffNODEs(theirs, results, presence);

    // With other null and presence neither FIRST nor SECOND, no attributes are compared and result
    // stays 0, which counts as success.
    int result = 0;
    if (theirs != nullptr || presence == TDiffNODE::FIRST)
        result = TDiffNODE::compareAttributes(this, theirs, &results, 1, 1);
    else if (presence == TDiffNODE::SECOND)
        result = TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1);
    if (result != 0) return -1;

    result = sicCompareLists(m_components, theirs != nullptr ? &theirs->m_components : nullptr, presence,
                             [&results](RWTPtrSortedVector<TComponentInstance>& first,
                                        RWTPtrSortedVector<TComponentInstance>& second) {
                                 return TDiffNODE::compareComponentInstance(first, second, &results);
                             });
    if (result != 0) return -1;
    result = sicCompareLists(m_extensions, theirs != nullptr ? &theirs->m_extensions : nullptr, presence,
                             [&results](RWTPtrSortedVector<TRepSessionExtension>& first,
                                        RWTPtrSortedVector<TRepSessionExtension>& second) {
                                 return TDiffNODE::compareSessionExtension(first, second, &results, 0);
                             });
    if (result != 0) return -1;

    // Here theirSession is null for a lone instance, so one call serves both a pair and a lone
    // first side.
    if (presence != TDiffNODE::SECOND)
        result = TDiffNODE::compareSessWidgetInstances(session, theirSession, &results, withVersion);
    else
        result = TDiffNODE::compareSessWidgetInstances(nullptr, session, &results, withVersion);
    if (result != 0) return -1;

    if (presence != TDiffNODE::SECOND) return TDiffNODE::compareMMDMetaExt(session, theirSession, &results);
    // SECOND requires a lone instance: this branch passes null for the first side and would leave
    // theirSession out.
    QVASSERT(theirs == nullptr);
    return TDiffNODE::compareMMDMetaExt(nullptr, session, &results);
}

// Appends exactly two rows, mapping before server, and returns that count. The rows are appended
// first and filled afterwards through the same pointers.
unsigned TSessionInstance::addMappingNodes(TSessionInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                           unsigned char presence) {
    auto* mapping = new TDiffNODE(kSicRowMapping, presence);
    mapping->setObjType(kSicMappingType);
    results.append(mapping);
    auto* server = new TDiffNODE(kSicRowServer, presence);
    server->setObjType(kSicServerType);
    results.append(server);
    TSessionTask* session = getSession();
    // A null session is tolerated here and gives a null mapping, unlike in compareDiff, which
    // rejects it.
    TLoaderMapping* own = session != nullptr ? session->getMapping() : nullptr;
    if (other != nullptr) {
        TSessionTask* theirs = other->getSession();
        mapping->setObjectValues(own, theirs != nullptr ? theirs->getMapping() : nullptr, 1);
        // With two instances the server row holds both texts and is set as BOTH, whatever presence
        // was passed; a lone instance passes presence on instead.
        server->setValues(sicServerText(*this), sicServerText(*other), TDiffNODE::BOTH);
    } else {
        mapping->setObjectValues(own, presence, 1);
        server->setValues(sicServerText(*this), presence);
    }
    return 2;
}
