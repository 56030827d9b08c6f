#pragma once
// The object tests count assertion reports with the reference host's scope.

#include "tests/host/refassert.h"

using AssertRecorder = RefAssertScope;
