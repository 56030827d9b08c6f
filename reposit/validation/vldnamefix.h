#pragma once
// Repairs of names that a database type or object kind does not allow.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;

// Replaces by "_" a first character that may not begin a name of that kind, then every character
// that may not stand in one (for database type dbType; -1: not database-bound). 1 when a
// character was replaced.
int replaceInvalidChars(QvUString& name, uint32_t kind, int dbType, TRepositoryBase* repository);
