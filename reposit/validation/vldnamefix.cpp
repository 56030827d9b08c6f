/*
 * Repairs a name in place by the character sets and reserved words of its object kind: iFixName
 * runs its steps in a fixed order and leaves the general replacement to replaceInvalidChars, which
 * also works alone.
 */
#include "reposit/validation/vldnamefix.h"

#include "reposit/validation/vldhlper.h"

namespace {

constexpr size_t kTooLong = 80;
// A cut name leaves room for a suffix that makes it unique again.
constexpr size_t kCutLength = 75;

}  // namespace

int replaceInvalidChars(QvUString& name, uint32_t kind, int dbType, TRepositoryBase* repository) {
    if (name.isEmpty()) return 0;
    QvUString firstSet, set;
    getFirstInvalidChars(firstSet, kind, dbType, repository);
    getInvalidChars(set, kind, dbType, repository);
    std::u16string text(name.c_str(), name.length());
    bool changed = false;
    // An underscore put in its own place is no change, even where a type refuses it.
    if (text[0] != u'_' && firstSet.find(text[0]) != QvUString::npos) {
        text[0] = u'_';
        changed = true;
    }
    for (char16_t& c : text) {
        if (c != u'_' && set.find(c) != QvUString::npos) {
            c = u'_';
            changed = true;
        }
    }
    if (changed) name = QvUString(text.c_str(), text.length());
    return changed ? 1 : 0;
}

int iFixName(QvUString& name, int& changed, uint32_t kind, int dbType, TRepositoryBase* repository) {
    changed = 0;
    if (!isNameDbTypeValid(kind, dbType, repository)) return -1;
    if (name.isEmpty()) {
        name = u"_";
        changed = 1;
    }
    // Done before the first-character test, which then sees the new underscore and leaves the
    // word's own first letter to the later pass.
    if (isReservedWord(name, kind)) {
        name.insert(0, u"_");
        changed = 1;
    }
    QvUString firstSet;
    getFirstInvalidChars(firstSet, kind, dbType, repository);
    const QvUChar first = name[0];
    // A digit in front is replaced here even when the set does not list it, so "1abc" becomes
    // "_abc"; replaceInvalidChars goes by the sets alone.
    if (first != u'_' && (firstSet.find(first) != QvUString::npos || qvUIsAnyDigit(first))) {
        name.replace(0, 1, u"_");
        changed = 1;
    }
    if (replaceInvalidChars(name, kind, dbType, repository)) changed = 1;
    // Comes last because the underscore put in front can lengthen the name by one.
    if (name.length() >= kTooLong) {
        name = name.subString(0, kCutLength);
        changed = 1;
    }
    return 0;
}
