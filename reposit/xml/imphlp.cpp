/*
 * Static helpers for moving repository objects to and from XML: they translate between element ids
 * and object types, report messages, read and check attribute values, look up or create folders
 * and objects, apply labels, and place new child elements in export order. The constant tables at
 * the top drive the type, rename, key-word and ordering helpers, so much of the behaviour changes
 * by editing rows. The functions keep no state between calls, but findObject switches the
 * repository's current folder while it searches. Result codes differ: yes/no helpers return 1 or
 * 0, while fixVersionstring and applyLabelOnObjectList return 0 for success.
 */
#include "reposit/xml/imphlp.h"

#include <memory>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/import/impfeedback.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Ties an XML element id to a repository object type. The table is searched in both directions, so
// an id or a type must not appear in two rows, and neither may be 0, which the lookups return for
// "no match".
struct ElementType {
    const QvUChar* element;
    unsigned elementId;
    unsigned objectType;
};
constexpr ElementType kElementTypes[] = {
    {u"SOURCE", 95, 1},     {u"TARGET", 102, 2},   {u"MAPPLET", 41, 44},
    {u"MAPPING", 39, 21},   {u"SESSION", 88, 68},  {u"CONFIG", 5, 72},
    {u"SCHEDULER", 82, 69}, {u"WORKLET", 118, 70}, {u"WORKFLOW", 119, 71},
};

