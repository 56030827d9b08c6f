#pragma once
// An import context for one "METADATAEXTENSION" element that keeps the warnings and errors the
// value and its owner report, as text.

#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/impmgr.h"

class MetaExtRecordingContext : public TImportContext {
  public:
    MetaExtRecordingContext(const TXMLAttributeList* attributes, TRepositoryBase* repository)
        : TImportContext(QvUString(u"METADATAEXTENSION"), 43, attributes, nullptr, repository, nullptr,
                         nullptr, nullptr, 0) {
        setStoreDataMaps(&m_general, &m_fields);
    }
    void reportWarning(const QvUString& text, int) override { warnings.push_back(text.toUtf8()); }
    void reportError(const QvUString& text, int) override { errors.push_back(text.toUtf8()); }

    std::vector<std::string> warnings;
    std::vector<std::string> errors;

  private:
    TXmlImpStoreDataMap m_general;
    TXmlImpStoreDataMap m_fields;
};
