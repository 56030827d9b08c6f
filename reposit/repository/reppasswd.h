#pragma once
// Encoding of passwords and keys as the repository stores them (registry records, attribute
// values, domain keys). The clear text is at most 78 characters; its encoded form is as long as
// the encoding needs (at most 350 characters for 78 clear characters).

#include "reposit/platform/i18n/qvustring.h"

// Encodes text into out. Returns 0, or -1 with out emptied when the clear text has 79 characters
// or more, or the encoding fails (no key set: qvIsEncryptionKeySet).
[[nodiscard]] int encryptPassword(const QvUChar* text, QvUString& out);
// Decodes a stored value into out. An empty stored value is an empty password (0). Returns -1
// with out emptied when the value is not an encoding under the current key, or decodes to 79
// characters or more: undecodable is never read as empty.
[[nodiscard]] int decryptPassword(const QvUChar* text, QvUString& out);
// Overwrites every unit of the text's buffer, the spare room past its end included (where a
// longer text held before may still sit), then empties it: a held password must not stay
// readable in memory that goes back to the heap.
void wipeSecret(QvUString& text);
