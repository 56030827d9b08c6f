/*
 * Writes repository objects as one XML document, nested as declaration, root, REPOSITORY, FOLDER
 * and the exported elements. The document writer opens missing outer levels on demand and passes
 * an object to the writer of its folder, which builds it in a DOM tree shared between folder
 * writers, adds CRC values and prints it. Mode 1 prints straight to the caller's stream. Mode 2
 * stages elements in temporary files by folder and group, so the caller must merge a folder's
 * groups, write its end tag, merge the folders into the document, then close REPOSITORY and the
 * root, in that order.
 */
#include "reposit/export/exmlgen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/ecachmgr.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expoutfile.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/xmlcrc.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

constexpr int kExmlElemFolder = 24;
// The index of SHORTCUT in kExmlGroupNames. It selects the shortcut branch in outputXMLfile and
// the argument of getSubjectId, so it has to move with the table.
constexpr unsigned kExmlShortcutGroup = 5;
constexpr unsigned kExmlGroups = 12;
// Both numbers go into the root's REPOSITORY_VERSION, as 162.73, while the REPOSITORY element's
// VERSION carries the first alone, as 162.
constexpr int kExmlRepositoryVersion = 162;
constexpr int kExmlRepositoryRelease = 73;

constexpr int kExmlMsgCRC = 32114;
constexpr int kExmlMsgRemoveFailed = 32275;
constexpr int kExmlMsgMergeFailed = 32276;
constexpr int kExmlMsgReadFailed = 32277;
constexpr int kExmlMsgNoTempName = 32278;
constexpr int kExmlMsgBuildFailed = 32279;
constexpr int kExmlMsgWriteFailed = 32280;
constexpr int kExmlMsgFolderFileOpen = 32281;
constexpr int kExmlMsgNewDocument = 58086;
constexpr int kExmlMsgEmptyRoot = 58087;
constexpr int kExmlMsgFolderRead = 62012;
// The library's own: the folder's owner or group could not be read (folder name, host operation).
constexpr int kExmlMsgFolderPartUnread = 62091;
// The library's own: the code page has no name to write as the document's encoding (its number).
constexpr int kExmlMsgNoCodePageName = 62094;
// The library's own: a staging file of mode 2 failed (its name; the step and the system's reason).
constexpr int kExmlMsgStagingFailed = 62096;

// The order matters in mode 2: mergeXMLFilesWithinFolder appends the groups by rising index, so a
// folder's SOURCE elements precede its TARGET elements whatever order they were exported in. The
// names also become part of the staging file names, such as tmpSOURCE_.
constexpr const char16_t* kExmlGroupNames[kExmlGroups] = {u"SOURCE",  u"TARGET",   u"WIDGET",  u"MAPPLET",
                                                          u"MAPPING", u"SHORTCUT", u"CONFIG",  u"SCHEDULER",
                                                          u"TASK",    u"SESSION",  u"WORKLET", u"WORKFLOW"};

// An error (code 10) is kept as the repository's error too, when one is given: a host may run
// the export without a feedback.
void exmlReport(TExportFeedBack* feedback, int code, const QvUString& text,
                TRepositoryBase* repository = nullptr) {
    // Code 11, used here for problems that do not stop the export by themselves, reaches the
    // feedback alone and leaves the repository's error as it was.
    if (code == 10 && repository != nullptr) repository->setError(text);
    if (feedback != nullptr) feedback->updateProgress(code, nullptr, 0, text);
}

QvUString exmlMessage(int number) {
    return qvGetMsg(number);
}

// The looked-up text is itself the format string, so the number must belong to a message with one
// string placeholder; the overload below needs one with two.
QvUString exmlMessage(int number, const QvUString& a) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), a.c_str());
    return text;
}

QvUString exmlMessage(int number, const QvUString& a, const QvUString& b) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), a.c_str(), b.c_str());
    return text;
}

// The start tags of the root, REPOSITORY and FOLDER are formatted by hand rather than printed from
// the DOM, so their string values have to pass through the XML writer's conversion here first.
QvUString exmlEscaped(const QvUString& value) {
    QvUString out;
    TXMLWriter::toXMLString(value.c_str(), out);
    return out;
}

std::string exmlPath(const QvUString& name) {
    return name.toUtf8();
}

// A new file of a unique name in directory, made by this process alone (created exclusively,
// readable by its owner only): the staged text of an export is nobody else's to read or to
// swap. Empty when no file could be made.
QvUString exmlMakeTempFile(const QvUString& directory, const QvUString& prefix) {
    std::string dir = exmlPath(directory);
    // An empty directory stands for the system's temporary directory. The error_code overload is
    // used so that a failed lookup gives an empty name instead of an exception.
    if (dir.empty()) {
        std::error_code error;
        dir = std::filesystem::temp_directory_path(error).string();
        if (error) return QvUString();
    }
    std::string pattern = dir;
    if (pattern.back() != '/') pattern += '/';
    pattern += prefix.toUtf8();
    pattern += "XXXXXX.XML";
    // The 4 is the length of the ".XML" suffix; mkstemps replaces the six X characters before it,
    // in place, which is why it gets the string's own buffer. With directory /tmp and prefix
    // tmpWIDGET_ the result looks like /tmp/tmpWIDGET_a1B2c3.XML.
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return QvUString();  // errno says why
    ::close(fd);
    // The empty file stays on disk to hold the name; getOutputStream later opens it by that name
    // for appending.
    return QvUString(pattern.c_str());
}

