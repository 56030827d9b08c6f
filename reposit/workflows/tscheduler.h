#pragma once
// The scheduler: when a workflow runs. Only what the repository's pre-save check marks is here so
// far.

#include "reposit/object/reposobj.h"

class TRepScheduler : public TRepositObject {
  public:
    TRepScheduler() = default;
    TRepScheduler(const TRepScheduler&) = default;
    TRepScheduler& operator=(const TRepScheduler&) = default;
    ~TRepScheduler() override = default;

    uint32_t getObjectType() const override { return 69; }

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;
};
