// What the import and round-trip benchmarks share: a reference host whose rows live in SQLite and
// that saves sources and targets, a builder of a folder of generated objects, its export to a
// file, one import of that file into a fresh repository, and the bare anchors (a SAX2 reader with
// handlers that do nothing; a writer that writes the same elements and attributes from plain
// strings).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "bench/bareparse.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace folderxml {

constexpr unsigned kFolderId = 12;
inline const QvUChar* const kFolderName = u"Sales";

// The reference host as a store, opened with the benchmarks' folder in place.
class FolderHost : public TRefRepository {
  public:
    explicit FolderHost(const QvUChar* name) : TRefRepository(name) {}

    using TRefRepository::open;
    // Makes the repository a store, its rows in memory, with the empty folder "Sales".
    int open(unsigned repositoryId, NRTS* registry) {
        if (TRefRepository::open(std::string(), repositoryId, registry) != 0) return -1;
        TRepFolder folder;
        folder.setFolderId(kFolderId);
        folder.setFolderName(kFolderName);
        if (insertFolder(&folder) != 0) return -1;
        setProjId(kFolderId);
        return 0;
    }
    // The objects saved by name, whatever their kind; with folderOnly, those of folders only
    // (not the repository's own, such as connections, which a folder's export leaves out).
    size_t namedCount(bool folderOnly = false) {
        size_t n = 0;
        store().exec(folderOnly ? "SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE SUBJECT_ID <> 0"
                                : "SELECT COUNT(*) FROM REF_OBJECT_NAME",
                     {}, [&n](const RefSqlRow& row) {
                         if (const auto* v = std::get_if<int64_t>(&row[0])) n = static_cast<size_t>(*v);
                     });
        return n;
    }
};

// The objects a folder builder made and saved; the folder's cache owns them.
struct BuiltFolder {
    std::unique_ptr<TFolderCacheManager> cache;
    std::vector<TRepositObject*> made;
};

// The database type of the library's own catalogue that holds tables.
constexpr uint32_t kRelational = 1;

// Builds n objects in the host's folder, relational sources and targets in turn, each with
// `columns` columns, and saves them. 0, or -1 with why set. The benchmarks take their folder from
// a function of this shape, so that one that adds other kinds can stand in for it.
inline int buildSourcesAndTargets(FolderHost& host, size_t n, unsigned columns, BuiltFolder& out,
                                  std::string& why) {
    out.cache = std::make_unique<TFolderCacheManager>(&host, kFolderId, 0);
    if (out.cache->connect() != 0) return why = "opening the folder", -1;
    auto addColumns = [&](auto& object) {
        for (unsigned c = 0; c < columns; ++c) {
            TTableField* field = nullptr;
            const QvUString name(("COLUMN_" + std::to_string(c + 1)).c_str());
            if (object.iCreateFieldAt(name.c_str(), u"NUMBER(p) UNSIGNED", 10 + c % 9, 0, -1, field) != 0) {
                why = "a column of " + object.getName().toUtf8() + ": " + object.getError().toUtf8();
                return -1;
            }
        }
        return 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string number = std::to_string(i / 2 + 1);
        if (i % 2 == 0) {
            std::unique_ptr<TRepDBD> dbd(new TRepDBD);
            dbd->changeReposit(&host);
            dbd->setName(QvUString(("SRC_DB_" + number).c_str()));
            dbd->setDbType(kRelational, 0);
            auto* source = new TRepSource;
            source->changeReposit(&host);
            source->setName(QvUString(("SRC_" + number).c_str()));
            dbd->setSource(source);  // the definition owns its source
            if (addColumns(*source) != 0) return -1;
            source->setNew(1);
            if (out.cache->addDbd(dbd.get()) != TFolderCacheManager::kAddHeld)
                return why = "holding " + source->getName().toUtf8(), -1;
            dbd.release();
            out.made.push_back(source);
        } else {
            std::unique_ptr<TRepTarget> target(new TRepTarget);
            target->changeReposit(&host);
            target->setName(QvUString(("TGT_" + number).c_str()));
            if (target->changeDbType(kRelational) != 1) return -1;
            if (addColumns(*target) != 0) return -1;
            target->setNew(1);
            if (out.cache->addTarget(target.get()) != TFolderCacheManager::kAddHeld)
                return why = "holding " + target->getName().toUtf8(), -1;
            out.made.push_back(target.release());
        }
    }
    zostrstream log;
    if (out.cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
        return why = "saving: " + (host.getError().isEmpty() ? log.str() : host.getError()).toUtf8(), -1;
    for (TRepositObject* object : out.made)
        if (object->getObjectId() == 0) return why = "the save gave an object no id", -1;
    return 0;
}

// Builds a sample folder of about n objects in the host's folder and saves it: the base set (13
// objects of every kind, a session, a worklet and a workflow among them) and as many extra
// mappings, each with its own source, target and session (4 objects), as make up the rest.
// `columns` is unused: the sample's definitions have their own. 0, or -1 with why set.
inline int buildSampleFolderOfSize(FolderHost& host, size_t n, unsigned /*columns*/, BuiltFolder& out,
                                   std::string& why) {
    constexpr size_t kBase = 13, kPerMapping = 4;
    const size_t mappings = n > kBase ? (n - kBase + kPerMapping / 2) / kPerMapping : 0;
    SampleFolder sample;
    // The folder's cache is the host's, which keeps it until the next build.
    if (buildSampleFolder(host, QvUString(kFolderName), static_cast<unsigned>(mappings), sample, why) != 0)
        return -1;
    out.cache.reset();
    out.made = sample.made;
    return 0;
}

// Exports the objects to the file at path. 0, or -1.
inline int exportObjects(FolderHost& host, const std::vector<TRepositObject*>& made,
                         const std::string& path) {
    TExportConfig config;
    config.setDefaultOptions();
    TExportManager manager(&host, &config, nullptr, nullptr);
    if (manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr) != 0) return -1;
    RWTValOrderedVector<TRepositObject*> objects;
    for (TRepositObject* object : made) objects.append(object);
    manager.addToExport(objects);
    return manager.performExport();
}

