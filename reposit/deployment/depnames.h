#pragma once
// The name rules that deployment groups, labels and queries share: one table of general rules,
// the reserved words, and the text a failed duplicate lookup leaves.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepSecuredObject;
class TRepositoryBase;

// 1 when the name passes the general rules of objectType (93 queries, 94 groups, 95 labels); else
// 0 with reason set to the first rule broken: 32500 empty, 32498 80 characters or more, 32994 a
// blank first or last, 32494 a leading digit, 32496 an illegal first character, 32497 an illegal
// character. Blanks and punctuation inside the name are allowed.
int checkDeployObjectGeneralName(const QvUString& name, uint32_t objectType, QvUString& reason);

// 1 when the name is no reserved word; else 0 after the object's error became message 32502
// naming the word in upper case. The object's error is cleared first.
int checkDeployObjectReservedWord(TRepSecuredObject& object, const QvUString& name, uint32_t objectType);

// The error of a by-name lookup the repository could not answer: its own error text, or the
// generic message when it left none.
QvUString deployLookupFailureText(const TRepositoryBase* repository);
