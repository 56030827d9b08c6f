#pragma once
// Transformation definitions. Only what the copy state managers read so far: a mapplet is told
// apart from other transformations by its class.

#include "reposit/source_target/tsrctarg.h"

class TRepWidget : public TRepTable {
  public:
    TRepWidget() = default;
    TRepWidget(const TRepWidget&) = default;
    TRepWidget& operator=(const TRepWidget&) = default;
    ~TRepWidget() override = default;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;
};

class TMappletWidget : public TRepWidget {
  public:
    TMappletWidget() = default;
    TMappletWidget(const TMappletWidget&) = default;
    TMappletWidget& operator=(const TMappletWidget&) = default;
    ~TMappletWidget() override = default;
};
