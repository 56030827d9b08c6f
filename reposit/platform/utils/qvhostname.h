#pragma once
// The name of the computer this process runs on, as version records show it.

#include "reposit/platform/i18n/qvustring.h"

// The host's own name; empty when the system does not give one.
QvUString QvGetCurrentComputerName();
// The host's canonical name as the resolver knows it; the plain name when it cannot be resolved.
QvUString QvGetCurrentComputerFullyQualifiedName();
