// Feeds arbitrary bytes to the plug-in definition import as a document file: the import parser
// with the host's document type file, the plug-in import handler, and every plug-in object that
// reads itself from it. The repository is the smallest host, with a code page so that the
// document's code page is checked too. The document is an in-memory file, written afresh for each
// input and opened by the import through its /proc name, so nothing touches the disk. The seeds
// are complete documents that import cleanly, so that mutations reach the checks after reading.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "reposit/object/timpplg.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/importplg.h"
#include "tests/consumer/tinyhost.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Room for documents that reach the parser's caps (depth, number of errors) and the import's own.
constexpr size_t kMaxInput = 1 << 20;

// Like every real host, it knows the source and target definition types, whose attribute trees
// the database types' widget attributes are named in, and the connection and extension kinds
// that connections and links name.
class FuzzHost : public TTinyHost {
  public:
    FuzzHost() { m_codePage = 4; }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"},
                                                            {2, u"Target Definition"},
                                                            {73, u"Relational"},
                                                            {74, u"Application"},
                                                            {75, u"FTP"},
                                                            {76, u"External Loader"},
                                                            {77, u"Queue"},
                                                            {78, u"Reader"},
                                                            {79, u"Writer"},
                                                            {100, u"Template Extension"},
                                                            {103, u"Lookup Extension"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectTypeId(type);
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            if (type <= 2) entry->setFirstAttrId(type == 1 ? 1 : 4);
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& out) override {
        out.append(node(1, 1, 2, u"Select Type", REP_ATTR_MULTIVALUED));
        out.append(node(1, 2, 0, u"Owner Name", REP_ATTR_PROPERTY));
        out.append(node(2, 4, 5, u"Duplicate Row Handling", REP_ATTR_MULTIVALUED));
        out.append(node(2, 5, 0, u"Table Name Prefix", REP_ATTR_PROPERTY));
        return 0;
    }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    static TRepObjectAttr* node(int type, unsigned id, unsigned sibling, const QvUChar* name, int kind) {
        auto* attribute = new TRepObjectAttr;
        attribute->setObjectType(type);
        attribute->setAttrId(id);
        attribute->setSiblingId(sibling);
        attribute->setAttrName(QvUString(name));
        attribute->setAttrType(kind);
        return attribute;
    }
};

// The in-memory document file, made once.
int s_document = -1;
std::string s_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    s_document = fuzzcommon::memoryFile("plugin_import_fuzz");
    s_path = fuzzcommon::memoryFilePath(s_document);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput || !fuzzcommon::rewriteFile(s_document, data, size)) return 0;

    FuzzHost repository;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    if (repository.initObjectTree() != 0) std::abort();  // the harness is broken, not the input
    zostrstream messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    TPluginImportManager manager(QvUString(s_path.c_str()), REPOSIT_FUZZ_DTD, &repository, &messages);
    unsigned succeeded = 0;
    unsigned failed = 0;
    const int result = manager.doPluginImport(plugins, 0, 0, succeeded, failed);
    // A document read to its end returns exactly its successful plug-ins without error.
    if (result == 0) {
        unsigned clean = 0;
        for (const TImportedPlugin* record : plugins)
            if (!record->getError()) ++clean;
        if (clean != succeeded) __builtin_trap();
    }
    plugins.clearAndDestroy();
    return 0;
}