// Tests by opening the file for reading. An empty name is the mark of a file that was not made or
// has already been dealt with, so it counts as no file.
bool exmlFileExists(const QvUString& name) {
    if (name.isEmpty()) return false;
    std::ifstream probe(exmlPath(name), std::ios::binary);
    return probe.is_open();
}

// The default behind m_clock, which supplies the text of CREATION_DATE when the root element is
// written.
QvUString exmlDefaultClock() {
    QvDate now;
    now.SetToNow();
    QvUString text;
    now.Get(text);
    return text;
}

}  // namespace

// ---- the document proxy ----

XMLDOMGenerateProxy_t::XMLDOMGenerateProxy_t() : m_generator(std::make_unique<TXMLGenerate>()) {}

XMLDOMGenerateProxy_t::~XMLDOMGenerateProxy_t() = default;

// Has to run before each new element, because one generator serves them in turn: the previous
// object's tree is destroyed first, and nodes taken from it must not be used afterwards. It
// reports to the feedback only, so the caller records the repository's error.
int XMLDOMGenerateProxy_t::prepare(TExportFeedBack* feedback) {
    m_feedback = feedback;
    if (m_generator->getXMLRootNode() != nullptr) m_generator->destroyDOM();
    if (m_generator->createNewDOMTree() != 0) {
        exmlReport(m_feedback, 10, exmlMessage(kExmlMsgNewDocument));
        return -1;
    }
    return 0;
}

TXMLNode XMLDOMGenerateProxy_t::addRootNode(const QvUChar* name) {
    return m_generator->addRootNode(name);
}

int XMLDOMGenerateProxy_t::outputXMLFile(zostream& stream, const TXMLNode& element) {
    return m_generator->outputXMLFile(stream, &element, nullptr);
}

TXMLNode XMLDOMGenerateProxy_t::getFirstChild(const TXMLNode& node) const {
    return node.getFirstChild();
}

// ---- the folder writer ----

TExpXMLFolderGenerator::TExpXMLFolderGenerator(uint32_t folderId, TRepositoryBase* repository,
                                               TExpCacheManager* cacheManager, TDepGraph* graph,
                                               XMLDOMGenerateProxy_t* proxy)
    : m_repository(repository),
      m_graph(graph),
      m_crcWriter(std::make_unique<TCRCWriter>(repository, nullptr)),
      m_proxy(proxy),
      m_cacheManager(cacheManager),
      m_folderId(folderId) {
    // The cache manager is not checked with the others, since ouputFolderNode tests it for null
    // before using it. The proxy belongs to the document writer and is shared, so one element must
    // be printed before another folder writer starts the next.
    QVASSERT(m_graph != nullptr);
    QVASSERT(m_repository != nullptr);
    QVASSERT(m_proxy != nullptr);
}

TExpXMLFolderGenerator::~TExpXMLFolderGenerator() = default;

void TExpXMLFolderGenerator::report(int code, int message, const QvUString& argument) {
    // An empty argument counts as none and selects the overload that returns the message text
    // unformatted.
    exmlReport(m_feedback, code, argument.isEmpty() ? exmlMessage(message) : exmlMessage(message, argument),
               m_repository);
}

void TExpXMLFolderGenerator::initialize(unsigned mode, zostream* stream, const QvLocale* locale,
                                        TXMLExportContext* context, const QvUString& tempDirectory,
                                        TExportFeedBack* feedback) {
    QVASSERT(locale != nullptr);
    QVASSERT(context != nullptr);
    m_mode = mode;
    m_stream = stream;
    m_locale = locale;
    m_context = context;
    m_tempDirectory = tempDirectory;
    m_feedback = feedback;
    // Mode 1 writes to the borrowed stream and needs no files, so m_fileNames stays null there;
    // other methods use that as a sign that nothing is staged.
    if (m_mode != 2) return;
    // Names and open streams are parallel lists with the same index: the groups by their number,
    // the folder file at kFolderFileIndex. Group files are made on first use, the folder file
    // right away.
    m_fileNames = std::make_unique<std::vector<QvUString>>(kFolderFileIndex + 1);
    m_openFiles.resize(kFolderFileIndex + 1);
    QvUString& folderFile = (*m_fileNames)[kFolderFileIndex];
    // Cleared so that an older errno is not taken for the reason. A failure that leaves it at 0 is
    // recorded as EIO.
    errno = 0;
    folderFile = exmlMakeTempFile(m_tempDirectory, QvUString(u"tmpFOLDER_"));
    if (folderFile.isEmpty()) {
        // Only a warning is given at this point. The reason is kept because ouputFolderNode and
        // the merge turn the missing file into an error later and need it for their message.
        m_noFolderFileError = errno != 0 ? errno : EIO;
        report(11, kExmlMsgNoTempName);
    }
}

QvUString TExpXMLFolderGenerator::getFileTypeName(unsigned index) {
    // QVASSERT is used as a value here and below: a condition that does not hold also takes the
    // fallback return.
    if (!QVASSERT(index < kExmlGroups)) return QvUString();
    return QvUString(kExmlGroupNames[index]);
}

