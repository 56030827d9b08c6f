/*
 * Turns a control file into a bounded, validated document tree and supplies the checks that its
 * elements are put through. buildControlFileTree measures the file, lends the model its own error
 * and entity handlers for one parse, and then puts the old ones back. A reader wraps each element
 * of the tree in a TControlImportContext, creates the matching control object through it, and that
 * object reads its attributes with TXmlImpAttributeLite and tests their values with
 * TControlValidator. The validator keeps no state: each check reports through the log it is given
 * and answers by its return code, whose meaning differs from method to method.
 */
#include "reposit/copy/cntlvalid.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "reposit/copy/depcntl.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"

namespace {

constexpr uint32_t kFolderType = 29;
constexpr size_t kMaxFolderNameLength = 79;
constexpr int kShortcutElement = 94;

// Gives getValue something that outlives the call, since it returns a reference and a reader
// without an attribute has no text of its own.
const QvUString& cntlvalidEmptyText() {
    static const QvUString s_empty;
    return s_empty;
}

// A catalogue text with its arguments; the text is only ever the format.
template <class... A>
QvUString cntlvalidMessage(int number, const A&... args) {
    // The arguments arrive as bare text pointers, so their number and order must match the
    // placeholders of the catalogue text. A temporary is fine as an argument, because it lives
    // until the whole call has finished.
    return QvUString::format(qvGetMsg(number).c_str(), args.c_str()...);
}

// Links are followed, so a link to a regular file counts as one. size is written only when the
// answer is true.
bool cntlvalidIsRegularFile(const QvUString& path, off_t* size = nullptr) {
    struct stat info;
    if (path.isEmpty() || stat(path.toUtf8().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (size) *size = info.st_size;
    return true;
}

// Serves the one document type file the host installed, under the bare names given, and refuses
// every other entity (a path, an address, another name) without opening anything.
class TControlFileEntityHandler : public TXMLEntityHandler {
  public:
    // The pointers are copied, not the texts, so the names must outlive the handler; both names a
    // deployment file may use are constants.
    TControlFileEntityHandler(const QvUString& dtdPath, std::initializer_list<const QvUChar*> names)
        : m_file(dtdPath), m_names(names.begin(), names.end()) {}

    TXMLBaseEnums::eEntityHandlerType getEntityHandlerType() const override {
        return TXMLBaseEnums::eEntityHandlerBuffer;
    }
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar* systemId,
                                   const QvUChar*, const QvUChar*) override {
        if (!systemId) return TXMLEntityBuffer(nullptr, 1);
        // The comparison is exact: with the name depcntl.dtd, a system id of ./depcntl.dtd or
        // DEPCNTL.DTD matches nothing and gets the null buffer below.
        for (const QvUChar* name : m_names)
            if (qvUStrcmp(systemId, name) == 0) return TXMLEntityBuffer(m_file.readDTDFile(), 1);
        return TXMLEntityBuffer(nullptr, 1);
    }
    // Every control file is read against the file alone: one that declares no document type too,
    // and none may add declarations of its own (an internal subset fails the read).
    QvUString getDocumentTypeId() const override {
        // The first name stands in for a document that declares no type, so the order in which
        // callers list the names matters.
        return m_names.empty() ? QvUString() : QvUString(m_names[0]);
    }

  private:
    TRepXMLEntityHandler m_file;
    std::vector<const QvUChar*> m_names;
};

}  // namespace

void controlWriteLine(zostream* log, const QvUString& text) {
    if (!log) return;
    *log << text << endl;
}

// ---- TControlImportContext ----

TControlImportContext::TControlImportContext(TRepositoryBase* srcReposit, TRepositoryBase* targReposit,
                                             const QvUString& elementName,
                                             const TXMLAttributeLiteList* attributes, zostream* log)
    : m_pSrcReposit(srcReposit),
      m_pTargReposit(targReposit),
      m_elementName(elementName),
      m_pOstream(log),
      m_pAttributes(attributes) {}

int TControlImportContext::getElementId() const {
    return getElementIdByName(m_elementName);
}

// A null list counts as zero attributes, which lets getAttribute cover both a missing list and an
// index past the end with one comparison.
unsigned TControlImportContext::getAttributeCount() const {
    return m_pAttributes ? static_cast<unsigned>(m_pAttributes->entries()) : 0;
}

const TXMLAttributeLite* TControlImportContext::getAttribute(unsigned i) const {
    return i < getAttributeCount() ? (*m_pAttributes)[i] : nullptr;
}

// A new kind of control element needs a case here and also a row in the nesting table of
// depcntl.cpp; TDeployControl::handleElement refuses an element that lacks either.
TControlObject* TControlImportContext::createObject(int elementId) const {
    switch (elementId) {
        case kDeployLabelPairElement:
            return new TDeployLabelPair;
        case kDeployFolderElement:
            return new TDeployFolderParams;
        case kDeployGroupElement:
            return new TDeployGroupParams;
        case kDeployOverrideFolderElement:
            return new TDeployOverrideFolder;
        case kDeployParamsElement:
            return new TDeployParams;
        case kDeployReplaceFolderElement:
            return new TDeployReplaceFolder;
        default:
            QVASSERT(!"no control object for this element");
            return nullptr;
    }
}

// Each use ends its line, so two texts chained with << come out as two lines, not one.
TControlImportContext& TControlImportContext::operator<<(const QvUString& text) {
    controlWriteLine(m_pOstream, text);
    return *this;
}

// ---- TXmlImpAttributeLite ----

TXmlImpAttributeLite::TXmlImpAttributeLite(const TXMLAttributeLite* attribute) : m_attribute(attribute) {
    // Where the assertion lets execution go on, a null attribute is still handled: every reader
    // method tests for it or goes through getValue, which does.
    QVASSERT(attribute);
}

// The unknown id matches no case in the constructUsing methods, so such an attribute is passed
// over instead of failing the element.
int TXmlImpAttributeLite::getAttributeID() const {
    return m_attribute ? getAttributeIdByName(m_attribute->getName()) : kXmlUnknownAttribute;
}

const QvUString& TXmlImpAttributeLite::getValue() const {
    return m_attribute ? m_attribute->getValue() : cntlvalidEmptyText();
}

int TXmlImpAttributeLite::getBoolValue() const {
    // For example "yes" gives 1, while "true", "1" and an empty value all give 0.
    return qvUStricmp(getValue().c_str(), u"YES") == 0 ? 1 : 0;
}

unsigned int TXmlImpAttributeLite::getULValue() const {
    uint32_t value = 0;
    // A written 0 and a refused text look the same to the caller. 4294967295 is the largest value
    // that comes through; 4294967296 needs a 33rd bit and gives 0.
    return qvUParseUInt32(getValue().c_str(), &value) ? value : 0;
}

int TXmlImpAttributeLite::getLValue() const {
    int32_t value = 0;
    // The signed range ends sooner: 2147483647 comes through, 2147483648 gives 0.
    return qvUParseInt32(getValue().c_str(), &value) ? value : 0;
}

// ---- TControlValidator ----

int TControlValidator::checkName(const QvUString& name, uint32_t objectType, zostream* log, int dbType,
                                 TRepositoryBase* repository) {
    // Folder names follow their own two rules and never reach the general checks, so dbType and
    // repository have no effect for them; callers pass -1 and null there.
    if (objectType == kFolderType) {
        if (name.isEmpty()) {
            controlWriteLine(log, qvGetMsg(58013));
            return 0;
        }
        // A name of 79 characters passes and one of 80 is refused.
        if (name.length() > kMaxFolderNameLength) {
            controlWriteLine(log, qvGetMsg(58014));
            return 0;
        }
        return 1;
    }
    QvUString reason;
    // The reserved-word check runs only when the general check has passed, so reason holds the
    // text of the first check that refused the name.
    if (!checkGeneralName(name, objectType, reason, dbType, repository, 0) ||
        !checkReservedWord(name, objectType, reason)) {
        controlWriteLine(log, reason);
        return -1;
    }
    return 1;
}

unsigned TControlValidator::isLabelExist(const QvUString& name, TRepositoryBase* repository, zostream* log) {
    QVASSERT(repository);
    unsigned id = 0;
    // Both tests are needed: 0 is this method's answer for "not found", so a look-up that succeeds
    // with id 0 must not be handed on as a label.
    if (repository && repository->findLabelIdByName(name.c_str(), id) == 0 && id != 0) return id;
    controlWriteLine(log, cntlvalidMessage(32879, name, repository ? repository->getRepName() : QvUString()));
    return 0;
}

// The answer has three values, and -1 means "not checked", not "refused". A caller must therefore
// compare with 0; a test for a negative or a non-positive result would turn away folders that are
// meant to be accepted.
int TControlValidator::isFolderExist(const QvUString& name, TRepositoryBase* repository, zostream* log,
                                     int global, unsigned refusedFrozenState) {
    QVASSERT(repository);
    if (!repository) return 0;
    TRepositoryBase* searched = repository;
    if (global) {
        // Only a local repository has a global one to look in; elsewhere the folder is reported
        // and accepted unchecked.
        TRepositoryBase* globalRep = repository->getGlobalRepository();
        if (repository->getRepositoryType() != 3 || !globalRep) {
            controlWriteLine(log, cntlvalidMessage(32883, name, repository->getRepName()));
            return -1;
        }
        // The global repository has to be connected before it can be searched. A failed connection
        // ends the check with -1, so the folder is accepted unchecked.
        if (globalRep->connectRepository(globalRep->getRepName(), log, 0, 0, 0, 1, 1, 0) != 0) return -1;
        // From here on the look-up, the fetch and the messages use the repository really searched,
        // so a message names the global one when that is where the folder was missing.
        searched = globalRep;
    }
    unsigned id = 0;
    if (searched->findFolderIdByName(name.c_str(), id) != 0 || id == 0) {
        controlWriteLine(log, cntlvalidMessage(32880, name, searched->getRepName()));
        return 0;
    }
    // The fetch is a second call to the repository, made only when the caller cares about the
    // frozen state.
    if (refusedFrozenState != static_cast<unsigned>(-1)) {
        TRepFolder folder;
        if (searched->fetchFolderById(id, &folder) != 0) {
            controlWriteLine(log, cntlvalidMessage(32880, name, searched->getRepName()));
            return 0;
        }
        // Exactly one state is refused. With refusedFrozenState 2, a folder in state 1 passes and
        // one in state 2 fails.
        if (folder.getFrozenState() == refusedFrozenState) {
            // Names the folder together with its repository: Sales in the repository Prod is
            // reported as Sales[Prod].
            QvUString where = name;
            where += u"[";
            where += searched->getRepName();
            where += u"]";
            controlWriteLine(log, cntlvalidMessage(22607, where));
            return 0;
        }
    }
    return 1;
}

int TControlValidator::isFolderNew(const QvUString& name, TRepositoryBase* repository, zostream* log) {
    QVASSERT(repository);
    if (!repository) return 0;
    RWTPtrOrderedVector<TRepFolder> folders(10);
    int isNew = 1;
    if (repository->listFolders(folders, 0) != 0) {
        for (const TRepFolder* folder : folders)
            if (folder && folder->getFolderName().equalsIgnoreCase(name)) {
                controlWriteLine(log, cntlvalidMessage(32881, name, repository->getRepName()));
                isNew = 0;
                // Leaves the loop and not the method, so that the listed records are still
                // destroyed below.
                break;
            }
    }
    // The listed records are the caller's by the repository's rule.
    folders.clearAndDestroy();
    return isNew;
}

// The name is first resolved to an id and the label is then fetched by that id. All failures, a
// null repository included, end in the same message and the same -1.
int TControlValidator::getLabelObject(const QvUString& name, TRepositoryBase* repository, TRepLabel*& label,
                                      zostream* log) {
    QVASSERT(repository);
    label = nullptr;
    unsigned id = 0;
    if (repository && repository->findLabelIdByName(name.c_str(), id) == 0 &&
        repository->fetchLabel(id, label) == 0 && label)
        return 0;
    // Cleared again because the fetch may have been the step that failed; with -1 the caller gets
    // a null label whichever step it was.
    label = nullptr;
    controlWriteLine(log, cntlvalidMessage(32879, name, repository ? repository->getRepName() : QvUString()));
    return -1;
}

// Works as getLabelObject does, with the query look-up and its own message number.
int TControlValidator::getQueryObject(const QvUString& name, TRepositoryBase* repository, TRepQuery*& query,
                                      zostream* log) {
    QVASSERT(repository);
    query = nullptr;
    unsigned id = 0;
    if (repository && repository->findQueryIdbyName(name.c_str(), id, 0) == 0 &&
        repository->fetchQuery(id, query) == 0 && query)
        return 0;
    query = nullptr;
    controlWriteLine(log, cntlvalidMessage(32886, name, repository ? repository->getRepName() : QvUString()));
    return -1;
}

int TControlValidator::getObjectType(const QvUString& name, TRepositoryBase* repository, uint32_t& objectType,
                                     zostream* log) {
    QVASSERT(repository);
    objectType = 0;
    // A null repository takes the same path as an unknown name: message 32887, with objectType
    // left at 0.
    if (const TRepObjectType* type = repository ? repository->getObjectType(name) : nullptr) {
        objectType = type->getObjectType();
        return 0;
    }
    controlWriteLine(log, cntlvalidMessage(32887, name));
    return -1;
}

int TControlValidator::getFilterType(const QvUString& name, uint32_t& mask, zostream* log) {
    const unsigned elementId = TXMLImpHelper::getEleTypeByName(name);
    // The mask is stored before the name is judged, so after -1 it need not be 0: SHORTCUT is
    // refused even when it has a mask. Callers must go by the return value.
    mask = TLookupObject::getImportBitMask(elementId);
    if (mask != 0 && elementId != kShortcutElement) return 0;
    controlWriteLine(log, cntlvalidMessage(32888, name));
    return -1;
}

// ---- building a control file's tree ----

QvUString findControlFileDTD(const QvUString& dtdPath, std::initializer_list<const QvUChar*> dtdNames) {
    // A path to a file is taken as it stands, whatever its name; dtdNames matter only when the
    // path is a directory.
    if (cntlvalidIsRegularFile(dtdPath)) return dtdPath;
    struct stat info;
    if (dtdPath.isEmpty() || stat(dtdPath.toUtf8().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QvUString();
    // The order of the names is the order of preference: if the directory holds several of them,
    // the first listed is used.
    for (const QvUChar* name : dtdNames) {
        QvUString candidate = dtdPath;
        // Adds a separator only where one is missing, so both /opt/dtd and /opt/dtd/ lead to
        // /opt/dtd/depcntl.dtd.
        if (!candidate.isEmpty() && candidate[candidate.length() - 1] != u'/') candidate += u"/";
        candidate += name;
        if (cntlvalidIsRegularFile(candidate)) return candidate;
    }
    return QvUString();
}

namespace {

// 12454 with the file's name, and why the file is refused, as one line.
void refuseControlFile(zostream* log, const QvUString& fileName, const QvUString& why) {
    QvUString line = cntlvalidMessage(12454, fileName);
    line += u": ";
    line += why;
    controlWriteLine(log, line);
}

}  // namespace

[[nodiscard]] int buildControlFileTree(TXMLDOMModel& model, const QvUString& fileName,
                                       const QvUString& dtdPath,
                                       std::initializer_list<const QvUChar*> dtdNames, zostream* log) {
    struct stat info;
    if (fileName.isEmpty() || stat(fileName.toUtf8().c_str(), &info) != 0) {
        // An empty name never reaches stat, so errno would hold the result of some earlier call;
        // ENOENT is used in its place.
        const int error = fileName.isEmpty() ? ENOENT : errno;
        refuseControlFile(log, fileName, QvUString::format(u"it cannot be read (%hs)", std::strerror(error)));
        return -1;
    }
    // Tested before anything is opened: opening a pipe could block, and the size of a directory or
    // device says nothing about the text to be read.
    if (!S_ISREG(info.st_mode)) {
        refuseControlFile(log, fileName, QvUString(u"not a regular file"));
        return -1;
    }
    // The limit itself is allowed: 1048576 bytes pass and 1048577 are refused.
    if (static_cast<unsigned long long>(info.st_size) > kMaxControlFileBytes) {
        refuseControlFile(log, fileName,
                          QvUString::format(u"it has %llu bytes, more than the %llu a control file may have",
                                            static_cast<unsigned long long>(info.st_size),
                                            static_cast<unsigned long long>(kMaxControlFileBytes)));
        return -1;
    }
    TRepXMLErrorHandler errors(log);
    TControlFileEntityHandler entities(dtdPath, dtdNames);
    // The model belongs to the caller, while both handlers above live on this stack frame. The old
    // settings are kept here and restored on the one path that leads out after this point; a
    // return added in between would leave the model pointing at dead objects.
    TXMLErrorHandler* oldErrors = model.getErrorHandler();
    TXMLEntityHandler* oldEntities = model.getEntityHandler();
    const unsigned long long oldBound = model.getMaxDocumentBytes();
    model.setErrorHandler(&errors);
    model.setEntityHandler(&entities);
    // A file that grew since it was measured is held to the bound as it is read.
    model.setMaxDocumentBytes(kMaxControlFileBytes);
    model.doValidation(TXMLBaseEnums::eValAuto);
    int rc = model.createDOMTree(fileName);
    // The count is known only once the tree exists, so this check follows the parse. 4096 passes,
    // 4097 is refused.
    if (rc == 0 && model.getNodeCount() > kMaxControlElements) {
        // Each element may cost look-ups in the repositories: a larger file is refused whole.
        refuseControlFile(
            log, fileName,
            QvUString::format(u"it holds %llu elements, more than the %llu a control file may hold",
                              static_cast<unsigned long long>(model.getNodeCount()),
                              static_cast<unsigned long long>(kMaxControlElements)));
        // Drops the tree, so that a caller cannot go on to walk a document that was refused.
        model.destroyDOM();
        rc = -1;
    }
    model.setErrorHandler(oldErrors);
    model.setEntityHandler(oldEntities);
    model.setMaxDocumentBytes(oldBound);
    return rc;
}
