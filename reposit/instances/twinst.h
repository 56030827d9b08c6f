#pragma once
// A transformation placed in a mapping. Only what the copy passes and the folder cache read so
// far: the mapping the instance belongs to, the transformation it instantiates, its object type
// and its own initialisation properties.

#include "reposit/object/reposobj.h"

class TRepWidget;
class TLoaderMapping;
class TRepInitProps;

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

    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    // The instance's own initialisation properties, or null. Not owned here yet: whoever
    // attaches them keeps them alive.
    TRepInitProps* getInitProps() const { return m_initProps; }
    void setInitProps(TRepInitProps* props) { m_initProps = props; }

  protected:
    TLoaderMapping* m_mapping = nullptr;
    TRepWidget* m_widget = nullptr;
    uint32_t m_objectType = 0;
    TRepInitProps* m_initProps = nullptr;  // not owned
};
