#pragma once
// Repairs of names that a database type or object kind does not allow.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;

// Replaces by "_" a first character that may not begin a name of that kind, then every character
// that may not stand in one (for database type dbType; -1: not database-bound). 1 when a
// character was replaced.
int replaceInvalidChars(QvUString& name, uint32_t kind, int dbType, TRepositoryBase* repository);

// The host's name repair: an empty name becomes "_", a reserved word gets "_" in front, a first
// character that may not begin a name (or else a digit) becomes "_", the characters the kind does
// not allow become "_", and a name of 80 characters or more is cut to 75. changed is 1 when any
// step altered the name. -1 (name unchanged) for a database type as iCheckName refuses it, else 0.
[[nodiscard]] int iFixName(QvUString& name, int& changed, uint32_t kind, int dbType,
                           TRepositoryBase* repository);
