#pragma once
// Globally unique id texts (32 hex digits in the 8-4-4-4-12 grouping), through a function a test
// can replace so that the ids it checks are predictable.

#include "reposit/platform/i18n/qvustring.h"

// 0 with a fresh id in out, or -1 (out emptied) when none could be made.
int QvCreateNewGID(QvUString& out);

using QvGIDFunction = int (*)(QvUString& out);
// Installs the function QvCreateNewGID calls (null restores the real one); returns the previous one.
QvGIDFunction qvSetGIDFunction(QvGIDFunction function);
