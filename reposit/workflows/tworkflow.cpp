#include "reposit/workflows/tworkflow.h"

#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"

int TWorkflow::holdsWorklet(const TWorkflow* worklet) const {
    if (worklet == nullptr) return 0;
    const uint32_t id = worklet->getObjectId();
    for (size_t i = 0; i < m_taskInstances.entries(); ++i) {
        const TTaskInstance* instance = m_taskInstances[i];
        if (instance != nullptr && instance->getTaskId() == id) return 1;
    }
    return 0;
}

TWorkflow::~TWorkflow() {
    delete m_varParamManager;
    delete m_emailTask;
    delete m_scheduler;
    m_taskInstances.clearAndDestroy();
    m_variables.clearAndDestroy();
    m_events.clearAndDestroy();
}

int TWorkflow::checkVariableDataTypes(const TWorkflowVariable* target, const TWorkflowVariable* source) {
    if (!QVASSERT(target != nullptr && source != nullptr)) return 0;
    constexpr uint32_t kLowest = 1000, kNull = 1020, kBeyond = 1021;
    const uint32_t to = target->m_converterType;
    const uint32_t from = source->m_converterType;
    if (to <= kLowest || from <= kLowest || to >= kBeyond || from >= kBeyond) return 0;
    if (from == kNull && to != kNull) return 1;
    return QvConverterFactory::isConvertible(static_cast<int>(from), static_cast<int>(to));
}

void TWorkflow::appendTaskSet(RWTValSortedVector<unsigned>& taskIds) {
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr || instance->getTask() == nullptr) continue;
        const unsigned id = instance->getTask()->getObjectId();
        if (!taskIds.contains(id)) taskIds.insert(id);
        instance->setTask(nullptr);
    }
    m_embeddedWorklets.clear();
}

int TWorkflow::fetchTask(unsigned /*taskId*/, unsigned /*version*/, unsigned /*objectType*/,
                         TRepTask*& /*task*/) {
    REPOSIT_AWAITS("TWorkflow::fetchTask");
    return 0;
}

int TWorkflow::fetchScheduler(unsigned /*schedulerId*/, unsigned /*version*/, TRepScheduler*& /*scheduler*/) {
    REPOSIT_AWAITS("TWorkflow::fetchScheduler");
    return 0;
}

int TWorkflow::buildWorkflow(TObject* /*info*/) {
    REPOSIT_AWAITS("TWorkflow::buildWorkflow");
    return -1;
}

TRepServerInfo* TWorkflow::getServer() {
    REPOSIT_AWAITS("TWorkflow::getServer");
    return nullptr;
}

void TWorkflow::clearDeepFetchedInfo() {
    REPOSIT_AWAITS("TWorkflow::clearDeepFetchedInfo");
}

SVarParamManager* TWorkflow::createVarParamManager(QvUString* error) {
    delete m_varParamManager;
    m_varParamManager = nullptr;
    QvUString reason;
    m_varParamManager = SVarParamManager::create(QvUString(u"qvrepvar.dll"), reason);
    if (m_varParamManager == nullptr && error != nullptr) *error = reason;
    return m_varParamManager;
}

int TWorkflowVariable::containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length,
                                                int& kind) {
    length = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    const size_t n = text.length();
    if (start + 1 >= n || text[start] != u'$') return 0;
    const QvUChar second = text[start + 1];
    if (second != u'$' && !qvIsVarNameChar(second)) return 0;
    size_t i = start + (second == u'$' ? 2 : 1);
    const size_t nameStart = i;
    while (i < n && qvIsVarNameChar(text[i])) ++i;
    if (second == u'$') {
        if (i == nameStart) return 0;
        length = i - start;
        kind = 0;
        return 1;
    }
    if (i < n && text[i] == u'.') {
        const size_t afterDot = ++i;
        while (i < n && qvIsVarNameChar(text[i])) ++i;
        if (i == afterDot) return 0;
    }
    length = i - start;
    kind = 1;
    return 1;
}
