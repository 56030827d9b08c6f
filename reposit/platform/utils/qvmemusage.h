#pragma once
// How much of the machine's memory is in use, for callers that release what they can while
// memory is short. The reading can be replaced, so that such callers can be exercised without
// filling the machine's memory.

// Percent (0 to 100) of the machine's memory in use; 0 when it cannot be read.
int QvGetSystemMemoryUsagePercent();

// The function that reads the percentage; null restores the machine's own reading. Returns the
// function installed before.
using QvMemoryUsageFn = int (*)();
QvMemoryUsageFn qvSetMemoryUsageReader(QvMemoryUsageFn reader);
