#include "reposit/workflows/alltask.h"

TAssignmentTask::~TAssignmentTask() {
    m_assignments.clearAndDestroy();
}
