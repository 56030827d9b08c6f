#pragma once
// Reading one attribute of an instance kind: the node found by its number within the kind in
// the tree the caller chose (a partition's, or the instance's own), its value as an integer or
// as text. A missing tree or node is reported and reads as 0 or empty. Internal to the kinds'
// sources.

#include <cstdint>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"

namespace instattr {

inline TRepObjectAttr* node(TRepObjectAttr* root, uint32_t id) {
    if (!QVASSERT(root != nullptr)) return nullptr;
    TRepObjectAttr* found = root->find(id, 0);
    QVASSERT(found != nullptr);
    return found;
}

inline int intOf(TRepObjectAttr* root, uint32_t id) {
    TRepObjectAttr* found = node(root, id);
    return found != nullptr ? qvUToI(found->getAttrValue().c_str()) : 0;
}

inline QvUString textOf(TRepObjectAttr* root, uint32_t id) {
    TRepObjectAttr* found = node(root, id);
    return found != nullptr ? found->getAttrValue() : QvUString();
}

// A transformation scope read from the instance's own tree. A scope is a plain enumeration: an
// attribute allowing server variables (definition flag value 4) here is a broken definition.
inline int ownScopeOf(TRepObjectAttr* ownRoot, uint32_t id) {
    TRepObjectAttr* found = node(ownRoot, id);
    if (found == nullptr) return 0;
    QVASSERT((found->getFlags() & 4) == 0);
    return qvUToI(found->getAttrValue().c_str());
}

}  // namespace instattr
