#pragma once
// Whether a database object belongs to the repository schema. Hosts call these by name.

#include "reposit/platform/i18n/qvustring.h"

extern "C" {
// 1 when name (null-terminated 16-bit text) is a repository table or view, else 0.
int IsARepositTbl(const char16_t* name);
// 1 when name is one of the repository's procedure and constraint names, else 0.
int IsARepositSP(const char16_t* name);
}
