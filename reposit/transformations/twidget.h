#pragma once
// Transformation definitions. Only what the copy state managers and the folder caches read so far:
// a mapplet is told apart from other transformations by its class, and carries its mapping.

#include <cstdint>
#include <typeinfo>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsrctarg.h"

class TLoaderMapping;
class TTableField;
class TRepInitProps;

class TRepWidget : public TRepTable {
  public:
    TRepWidget() = default;
    TRepWidget(const TRepWidget&) = default;
    TRepWidget& operator=(const TRepWidget&) = default;
    ~TRepWidget() override = default;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    uint32_t getObjectType() const override { return m_widgetType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    int isReusable() const override { return m_reusable; }
    // Transformations are the same transformation when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }

    // The initialisation properties of a reusable transformation, or null. Not owned here yet:
    // whoever attaches them keeps them alive.
    TRepInitProps* getInitProps() const { return m_initProps; }
    void setInitProps(TRepInitProps* props) { m_initProps = props; }

    // The port with that name, or with that field id (kept by the transformation); null when
    // there is none. Ports come with the transformation model: until then a look-up is reported
    // and finds nothing.
    virtual TTableField* getField(const QvUString& /*name*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    virtual TTableField* getField(uint32_t /*fieldId*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_widgetType = 0;
    int m_reusable = 0;

  private:
    TRepInitProps* m_initProps = nullptr;  // not owned
};

class TMappletWidget : public TRepWidget {
  public:
    TMappletWidget() { m_widgetType = 44; }
    TMappletWidget(const TMappletWidget&) = default;
    TMappletWidget& operator=(const TMappletWidget&) = default;
    ~TMappletWidget() override = default;

    // The mapplet's mapping, or null. Not owned here yet: whoever attaches it keeps it alive.
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }

  private:
    TLoaderMapping* m_mapping = nullptr;  // not owned
};

// The transformation of an ERP source qualifier; SAP output ports name its ports.
class TERPDSQWidget : public TRepWidget {
  public:
    TERPDSQWidget() { m_widgetType = 45; }
    TERPDSQWidget(const TERPDSQWidget&) = default;
    TERPDSQWidget& operator=(const TERPDSQWidget&) = default;
    ~TERPDSQWidget() override = default;
};