// Children of a parent element in the order an export writes them; the list ends at null.
struct ChildOrder {
    const QvUChar* parent;
    // Compared with the id that getElementIdByName gives for the parent's name, so it has to agree
    // with the XML vocabulary: the FOLDER row is found only if that name resolves to 24. Children
    // are resolved by name at run time and need no ids here.
    unsigned parentId;
    // The longest list, FOLDER's, has 12 names, so 13 slots leave room for the closing null.
    // Unused slots are null because aggregate initialization zero-fills them. A thirteenth name
    // would need a larger array to keep the terminator.
    const QvUChar* children[13];
};
constexpr ChildOrder kExportOrder[] = {
    {u"QUARVELIN", 49, {u"REPOSITORY"}},
    {u"REPOSITORY", 57, {u"FOLDER"}},
    {u"FOLDER",
     24,
     {u"SOURCE", u"TARGET", u"TRANSFORMATION", u"MAPPLET", u"MAPPING", u"SHORTCUT", u"CONFIG", u"SCHEDULER",
      u"TASK", u"SESSION", u"WORKLET", u"WORKFLOW"}},
    {u"CONFIG", 5, {u"ATTRIBUTE"}},
    {u"CONNECTIONREFERENCE", 7, {u"ATTRIBUTE"}},
    {u"ERPINFO",
     16,
     {u"SAPFUNCTION", u"SAPSTRUCTURE", u"SAPPROGRAM", u"SAPOUTPUTPORT", u"SAPVARIABLE",
      u"SAPPROGRAMFLOWOBJECT"}},
    {u"ERPSRCINFO", 17, {u"SEBLSRCINFO"}},
    {u"INSTANCE", 33, {u"TABLEATTRIBUTE", u"INITPROP", u"ASSOCIATED_SOURCE_INSTANCE"}},
    {u"MAPPING",
     39,
     {u"TRANSFORMATION", u"INSTANCE", u"CONNECTOR", u"MAPDEPENDENCY", u"TARGETLOADORDER", u"MAPPINGVARIABLE",
      u"ERPINFO", u"METADATAEXTENSION"}},
    {u"MAPPLET",
     41,
     {u"TRANSFORMATION", u"INSTANCE", u"CONNECTOR", u"MAPPINGVARIABLE", u"ERPINFO", u"METADATAEXTENSION"}},
    {u"PARTITION", 46, {u"KEYRANGE"}},
    {u"SAPFUNCINSTANCEPARAM", 67, {u"SAPFUNCINSTANCEPARAMFLD"}},
    {u"SAPFUNCTION", 70, {u"SAPFUNCPARAM", u"SAPTABLEPARAM"}},
    {u"SAPFUNCTIONINSTANCE", 71, {u"SAPFUNCINSTANCEPARAM", u"SAPTABLEINSTANCEPARAM"}},
    {u"SAPPROGRAMFLOWOBJECT", 74, {u"SAPFUNCTIONINSTANCE", u"SAPCODEBLOCK"}},
    {u"SAPSTRUCTURE", 75, {u"SAPSTRUCTUREFIELD"}},
    {u"SEBLSRCINFO", 87, {u"SEBLJOIN", u"SEBLLINK", u"SEBLMVLINK", u"SEBLMVLINKREL"}},
    {u"SESSION",
     88,
     {u"TASK", u"SESSTRANSFORMATIONINST", u"CONFIGREFERENCE", u"SESSIONCOMPONENT", u"SESSIONEXTENSION",
      u"ATTRIBUTE", u"METADATAEXTENSION"}},
    {u"SESSIONCOMPONENT", 89, {u"TASK", u"VALUEPAIR", u"ATTRIBUTE"}},
    {u"SESSIONEXTENSION", 90, {u"CONNECTIONREFERENCE", u"ATTRIBUTE"}},
    {u"SESSTRANSFORMATIONINST", 91, {u"PARTITION", u"HASHKEY", u"FLATFILE", u"ATTRIBUTE"}},
    {u"SOURCE",
     95,
     {u"FLATFILE", u"XMLINFO", u"ERPSRCINFO", u"GROUP", u"TABLEATTRIBUTE", u"SOURCEFIELD",
      u"METADATAEXTENSION"}},
    {u"SOURCEFIELD", 97, {u"SOURCEFIELD", u"FIELDATTRIBUTE"}},
    {u"TARGET",
     102,
     {u"KEYWORD", u"FLATFILE", u"XMLINFO", u"GROUP", u"TARGETFIELD", u"TARGETINDEX", u"TABLEATTRIBUTE",
      u"METADATAEXTENSION"}},
    {u"TARGETFIELD", 104, {u"FIELDATTRIBUTE"}},
    {u"TARGETINDEX", 105, {u"TARGETINDEXFIELD"}},
    {u"TASK", 108, {u"ATTRIBUTE", u"TIMER", u"VALUEPAIR", u"METADATAEXTENSION"}},
    {u"TASKINSTANCE",
     109,
     {u"ATTRIBUTE", u"VALUEPAIR", u"CONFIGREFERENCE", u"SESSIONCOMPONENT", u"SESSIONEXTENSION"}},
    {u"TRANSFORMATION", 113, {u"GROUP", u"SOURCEFIELD", u"TRANSFORMFIELD", u"TABLEATTRIBUTE", u"INITPROP"}},
    {u"WORKLET",
     118,
     {u"TASK", u"SESSION", u"WORKLET", u"TASKINSTANCE", u"WORKFLOWLINK", u"WORKFLOWVARIABLE",
      u"WORKFLOWEVENT", u"ATTRIBUTE", u"METADATAEXTENSION"}},
    {u"WORKFLOW",
     119,
     {u"SCHEDULER", u"TASK", u"SESSION", u"WORKLET", u"TASKINSTANCE", u"WORKFLOWLINK", u"WORKFLOWVARIABLE",
      u"WORKFLOWEVENT", u"METADATAEXTENSION"}},
};

constexpr unsigned kSessionElement = 88;
constexpr unsigned kTaskElement = 108;
constexpr unsigned kWorkletElement = 118;
constexpr unsigned kWorkletType = 70;
constexpr unsigned kImphlpSourceType = 1;
constexpr unsigned kTargetType = 2;
constexpr unsigned kImphlpMappingType = 21;
constexpr unsigned kImphlpMappletType = 44;

// Old transformation type names that documents may still carry.
struct ImphlpRename {
    const QvUChar* from;
    const QvUChar* to;
};
constexpr ImphlpRename kWidgetTypeRenames[] = {
    {u"ERP Source Qualifier", u"Application Source Qualifier"},
    {u"Advanced External Procedure", u"Custom Transformation"},
};

