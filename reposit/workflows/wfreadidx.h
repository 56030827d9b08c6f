#pragma once
// Look-ups by name that reading a workflow's element makes once per child: while the element is
// read they go through an index, so that each costs the same however many instances and tasks
// the workflow holds; otherwise through the workflow's own scans. The answers are the scans'.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepTask;
class TWorkflow;

// The id of the first live instance of that name ignoring case; 0 when none.
uint32_t wfxReadInstanceId(const TWorkflow& workflow, const QvUString& name);
// The first task of the task set with that name ignoring case and that reusable flag; null when
// none. The task stays the workflow's.
TRepTask* wfxReadTask(const TWorkflow& workflow, const QvUString& name, int reusable);
// Closes the workflow's index, if open; a workflow that goes calls it.
void wfxDropReadIndex(const TWorkflow& workflow);
