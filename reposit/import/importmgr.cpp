#include "reposit/import/importmgr.h"

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/xml/imppars.h"

namespace {

// The model and the document-type path its entity handler serves; the model owns the handler.
// Each thread has its own, so an import on one thread never shares handlers, parse state or
// document type with an import on another. Made by the thread's first set-up, freed when the
// thread ends.
struct ImportParserState {
    std::unique_ptr<TXMLParse> model;
    QvUString dtdPath;
};

ImportParserState& parserState() {
    thread_local ImportParserState state;
    return state;
}

}  // namespace

// ---- TImportParser ----

TImportParser& TImportParser::operator=(const TImportParser& other) {
    if (this != &other) m_stream = other.m_stream;
    return *this;
}

TImportParser::~TImportParser() {
    delete m_errorHandler;
}

int TImportParser::addHandler(TXMLSAXHandler* handler) {
    TXMLParse* model = parserState().model.get();
    if (!QVASSERT(model != nullptr) || handler == nullptr) return -1;
    if (model->addSAXHandler(handler) != 0) return -1;
    delete m_errorHandler;
    m_errorHandler = new TRepXMLErrorHandler(m_stream);
    model->setErrorHandler(m_errorHandler);
    model->setMessageStream(m_stream);
    return 0;
}

int TImportParser::parse(const QvUString& fileName) {
    TXMLParse* model = parserState().model.get();
    if (!QVASSERT(model != nullptr)) return -1;
    return model->parse(fileName) == 0 ? 0 : -1;
}

int TImportParser::removeHandler(TXMLSAXHandler* handler) {
    TXMLParse* model = parserState().model.get();
    if (model == nullptr) return -1;
    const int result = model->removeSAXHandler(handler);
    if (m_errorHandler != nullptr && model->getErrorHandler() == m_errorHandler)
        model->setErrorHandler(nullptr);
    delete m_errorHandler;
    m_errorHandler = nullptr;
    return result == 0 ? 0 : -1;
}

// ---- TImportManager ----

TImportManager::TImportManager(const QvUString& importFileName, const QvUString& dtdPath)
    : m_importFileName(importFileName), m_dtdPath(dtdPath) {}

TImportManager::~TImportManager() = default;

int TImportManager::initParser(const QvUString& dtdPath) {
    if (!QVASSERT(!dtdPath.isEmpty())) return -1;
    ImportParserState& state = parserState();
    if (state.model && state.dtdPath == dtdPath) return 0;
    auto handler = std::make_unique<TRepXMLEntityHandler>(dtdPath);
    if (handler->existsFile() != 0) return -1;
    if (!state.model) state.model = std::make_unique<TXMLParse>();
    delete state.model->getEntityHandler();
    state.model->setEntityHandler(handler.release());
    state.dtdPath = dtdPath;
    return 0;
}