// Key words and the bits they set for a source field and for a target field.
struct KeyWord {
    const QvUChar* word;
    // The same word can map to different bits on each side: FOREIGN is 8 for a source field but 2
    // for a target field. A 0 means the word adds nothing on that side, as with ALTERNATE for
    // targets.
    unsigned sourceBits;
    unsigned targetBits;
};
constexpr KeyWord kKeyWords[] = {
    {u"PRIMARY", 1, 1},       {u"ALTERNATE", 2, 0},         {u"FOREIGN", 8, 2},
    {u"DUPLICATE", 4, 0},     {u"GENERATED", 0x100, 0x100}, {u"GROUPLINK", 0x100, 0x100},
    {u"PEOPLESOFT", 0x80, 0},
};

// Accepts a null log, so callers need not test for one before writing.
void writeLine(zostream* log, const QvUString& text) {
    if (log == nullptr) return;
    *log << text << endl;
}

// Uses the catalogue text as a printf-style format, so the arguments must match its placeholders
// in number and type; strings go in as c_str(), not as QvUString objects. The argument list is
// consumed here, and the caller still has to call va_end.
QvUString imphlpFormatMessage(unsigned messageNumber, va_list args) {
    QvUString text;
    text.vsprint(qvGetMsg(static_cast<int>(messageNumber)).c_str(), args);
    return text;
}

}  // namespace

// ---- types and names ----

unsigned TXMLImpHelper::getQvObjTypeFromEleType(unsigned elementId) {
    // Element 88 gives type 68, for example. Elements outside the table give 0.
    for (const ElementType& row : kElementTypes)
        if (row.elementId == elementId) return row.objectType;
    return 0;
}

unsigned TXMLImpHelper::getElemTypeFromQvObjType(unsigned objectType) {
    // The reverse search over the same rows: type 70 gives element 118, and a type without a row
    // gives 0.
    for (const ElementType& row : kElementTypes)
        if (row.objectType == objectType) return row.elementId;
    return 0;
}

unsigned TXMLImpHelper::getEleTypeByName(const QvUString& name) {
    return static_cast<unsigned>(getElementIdByName(name));
}

int TXMLImpHelper::isTaskNodeType(unsigned elementId) {
    // Takes element ids, not object types. WORKFLOW (119) is not counted as a task node, though
    // WORKLET (118) is.
    return elementId == kSessionElement || elementId == kTaskElement || elementId == kWorkletElement ? 1 : 0;
}

int TXMLImpHelper::supportsFwdReference(unsigned objectType) {
    // Takes an object type, unlike isTaskNodeType: a worklet must be passed as 70, since its
    // element id 118 would give 0.
    return objectType == kWorkletType ? 1 : 0;
}

TRepObjectType* TXMLImpHelper::findWidgetTypeByName(TRepositoryBase* repository, QvUString& typeName) {
    if (repository == nullptr) return nullptr;
    // The rename is written back into the caller's string, so after the call typeName holds the
    // current name as well. Matching ignores case: "erp source qualifier" becomes "Application
    // Source Qualifier" before the lookup. No new name is itself an old one, so running on through
    // the table cannot rename twice.
    for (const ImphlpRename& row : kWidgetTypeRenames)
        if (typeName.equalsIgnoreCase(row.from)) typeName = row.to;
    return repository->getObjectType(typeName);
}

// ---- messages ----

void TXMLImpHelper::outputMsg(zostream* log, unsigned messageNumber, ...) {
    // Message number 0 means "nothing to say" and is dropped before any formatting, as in
    // outputMsgV.
    if (log == nullptr || messageNumber == 0) return;
    va_list args;
    va_start(args, messageNumber);
    const QvUString text = imphlpFormatMessage(messageNumber, args);
    va_end(args);
    writeLine(log, text);
}