// One import of a file into a fresh repository with the folder "Sales": made untimed, then the
// lookup pass, the import passes and the save of what they placed in the folder's cache, each
// callable on its own so that a benchmark times the one it names.
class ImportRun {
  public:
    // A whole sample folder's target is first set up as an administrator would (the connection
    // its sessions name, a default session configuration of its own), and its sessions read their
    // mappings with the mapplets expanded.
    ImportRun(const std::string& path, unsigned repositoryId, NRTS* registry, bool wholeSample = false)
        : m_host(u"Imported") {
        if (m_host.open(repositoryId, registry) != 0) {
            m_why = "opening the repository imported into";
            return;
        }
        if (wholeSample && prepareSampleImportTarget(m_host, kFolderId, m_why) != 0) return;
        m_target = std::make_unique<TFolderCacheManager>(&m_host, kFolderId, 0);
        if (m_target->connect() != 0) {
            m_why = "opening the destination folder";
            return;
        }
        if (wholeSample) m_target->setExpandMappingsInMemory(1);
        m_manager = std::make_unique<TImportManager>(QvUString(path.c_str()), QvUString(BENCH_DTD_DIR));
        m_manager->setTargetReposit(&m_host);
        m_manager->setMessageStream(&m_log);
        m_manager->setImportMode(TCopyObjects::RunUnattended);    // nobody answers conflict questions
        m_manager->setImportCacheMgr(new TImportRepositCache());  // the manager owns it
        m_manager->getImportCacheMgr()->setRepository(&m_host);
        m_manager->getImportCacheMgr()->setTargetCacheMgr(QvUString(kFolderName), kFolderId, m_target.get());
    }
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    bool ready() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    TImportManager& manager() { return *m_manager; }
    std::string messages() { return m_log.str().toUtf8(); }
    FolderHost& host() { return m_host; }

    // The lookup pass, then every object of the file selected into the folder of its name.
    int lookup() {
        if (m_manager->doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &m_selection, nullptr) != 0) {
            m_why = "the lookup pass failed: " + messages();
            return -1;
        }
        m_selection.markSelectAll();
        for (const auto& info : m_selection.getFolderInfos()) {
            info->setDestRepositoryName(m_host.getRepName());
            info->setDestFolderName(info->getFolderName());
        }
        return 0;
    }
    // The objects the lookup pass listed, over every folder of the file.
    size_t listed() const {
        size_t n = 0;
        if (RWTPtrOrderedVector<TLookupFolder>* folders = m_manager->getLkupFldrList()) {
            for (TLookupFolder* folder : *folders) {
                RWTPtrOrderedVector<TRepositObject> objects(64);
                folder->getObjects(objects);
                n += objects.entries();
            }
        }
        return n;
    }
    // How many of the passes over the file the import will run: those with objects to build.
    size_t passesToRun() const {
        size_t passes = 0;
        RWTPtrOrderedVector<TLookupFolder>* folders = m_manager->getLkupFldrList();
        for (size_t pass = 0; pass < TImportManager::kPasses; ++pass) {
            uint32_t count = 0;
            if (folders != nullptr)
                for (TLookupFolder* folder : *folders) count += folder->getObjectCount(pass);
            passes += count != 0;
        }
        return passes;
    }
    int import() {
        if (m_manager->doImport(&m_selection) != 0 || m_manager->getError() != 0) {
            m_why = "the import failed: " + messages();
            return -1;
        }
        return 0;
    }
    int save() {
        if (m_target->saveModifiedData(&m_log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0) {
            m_why = "saving the imported objects: " + messages();
            return -1;
        }
        return 0;
    }

  private:
    FolderHost m_host;
    zostrstream m_log;
    std::unique_ptr<TFolderCacheManager> m_target;
    std::unique_ptr<TImportManager> m_manager;
    TImportObjects m_selection;
    std::string m_why;
};