// The reference points into the list of names, so its text becomes empty once the name is cleared
// by a clean-up or by takeTempFileNames.
const QvUString& TExpXMLFolderGenerator::getFolderFile() const {
    static const QvUString kNone;
    if (!m_fileNames) return kNone;
    return (*m_fileNames)[kFolderFileIndex];
}

const QvUString& TExpXMLFolderGenerator::getOutputFileName(unsigned index) {
    static const QvUString kNone;
    if (!QVASSERT(m_mode == 2 && m_fileNames && index <= kFolderFileIndex)) return kNone;
    QvUString& name = (*m_fileNames)[index];
    // The folder file's name is returned even when empty, since initialize has already tried to
    // make it; a second attempt is made for groups only.
    if (index == kFolderFileIndex || !name.isEmpty()) return name;
    QvUString prefix;
    prefix.sprint(u"tmp%s_", getFileTypeName(index).c_str());
    name = exmlMakeTempFile(m_tempDirectory, prefix);
    if (name.isEmpty()) {
        // The element goes straight to the folder file instead.
        report(11, kExmlMsgNoTempName);
        // Returning the folder file's own slot, not a copy, lets getOutputStream recognise the
        // fallback by address. The group's slot stays empty, so its next element tries again to
        // get a file.
        return (*m_fileNames)[kFolderFileIndex];
    }
    return name;
}

zostream* TExpXMLFolderGenerator::getOutputStream(unsigned index) {
    if (!QVASSERT(m_mode == 1 || m_mode == 2)) return nullptr;
    // The group plays no part in mode 1: elements reach the document in the order of the calls.
    if (m_mode == 1) {
        QVASSERT(m_stream != nullptr);
        return m_stream;
    }
    const QvUString& name = getOutputFileName(index);
    // For a valid index this happens only when the folder file has no name either.
    if (name.isEmpty()) return nullptr;
    // A group that could not be named writes into the folder file, through the folder file's
    // own stream: two streams appending to one file would interleave their buffers.
    const unsigned slot = &name == &(*m_fileNames)[kFolderFileIndex] ? kFolderFileIndex : index;
    std::unique_ptr<TExportOutputFile>& file = m_openFiles[slot];
    // Staged text is UTF-8 whatever the locale, so that no character is lost on the way.
    if (!file) {
        errno = 0;
        // Append mode is essential, because a file may be closed and opened again several times:
        // useWriter closes a folder's streams when another folder is written, and text staged
        // before must survive the next open.
        file = std::make_unique<TExportOutputFile>(name, zios::app, static_cast<int>(QvLocaleManager::eUTF8));
        // Writes to a file that is not open fail too; the reason is the open's.
        if (!file->is_open()) stagingFailed(name, u"it cannot be opened", errno != 0 ? errno : EIO);
    }
    return file.get();
}

void TExpXMLFolderGenerator::clearOutputStream(zostream*) {
    // Mode 1 borrows the document's stream; mode 2 keeps its files open until closeOutputStreams.
}

// May be called repeatedly. Only the first failure is recorded, and m_lostOutput stays set, so
// later calls return -1 even with nothing left open; that is how a loss during a change of folder
// still fails the merge.
int TExpXMLFolderGenerator::closeOutputStreams() {
    for (size_t i = 0; i < m_openFiles.size(); ++i) {
        std::unique_ptr<TExportOutputFile>& file = m_openFiles[i];
        if (!file) continue;
        // Flushing first pushes out buffered text, so that a write error shows up in good() before
        // the stream is discarded.
        file->flush();
        const int closed = file->closeFile();
        if ((!closed || !file->good()) && !m_lostOutput) {
            m_lostOutput = 1;
            m_lostFile = (*m_fileNames)[i];
            m_lostError = file->lastError();
        }
        // The empty slot makes getOutputStream open the file again if more is written. The error
        // has to be read before this, while the stream still exists.
        file.reset();
    }
    return m_lostOutput ? -1 : 0;
}

void TExpXMLFolderGenerator::stagingFailed(const QvUString& file, const char16_t* step, int error) {
    QvUString reason(step);
    // An error of 0 means the system gave no reason and leaves the step alone. With ENOSPC the
    // text would be "a write failed: " followed by the system's wording for a full disk.
    if (error != 0) {
        reason += u": ";
        reason += QvUString(std::strerror(error));
    }
    exmlReport(m_feedback, 10, exmlMessage(kExmlMsgStagingFailed, file, reason), m_repository);
}

// A name that is not empty proves that the stream is one of m_openFiles. The callers rely on this
// before they cast the stream to TExportOutputFile to ask for its error; in mode 1 the stream
// belongs to the document and the result is empty.
QvUString TExpXMLFolderGenerator::stagingNameOf(const zostream* stream) const {
    if (m_mode != 2 || !m_fileNames || stream == nullptr) return QvUString();
    for (size_t i = 0; i < m_openFiles.size(); ++i)
        if (m_openFiles[i].get() == stream) return (*m_fileNames)[i];
    return QvUString();
}

