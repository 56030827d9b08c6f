/*
 * Formats ids as text and joins query pieces with their values; set the values a table uses before
 * assembling it.
 */
#include "reposit/repository/lockquery.h"

#include <string>
#include <utility>

LockValues::LockValues() {
    set(LockValue::FolderVersion, QvUString(u"28"));
    set(LockValue::Folder, QvUString(u"29"));
    set(LockValue::Repository, QvUString(u"43"));
}

// For 0x80000001 this gives "-2147483647", while lockUnsignedText gives "2147483649".
QvUString lockSignedText(uint32_t value) {
    return QvUString::format(u"%d", static_cast<int32_t>(value));
}

QvUString lockUnsignedText(uint32_t value) {
    return QvUString::format(u"%u", value);
}

QvUString assembleLockQuery(std::span<const LockPiece> pieces, const LockValues& values) {
    std::u16string text;
    // Only a starting size; a longer query makes the string grow.
    text.reserve(2048);
    for (const LockPiece& piece : pieces) {
        text += piece.text;
        text += values.get(piece.value).str();
    }
    return QvUString(std::move(text));
}
