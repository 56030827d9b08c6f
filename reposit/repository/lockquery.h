#pragma once
// The lock queries of the saved kinds are one text with numbers between its pieces. Each kind
// keeps its own table of pieces; this puts the numbers in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "reposit/platform/i18n/qvustring.h"

// What follows a piece of a lock query.
enum class LockValue {
    ObjectId,
    ObjectType,
    SubjectId,
    VersionId,
    ShortcutType,
    FolderVersion,
    Folder,
    RepositId,
    Repository,
    Count
};

struct LockPiece {
    const QvUChar* text;
    LockValue value;
};

// The numbers, indexed by LockValue. The three type constants of folder versions (28), folders
// (29) and repositories (43) are filled in by default.
struct LockValues {
    LockValues();
    void set(LockValue value, const QvUString& text) { m_texts[static_cast<size_t>(value)] = text; }
    const QvUString& get(LockValue value) const { return m_texts[static_cast<size_t>(value)]; }

  private:
    std::array<QvUString, static_cast<size_t>(LockValue::Count)> m_texts;
};

// Ids as the host stores them: signed (an id of a global repository reads negative) or unsigned.
QvUString lockSignedText(uint32_t value);
QvUString lockUnsignedText(uint32_t value);

// Every piece followed by its value.
QvUString assembleLockQuery(std::span<const LockPiece> pieces, const LockValues& values);
