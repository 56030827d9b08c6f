// Feeds arbitrary bytes as a whole exported folder to the import, into the reference host over a
// fresh in-memory database each run: the lookup pass, every entry selected into the folder
// "Sales", then object creation, reference resolution, the copy in import mode and the save of
// each batch; an import that brought something in is run again into the same repository with a
// conflict rule (reuse, rename or replace, picked by the document's length), so the conflicts with what the
// first import saved are met as well. Whatever the document holds:
//   - each import ends with 0, -1 or that some objects were not imported, and a partial import
//     says so by its error bit and lists what it left out;
//   - no statement the library hands the host is refused by its database;
//   - no misuse report is reached (a reader refuses bad input with a message).
//
// Seeds: the sample folder's export with its mappings, sessions, schedulers, worklets and
// workflows (tests/fuzz/seeds/import_folder_fuzz/sample_folder.xml). Written again by
//   IMPORT_FOLDER_FUZZ_WRITE_SEED=<file> build/check/tests/fuzz/import_folder_fuzz
// which exports the sample folder built in an in-memory repository and exits; the test command
// runs every seed with IMPORT_FOLDER_FUZZ_SEED_CHECK=1, which requires it to import whole, but for
// the findings kept as refused_*.xml, which the import must refuse without harm. Most mutations
// change whole attribute values or whole elements (see the custom mutator below), so that most
// inputs pass the lookup pass and reach the import.
//
// Bounds: the input's size (kMaxInput, also the import's byte limit); the import's object limit
// (kMaxObjects, far above the sample folder's dozen); the parser bounds nesting, entity expansion
// and names and serves only the document type file; each pass reads the document once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/host/samplefolder.h"

