#pragma once
// The serialisable classes of tasks, workflows, schedulers and run logs: (class, base, class id).
// The ids are written into every archive and message; they are permanent and never renumbered.
// Each class passes its id from here to its registration in its .cpp, and a test checks every
// registration against this list. The run-log classes 600, 605 and 612 are registered but never
// created by id.

#define REPOSIT_WORKFLOW_CLASSES(X)                 \
    X(AssignTaskInstServer, TObject, 145)           \
    X(TTaskInstDep, TDepObject, 146)                \
    X(TWorkflow, TRepTask, 502)                     \
    X(TWflowVarPersistValue, TRepositObject, 512)   \
    X(TWorkflowVariable, TRepositObject, 513)       \
    X(TWorkflowEvent, TRepositObject, 514)          \
    X(TTaskDependency, TRepositObject, 529)         \
    X(TWorkflowExpr, TRepositObject, 530)           \
    X(TTaskInstance, TRepositObject, 531)           \
    X(TTimerTask, TRepTask, 541)                    \
    X(TRepScheduler, TRepositObject, 548)           \
    X(TRepSchedulerLogic, TRepositObject, 549)      \
    X(TWorkflowInfo, TObject, 554)                  \
    X(TRepWFlowHierarchy, TRepositObject, 558)      \
    X(TRepTaskLog, TLogNode, 600)                   \
    X(TRepWorkflowCacheLog, TObject, 601)           \
    X(TRepWorkflowDepRunLog, TObject, 602)          \
    X(TRepWorkflowVarRunLog, TObject, 603)          \
    X(TRepTaskInstRunLog, TRepTaskLog, 604)         \
    X(TWorkflowWorkletLog, TRepTaskLog, 605)        \
    X(TRepWorkletRunLog, TWorkflowWorkletLog, 606)  \
    X(TRepWorkflowRunLog, TWorkflowWorkletLog, 607) \
    X(TRepSessWidgInstLog, TObject, 608)            \
    X(TRepSessTaskLog, TObject, 609)                \
    X(TLogNode, TObject, 612)                       \
    X(TRepWorkflowCacheEntry, TObject, 620)         \
    X(TRepSessWidgInstLogDetail, TObject, 623)

enum eWorkflowClassId : unsigned short {
#define REPOSIT_WORKFLOW_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_WORKFLOW_CLASSES(REPOSIT_WORKFLOW_CLASS_ID)
#undef REPOSIT_WORKFLOW_CLASS_ID
};