void TXMLImpHelper::outputMsg(zostream* log, TImportFeedBack* feedback, int messageType,
                              unsigned messageNumber, ...) {
    va_list args;
    va_start(args, messageNumber);
    // Passes 0 for the prefix, so error and warning lines reach the log without a leading tag.
    // outputMsgPrefixed is the variant that lets the caller ask for one.
    outputMsgV(log, feedback, messageType, messageNumber, 0, args);
    va_end(args);
}

void TXMLImpHelper::outputMsgPrefixed(zostream* log, TImportFeedBack* feedback, int messageType,
                                      unsigned messageNumber, int prefix, ...) {
    va_list args;
    // va_start has to name the last fixed parameter, which is prefix here and messageNumber in the
    // other variants. Adding a parameter after it means changing this line too.
    va_start(args, prefix);
    outputMsgV(log, feedback, messageType, messageNumber, prefix, args);
    va_end(args);
}

void TXMLImpHelper::outputMsgV(zostream* log, TImportFeedBack* feedback, int messageType,
                               unsigned messageNumber, int prefix, va_list args) {
    // Common end of the feedback-aware variants. With neither a log nor a feedback object there is
    // no receiver, so the text is not even formatted.
    if (messageNumber == 0 || (log == nullptr && feedback == nullptr)) return;
    const QvUString text = imphlpFormatMessage(messageNumber, args);
    // Feedback takes precedence over the log: when both are given, the message goes to feedback
    // alone and the log gets nothing. The prefix is ignored on this path, since the message type
    // already selects the call. A type other than error, warning or info raises an assertion and
    // shows nothing.
    if (feedback != nullptr) {
        if (messageType == eError)
            feedback->showError(text);
        else if (messageType == eWarning || messageType == eInfo)
            feedback->showMessage(text);
        else
            qvassert(__FILE__, __LINE__);
        return;
    }
    QvUString line;
    // Only errors and warnings have a tag; an info line is written bare even when a prefix is
    // requested. The tag is joined directly to the text with no separator added.
    if (prefix && messageType == eError) line = u"ERR-RGB";
    if (prefix && messageType == eWarning) line = u"ERR-WARN";
    line += text;
    writeLine(log, line);
}

// ---- attribute values ----

QvUString TXMLImpHelper::getXmlAttrValue(const QvUString& name, const TXMLAttributeList& attributes) {
    // The first attribute whose name matches, ignoring case, wins. A missing attribute gives an
    // empty string, so callers cannot tell it from one that is present but empty.
    for (size_t i = 0; i < attributes.entries(); ++i) {
        const TXMLAttribute* attr = attributes[i];
        if (attr != nullptr && attr->getName().equalsIgnoreCase(name)) return attr->getValue();
    }
    return QvUString();
}

QvUString TXMLImpHelper::getXmlAttrValue(unsigned attributeId, const TXMLAttributeList& attributes) {
    // An id the vocabulary does not know has no name and yields an empty string, the same result
    // as an absent attribute.
    const QvUString* name = getAttributeName(static_cast<int>(attributeId));
    return name ? getXmlAttrValue(*name, attributes) : QvUString();
}

QvUString TXMLImpHelper::getXmlElementValue(unsigned elementId, const TXMLAttributeList& attributes) {
    // Searches the attribute list, not child elements: the element's name is used as the attribute
    // name to look for.
    const QvUString* name = getElementName(static_cast<int>(elementId));
    return name ? getXmlAttrValue(*name, attributes) : QvUString();
}

// ---- value checks ----

int TXMLImpHelper::isValidBoolVal(const QvUString& text) {
    // Tells whether the text is a legal flag, not what the flag is: "no" in any case gives 1,
    // while "TRUE" or an empty string gives 0.
    return text.equalsIgnoreCase(u"YES") || text.equalsIgnoreCase(u"NO") ? 1 : 0;
}

