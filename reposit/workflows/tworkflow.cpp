#include "reposit/workflows/tworkflow.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/workflows/tscheduler.h"

TWorkflow::~TWorkflow() {
    delete m_emailTask;
    delete m_scheduler;
}

int TWorkflow::fetchTask(unsigned /*taskId*/, unsigned /*version*/, unsigned /*objectType*/, TRepTask*& /*task*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TWorkflow::fetchScheduler(unsigned /*schedulerId*/, unsigned /*version*/, TRepScheduler*& /*scheduler*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TWorkflow::buildWorkflow(TObject* /*info*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

void TWorkflow::clearDeepFetchedInfo() {
    qvassert(__FILE__, __LINE__);
}
