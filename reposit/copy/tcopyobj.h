#pragma once
// Helpers of the object copy: whether shortcuts can be kept between two repositories, whether two
// handles denote the same object or place, and the order in which composite kinds are finished.

#include <cstdint>

class TRepositoryBase;
class TRepositObject;
class TRepTable;
class TWidgetInstance;

class TCopyObjectHelper {
  public:
    // Whether shortcuts can stay shortcuts when copying from source to target; the outs (either may
    // be null) say whether they are re-pointed as global or as local shortcuts.
    static int canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, int* convertToGlobal,
                               int* convertToLocal);
    // The same for the shortcut through which object is held.
    static int canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, TRepositObject* object,
                               int* convertToGlobal, int* convertToLocal);
    // 1 when a's type comes before b's in the order composites are finished.
    static int isLessComposite(const TRepositObject* a, const TRepositObject* b);
    static int isSameLocation(const TRepositoryBase* a, const TRepositoryBase* b);
    static int isSameObject(const TRepositObject* a, const TRepositObject* b);
    static int isWidgetType(uint32_t objectType);
    // Marks what depends on target for invalidation when source's replacement is not compatible.
    static void setInvalidateFlags(TRepositObject* source, TRepositObject* target);

    // ---- attribute propagation ----
    // Carries the definition's attribute values onto its instance, node by node; without force an
    // attribute the user modified keeps its value, and a fixed one is never touched. 1 when at
    // least one value was copied; 0 when either has no attribute tree or the trees differ.
    static int propagateAtts(TRepTable* definition, TWidgetInstance* instance, int force);
};
