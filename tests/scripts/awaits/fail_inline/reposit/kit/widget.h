/*
 * spin has its body in the class, while grow names it and answers -1.
 */
#pragma once
#include "reposit/platform/assert/qvawaits.h"

class TWidget {
  public:
    int spin() const { return 3; }
    int grow() { return REPOSIT_AWAITS("TWidget::spin"), -1; }
};