namespace {

constexpr size_t kMaxInput = size_t(256) << 10;
constexpr unsigned long long kMaxObjects = 100;
// The export asks which kind of client it serves: this one writes sessions and workflows too.
constexpr int kWorkflowClient = 6;

using fuzzcommon::check;

size_t& refusedStatements() {
    static size_t count = 0;
    return count;
}

// The sample folder built in a repository of its own and exported whole (its connection aside,
// which belongs to the repository): 0, or -1 with why set.
int writeSeed(const char* path, std::string& why) {
    NRTS registry;
    TRefRepository original(u"Original");
    if (original.open(std::string(), 1, &registry) != 0) {
        why = "the repository could not be opened";
        return -1;
    }
    SampleFolder sample;
    if (buildSampleFolder(original, QvUString(u"Sales"), 0, sample, why) != 0) return -1;
    TExportConfig config;
    config.setDefaultOptions();
    TExportManager manager(&original, &config, nullptr, nullptr);
    if (manager.initialize(1, QvUString(path), QvUString(), nullptr) != 0) {
        why = "the export could not start";
        return -1;
    }
    RWTValOrderedVector<TRepositObject*> objects;
    for (TRepositObject* object : sample.made)
        if (dynamic_cast<TRepConnection*>(object) == nullptr) objects.append(object);
    manager.addToExport(objects);
    if (manager.performExport() != 0) {
        why = "the export failed";
        return -1;
    }
    return 0;
}

bool switchedOn(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value == '1';
}

// IMPORT_FOLDER_FUZZ_VERBOSE=1 prints each import's result and messages, to see how far an input
// gets.
bool verbose() {
    static const bool on = switchedOn("IMPORT_FOLDER_FUZZ_VERBOSE");
    return on;
}

// IMPORT_FOLDER_FUZZ_SEED_CHECK=1 requires each input's first import to answer 0: a seed that
// the import refuses in part stops the target at that refusal, short of the readers behind it.
bool seedCheck() {
    static const bool on = switchedOn("IMPORT_FOLDER_FUZZ_SEED_CHECK");
    return on;
}

// One lookup and import of the whole document into folder "Sales": the import's result, checked.
int importOnce(TRefRepository& into, unsigned folderId, const std::string& document, uint32_t conflictRule) {
    zostrstream messages;
    TFolderCacheManager target(&into, folderId, 0);
    check(target.connect() == 0, "the destination folder opens");
    std::istringstream in(document);
    TImportManager manager(&in, QvUString(REPOSIT_FUZZ_DTD_DIR));
    manager.setTargetReposit(&into);
    manager.setTargetCacheMgr(&target);
    manager.setMessageStream(&messages);
    manager.setImportMode(TCopyObjects::RunUnattended);
    // A session reads its mapping with the mapplets expanded, as the export wrote it; a mutated
    // object is not refused by its checksum before it reaches the import.
    manager.setImportOptions(TImportManager::eSaveEachBatch | TImportManager::eExpandMappingsInMemory |
                             TImportManager::eNoCRCCheck);
    manager.setImportLimits(kMaxObjects, kMaxInput);
    TImportObjects selection;
    const int lookup = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    check(lookup == 0 || lookup == -1, "the lookup pass answers 0 or -1");
    if (lookup != 0) {
        if (verbose())
            std::fprintf(stderr, "import_folder_fuzz: the lookup pass failed:\n%s\n",
                         messages.str().toUtf8().c_str());
        return lookup;
    }
    selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
    selection.markSelectAll();
    if (conflictRule != 0) selection.applyDefaultConflict(conflictRule);
    const int imported = manager.doImport(&selection);
    check(imported == 0 || imported == -1 || imported == TImportManager::kSomeNotImported,
          "the import answers 0, -1 or that some objects were not imported");
    check((imported == TImportManager::kSomeNotImported) ==
              ((manager.getError() & TImportManager::eObjectsRefused) != 0 && imported != -1),
          "a partial import says so by its result and its error bit");
    check(imported != TImportManager::kSomeNotImported || !manager.getRefusedObjects().empty(),
          "a partial import lists what it left out");
    if (verbose())
        std::fprintf(stderr, "import_folder_fuzz: import (rule %u) answered %d:\n%s\n", conflictRule,
                     imported, messages.str().toUtf8().c_str());
    return imported;
}

// ---- mutations that keep the document a document ----
// Bytes changed at random rarely leave an export well formed and valid, and the import stops at
// its lookup pass. Most mutations here therefore change whole attribute values (a name, a
// reference, a number) or whole elements (left out or written twice, so that references dangle and
// names clash); the rest are libFuzzer's own.

struct Span {
    size_t begin = 0;
    size_t end = 0;  // past the last byte
};

// The values of the attributes written as NAME ="VALUE".
std::vector<Span> attributeValues(const uint8_t* data, size_t size) {
    std::vector<Span> out;
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != '=' || data[i + 1] != '"') continue;
        const auto* close = static_cast<const uint8_t*>(std::memchr(data + i + 2, '"', size - i - 2));
        if (close == nullptr) break;
        out.push_back({i + 2, static_cast<size_t>(close - data)});
        i = out.back().end;
    }
    return out;
}

// The elements that stand on lines of their own: an empty element's line, or the lines from a
// start tag to the end tag at the same indentation.
std::vector<Span> elementLines(const uint8_t* data, size_t size) {
    std::vector<Span> lines;
    for (size_t at = 0; at < size;) {
        const auto* newline = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
        const size_t end = newline ? static_cast<size_t>(newline - data) + 1 : size;
        lines.push_back({at, end});
        at = end;
    }
    auto text = [&](const Span& line) {
        std::string_view view(reinterpret_cast<const char*>(data + line.begin), line.end - line.begin);
        while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
        return view;
    };
    std::vector<Span> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text(lines[i]);
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || indent + 1 >= line.size() || line[indent] != '<' ||
            line[indent + 1] < 'A' || line[indent + 1] > 'Z')
            continue;
        if (line.size() >= 2 && line.substr(line.size() - 2) == "/>") {
            out.push_back(lines[i]);
            continue;
        }
        const size_t nameEnd = line.find_first_of(" >", indent + 1);
        if (nameEnd == std::string_view::npos) continue;
        const std::string close = std::string(indent, ' ') + "</" +
                                  std::string(line.substr(indent + 1, nameEnd - indent - 1)) + ">";
        for (size_t j = i + 1; j < lines.size(); ++j)
            if (text(lines[j]) == close) {
                out.push_back({lines[i].begin, lines[j].end});
                break;
            }
    }
    return out;
}

