#pragma once
// A transformation placed in a mapping. Only what the copy passes read so far: the mapping the
// instance belongs to and the transformation it instantiates.

#include "reposit/object/reposobj.h"

class TRepWidget;
class TLoaderMapping;

class TWidgetInstance : public TRepositObject {
  public:
    TWidgetInstance() = default;
    TWidgetInstance(const TWidgetInstance&) = default;
    TWidgetInstance& operator=(const TWidgetInstance&) = default;
    ~TWidgetInstance() override = default;

    // Both are borrowed; null when not set.
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setWidget(TRepWidget* widget) { m_widget = widget; }
    TRepWidget* getWidget() const { return m_widget; }

  protected:
    TLoaderMapping* m_mapping = nullptr;
    TRepWidget* m_widget = nullptr;
};
