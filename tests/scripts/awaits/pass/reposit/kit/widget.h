#pragma once
#include "reposit/platform/assert/qvawaits.h"

class TGear;  // declared only: not built
enum class TShape { Round };

// A comment that shows "class TGear { };" builds nothing.
class TWidget {
  public:
    int grow(int by);
    int spin() const;
    int shrink() const { return REPOSIT_AWAITS("TGear"), 0; }
    int turn(TGear* gear);
};