int TXMLImpHelper::isValidUInt(const QvUString& text) {
    // Without this test an empty string would skip the loop and be accepted.
    if (text.isEmpty()) return 0;
    for (size_t i = 0; i < text.length(); ++i) {
        const QvUChar c = text[i];
        // A plus sign is allowed in first place only, so "+12" passes and "1+2" fails. Spaces and
        // minus signs fail as non-digits. Only the form is checked, not whether the number fits an
        // unsigned.
        if (i == 0 && c == u'+') continue;
        if (c < u'0' || c > u'9') return 0;
    }
    return 1;
}

int TXMLImpHelper::isCodePageCompatible(const QvUString& from, const QvUString& to) {
    QvLocaleManager* manager = getLocaleManager();
    if (!QVASSERT(manager != nullptr)) return 0;
    const QvCodePageInfo* fromInfo = manager->getCodePageInfoByName(from);
    const QvCodePageInfo* toInfo = manager->getCodePageInfoByName(to);
    // A code page name the locale manager does not know counts as incompatible, so 0 can mean
    // either an unknown name or a real mismatch.
    if (fromInfo == nullptr || toInfo == nullptr) return 0;
    return manager->isCompatible(fromInfo, toInfo, 1) == 1 ? 1 : 0;
}

unsigned TXMLImpHelper::getKeyType(const QvUString& text, int sourceField) {
    // Upper-casing makes the search case-blind, since the table words are in capitals. Words are
    // found anywhere in the text and their bits are combined: "Primary Foreign" gives 1 | 8 = 9
    // for a source field and 1 | 2 = 3 for a target field. Text with no known word gives 0.
    const QvUString upper = text.toUpper();
    unsigned bits = 0;
    for (const KeyWord& row : kKeyWords)
        if (upper.contains(row.word)) bits |= sourceField ? row.sourceBits : row.targetBits;
    return bits;
}

// Turns a dotted version into two-digit groups: "8.6" gives parts 8, 6, 0 and becomes "080600".
// Returns 0 on success; on failure it returns -1 and leaves text as it was.
int TXMLImpHelper::fixVersionstring(QvUString& text, zostream* log) {
    const QvUString original(text);
    QvUString rest(text);
    rest.strip();
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3 && !rest.isEmpty(); ++i) {
        const size_t dot = rest.find(u'.');
        // The part is copied out before rest is cut down on the next line, so the order of the two
        // matters. An empty part keeps its default 0: "1..3" becomes "010003".
        const QvUString part = dot == QvUString::npos ? rest : rest.subString(0, dot);
        rest = dot == QvUString::npos ? QvUString() : rest.subString(dot + 1);
        if (!part.isEmpty()) parts[i] = qvUToI(part.c_str());
    }
    if (original.isEmpty() || !rest.isEmpty()) {
        if (log != nullptr) {
            *log << QvUString::format(qvGetMsg(32009).c_str(), original.c_str()) << endl;
            log->flush();
        }
        return -1;
    }
    text = QvUString::format(u"%02d%02d%02d", parts[0], parts[1], parts[2]);
    return 0;
}

// ---- folders ----

TRepFolder* TXMLImpHelper::getFolder(zostream* log, TRepositoryBase* repository,
                                     const QvUString& folderName) {
    if (!QVASSERT(repository != nullptr)) return nullptr;
    // The folder is held by a unique_ptr until both steps succeed, so a failed lookup or fetch
    // frees it. On success the caller owns the returned object and must delete it.
    auto folder = std::make_unique<TRepFolder>();
    unsigned folderId = 0;
    // The fetch needs the id found by the first call, and the short-circuit skips it when the name
    // is unknown. Both failures are reported with the same message.
    if (repository->findFolderId(folderName, folderId) != 0 ||
        repository->fetchFolder(folderId, folder.get()) != 0) {
        outputMsg(log, 32007u, folderName.c_str());
        return nullptr;
    }
    return folder.release();
}

