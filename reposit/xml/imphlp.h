#pragma once
// Static helpers that the import pass, the copy code and every object's XML reader share: the
// maps between element ids and object types, the message output of import, attribute look-ups
// on raw attribute lists, value checks, folder look-ups, and the order in which child elements
// follow each other in an exported document.

#include <cstdarg>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/xmliewrp.h"

class TRepositoryBase;
class TRepositObject;
class TRepObjectType;
class TRepFolder;
class TRepLabel;
class TImportFeedBack;
class TLookupObject;
class TCopyConfig;
class TImportContext;
class TLoaderMapping;
class TRepSource;
class TTableField;
class zostream;

class TXMLImpHelper {
  public:
    // After a mapping's import: its generated qualifiers, MQ associations and lookups are rebuilt
    // from their definitions, and a mapplet's transformation from its contents. A generated
    // qualifier without its source is reported and removed. 0 for no mapping, else 1.
    static int regenerateWidgetsAndLinks(TLoaderMapping* mapping, TImportContext* context);

    // ---- what an import saves, and the tables it brings along ----
    // Appends to list, each once (by address), the children that are saved with object: a
    // mapping's or mapplet's new or modified non-reusable transformations; a session's
    // non-reusable component tasks; a workflow's or worklet's new or modified scheduler and
    // non-reusable tasks (a session among them with its own children) and the non-reusable
    // component tasks of its session instances. Nothing for other types. The entries are borrowed.
    static void addAllModifiedNRChildObjects(TRepositObject* object,
                                             RWTPtrOrderedVector<TRepositObject>& list);
    // The first of the objects of that type and id, or null. Borrowed.
    static TRepositObject* getObject(unsigned objectType, unsigned objectId,
                                     const RWTPtrOrderedVector<TRepositObject>& objects);
    // The id of the first source (target) among the objects with a top-level field of that id,
    // or 0.
    static unsigned findSourceId(unsigned fieldId, const RWTPtrOrderedVector<TRepositObject>& objects);
    static unsigned findTargetId(unsigned fieldId, const RWTPtrOrderedVector<TRepositObject>& objects);
    // Appends firstField and every field after it, depth first: a field, its children, then its
    // next sibling. A field already in fields is not listed again, and a sibling chain stops there.
    static void getAllSourceFields(TRepSource* source, RWTValOrderedVector<TTableField*>& fields,
                                   TTableField* firstField);
    // Appends to dependents, each once, the targets (sources) among the objects that the object's
    // live foreign keys refer to, and theirs in turn, depth first in key order. 0; nothing for an
    // object of another type.
    static int getDependentTargets(TRepositObject* object, const RWTPtrOrderedVector<TRepositObject>& objects,
                                   RWTPtrOrderedVector<TRepositObject>& dependents);
    static int getDependentSources(TRepositObject* object, const RWTPtrOrderedVector<TRepositObject>& objects,
                                   RWTPtrOrderedVector<TRepositObject>& dependents);

    // Message types of import.
    enum { eError = 1, eWarning = 2, eInfo = 256 };

    // ---- types and names ----
    // Element id to object type and back over the nine top-level kinds; 0 when not among them.
    static unsigned getQvObjTypeFromEleType(unsigned elementId);
    static unsigned getElemTypeFromQvObjType(unsigned objectType);
    // The vocabulary id of an element name; 165 when unknown.
    static unsigned getEleTypeByName(const QvUString& name);
    // 1 for "SESSION", "TASK" and "WORKLET".
    static int isTaskNodeType(unsigned elementId);
    // 1 for worklets, the one kind that may be named before it is defined.
    static int supportsFwdReference(unsigned objectType);
    // Renames the two old transformation type names in place, then the repository's object type
    // of that name (kept by the repository), or null.
    static TRepObjectType* findWidgetTypeByName(TRepositoryBase* repository, QvUString& typeName);