int TExpXMLFolderGenerator::outputXMLfile(unsigned group, TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_context != nullptr)) return -1;
    if (m_proxy->prepare(m_feedback) != 0) {
        // prepare has told the feedback already, so only the repository's error is left to set.
        m_repository->setError(exmlMessage(kExmlMsgNewDocument));
        return -1;
    }
    // This root is only a holder for building the element and is not printed; the real FOLDER
    // start tag comes from ouputFolderNode.
    TXMLNode root = m_proxy->addRootNode(getElementName(kExmlElemFolder)->c_str());
    if (root.isEmpty()) {
        report(10, kExmlMsgEmptyRoot);
        return -1;
    }
    if (group == kExmlShortcutGroup) {
        // The shortcut is exported with the object as its parent in the context. The parent is set
        // back to null before the result is looked at, so that a failure does not leave it behind
        // for the next object.
        m_context->setParentObject(object);
        TRepShortCut* shortcut = object->getShortcutObject();
        // An object of type 21 is expected to be a TLoaderMapping. If it is a mapplet with a
        // mapplet widget, the widget's shortcut is exported instead of the one found on the object
        // itself.
        if (object->getObjectType() == 21) {
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (QVASSERT(mapping != nullptr) && mapping->isMapplet() &&
                mapping->getMappletWidget() != nullptr)
                shortcut = mapping->getMappletWidget()->getShortcutObject();
        }
        // Starting at -1 sends a missing shortcut down the same path as a failed export, including
        // the reset of the parent object.
        int built = -1;
        if (QVASSERT(shortcut != nullptr)) built = shortcut->exportXMLNode(&root, *m_context, nullptr);
        m_context->setParentObject(nullptr);
        if (built != 0) {
            exmlReport(m_feedback, 10,
                       exmlMessage(kExmlMsgBuildFailed, object->getDispName(),
                                   shortcut != nullptr ? shortcut->getObjectTypeName() : QvUString()),
                       m_repository);
            return -1;
        }
    } else if (object->exportXMLNode(&root, *m_context, nullptr) != 0) {
        exmlReport(m_feedback, 10,
                   exmlMessage(kExmlMsgBuildFailed, object->getDispName(), object->getObjectTypeName()),
                   m_repository);
        return -1;
    }
    // The CRC values are written into the tree, so this has to come after the object's nodes are
    // built and before they are printed.
    if (m_crcWriter->writeCRCValues(root) != 0) {
        report(10, kExmlMsgCRC);
        return -1;
    }
    const TXMLNode element = m_proxy->getFirstChild(root);
    // An object that produced no element counts as success. The stream is fetched only after this
    // test, so no staging file is made for it.
    if (element.isEmpty()) return 0;
    zostream* stream = getOutputStream(group);
    if (!QVASSERT(stream != nullptr)) return -1;
    const int written = m_proxy->outputXMLFile(*stream, element);
    // Printing can report success while the stream has failed, so both results are checked.
    const int good = stream->good();
    clearOutputStream(stream);
    if (written != 0 || !good) {
        exmlReport(m_feedback, 10,
                   exmlMessage(kExmlMsgWriteFailed, object->getDispName(), object->getObjectTypeName()),
                   m_repository);
        // The staging file and why it failed; the document's own output is the manager's to name.
        if (const QvUString staged = stagingNameOf(stream); !staged.isEmpty())
            stagingFailed(staged, u"a write failed",
                          static_cast<const TExportOutputFile*>(stream)->lastError());
        return -1;
    }
    return 0;
}