TRepFolder* TXMLImpHelper::createNewFolder(TRepositoryBase* repository, const QvUString& folderName) {
    if (!QVASSERT(repository != nullptr)) return nullptr;
    TRepUser* user = repository->getUser();
    if (!QVASSERT(user != nullptr)) return nullptr;
    auto folder = std::make_unique<TRepFolder>();
    folder->setFolderName(folderName);
    // The new folder belongs to the repository's current user and to the first group in that
    // user's list. If there is no such group, the assertion is raised but the insert still goes
    // ahead without a group id being set.
    folder->setOwnerId(user->getObjectId());
    const auto& groups = user->getGroups();
    if (QVASSERT(!groups.isEmpty() && groups[0] != nullptr)) folder->setGroupId(groups[0]->getObjectId());
    // A rejected insert frees the folder and returns null without writing a message; on success
    // ownership passes to the caller.
    if (repository->insertFolder(folder.get()) != 0) return nullptr;
    return folder.release();
}

int TXMLImpHelper::isFolderShared(zostream* log, TRepositoryBase* repository, const QvUString& folderName) {
    // Uses getFolder, so an unknown folder is reported to the log and then answered with 0, like a
    // folder that is not shared. The unique_ptr frees the fetched copy.
    std::unique_ptr<TRepFolder> folder(getFolder(log, repository, folderName));
    return folder ? (folder->getShared() ? 1 : 0) : 0;
}

int TXMLImpHelper::findObject(const QvUString& name, const QvUString& dbdName, unsigned& objectId,
                              unsigned objectType, TRepositoryBase* repository, unsigned folderId) {
    objectId = 0;
    if (!QVASSERT(repository != nullptr)) return 0;
    // By-name searches run in the repository's current folder; the caller's stays as it was.
    const unsigned savedFolder = repository->getProjId();
    // From here to the restoring call below there must be no early return, or the caller would be
    // left working in the wrong folder. That is why each case only stores rc and the result is
    // judged afterwards.
    repository->setProjId(folderId);
    unsigned spare1 = 0, spare2 = 0;
    QvUString spareText;
    int rc = 0;
    switch (objectType) {
        case kImphlpSourceType:
            // Sources are the one type searched with dbdName as well as the name; the other cases
            // ignore that argument.
            rc = repository->findSourceId(name, dbdName, objectId, spare1, spare2, spareText, 0, 0, 1);
            // A source the repository will not confirm is not one to use.
            if (rc == 0 && objectId != 0 && repository->getSourceDBDId(objectId) == 0) objectId = 0;
            break;
        case kTargetType:
            rc = repository->findTargetId(name, objectId, spare1, spare2, spareText, 0, 0, 1);
            break;
        case kImphlpMappingType:
            rc = repository->findMappingId(name, objectId, spare1, spare2, spareText, 0, 0, 1);
            break;
        case kImphlpMappletType:
            rc = repository->findMappletId(name, objectId, spare1, spare2, spareText, 0, 0, 1);
            break;
        default:
            // Type 0 raises the assertion, but the general search by name and type runs all the
            // same.
            QVASSERT(objectType != 0);
            rc = repository->getObjectIdByName(name, objectType, objectId);
            break;
    }
    repository->setProjId(savedFolder);
    // A failed search found nothing, whatever it left in the id.
    if (rc != 0) objectId = 0;
    return objectId != 0 ? 1 : 0;
}

// ---- fix-ups that need later models ----
// Those whose model is not in the library yet report what they wait for and change nothing.

