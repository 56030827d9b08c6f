// The parse anchor of the XML benchmarks: a bare SAX2 reader set up as the project's reader is,
// with handlers that do nothing.
#pragma once

#include <string>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlsax.h"

namespace bench {

// The parser features the project's reader sets (no
// namespace processing, no schema, no validation, no default entity resolution, the same entity
// expansion limit) and handlers that do nothing.
inline bool bareParse(const std::string& path) {
    using namespace XERCES_CPP_NAMESPACE;
    SecurityManager security;
    security.setEntityExpansionLimit(TXMLSAXModel::s_entityExpansionLimit);
    SAX2XMLReaderImpl reader;
    DefaultHandler handler;
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    reader.setLexicalHandler(&handler);
    reader.setDeclarationHandler(&handler);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadSchema, false);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &security);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgXercesDynamic, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    const QvUString name(path.c_str());
    LocalFileInputSource in(name.c_str());
    reader.parse(in);
    return reader.getErrorCount() == 0;
}

}  // namespace bench
