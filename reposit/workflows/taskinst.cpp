#include "reposit/workflows/taskinst.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfclassids.h"

TTaskInstance::TTaskInstance(const TTaskInstance& other)
    : TRepositObject(other),
      m_instanceId(other.m_instanceId),
      m_taskId(other.m_taskId),
      m_task(other.m_task),
      m_objectType(other.m_objectType),
      m_name(other.m_name),
      m_workflow(other.m_workflow),
      m_parseContext(other.m_parseContext),
      m_messageStream(other.m_messageStream),
      m_hostMessages(other.m_hostMessages),
      m_attributes(other.m_attributes),
      m_parser(other.m_parser) {
    m_parser.setInstance(this);
    copyOwnHalves(other);
}

TTaskInstance& TTaskInstance::operator=(const TTaskInstance& other) {
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    m_instanceId = other.m_instanceId;
    m_taskId = other.m_taskId;
    m_task = other.m_task;
    m_objectType = other.m_objectType;
    m_name = other.m_name;
    m_workflow = other.m_workflow;
    m_parseContext = other.m_parseContext;
    m_messageStream = other.m_messageStream;
    m_hostMessages = other.m_hostMessages;
    m_attributes = other.m_attributes;
    m_parser = other.m_parser;
    m_parser.setInstance(this);
    m_dependencies.clearAndDestroy();
    copyOwnHalves(other);
    return *this;
}

TTaskInstance::~TTaskInstance() {
    m_dependencies.clearAndDestroy();
}

// Each half copied with a condition of its own: a half without a twin owns its condition.
void TTaskInstance::copyOwnHalves(const TTaskInstance& other) {
    for (TTaskDependency* link : other.m_dependencies) {
        if (link == nullptr) continue;
        auto* half = new TTaskDependency(*link);
        half->setParent(this);
        if (link->getCondition() != nullptr) half->setCondition(new TWorkflowExpr(*link->getCondition()));
        m_dependencies.append(half);
    }
}

int TTaskInstance::addDependency(TTaskDependency* link) {
    if (link == nullptr || m_dependencies.contains(link)) return 0;
    m_dependencies.append(link);
    return 1;
}

int TTaskInstance::parse(const QvUString& text, QvUString* outText, QvUString* outMessage,
                         int numericRequired) {
    return m_parser.parse(text, outText, outMessage, numericRequired);
}

int TTaskInstance::parse(zostream* log, int verbose, int numericRequired, int skipDependencies,
                         int skipAttributes) {
    return m_parser.parse(log, verbose, numericRequired, skipDependencies, skipAttributes);
}

uint32_t TTaskInstance::getTaskId() const {
    return m_task != nullptr ? m_task->getObjectId() : m_taskId;
}

int TTaskInstance::deepFetch() {
    REPOSIT_AWAITS("TTaskInstance::deepFetch");
    return -1;
}

TRepServerInfo* TTaskInstance::getServer() {
    REPOSIT_AWAITS("TTaskInstance::getServer");
    return nullptr;
}

int TTaskInstance::compareInstances(TTaskInstance*, RWTPtrOrderedVector<TDiffNODE>&, unsigned char, int) {
    REPOSIT_AWAITS("TTaskInstance::compareInstances");
    return -1;
}

QV_IMPLEMENT_SERIAL(TTaskInstDep, TDepObject, CLASSID_TTaskInstDep)

struct TTaskInstDepFields {
    using D = TTaskInstDep;
    static constexpr QvField<D> table[] = {
        {0, &D::m_firstValue},
        {1, &D::m_secondValue},
    };
};

void TTaskInstDep::serialize(QvArchive& ar) const {
    TDepObject::serialize(ar);
    qvWriteBlock(ar, *this, TTaskInstDepFields::table);
}

void TTaskInstDep::deserialize(QvArchive& ar, TObject*) {
    TDepObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TTaskInstDepFields::table);
}

int TTaskInstDep::operator==(const TDependency& other) const {
    return TDepObject::operator==(other) && getInstanceId() == other.getInstanceId() ? 1 : 0;
}