int TExpXMLFolderGenerator::ouputFolderNode() {
    if (!QVASSERT(!m_folderStartWritten)) return 0;
    // Marked before the work starts, so a second call does not write another start tag, even if
    // this one fails.
    m_folderStartWritten = 1;
    if (m_mode == 2 && getFolderFile().isEmpty()) {
        stagingFailed(
            m_tempDirectory.isEmpty() ? QvUString(u"in the system's temporary folder") : m_tempDirectory,
            u"no staging file could be made in it", m_noFolderFileError);
        return -1;
    }
    auto record = std::make_unique<TRepFolder>();
    if (m_repository->fetchFolder(m_folderId, record.get()) != 0) {
        report(11, kExmlMsgFolderRead);
        // A folder that cannot be read is only a warning. The null record makes the code below
        // take the name from the folder cache and leave owner, group, description, permissions and
        // UUID empty.
        record.reset();
    }
    // A folder line without its owner or group cannot be imported again as this folder: a failed
    // read of either fails the export, with the folder and the host's operation named.
    auto unread = [&](const char16_t* operation) {
        // Uses record without a test, so the lambda may be called only where record is known to be
        // set.
        const QvUString text = exmlMessage(kExmlMsgFolderPartUnread, record->getFolderName(), operation);
        exmlReport(m_feedback, 10, text, m_repository);
        return -1;
    };
    QvUString owner;
    if (record) {
        TRepUser* user = nullptr;
        const int fetched = m_repository->fetchUser(record->getOwnerId(), user);
        std::unique_ptr<TRepUser> ownedUser(user);  // the fetch hands the record to its caller
        // Checked after the pointer has been taken over, so that a record handed out by a failed
        // fetch is still released. A successful fetch without a user leaves OWNER empty; the group
        // below is handled the same way.
        if (fetched != 0) return unread(u"TRepositoryBase::fetchUser");
        if (ownedUser) owner = ownedUser->getUserName();
    }
    QvUString groupName;
    if (record) {
        TRepGroup* group = nullptr;
        const int fetched = m_repository->fetchGroup(record->getGroupId(), 0, group, 0, 0);
        std::unique_ptr<TRepGroup> ownedGroup(group);  // the fetch hands the record to its caller
        if (fetched != 0) return unread(u"TRepositoryBase::fetchGroup");
        if (ownedGroup) groupName = ownedGroup->getGroupName();
    }
    QvUString name, description, permissions, uuid;
    QvUString shared(u"SHARED");
    if (record) {
        name = record->getFolderName();
        description = record->getDescription();
        uuid = record->getUuid();
        if (!record->getShared()) shared = u"NOTSHARED";
        QvUString o, g, e;
        record->getPermissionsAsString(o, g, e);
        permissions = o;
        permissions += g;
        permissions += e;
    } else {
        owner.clear();
        groupName.clear();
        TRepositCacheManager* client =
            m_cacheManager != nullptr ? m_cacheManager->getClientCacheManager() : nullptr;
        // Each step may yield null; the name then stays empty and the tag is still written.
        TCacheManager* cache = client != nullptr ? client->getFolderCache(m_folderId, 0, nullptr) : nullptr;
        if (cache != nullptr) name = cache->getFolderName();
    }
    QvUString line;
    line.sprint(
        u"<FOLDER NAME=\"%s\" GROUP=\"%s\" OWNER=\"%s\" SHARED=\"%s\" DESCRIPTION=\"%s\" PERMISSIONS=\"%s\" "
        u"UUID=\"%s\">",
        exmlEscaped(name).c_str(), exmlEscaped(groupName).c_str(), exmlEscaped(owner).c_str(),
        exmlEscaped(shared).c_str(), exmlEscaped(description).c_str(), exmlEscaped(permissions).c_str(),
        exmlEscaped(uuid).c_str());
    // In mode 1 this is the document's stream, in mode 2 the folder file, which has to receive
    // this tag before the groups are merged behind it.
    zostream* stream = getOutputStream(kFolderFileIndex);
    if (!QVASSERT(stream != nullptr)) return -1;
    *stream << endl << line;
    // The flush brings out a write error now, so that good() on the next line tells whether the
    // tag really got through.
    stream->flush();
    const int good = stream->good();
    if (!good && !stagingNameOf(stream).isEmpty())
        stagingFailed(stagingNameOf(stream), u"a write failed",
                      static_cast<const TExportOutputFile*>(stream)->lastError());
    clearOutputStream(stream);
    return good ? 0 : -1;
}

int TExpXMLFolderGenerator::ouputFolderEndTag() {
    // A folder whose start tag was not attempted gets no end tag, and that is not an error.
    if (!m_folderStartWritten) return 0;
    // In mode 2 the merge has closed the folder file; it is opened again here for appending, so
    // the end tag lands after the merged elements.
    zostream* stream = getOutputStream(kFolderFileIndex);
    if (!QVASSERT(stream != nullptr)) return -1;
    *stream << endl << u"</FOLDER>";
    stream->flush();
    const int good = stream->good();
    if (!good && !stagingNameOf(stream).isEmpty())
        stagingFailed(stagingNameOf(stream), u"a write failed",
                      static_cast<const TExportOutputFile*>(stream)->lastError());
    clearOutputStream(stream);
    // The folder is finished: its files need not stay open.
    if (m_mode == 2 && closeOutputStreams() != 0) return -1;
    return good ? 0 : -1;
}

// Appends the group files to the folder file behind its start tag. It must run after the folder's
// last element and before ouputFolderEndTag, or elements would end up outside the FOLDER element.
int TExpXMLFolderGenerator::mergeXMLFilesWithinFolder() {
    if (!QVASSERT(m_mode == 1 || m_mode == 2)) return -1;
    if (m_mode == 1) return 0;
    // The group files are about to be read by name, so their buffered text must be on disk first.
    // Closing the folder file's own stream also keeps two streams from appending to it at once.
    if (closeOutputStreams() != 0) {
        report(10, kExmlMsgMergeFailed);
        stagingFailed(m_lostFile, u"a write failed", m_lostError);
        return -1;
    }
    const QvUString& folderFile = getFolderFile();
    if (folderFile.isEmpty()) {
        report(10, kExmlMsgFolderFileOpen);
        stagingFailed(
            m_tempDirectory.isEmpty() ? QvUString(u"in the system's temporary folder") : m_tempDirectory,
            u"no staging file could be made in it", m_noFolderFileError);
        return -1;
    }
    errno = 0;
    TExportOutputFile merged(folderFile, zios::app, static_cast<int>(QvLocaleManager::eUTF8));
    if (!merged.is_open()) {
        const int error = errno != 0 ? errno : EIO;
        report(10, kExmlMsgFolderFileOpen);
        stagingFailed(folderFile, u"it cannot be opened for the merge", error);
        return -1;
    }
    for (unsigned i = 0; i < kExmlGroups; ++i) {
        QvUString& name = (*m_fileNames)[i];
        // A group without elements has no name, because its file is made only when its stream is
        // first asked for.
        if (name.isEmpty() || !exmlFileExists(name)) continue;
        std::ifstream in(exmlPath(name), std::ios::binary);
        // Cleared just before reading and captured right after, so that the reported reason
        // belongs to this file and not to an earlier call.
        errno = 0;
        const int read = TExpXMLGenerator::mergeFiles(merged, in, m_feedback);
        const int readError = errno != 0 ? errno : EIO;
        if (read != 0 || !merged.good()) {
            report(10, kExmlMsgMergeFailed);
            if (read != 0)
                stagingFailed(name, u"reading it for the merge failed", readError);
            else
                stagingFailed(folderFile, u"merging into it failed", merged.lastError());
            merged.closeFile();
            return -1;
        }
        in.close();
        TExpXMLGenerator::deleteFileByName(name, m_feedback);
        // Clearing the name keeps a later merge or clean-up from handling the file twice. If the
        // merge stops early, the groups not yet done keep their names and cleanUpTempFiles can
        // still delete them.
        name.clear();
    }
    // Text still buffered may fail to reach the disk only now, so the result of the close decides
    // whether the merge succeeded.
    if (!merged.closeFile()) {
        report(10, kExmlMsgMergeFailed);
        stagingFailed(folderFile, u"merging into it failed", merged.lastError());
        return -1;
    }
    return 0;
}

