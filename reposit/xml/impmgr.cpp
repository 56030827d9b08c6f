/*
 * Gives an XML import one object through which a reader sees its element's attributes, looks up
 * other objects, parks data for later and reports problems. Look-ups go either to the import
 * folder cache, reached by casting the cache manager, or to the handler, whose answers are passed
 * back unchanged. Messages go to the feedback when there is one and otherwise to the log. Parked
 * data live in two maps lent to the context, so the handler and both maps must be set before the
 * calls that need them.
 */
#include "reposit/xml/impmgr.h"

#include "reposit/import/impfeedback.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/imphandler.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/xmlkinds.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// A datum carrying either of these two ids is parked in the field map by saveData; any other id
// goes to the general map.
constexpr int kReferencedFieldAttr = 226;  // "REFERENCEDFIELD"
constexpr int kSrcFieldAttr = 282;         // "SRCFIELD"
// The one object type for which getImportedObject passes on a database definition name.
constexpr unsigned kImpmgrSourceType = 1;
// A bit tested in the import options: options 3 has it set (3 & 2 = 2), options 5 does not (5 & 2
// = 0).
constexpr unsigned kResolveSourcesThroughHandler = 0x2;
constexpr int kWarningMessage = 62028;
constexpr int kErrorMessage = 62027;
constexpr unsigned kImpmgrWorkletType = 70;
constexpr int kMsgBadTaskName = 32210;
constexpr int kMsgWorkletRefused = 32222;

// Trims line ends at both ends only; spaces and inner line breaks stay. For "\r\nabc\n", begin
// stops at 2 and end at 5, so three characters, "abc", are kept. A text made of line ends alone
// brings begin up to end and gives an empty text.
QvUString stripNewlines(const QvUString& text) {
    const std::u16string& s = text.str();
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && (s[begin] == u'\n' || s[begin] == u'\r')) ++begin;
    while (end > begin && (s[end - 1] == u'\n' || s[end - 1] == u'\r')) --end;
    return QvUString(s.substr(begin, end - begin));
}

// A null prefix means the line goes out as it is.
QvUString withPrefix(const QvUChar* prefix, const QvUString& line) {
    if (prefix == nullptr) return line;
    QvUString out(prefix);
    out += line;
    return out;
}

}  // namespace

// ---- TXmlImpStoreData, TXmlImpStoreDataMap ----

int TXmlImpStoreData::operator==(const TXmlImpStoreData& other) const {
    // The borrowed object takes no part in the comparison: two data with the same id, text and
    // value are equal even if they point to different objects.
    return m_id == other.m_id && m_text.equalsIgnoreCase(other.m_text) && m_value == other.m_value ? 1 : 0;
}

// The map owns the datum from here on and deletes it in clearAndDestroy, so the same datum must
// not be added twice.
void TXmlImpStoreDataMap::add(const TRepositObject* object, TXmlImpStoreData* datum) {
    std::unique_ptr<TXmlImpStoreDataList>& list = m_entries[object];
    // Indexing the map leaves an empty slot for an object seen for the first time, so its list is
    // made together with its first datum.
    if (!list) list = std::make_unique<TXmlImpStoreDataList>(2);
    list->append(datum);
}

// Uses find rather than indexing, so asking about an object with nothing parked adds no entry.
TXmlImpStoreDataList* TXmlImpStoreDataMap::find(const TRepositObject* object) const {
    auto it = m_entries.find(object);
    return it == m_entries.end() ? nullptr : it->second.get();
}

void TXmlImpStoreDataMap::clearAndDestroy() {
    for (auto& entry : m_entries) {
        // The data go first, because the entry's smart pointer frees only the list and not what
        // the list points to.
        if (entry.second) entry.second->clearAndDestroy();
    }
    m_entries.clear();
}

// ---- TImportContext ----

TImportContext::TImportContext(const QvUString& elementName, unsigned elementId,
                               const TXMLAttributeList* attributes,
                               RWTPtrOrderedVector<TRepositObject>* objects, TRepositoryBase* repository,
                               zostream* log, TCacheManager* cache, TImportFeedBack* feedback,
                               int prefixLogLines)
    : m_repository(repository),
      m_elementName(elementName),
      m_elementId(elementId),
      m_cache(cache),
      m_prefixLogLines(prefixLogLines),
      m_targetRepository(repository),
      m_log(log),
      m_feedback(feedback),
      m_attributes(attributes),
      m_objects(objects) {}