void TXMLImpHelper::updateShortcutInfo(TRepositObject* object, TLookupObject* lookup) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(lookup != nullptr)) return;
    const QvUString& name = lookup->getName();
    const QvUString& comments = lookup->getComments();
    // Mappings are handled first and return early, because the code below expects the object to be
    // a TRepTable.
    if (object->getObjectType() == kImphlpMappingType) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(object);
        if (!QVASSERT(mapping != nullptr)) return;
        mapping->setName(name);
        mapping->setDescription(comments);
        // A mapping may carry a mapplet widget with its own copy of the name, which has to follow
        // the new one. Its description is not touched here.
        if (TMappletWidget* widget = mapping->getMappletWidget()) widget->setName(name);
        return;
    }
    auto* table = dynamic_cast<TRepTable*>(object);
    if (!QVASSERT(table != nullptr)) return;
    table->setName(name);
    table->setDescription(comments);
    if (object->getObjectType() == kImphlpMappletType) {
        auto* widget = dynamic_cast<TMappletWidget*>(object);
        // For a mapplet the name and description live on both the widget and its inner mapping.
        // The widget was updated above through TRepTable; this brings the mapping into line when
        // there is one.
        if (QVASSERT(widget != nullptr) && widget->getMapping() != nullptr) {
            widget->getMapping()->setName(name);
            widget->getMapping()->setDescription(comments);
        }
    } else if (object->getObjectType() == kImphlpSourceType) {
        auto* source = dynamic_cast<TRepSource*>(object);
        if (QVASSERT(source != nullptr) && QVASSERT(source->getDBD() != nullptr))
            source->getDBD()->setName(lookup->getExtraName());
    }
}

TCopyConfig* TXMLImpHelper::createCopyConfig(TRepositObject* object, unsigned option) {
    if (!QVASSERT(object != nullptr)) return nullptr;
    auto* config = new TCopyConfig();
    // Source and target get the same name and type, so the configuration describes a copy onto an
    // object of the same name, with option saying how a clash is resolved. The caller owns the
    // returned object.
    config->m_sourceName = config->m_targetName = object->getDispName();
    config->m_sourceType = config->m_targetType = object->getObjectType();
    config->m_resolution = option;
    return config;
}

void TXMLImpHelper::setObjectID(TRepositObject* target, TRepositObject* source) {
    constexpr uint32_t kWorkletType = 70;
    if (target == nullptr || source == nullptr || target->getObjectType() != kWorkletType ||
        source->getObjectType() != kWorkletType) {
        // Only a worklet takes over another's id.
        qvassert(__FILE__, __LINE__);
        return;
    }
    auto* to = dynamic_cast<TWorkflow*>(target);
    const auto* from = dynamic_cast<const TWorkflow*>(source);
    // Only the task id is carried over; the target keeps its name and other contents.
    if (QVASSERT(to != nullptr && from != nullptr)) to->m_taskId = from->m_taskId;
}

int TXMLImpHelper::applyLabelOnObjectList(TRepLabel* label, const QvUString& comment,
                                          RWTPtrOrderedVector<TRepositObject>& reportList,
                                          RWTPtrOrderedVector<TRepositObject>& labelList,
                                          TRepositoryBase* repository, int& failures, zostream* log,
                                          TImportFeedBack* feedback) {
    constexpr unsigned kMsgNotLabelled = 62028;
    constexpr unsigned kMsgLabelled = 32307;
    failures = 0;
    if (!QVASSERT(label != nullptr && repository != nullptr)) return -1;
    // With nothing to report on, the function returns success before the label is applied, even if
    // labelList has entries.
    if (reportList.isEmpty()) return 0;

    // The objects' own version records are lent to the repository; an object without one gets a
    // record made from it for the call.
    RWTPtrOrderedVector<TRepVersionProps> versions(labelList.entries());
    // Keeps the temporary records alive until applyLabel has returned, since versions holds plain
    // pointers to them. Growing this vector moves the unique_ptrs but not the records, so pointers
    // already appended stay valid.
    std::vector<std::unique_ptr<TRepVersionProps>> made;
    for (TRepositObject* object : labelList) {
        if (!QVASSERT(object != nullptr)) continue;
        TRepVersionProps* props = object->getVersionProps(0);
        if (props == nullptr) {
            made.push_back(std::make_unique<TRepVersionProps>(object));
            props = made.back().get();
        }
        versions.append(props);
    }
    RWTValOrderedVector<unsigned> numbers;
    RWTPtrOrderedVector<TRepApplyStatus>* statuses = nullptr;
    const int result = repository->applyLabel(label, comment.c_str(), versions, numbers, statuses, 0);
    // Takes charge of the status list, if one was handed back, so the vector is freed on every way
    // out. Its elements are separate and are destroyed near the end.
    std::unique_ptr<RWTPtrOrderedVector<TRepApplyStatus>> owned(statuses);
    versions.clear();

    // Per-object results are reported only when the call succeeded and a log was given; a feedback
    // object without a log gets none of them.
    if (result == 0 && log != nullptr) {
        for (TRepositObject* object : reportList) {
            if (!QVASSERT(object != nullptr)) continue;
            const QvUString name = object->getDispName();
            const TRepApplyStatus* found = nullptr;
            if (owned)
                for (const TRepApplyStatus* status : *owned)
                    if (status && status->getObjectType() == object->getObjectType() &&
                        status->getObjectName().equalsIgnoreCase(name)) {
                        found = status;
                        break;
                    }
            if (found != nullptr) {
                QvUString text(u"    ");
                text += qvGetMsg(kMsgNotLabelled);
                text += found->getStatusText();
                if (feedback != nullptr)
                    feedback->showWarning(text);
                else
                    writeLine(log, text);
            } else {
                outputMsg(log, feedback, eInfo, kMsgLabelled, label->getDispName().c_str(), name.c_str());
            }
        }
    }
    if (owned) {
        // The count has to be read before clearAndDestroy empties the list. It covers every status
        // entry, including those that match nothing in reportList.
        failures = static_cast<int>(owned->entries());
        owned->clearAndDestroy();
    }
    return result;
}

