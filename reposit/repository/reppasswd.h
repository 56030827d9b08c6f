#pragma once
// Encoding of passwords and keys as the repository stores them (registry records, attribute
// values, domain keys). An encoded or decoded text that would reach 79 characters is given back
// empty: the stored columns hold no more.

#include "reposit/platform/i18n/qvustring.h"

int encryptPassword(const QvUChar* text, QvUString& out);
int decryptPassword(const QvUChar* text, QvUString& out);