// Replaces the span's bytes by those given: the new size, or 0 when the result would not fit.
size_t replaceSpan(uint8_t* data, size_t size, size_t maxSize, const Span& span, const std::string& with) {
    const size_t newSize = size - (span.end - span.begin) + with.size();
    if (newSize > maxSize || newSize == 0) return 0;
    std::memmove(data + span.begin + with.size(), data + span.end, size - span.end);
    std::memcpy(data + span.begin, with.data(), with.size());
    return newSize;
}

// An attribute value stays a value: printable, without a quote, a tag or a reference.
std::string asAttributeValue(std::string value) {
    for (char& c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) byte = static_cast<unsigned char>(0x20 + byte % 0x5F);
        if (byte == '"' || byte == '<' || byte == '&') byte = '_';
        c = static_cast<char>(byte);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    RegisterRepCallback(&RefMessageRecorder::plainCallback);
    RefMessageRecorder::setClientKind(kWorkflowClient);
    if (const char* path = std::getenv("IMPORT_FOLDER_FUZZ_WRITE_SEED"); path != nullptr && *path != '\0') {
        std::string why;
        if (writeSeed(path, why) != 0) {
            std::fprintf(stderr, "import_folder_fuzz: the seed %s was not written: %s\n", path, why.c_str());
            std::exit(1);
        }
        std::fprintf(stderr, "import_folder_fuzz: the seed %s was written\n", path);
        std::exit(0);
    }
    // A statement the host's database refuses is a query the library built wrongly from the
    // document: a finding like a crash.
    RefSqlStore::setFailureHandler([](const std::string& message) {
        std::fprintf(stderr, "import_folder_fuzz: the host's database refused a statement: %s\n",
                     message.c_str());
        ++refusedStatements();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    // Nothing carries over from the last run: the messages the host recorded, its repository and
    // its database are made afresh.
    RefMessageRecorder::reset();
    RefMessageRecorder::setClientKind(kWorkflowClient);
    refusedStatements() = 0;
    const std::string document(reinterpret_cast<const char*>(data), size);
    {
        NRTS registry;
        TRefRepository into(u"Imported");
        check(into.open(std::string(), 2, &registry) == 0, "the in-memory repository opens");
        unsigned folderId = into.unusedFolderId();
        TRepFolder folder;
        folder.setFolderId(folderId);
        folder.setFolderName(u"Sales");
        check(into.insertFolder(&folder) == 0, "the folder is made");
        std::string why;
        if (prepareSampleImportTarget(into, folderId, why) != 0) {
            std::fprintf(stderr, "import_folder_fuzz: the repository was not set up: %s\n", why.c_str());
            std::abort();
        }
        const int first = importOnce(into, folderId, document, 0);
        if (seedCheck()) check(first == 0, "the seed imports whole (result 0)");
        if (first == 0 || first == TImportManager::kSomeNotImported) {
            const uint32_t rules[] = {TCopyConflict::Reuse, TCopyConflict::Rename, TCopyConflict::Replace};
            importOnce(into, folderId, document, rules[size % 3]);
        }
    }
    RefMessageRecorder::reset();
    check(refusedStatements() == 0, "the host's database takes every statement the library hands it");
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    const unsigned choice = random() % 10;
    size_t mutated = 0;
    if (choice < 6) {
        // A value changed, or another attribute's value put in its place.
        const std::vector<Span> values = attributeValues(data, size);
        if (!values.empty()) {
            const Span& span = values[random() % values.size()];
            std::string value;
            if (choice < 4) {
                value.assign(reinterpret_cast<const char*>(data + span.begin), span.end - span.begin);
                value.resize(value.size() + 16);
                value.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(value.data()), span.end - span.begin,
                                              value.size()));
            } else {
                const Span& other = values[random() % values.size()];
                value.assign(reinterpret_cast<const char*>(data + other.begin), other.end - other.begin);
            }
            mutated = replaceSpan(data, size, maxSize, span, asAttributeValue(value));
        }
    } else if (choice < 8) {
        // An element left out, or written twice.
        const std::vector<Span> elements = elementLines(data, size);
        if (!elements.empty()) {
            const Span& span = elements[random() % elements.size()];
            std::string with(reinterpret_cast<const char*>(data + span.begin), span.end - span.begin);
            if (choice == 6)
                with.clear();
            else
                with += with;
            mutated = replaceSpan(data, size, maxSize, span, with);
        }
    }
    return mutated != 0 ? mutated : LLVMFuzzerMutate(data, size, maxSize);
}