// This form leaves the feedback null and the prefix flag 0, so messages go to the log without a
// prefix. Handler and data maps also start null and come through their setters.
TImportContext::TImportContext(TRepositoryBase* repository, const QvUString& elementName,
                               const TXMLAttributeList* attributes, TClassFactory* factory,
                               RWTPtrOrderedVector<TRepositObject>* objects, const QvUString& repositoryName,
                               const QvUString& folderName, TRepositoryBase* targetRepository,
                               TImportedReposit* importedRepository, zostream* log, TCacheManager* cache)
    : m_repository(repository),
      m_elementName(elementName),
      m_folderName(folderName),
      m_repositoryName(repositoryName),
      m_cache(cache),
      m_targetRepository(targetRepository),
      m_log(log),
      m_importedRepository(importedRepository),
      m_attributes(attributes),
      m_classFactory(factory),
      m_objects(objects) {
    // A null argument is reported but construction carries on with the null pointer stored.
    QVASSERT(repository != nullptr);
    QVASSERT(factory != nullptr);
}

// The pointer members are borrowed, so nothing they point to is freed here; copies of a context
// may share them and end in any order.
TImportContext::~TImportContext() = default;

int TImportContext::getElementId() const {
    return getElementIdByName(m_elementName);
}

unsigned TImportContext::getAttributeCount() const {
    return m_attributes == nullptr ? 0 : static_cast<unsigned>(m_attributes->entries());
}

TXMLAttribute* TImportContext::getAttribute(unsigned index) const {
    return m_attributes == nullptr ? nullptr : (*m_attributes)[index];
}

// An absent attribute and one with an empty value both give an empty text, so a caller cannot tell
// them apart by the result.
QvUString TImportContext::getAttrValue(const QvUString& name) const {
    if (m_attributes != nullptr) {
        for (const TXMLAttribute* attribute : *m_attributes) {
            if (attribute != nullptr && attribute->getName().equalsIgnoreCase(name))
                return attribute->getValue();
        }
    }
    return QvUString();
}

void TImportContext::writeLog(const QvUString& text) {
    if (m_log == nullptr) return;
    *m_log << text << endl;
}

// Builds the message as four spaces, the numbered heading, the trimmed text and, if the handler
// can tell it, the position in brackets. The first assignment discards whatever out held before.
void TImportContext::composeProblem(int messageNumber, const QvUString& text, QvUString& out) const {
    out = QvUString(u"    ");
    out += qvGetMsg(messageNumber);
    out += stripNewlines(text);
    QvUString position;
    if (describePosition(position)) {
        out += QvUString(u"    [");
        out += position;
        out += QvUString(u"] ");
    }
}

void TImportContext::reportInfo(const QvUString& text, int /*unused*/) {
    QvUString line = stripNewlines(text);
    // A delivered message ends here; the log is used only when there is no feedback or it did not
    // take the message.
    if (m_feedback != nullptr && sendToFeedBack(1, line)) return;
    writeLog(line);
}

void TImportContext::reportWarning(const QvUString& text, int /*unused*/) {
    QvUString line;
    composeProblem(kWarningMessage, text, line);
    if (m_feedback != nullptr && sendToFeedBack(2, line)) return;
    // The prefix belongs to the log line alone; the feedback gets the line without it.
    writeLog(withPrefix(m_prefixLogLines ? u"ERR-WARN" : nullptr, line));
}

void TImportContext::reportNumberedWarning(unsigned messageNumber, const QvUString& text) {
    // The handler decides, per message number, whether the warning is still let through. Without a
    // handler every such warning is reported.
    if (m_handler != nullptr && !m_handler->admitWarning(messageNumber)) return;
    reportWarning(text, 1);
}

void TImportContext::reportError(const QvUString& text, int /*unused*/) {
    // The handler is told first, before the early return for a delivered message, so it hears of
    // the error whichever way the message goes. It receives the trimmed text without heading or
    // position.
    if (m_handler != nullptr) m_handler->noteError(stripNewlines(text));
    QvUString line;
    composeProblem(kErrorMessage, text, line);
    if (m_feedback != nullptr && sendToFeedBack(3, line)) return;
    writeLog(withPrefix(m_prefixLogLines ? u"ERR-RGB" : nullptr, line));
}

// What this import already brought wins; the handler is asked only when that gives null and the
// option bit is set. Both steps need an import folder cache, and the second needs a handler as
// well.
TRepositObject* TImportContext::getImportedSource(const QvUString& name, const QvUString& dbdName) {
    TRepositObject* source = getImportedObject(kImpmgrSourceType, name, dbdName);
    if (source == nullptr && (getImportOptions() & kResolveSourcesThroughHandler))
        source = lookupInstanceObject(name, dbdName, kImpmgrSourceType, 1);
    return source;
}

