/*
 * Creates, archives and frees the record of one workflow's fetched contents. Its four lists are
 * made by the constructor and stay until the destructor, so reading an archive finds them in
 * place. The archive block carries just the lists; the cache key and the cached flag belong to the
 * record in memory.
 */
#include "reposit/workflows/workinfo.h"

#include "reposit/cache/trepcache.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/wfclassids.h"

QV_IMPLEMENT_SERIAL(TWorkflowInfo, TObject, CLASSID_TWorkflowInfo)

namespace {

template <class List>
void workinfoDestroy(List*& list) {
    // The pointer comes by reference and ends up null, so a second call does nothing. The elements
    // are destroyed first, because deleting the list alone would leave them allocated.
    if (list == nullptr) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

}  // namespace

const QvField<TWorkflowInfo> TWorkflowInfo::s_fields[] = {
    qvAppendOwned<&TWorkflowInfo::m_instances>(1),
    qvAppendOwned<&TWorkflowInfo::m_variables>(2),
    qvAppendOwned<&TWorkflowInfo::m_events>(3),
    qvAppendOwned<&TWorkflowInfo::m_links>(4),
};

TWorkflowInfo::TWorkflowInfo()
    : m_instances(new InstanceList(64)),
      m_variables(new VariableList(64)),
      m_events(new EventList(64)),
      m_links(new LinkList(64)) {}

TWorkflowInfo::~TWorkflowInfo() {
    // Links first: a half that still names an instance's half as its twin unhooks itself.
    workinfoDestroy(m_links);
    workinfoDestroy(m_instances);
    workinfoDestroy(m_variables);
    workinfoDestroy(m_events);
    delete m_cacheId;
}

void TWorkflowInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first key stays for the record's life.
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr && id != nullptr)) return;
    m_cacheId = new TRepCacheId(*id);
    m_cacheId->setRepCache(cache);
}

void TWorkflowInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWorkflowInfo::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}