// For mode 2 only. Deletes the folder file as well as the groups, so it belongs after the folder
// has been merged into the document or the export has been given up.
void TExpXMLFolderGenerator::cleanUpTempFiles() {
    if (!QVASSERT(m_mode != 1) || !QVASSERT(m_fileNames != nullptr)) return;
    (void)closeOutputStreams();  // the files are deleted: what a close lost goes with them
    for (QvUString& name : *m_fileNames) {
        if (name.isEmpty()) continue;
        TExpXMLGenerator::deleteFileByName(name, m_feedback);
        name.clear();
    }
}

// Hands the duty of deleting the files to the caller: the names are appended to out and cleared
// here, while the files stay on disk.
void TExpXMLFolderGenerator::takeTempFileNames(std::vector<QvUString>& out) {
    if (!m_fileNames) return;
    (void)closeOutputStreams();  // called once the folder is merged: the files left are only cleaned up
    for (QvUString& name : *m_fileNames) {
        if (name.isEmpty()) continue;
        out.push_back(name);
        name.clear();
    }
}

// ---- the document writer ----

TExpXMLGenerator::TExpXMLGenerator(TRepositoryBase* repository, TExpCacheManager* cacheManager,
                                   TDepGraph* graph)
    : m_repository(repository),
      m_cacheManager(cacheManager),
      m_graph(graph),
      m_proxy(std::make_unique<XMLDOMGenerateProxy_t>()),
      m_clock(exmlDefaultClock) {
    QVASSERT(m_repository != nullptr);
    QVASSERT(m_cacheManager != nullptr);
    QVASSERT(m_graph != nullptr);
}

TExpXMLGenerator::~TExpXMLGenerator() = default;

void TExpXMLGenerator::initialize(unsigned mode, zostream* stream, const QvUString& tempDirectory,
                                  int skipNonReusable, TExportFeedBack* feedback) {
    m_mode = mode;
    m_stream = stream;
    m_feedback = feedback;
    m_tempDirectory = tempDirectory;
    m_locale = QvLocale::getGlobalLocale();
    QVASSERT(m_locale != nullptr);
    // The folder writers are handed a plain pointer to this context, so it must outlive them. Call
    // reset, which drops them, before initializing again.
    m_context = std::make_unique<TXMLExportContext>(m_repository, m_cacheManager, m_graph, feedback);
    m_context->setSkipNonReusable(skipNonReusable);
}

// Turns to another repository within the same document. m_rootStartWritten is kept, so the
// declaration and root are not repeated, while m_repoStartWritten is cleared, so the next folder
// opens a new REPOSITORY element. The end tag of the previous one must be written before this
// call.
void TExpXMLGenerator::reset(TRepositoryBase* repository, TExpCacheManager* cacheManager, TDepGraph* graph) {
    QVASSERT(repository != nullptr);
    QVASSERT(cacheManager != nullptr);
    QVASSERT(graph != nullptr);
    m_repository = repository;
    m_cacheManager = cacheManager;
    m_graph = graph;
    if (m_context) {
        m_context->setReposit(repository);
        m_context->setGraph(graph);
        m_context->setExportCache(cacheManager);
    }
    // The names are collected before the writers are destroyed, because cleanUpTempFiles could not
    // find the files otherwise.
    for (auto& writer : m_folderWriters) writer->takeTempFileNames(m_leftoverFiles);
    m_folderWriters.clear();
    m_lastWriter = nullptr;
    m_repoStartWritten = 0;
}

// Keeps one writer for a folder id and makes it on first request, which in mode 2 also creates its
// folder file. The list owns the writers through unique_ptr, so pointers to them stay valid when
// it grows.
TExpXMLFolderGenerator* TExpXMLGenerator::getExpXMLFolderGenerator(uint32_t folderId) {
    for (auto& writer : m_folderWriters)
        if (writer->getFolderId() == folderId) return useWriter(writer.get());
    auto writer = std::make_unique<TExpXMLFolderGenerator>(folderId, m_repository, m_cacheManager, m_graph,
                                                           m_proxy.get());
    writer->initialize(m_mode, m_stream, m_locale, m_context.get(), m_tempDirectory, m_feedback);
    m_folderWriters.push_back(std::move(writer));
    return useWriter(m_folderWriters.back().get());
}

