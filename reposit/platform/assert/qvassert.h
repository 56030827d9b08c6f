#pragma once
// Assertion entry point: reports a failed check and returns, so the caller carries on along its
// safe path. The handler is process-wide and may be replaced by the host or a test.

using QvAssertHandler = void (*)(const char* file, int line);

// Reports a failed check at file:line through the installed handler and returns 0, so it can
// stand as the value of the failed condition. A line of 0 means file is the whole report (an
// operation the host did not supply, for one).
int qvassert(const char* file, int line);

// Installs a handler (null restores the default, one line on stderr); returns the previous one.
QvAssertHandler qvSetAssertHandler(QvAssertHandler handler);

// Checks cond; on failure reports this file and line. Evaluates to cond as 1 or 0.
#define QVASSERT(cond) ((cond) ? 1 : (qvassert(__FILE__, __LINE__), 0))
