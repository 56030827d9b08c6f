#pragma once
// Pausing the calling thread, through a function a test can replace so that retry loops can be
// checked without waiting.

// Unit of QvSleep's amount: 1 milliseconds, 2 seconds.
constexpr int kQvSleepMilliseconds = 1;
constexpr int kQvSleepSeconds = 2;

void QvSleep(unsigned amount, int unit);

using QvSleepFunction = void (*)(unsigned amount, int unit);
// Installs the function QvSleep calls (null restores the real pause); returns the previous one.
QvSleepFunction qvSetSleepFunction(QvSleepFunction function);