// Keeps the staging files of only one folder open at a time, so the number of open files does not
// grow with the number of folders. Returning to an earlier folder opens its files again in append
// mode.
TExpXMLFolderGenerator* TExpXMLGenerator::useWriter(TExpXMLFolderGenerator* writer) {
    // A failure to close is kept by that writer and fails its merge.
    if (m_lastWriter != nullptr && m_lastWriter != writer) (void)m_lastWriter->closeOutputStreams();
    m_lastWriter = writer;
    return writer;
}

namespace {
// The code page a document is written in: the repository's, or UTF-8 (the locale manager's 106)
// while the host has set none, so that the declaration never names an empty encoding.
int exmlCodePage(const TRepositoryBase* repository) {
    const int codePage = repository->getCodePage();
    return codePage != 0 ? codePage : 106;
}

// The name of that code page, or empty when the locale manager knows none.
QvUString exmlCodePageName(int codePage) {
    const QvLocaleManager* locales = getLocaleManager();
    const QvCodePageInfo* info = locales != nullptr ? locales->getCodePageInfo(codePage) : nullptr;
    return info != nullptr ? info->getName() : QvUString();
}
}  // namespace

int TExpXMLGenerator::getCodePage() const {
    return exmlCodePage(m_repository);
}

QvUString TExpXMLGenerator::getEncodingName() const {
    return exmlCodePageName(getCodePage());
}

// Returns -1 so that a caller can report and leave in one statement.
int TExpXMLGenerator::fail(const QvUString& text) {
    exmlReport(m_feedback, 10, text, m_repository);
    return -1;
}

// A code page without a name would write a document no parser reads.
int TExpXMLGenerator::noCodePageName() {
    QvUString text;
    text.sprint(qvGetMsg(kExmlMsgNoCodePageName).c_str(), getCodePage());
    return fail(text);
}

int TExpXMLGenerator::ouputQuarvelinNode() {
    if (!QVASSERT(m_stream != nullptr)) return -1;
    // Looked up before any output, so that a code page without a name fails with nothing written.
    const QvUString encoding = getEncodingName();
    if (encoding.isEmpty()) return noCodePageName();
    QvUString line;
    line.sprint(u"<?xml version=\"1.0\" encoding=\"%s\"?>", exmlEscaped(encoding).c_str());
    *m_stream << line << endl;
    *m_stream << u"<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">" << endl;
    // No line end follows this tag; the parts written after it begin with their own.
    line.sprint(u"<QUARVELIN CREATION_DATE=\"%s\" REPOSITORY_VERSION=\"%d.%d\">",
                exmlEscaped(m_clock ? m_clock() : QvUString()).c_str(), kExmlRepositoryVersion,
                kExmlRepositoryRelease);
    *m_stream << line;
    m_stream->flush();
    m_rootStartWritten = 1;
    return m_stream->good() ? 0 : -1;
}

int TExpXMLGenerator::ouputRepoNode() {
    // Writes the declaration and root only for the first repository; after a reset the root is
    // already open.
    if (!m_rootStartWritten && ouputQuarvelinNode() != 0) return -1;
    if (!QVASSERT(m_stream != nullptr)) return -1;
    const QvUString codePageName = getEncodingName();
    if (codePageName.isEmpty()) return noCodePageName();
    QvUString dbName;
    // Without a registry the element is still written, with an empty DATABASETYPE.
    if (NRTS* registry = m_repository->getDbTypeRegistry(); QVASSERT(registry != nullptr))
        dbName = registry->getDBName(static_cast<unsigned>(m_repository->getDatabaseType()));
    QvUString line;
    line.sprint(u"<REPOSITORY NAME=\"%s\" VERSION=\"%d\" CODEPAGE=\"%s\" DATABASETYPE=\"%s\"",
                exmlEscaped(m_repository->getRepName()).c_str(), kExmlRepositoryVersion,
                exmlEscaped(codePageName).c_str(), exmlEscaped(dbName).c_str());
    // The start tag is still open at this point. PARENTREPOSITORY appears only when there is a
    // global repository; otherwise the bare bracket closes the tag.
    if (TRepositoryBase* parent = m_repository->getGlobalRepository(); parent != nullptr) {
        QvUString tail;
        tail.sprint(u" PARENTREPOSITORY=\"%s\">", exmlEscaped(parent->getRepName()).c_str());
        line += tail;
    } else {
        line += u">";
    }
    *m_stream << endl << line;
    m_stream->flush();
    m_repoStartWritten = 1;
    return m_stream->good() ? 0 : -1;
}

int TExpXMLGenerator::ouputFolderNode(uint32_t folderId) {
    // The outer levels open from here inwards: a first folder brings the REPOSITORY element with
    // it, and that in turn the declaration and root.
    if (!m_repoStartWritten && ouputRepoNode() != 0) return -1;
    TExpXMLFolderGenerator* writer = getExpXMLFolderGenerator(folderId);
    if (writer->isFolderNodeExported()) return 0;
    return writer->ouputFolderNode() != 0 ? -1 : 0;
}

int TExpXMLGenerator::outputXMLfile(unsigned group, TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    // The folder that receives the element depends on this argument: 0 for the shortcut group, 1
    // for the other groups.
    const uint32_t folderId = object->getSubjectId(group == kExmlShortcutGroup ? 0 : 1);
    if (ouputFolderNode(folderId) != 0) return -1;
    TExpXMLFolderGenerator* writer = getExpXMLFolderGenerator(folderId);
    if (writer->outputXMLfile(group, object) == 0) return 0;
    zostream* stream = writer->getOutputStream(group);
    const int usable = stream != nullptr && stream->good();
    writer->clearOutputStream(stream);
    // Returns -2 when only this object failed and its stream still accepts output, and -1 when the
    // stream is missing or broken. A folder that could not be started has already returned -1
    // above.
    return usable ? -2 : -1;
}

