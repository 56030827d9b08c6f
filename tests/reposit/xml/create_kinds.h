#pragma once
// Small stand-in kinds registered under the class ids of kinds that import creates, so creation
// by element, the register and the contexts can be exercised before those kinds exist. Each
// records what import did to it.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"

class TCacheManager;

namespace xt {

class TKind : public TRepositObject {
  public:
    uint32_t getObjectType() const override { return m_type; }
    QvUString getDispName() const override { return m_name; }
    QvUString getExtraName() const override { return m_extra; }

    uint32_t m_type = 0;
    QvUString m_name;
    QvUString m_extra;
    int m_errorDisplay = 1;
    TCacheManager* m_cache = nullptr;
    int m_mapplet = 0;
    TRepositObject* m_mappletWidget = nullptr;  // owned
    TRepositObject* m_field = nullptr;          // owned
    unsigned m_fieldId = 0;

    ~TKind() override {
        delete m_mappletWidget;
        delete m_field;
    }
};

// A kind with its own runtime class registered under the given id.
#define XT_KIND(Name)           \
    class Name : public TKind { \
        QV_DECLARE_SERIAL(Name) \
    };

XT_KIND(TSourceFieldAttr)
XT_KIND(TTargetFieldAttr)
XT_KIND(TSrcXMLInfo)
XT_KIND(TTargXMLInfo)
XT_KIND(TRepXMLInfo)
XT_KIND(TRepMMDMetaExt)
XT_KIND(TWorkflow)
XT_KIND(TSourceField)
XT_KIND(TRepSource)
XT_KIND(TRepTarget)
XT_KIND(TLoaderMapping)
XT_KIND(TMappletWidget)
XT_KIND(TRepSessionExtension)

#undef XT_KIND

}  // namespace xt
