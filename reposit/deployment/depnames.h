#pragma once
// What deployment groups, labels and queries share: one table of general name rules, the reserved
// words, the text a failed duplicate lookup leaves, and how they draw ids and store permissions.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TCacheManager;
class TPermField;
class TRepSecuredObject;
class TRepositoryBase;
class zostream;
template <class T>
class RWTPtrOrderedVector;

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

// Gives an object without an id one id drawn from sequence (through the cache manager when there
// is one, else the repository). 0 when the object has its id; -1 when the draw failed.
[[nodiscard]] int assignDeployObjectId(TRepSecuredObject& object, TRepositoryBase* repository,
                                       TCacheManager* cacheManager, const char* sequence);

// Stores the object's permissions as its repository's user, and logs storedMessage or
// notStoredMessage naming the object. The repository's answer.
[[nodiscard]] int updateDeployObjectPermissions(TRepSecuredObject& object, TRepositoryBase* repository,
                                                RWTPtrOrderedVector<TPermField>& permissions, zostream* log,
                                                int storedMessage, int notStoredMessage);
