#pragma once
// Name checks shared by every object kind that lets a user name something.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;

// Characters that may not stand in a name of kind `kind` (an object type; 22 database
// definitions, 82 workflow objects) for database type dbType (-1: not database-bound).
void getInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository);
// Characters that may not begin such a name.
void getFirstInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository);

// 1 when c may not begin a name of that kind; reason then holds message 32496 naming c.
int isFirstCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository);
// 1 when c may not stand in a name of that kind; reason then holds message 32497 naming c.
int isCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository);

// 1 when the name passes the general name rule of its kind; else 0 with the reason: 32500
// empty, 32498 80 characters or more, 32494 a leading digit, 32496 an illegal first
// character, 32499 a non-ASCII character under asciiOnly, 32495 a blank, 32497 another illegal
// character. Reserved words are not checked here.
int checkGeneralName(const QvUString& name, uint32_t kind, QvUString& reason, int dbType,
                     TRepositoryBase* repository, int asciiOnly);

// 1 when the name is one of the reserved words, ignoring case; the list is the same for every
// name kind.
int isReservedWord(const QvUString& name, uint32_t kind);