// Whether one whole import of the file (lookup, passes, save) brings `expected` objects into a
// fresh repository without a misuse report: empty when it does, else why not. A measure of a
// partial or failing import would time the wrong work.
inline std::string wholeImportFails(const std::string& path, NRTS* registry, size_t expected,
                                    unsigned long (*assertions)(), bool wholeSample = false) {
    const unsigned long before = assertions();
    ImportRun run(path, 2, registry, wholeSample);
    const size_t already = run.ready() ? run.host().namedCount() : 0;
    std::string why;
    if (!run.ready() || run.lookup() != 0 || run.import() != 0 || run.save() != 0)
        why = run.why();
    else if (run.host().namedCount() - already != expected)
        why = "the import saved " + std::to_string(run.host().namedCount() - already) + " of " +
              std::to_string(expected) + " objects: " + run.messages();
    if (assertions() != before) {
        why = std::to_string(assertions() - before) +
              " assertion(s) reported during a whole import (sites on stderr)" + (why.empty() ? "" : "; ") +
              why;
    }
    return why.substr(0, 600);
}

// A document as plain strings: each element's name, attributes and depth, in document order.
struct PlainElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    unsigned depth = 0;
};

// Reads a document into plain elements (untimed: what the write anchor writes back).
inline std::vector<PlainElement> readPlain(const std::string& path) {
    using namespace XERCES_CPP_NAMESPACE;
    struct Collect : DefaultHandler {
        std::vector<PlainElement>* out = nullptr;
        unsigned depth = 0;
        static std::string utf8(const XMLCh* text) { return QvUString(text).toUtf8(); }
        void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                          const Attributes& attributes) override {
            PlainElement element;
            element.name = utf8(qname);
            element.depth = depth++;
            for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
                element.attributes.emplace_back(utf8(attributes.getQName(i)), utf8(attributes.getValue(i)));
            out->push_back(std::move(element));
        }
        void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { --depth; }
    };
    std::vector<PlainElement> elements;
    Collect collect;
    collect.out = &elements;
    SAX2XMLReaderImpl reader;
    reader.setContentHandler(&collect);
    reader.setErrorHandler(&collect);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    const QvUString name(path.c_str());
    LocalFileInputSource in(name.c_str());
    reader.parse(in);
    if (reader.getErrorCount() != 0) elements.clear();
    return elements;
}

inline void writeEscaped(std::FILE* out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&':
                std::fputs("&amp;", out);
                break;
            case '<':
                std::fputs("&lt;", out);
                break;
            case '>':
                std::fputs("&gt;", out);
                break;
            case '"':
                std::fputs("&quot;", out);
                break;
            default:
                std::fputc(c, out);
        }
    }
}

// The write anchor: the same elements and attributes written to a file from plain strings, indented
// by depth, with no library object in between. The file's size in bytes, or 0 when it cannot be
// written.
inline size_t writePlain(const std::vector<PlainElement>& elements, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", out);
    std::vector<const std::string*> open;
    for (size_t i = 0; i < elements.size(); ++i) {
        const PlainElement& e = elements[i];
        while (open.size() > e.depth) {
            std::fprintf(out, "%*s</%s>\n", int(open.size() - 1) * 2, "", open.back()->c_str());
            open.pop_back();
        }
        std::fprintf(out, "%*s<%s", int(e.depth) * 2, "", e.name.c_str());
        for (const auto& [name, value] : e.attributes) {
            std::fprintf(out, " %s =\"", name.c_str());
            writeEscaped(out, value);
            std::fputc('"', out);
        }
        const bool hasChildren = i + 1 < elements.size() && elements[i + 1].depth > e.depth;
        if (hasChildren) {
            std::fputs(">\n", out);
            open.push_back(&e.name);
        } else {
            std::fputs("/>\n", out);
        }
    }
    while (!open.empty()) {
        std::fprintf(out, "%*s</%s>\n", int(open.size() - 1) * 2, "", open.back()->c_str());
        open.pop_back();
    }
    const long size = std::ftell(out);
    std::fclose(out);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

// A file name in the temporary folder, unique to this process; removed when the holder goes.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& leaf)
        : path(
              (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + leaf)).string()) {
    }
    ~TempFile() { std::filesystem::remove(path); }
    size_t size() const {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path, ec);
        return ec ? 0 : static_cast<size_t>(n);
    }
};

}  // namespace folderxml