int TExpXMLGenerator::ouputFolderEndTag(uint32_t folderId) {
    return getExpXMLFolderGenerator(folderId)->ouputFolderEndTag();
}

int TExpXMLGenerator::mergeXMLFilesWithinFolder(uint32_t folderId) {
    return getExpXMLFolderGenerator(folderId)->mergeXMLFilesWithinFolder();
}

int TExpXMLGenerator::isFolderNodeExported(uint32_t folderId) {
    if (!QVASSERT(folderId != 0)) return 0;
    // Asking has side effects: it creates the writer if there is none and closes the streams of
    // the folder used before.
    return getExpXMLFolderGenerator(folderId)->isFolderNodeExported();
}

// Copies the folder files into the document in the order in which their writers were made. The
// folders must be merged and ended before this call, and the REPOSITORY end tag must come after
// it.
int TExpXMLGenerator::mergeXMLFilesWithinRepository() {
    if (m_mode != 2) return 0;
    if (!QVASSERT(m_stream != nullptr)) return -1;
    for (auto& writer : m_folderWriters) {
        // A copy, because takeTempFileNames clears the writer's own name while this one is still
        // needed for the comparison below.
        const QvUString folderFile = writer->getFolderFile();
        if (writer->closeOutputStreams() != 0) {
            exmlReport(m_feedback, 10, exmlMessage(kExmlMsgMergeFailed), m_repository);
            writer->stagingFailed(writer->m_lostFile, u"a write failed", writer->m_lostError);
            return -1;
        }
        // A folder already copied has an empty name, so a repeated call does not write it twice.
        if (!exmlFileExists(folderFile)) continue;
        std::ifstream in(exmlPath(folderFile), std::ios::binary);
        errno = 0;
        const int read = mergeFiles(*m_stream, in, m_feedback);
        const int readError = errno != 0 ? errno : EIO;
        if (read != 0 || !m_stream->good()) {
            exmlReport(m_feedback, 10, exmlMessage(kExmlMsgMergeFailed), m_repository);
            // A write to the document is the manager's to name, with its own reason.
            if (read != 0) writer->stagingFailed(folderFile, u"reading it for the merge failed", readError);
            return -1;
        }
        in.close();
        std::vector<QvUString> names;
        deleteFileByName(folderFile, m_feedback);
        writer->takeTempFileNames(names);
        // Only the folder file is gone; a group file still named stays for the clean-up.
        for (const QvUString& name : names)
            if (name != folderFile) m_leftoverFiles.push_back(name);
    }
    return 0;
}

int TExpXMLGenerator::ouputRepoEndTag() {
    // An export that opened no repository has nothing to close. The mark is not cleared here;
    // reset does that.
    if (!m_repoStartWritten || m_stream == nullptr) return 0;
    *m_stream << endl << u"</REPOSITORY>";
    m_stream->flush();
    return m_stream->good() ? 0 : -1;
}

int TExpXMLGenerator::endOuputTrelmossFile() {
    if (!m_rootStartWritten || m_stream == nullptr) return 0;
    *m_stream << endl << u"</QUARVELIN>" << endl;
    return m_stream->good() ? 0 : -1;
}

void TExpXMLGenerator::cleanUpTempFiles() {
    if (m_mode != 2) return;
    // Two sources are cleaned: files still held by a writer, and names left over from an earlier
    // reset or merge.
    for (auto& writer : m_folderWriters) writer->cleanUpTempFiles();
    for (const QvUString& name : m_leftoverFiles) deleteFileByName(name, m_feedback);
    m_leftoverFiles.clear();
}

void TExpXMLGenerator::deleteFileByName(const QvUString& fileName, TExportFeedBack* feedback) {
    if (!exmlFileExists(fileName)) return;
    // A file that cannot be removed is only a warning, as the document does not depend on it.
    if (std::remove(exmlPath(fileName).c_str()) != 0)
        exmlReport(feedback, 11, exmlMessage(kExmlMsgRemoveFailed, fileName));
}

// The result speaks of reading only; the callers test the output stream themselves and so can tell
// the two failures apart in their messages.
int TExpXMLGenerator::mergeFiles(zostream& out, std::istream& in, TExportFeedBack* feedback) {
    std::string line;
    while (std::getline(in, line)) {
        // getline drops the line end and the next statement puts it back, so a last line without
        // one gains it: a folder file ending in </FOLDER> is followed by a new line in the
        // document. The bytes are passed on as UTF-8, as getOutputStream staged them, whatever
        // code page out uses.
        out.writeUtf8(line.data(), line.size());
        out << u'\n';
    }
    // Reaching the end sets the fail state as well, so only bad() separates a read error from a
    // normal finish.
    if (in.bad()) {
        exmlReport(feedback, 10, exmlMessage(kExmlMsgReadFailed));
        return -1;
    }
    // Pushes the text out so that the caller's test of good() also covers what was still buffered.
    out.flush();
    return 0;
}