// ---- order of child elements ----

void TXMLImpHelper::getExportOrder(unsigned parentElementId, RWTValOrderedVector<int>& order) {
    for (const ChildOrder& row : kExportOrder) {
        if (row.parentId != parentElementId) continue;
        for (const QvUChar* child : row.children) {
            if (child == nullptr) break;
            // Ids are appended without clearing what order already holds, so callers pass an empty
            // vector. A parent with no row leaves it unchanged, which insertChild takes to mean
            // "no fixed order".
            order.append(getElementIdByName(QvUString(child)));
        }
        return;
    }
}

TXMLNode TXMLImpHelper::insertChild(TXMLNode parent, const QvUString& childName) {
    if (!QVASSERT(!parent.isEmpty())) return TXMLNode();
    const int parentId = getElementIdByName(QvUString(parent.getName()));
    QVASSERT(parentId != 0);
    RWTValOrderedVector<int> order;
    getExportOrder(static_cast<unsigned>(parentId), order);
    TXMLNode first = parent.getFirstChild();
    // With no known order or no existing children there is nothing to sort against, so the child
    // is simply added.
    if (order.isEmpty() || first.isEmpty()) return parent.addChild(TElement(childName, nullptr));

    auto positionOf = [&order](int elementId) -> size_t {
        for (size_t i = 0; i < order.entries(); ++i)
            if (order[i] == elementId) return i;
        return QvUString::npos;
    };
    size_t newPosition = positionOf(getElementIdByName(childName));
    // A child outside the order goes in front of all the others.
    if (!QVASSERT(newPosition != QvUString::npos)) newPosition = 0;
    TXMLNode at = first;
    while (!at.isEmpty()) {
        size_t position = positionOf(getElementIdByName(QvUString(at.getName())));
        // An existing sibling outside the order ranks after all known ones, so the new child is
        // placed ahead of it.
        if (!QVASSERT(position != QvUString::npos)) position = order.entries();
        // Stops at the first sibling that ranks the same or later. In a FOLDER holding SOURCE (0)
        // and MAPPING (4), a new TARGET (1) passes SOURCE and stops at MAPPING, landing between
        // them. Because equal ranks stop the walk too, a new child goes before existing siblings
        // of its own kind.
        if (position >= newPosition) break;
        at = at.getNextSibling();
    }
    TXMLNode child = parent.addChild(TElement(childName, nullptr));
    // If the walk ran off the end, every sibling ranks earlier and the child stays where addChild
    // put it.
    if (!at.isEmpty()) child.move(parent, at);
    return child;
}