// Ownership passes with the call whatever happens: the datum ends up in a map or is deleted here.
// The caller must not delete it afterwards, and the result is 0 in each case.
int TImportContext::saveData(TRepositObject* object, TXmlImpStoreData* datum) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(datum != nullptr)) {
        delete datum;  // the map would have owned it
        return 0;
    }
    const int id = datum->getId();
    // The datum's id picks the map, not the object: id 282 goes to the field map, id 0 to the
    // general one.
    TXmlImpStoreDataMap* map =
        (id == kReferencedFieldAttr || id == kSrcFieldAttr) ? m_fieldData : m_generalData;
    if (!QVASSERT(map != nullptr)) {
        delete datum;  // nobody else would free it
        return 0;
    }
    map->add(object, datum);
    return 0;
}

TXmlImpStoreDataList* TImportContext::retrieveData(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return nullptr;
    // Here the object's kind picks the map, while saveData goes by the datum's id. Data are found
    // again only if both choices agree, so a change to one test needs a matching look at the
    // other.
    const bool fieldData = isXmlKindOf(object, XCLS_TSourceField) || isXmlKindOf(object, XCLS_TTargetField) ||
                           isXmlKindOf(object, XCLS_TRepSEBLMVLinkRel);
    TXmlImpStoreDataMap* map = fieldData ? m_fieldData : m_generalData;
    // Null means either that no map was set or that nothing was parked under the object; the list
    // stays the map's.
    return map == nullptr ? nullptr : map->find(object);
}

TRepositObject* TImportContext::createFlatFileInfo() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

// ---- what the import folder cache answers ----

bool TImportContext::hasImportFolder() const {
    // Lets a caller ask first, without an assertion, whether the look-ups that need the folder
    // cache can work.
    return dynamic_cast<TImportFolderCache*>(m_cache) != nullptr;
}

// Without a folder cache or its import manager the answer is 0, which callers read as no option
// set.
unsigned TImportContext::getImportOptions() const {
    auto* cache = dynamic_cast<TImportFolderCache*>(m_cache);
    if (!QVASSERT(cache != nullptr) || !QVASSERT(cache->getImportManager() != nullptr)) return 0;
    return cache->getImportManager()->getImportOptions();
}

TRepositObject* TImportContext::getImportedObject(unsigned objectType, const QvUString& name,
                                                  const QvUString& dbdName) {
    auto* cache = dynamic_cast<TImportFolderCache*>(m_cache);
    if (!QVASSERT(cache != nullptr)) return nullptr;
    // Only what this import brought: nothing is read from the target folder or the repository.
    // A source is known by its database definition too; nothing else has one.
    return cache->getObject(name, objectType, objectType == kImpmgrSourceType ? dbdName : QvUString(), 1);
}

// ---- the handler's answers ----

TRepositObject* TImportContext::lookupInstanceObject(const QvUString& name, const QvUString& dbdName,
                                                     unsigned objectType, int reusable) {
    if (!QVASSERT(m_handler != nullptr)) return nullptr;
    return m_handler->lookupInstanceObject(name, dbdName, objectType, reusable);
}

int TImportContext::bindImportedObject(TRepositObject* object) {
    // A missing handler or object gives -1, the same value as an object without an entry.
    if (!QVASSERT(m_handler != nullptr) || !QVASSERT(object != nullptr)) return -1;
    return m_handler->bindImportedObject(object);
}

TRepositObject* TImportContext::lookupSessionConfig(const QvUString& name) {
    if (!QVASSERT(m_handler != nullptr)) return nullptr;
    return m_handler->lookupSessionConfig(name);
}

TRepositObject* TImportContext::lookupObjectOfType(const QvUString& name, unsigned objectType,
                                                   unsigned optionMask) {
    if (!QVASSERT(m_handler != nullptr)) return nullptr;
    return m_handler->lookupObjectOfType(name, objectType, optionMask);
}

TRepositObject* TImportContext::lookupObjectInFolder(const QvUString& name, QvUString& folderName,
                                                     unsigned objectType, unsigned options,
                                                     unsigned optionMask) {
    if (!QVASSERT(m_handler != nullptr)) return nullptr;
    // The options are reduced to 0 or 1, so 4 arrives as 1, while optionMask is handed over
    // unchanged. The folder name goes by reference, so the handler can change the caller's text.
    return m_handler->lookupObjectInFolder(name, folderName, objectType, options != 0 ? 1 : 0, optionMask);
}