    // ---- messages ----
    // Writes the catalogue text of the number formatted with the arguments, and a line end, when
    // both stream and number are given.
    static void outputMsg(zostream* log, unsigned messageNumber, ...);
    // To the feedback when one is given (type 1 its error entry, 2 and 256 its information
    // entry), else to the log, where with prefix non-zero type 1 is prefixed "ERR-RGB" and type 2
    // "ERR-WARN". Nothing without number or without both receivers.
    static void outputMsg(zostream* log, TImportFeedBack* feedback, int messageType, unsigned messageNumber,
                          ...);
    static void outputMsgPrefixed(zostream* log, TImportFeedBack* feedback, int messageType,
                                  unsigned messageNumber, int prefix, ...);
    static void outputMsgV(zostream* log, TImportFeedBack* feedback, int messageType, unsigned messageNumber,
                           int prefix, va_list args);

    // ---- attribute values of a parsed element ----
    // The value of the first attribute of that name ignoring case; empty when none.
    static QvUString getXmlAttrValue(const QvUString& name, const TXMLAttributeList& attributes);
    static QvUString getXmlAttrValue(unsigned attributeId, const TXMLAttributeList& attributes);
    // The value of an attribute that bears the name of an element.
    static QvUString getXmlElementValue(unsigned elementId, const TXMLAttributeList& attributes);

    // ---- value checks ----
    // "YES" or "NO" in any letter case.
    static int isValidBoolVal(const QvUString& text);
    // Decimal digits with at most a leading "+"; no blanks, not empty.
    static int isValidUInt(const QvUString& text);
    // 0 when either code page is unknown; else whether the first can be written into the second.
    static int isCodePageCompatible(const QvUString& from, const QvUString& to);
    // Key-flag bits of the key words anywhere in the text, for a source field (1) or a target
    // field (0).
    static unsigned getKeyType(const QvUString& text, int sourceField);
    // A dotted version of at most three parts becomes six digits ("7.1" gives "070100"). 0, or
    // -1 with message 32009 for an empty text or more than three parts.
    [[nodiscard]] static int fixVersionstring(QvUString& text, zostream* log);

    // ---- folders ----
    // A new folder object (owned by the caller) filled for the named folder; null with message
    // 32007 when the repository has no such folder.
    static TRepFolder* getFolder(zostream* log, TRepositoryBase* repository, const QvUString& folderName);
    // A new folder of that name owned by the current user and the user's first group, created in
    // the repository; owned by the caller; null when the repository refuses.
    static TRepFolder* createNewFolder(TRepositoryBase* repository, const QvUString& folderName);
    // The folder's shared flag; 0 when not found.
    static int isFolderShared(zostream* log, TRepositoryBase* repository, const QvUString& folderName);
    // Searches the folder for an object of that type and name (a source also by its database
    // definition's name); objectId receives its id, 0 when none. 1 when found, else 0. The
    // repository's current folder is the given one during the search and restored after it.
    static int findObject(const QvUString& name, const QvUString& dbdName, unsigned& objectId,
                          unsigned objectType, TRepositoryBase* repository, unsigned folderId);

    // ---- fix-ups that need the copy, workflow and label models ----
    static void updateShortcutInfo(TRepositObject* object, TLookupObject* lookup);
    static TCopyConfig* createCopyConfig(TRepositObject* object, unsigned option);
    static void setObjectID(TRepositObject* target, TRepositObject* source);
    [[nodiscard]] static int applyLabelOnObjectList(TRepLabel* label, const QvUString& comment,
                                                    RWTPtrOrderedVector<TRepositObject>& reportList,
                                                    RWTPtrOrderedVector<TRepositObject>& labelList,
                                                    TRepositoryBase* repository, int& failures, zostream* log,
                                                    TImportFeedBack* feedback);

    // ---- order of child elements ----
    // Appends the vocabulary ids of the parent's children in export order; nothing for a parent
    // without order.
    static void getExportOrder(unsigned parentElementId, RWTValOrderedVector<int>& order);
    // Creates a child element of that name under parent at its place in the export order: before
    // the first existing child that does not come before it. Returns the new child.
    static TXMLNode insertChild(TXMLNode parent, const QvUString& childName);
};
