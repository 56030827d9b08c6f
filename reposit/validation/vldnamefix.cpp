#include "reposit/validation/vldnamefix.h"

#include "reposit/validation/vldhlper.h"

int replaceInvalidChars(QvUString& name, uint32_t kind, int dbType, TRepositoryBase* repository) {
    if (name.isEmpty()) return 0;
    QvUString firstSet, set;
    getFirstInvalidChars(firstSet, kind, dbType, repository);
    getInvalidChars(set, kind, dbType, repository);
    std::u16string text(name.c_str(), name.length());
    bool changed = false;
    if (firstSet.find(text[0]) != QvUString::npos) {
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