int TImportContext::lookupSessionMapping(const QvUString& mappingName, const QvUString& sessionName,
                                         QvUString& outName) {
    if (!QVASSERT(m_handler != nullptr)) return -1;
    return m_handler->lookupSessionMapping(mappingName, sessionName, outName);
}

int TImportContext::checkTaskReference(TRepTask* task) {
    // A null task is asserted, but a missing handler is an ordinary case: the quiet 0 keeps the
    // reference.
    if (!QVASSERT(task != nullptr) || m_handler == nullptr) return 0;
    return m_handler->checkTaskReference(task);
}

int TImportContext::checkTaskInstanceReference(TRepTask* task) {
    if (!QVASSERT(task != nullptr) || m_handler == nullptr) return 0;
    return m_handler->checkTaskInstanceReference(task);
}

int TImportContext::getHandlerFlag() const {
    if (!QVASSERT(m_handler != nullptr)) return 0;
    return m_handler->isFullImport();
}

void TImportContext::constructFwdReferenceWorklet(TWorkflow* worklet) {
    if (!QVASSERT(worklet != nullptr)) return;
    // A worklet the handler lists no entry for stays unbound: the cache holds it either way.
    (void)bindImportedObject(worklet);
}

TRepTask* TImportContext::constructFwdReferenceWorklet(const QvUString& name) {
    // The smart pointer frees the worklet on each early return below, until the cache has accepted
    // it.
    auto worklet = std::make_unique<TWorkflow>();
    worklet->changeReposit(m_targetRepository);
    // The stand-in is held by the import's cache until the worklet's own element completes it: read
    // on its own, an instance of a worklet defined elsewhere has nothing to stand on.
    if (m_cache == nullptr) {
        writeLog(
            QvUString::format(u"The worklet %s that %s %s runs is not in the text read; a reusable "
                              u"worklet is found only by an import.",
                              name.c_str(), m_elementName.c_str(), getAttrValue(QvUString(u"NAME")).c_str()));
        setError(1);
        return nullptr;
    }
    if (!QVASSERT(worklet->assignIds(m_cache) == 0)) return nullptr;
    // Name, type and reusable flag are filled in before the worklet is shown to the handler and
    // the cache, which both receive the object itself.
    worklet->setName(name);
    worklet->setObjectType(kImpmgrWorkletType);
    worklet->setReusable(1);
    worklet->setFetched(0);
    // A worklet the copy skips is not made at all; the workflow drops the reference.
    if (checkTaskReference(worklet.get()) != 0) return nullptr;
    if (!worklet->checkTaskName(name, 0, m_cache)) {
        writeLog(QvUString::format(qvGetMsg(kMsgBadTaskName).c_str(), name.c_str(), m_elementName.c_str()));
        setError(1);
        return nullptr;
    }
    // Zero means accepted. On a refusal the worklet is still owned here, so its type name can be
    // read for the message before it is freed.
    if (m_cache->addWorklet(worklet.get()) != 0) {
        writeLog(QvUString::format(qvGetMsg(kMsgWorkletRefused).c_str(), name.c_str(),
                                   worklet->getObjectTypeName().c_str()));
        setError(1);
        return nullptr;
    }
    // The cache keeps it now.
    TWorkflow* kept = worklet.release();
    // Binding comes last, once the cache holds the worklet, and its outcome does not change the
    // result.
    constructFwdReferenceWorklet(kept);
    return kept;
}

TCacheManager* TImportContext::getTargetCacheManager() const {
    auto* folder = dynamic_cast<TImportFolderCache*>(m_cache);
    if (!QVASSERT(folder != nullptr)) return nullptr;
    TCacheManager* target = folder->getTargetCacheMgr();
    // A missing target manager is reported and still returned as null, so callers have to check
    // the result.
    QVASSERT(target != nullptr);
    return target;
}

// The result tells the caller whether to write the log itself: 1 stops it, 0 sends the line there.
int TImportContext::sendToFeedBack(int entry, const QvUString& text) {
    if (m_feedback == nullptr) return 0;
    switch (entry) {
        case 1:
            m_feedback->showMessage(text);
            return 1;
        case 2:
            m_feedback->showWarning(text);
            return 1;
        case 3:
            m_feedback->showError(text);
            return 1;
        default:
            // Not delivered: the caller writes it to the log instead.
            qvassert(__FILE__, __LINE__);
            return 0;
    }
}

int TImportContext::describePosition(QvUString& out) const {
    // Without a handler there is no position to tell.
    if (m_handler == nullptr) return 0;
    // Non-zero makes composeProblem add the bracketed part; with 0 the message simply ends after
    // its text.
    return m_handler->getObjectPath(out);
}
