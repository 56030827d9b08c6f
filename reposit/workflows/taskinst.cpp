#include "reposit/workflows/taskinst.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/workflows/treptask.h"

uint32_t TTaskInstance::getTaskId() const {
    return m_task != nullptr ? m_task->getObjectId() : m_taskId;
}

int TTaskInstance::deepFetch() {
    qvassert(__FILE__, __LINE__);
    return -1;
}

TRepServerInfo* TTaskInstance::getServer() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

int TTaskInstance::compareInstances(TTaskInstance*, RWTPtrOrderedVector<TDiffNODE>&, unsigned char, int) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

enum : unsigned short { CLASSID_TTaskInstDep = 146 };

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
