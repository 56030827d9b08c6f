#include "reposit/copy/tcopyobj.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1rules.h"

namespace {

constexpr uint32_t kGlobalIdOffset = 0x7FFFFFFF;

// Object types in the order composite objects are finished.
constexpr uint32_t kCompositeOrder[] = {25, 24, 21, 73, 74, 75, 76, 77, 58, 65, 72, 68,
                                        69, 66, 67, 59, 60, 61, 62, 63, 64, 91, 70, 71};

// Transformation types.
constexpr uint32_t kTcopyobjWidgetTypes[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                             23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};

size_t compositeRank(uint32_t type) {
    const auto* it = std::find(std::begin(kCompositeOrder), std::end(kCompositeOrder), type);
    return static_cast<size_t>(it - std::begin(kCompositeOrder));
}

void* connectorOf(TRepositoryBase* repository) {
    return repository ? repository->getConnectorObject() : nullptr;
}

// The repository named by the connector of other, when both are given and have one.
bool sameConnector(TRepositoryBase* a, TRepositoryBase* b) {
    if (!a || !b) return false;
    void* ca = connectorOf(a);
    return ca != nullptr && ca == connectorOf(b);
}

void setOut(int* out, int value) {
    if (out) *out = value;
}

// Whether the shortcut refers to target: a global shortcut names its repository, a local one
// refers to the repository the object is held in.
bool refersTo(const TRepShortCut* shortcut, const TRepositObject* object, const TRepositoryBase* target) {
    if (shortcut->isGlobal() || !shortcut->m_refRepositoryName.isEmpty())
        return shortcut->m_refRepositoryName.equalsIgnoreCase(target->getRepName()) != 0;
    return TCopyObjectHelper::isSameLocation(object->getRepository(), target) != 0;
}

}  // namespace

int TCopyObjectHelper::canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, int* convertToGlobal,
                                       int* convertToLocal) {
    setOut(convertToGlobal, 0);
    setOut(convertToLocal, 0);
    if (!source || !target) return 0;
    if (connectorOf(source) == connectorOf(target) && source->getRepName() == target->getRepName() &&
        source->getConnectInfo2() == target->getConnectInfo2() &&
        source->getRepositID() == target->getRepositID())
        return 1;
    if (sameConnector(target->getGlobalRepository(), source)) {
        setOut(convertToGlobal, 1);
        return 1;
    }
    if (sameConnector(source->getGlobalRepository(), target)) {
        setOut(convertToLocal, 1);
        return 1;
    }
    if (sameConnector(source->getGlobalRepository(), target->getGlobalRepository()) &&
        connectorOf(source) != connectorOf(target))
        return 1;
    return 0;
}

int TCopyObjectHelper::canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target,
                                       TRepositObject* object, int* convertToGlobal, int* convertToLocal) {
    setOut(convertToGlobal, 0);
    setOut(convertToLocal, 0);
    if (!source || !target || !object) return 1;
    const TRepShortCut* shortcut = object->getShortcutObject();
    if (!shortcut) return 1;
    if (object->getSubjectId(1) == target->getProjId() && refersTo(shortcut, object, target)) return 0;
    if (sameConnector(target->getGlobalRepository(), source)) {
        setOut(convertToGlobal, 1);
        return 1;
    }
    if (sameConnector(source->getGlobalRepository(), target)) {
        if (shortcut->getObjectId() < kGlobalIdOffset) return 0;
        setOut(convertToLocal, 1);
        return 1;
    }
    if (sameConnector(source->getGlobalRepository(), target->getGlobalRepository()) &&
        connectorOf(source) != connectorOf(target))
        return shortcut->getObjectId() > kGlobalIdOffset - 1 ? 1 : 0;
    return 1;
}

int TCopyObjectHelper::isLessComposite(const TRepositObject* a, const TRepositObject* b) {
    if (!QVASSERT(a) || !QVASSERT(b)) return 0;
    const size_t ra = compositeRank(a->getObjectType());
    const size_t rb = compositeRank(b->getObjectType());
    return ra < std::size(kCompositeOrder) && ra < rb ? 1 : 0;
}

int TCopyObjectHelper::isSameLocation(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (!a || !b) return 0;
    return a->getRepName().equalsIgnoreCase(b->getRepName()) &&
                   a->getConnectInfo2().equalsIgnoreCase(b->getConnectInfo2()) &&
                   a->getRepositID() == b->getRepositID() && a->getReservedWord29() == b->getReservedWord29()
               ? 1
               : 0;
}

int TCopyObjectHelper::isSameObject(const TRepositObject* a, const TRepositObject* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    return isSameLocation(a->getRepository(), b->getRepository()) && a->getObjectId() == b->getObjectId() &&
                   a->getObjectType() == b->getObjectType() && a->getObjectSubType() == b->getObjectSubType()
               ? 1
               : 0;
}

int TCopyObjectHelper::isWidgetType(uint32_t objectType) {
    return std::find(std::begin(kTcopyobjWidgetTypes), std::end(kTcopyobjWidgetTypes), objectType) !=
                   std::end(kTcopyobjWidgetTypes)
               ? 1
               : 0;
}

void TCopyObjectHelper::setInvalidateFlags(TRepositObject* /*source*/, TRepositObject* /*target*/) {
    // Comparing a replacing object with the one it replaces is the object copy's own rule, not
    // built yet: every call is reported and marks nothing.
    REPOSIT_AWAITS("TCopyObjectHelper::setInvalidateFlags");
}

// ---- attribute propagation ----

int TCopyObjectHelper::propagateAtts(TRepTable* definition, TWidgetInstance* instance, int force) {
    if (!QVASSERT(definition != nullptr) || !QVASSERT(instance != nullptr)) return 0;
    TRepObjectAttr* from = definition->getAttributes();
    TRepObjectAttr* to = instance->getAttributes();
    if (from == nullptr || to == nullptr) return 0;
    QVASSERT(definition->getObjectType() == instance->getWidgetType());
    // The lists borrow the nodes: deleting them leaves the trees alone.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> fromNodes(from->flattenTree());
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> toNodes(to->flattenTree());
    if (fromNodes == nullptr || toNodes == nullptr) return 0;
    if (!QVASSERT(fromNodes->entries() == toNodes->entries())) return 0;
    int copied = 0;
    for (size_t i = 0; i < toNodes->entries(); ++i) {
        TRepObjectAttr* source = (*fromNodes)[i];
        TRepObjectAttr* target = (*toNodes)[i];
        if (!QVASSERT(source->getAttrId() == target->getAttrId())) continue;
        if (!force && target->isModified()) continue;
        if (target->getCheckState(widgetrules::kMarkFixed) != 0) continue;
        target->setValue(source->getAttrValue());
        copied = 1;
    }
    return copied;
}
