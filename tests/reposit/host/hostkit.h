#pragma once
// What the host tests of folders and shortcuts make alike.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/ttarget.h"

class TRepositoryBase;

// A new target of database type 1 with the one field ORDER_ID, marked new, as an editor makes
// one; null when the field is refused. The caller owns it (until a cache takes it).
inline TRepTarget* newOrdersTarget(TRepositoryBase* repository, const QvUString& name) {
    auto* target = new TRepTarget;
    target->changeReposit(repository);
    target->setName(name);
    TTableField* field = nullptr;
    if (target->changeDbType(1) == 0 ||
        target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0) {
        delete target;
        return nullptr;
    }
    target->setNew(1);
    return target;
}
