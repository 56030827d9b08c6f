#pragma once
// Reversible encoding of secrets that are stored or archived (passwords, domain keys): AES-256-GCM
// under a process-wide key, written as unpadded base64url text of nonce, cipher text and tag.
// The host sets the key its stored secrets were encoded with; until it does, encoding and decoding
// fail.

#include <cstddef>

#include "reposit/platform/i18n/qvustring.h"

// Encodes text (as UTF-8) into out. Returns 0, or -1 with out emptied when encoding fails or no
// key is set.
[[nodiscard]] int encryptString(const QvUChar* text, QvUString& out);
// Decodes what encryptString wrote. Returns 0, or -1 with out emptied when the text is not an
// encoding under the current key (tampered, truncated or foreign) or no key is set.
[[nodiscard]] int decryptString(const QvUChar* text, QvUString& out);

// Installs the key (32 bytes); null removes it. Returns 0, or -1 for a wrong size (the key held
// before stays).
[[nodiscard]] int qvSetEncryptionKey(const unsigned char* key, size_t size);
// 1 once the host has set a key, 0 before.
int qvIsEncryptionKeySet();
