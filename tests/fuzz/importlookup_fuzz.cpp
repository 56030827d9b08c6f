// Feeds arbitrary bytes to the first reading of an import file: the lookup pass's SAX handler
// behind the import parser (validating, serving only the document type file, refusing every
// other entity). Whatever the file holds, the folders it leaves must be consistent (every entry
// of a key set is found again by its key and belongs to its folder) and must free cleanly.
//
// Bounds: the input's size (kMaxInput); the parser bounds nesting, entity expansion and names;
// the handler makes a few entries per element and finds them through indexes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reposit/copy/implkup.h"
#include "reposit/import/importmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imppars.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

constexpr size_t kMaxInput = size_t(1) << 20;

using fuzzcommon::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static ImportFuzzHost host;
    zostrstream messages;
    TLookupFolderList folders;
    // The first byte picks the import options and the mask, so that every branch is reachable.
    const unsigned options = size > 0 ? (data[0] & 0x7u) | ((data[0] & 0x8u) << 10) : 1;
    const uint32_t mask = size > 1 ? 0xFFFu & ~(uint32_t(data[1]) << 4) : 0xFFF;
    TImportManager manager(QvUString(u"fuzz.xml"), QvUString(REPOSIT_FUZZ_DTD));
    manager.setImportOptions(options);
    {
        TLookupHandler handler(mask, &folders, nullptr);
        handler.setMessageStream(&messages);
        handler.setRepository(&host);
        handler.setImportManager(&manager);
        TXMLParse parser(&messages);
        parser.setEntityHandler(new TRepXMLEntityHandler(QvUString(REPOSIT_FUZZ_DTD)));
        TRepXMLErrorHandler errors(&messages);
        parser.setErrorHandler(&errors);
        handler.setErrorHandler(&errors);
        (void)parser.addSAXHandler(&handler);  // the run looks for crashes only
        (void)parser.parseBuffer(reinterpret_cast<const char*>(data), size,
                                 u"fuzz.xml");  // the run looks for crashes only
        check((handler.getErrorFlags() & TLookupHandler::eStop) == 0 || folders.isEmpty(),
              "a stopped pass leaves no folders");
    }
    for (TLookupFolder* folder : folders) {
        size_t seen = 0;
        folder->forEachEntry([&](TLookupObject* entry) {
            ++seen;
            check(folder->findObject(*entry) == entry, "an entry is found by its key");
        });
        check(seen == folder->size(), "the key set's walk sees every entry");
        RWTPtrOrderedVector<TRepositObject> owned(64);
        folder->shrink(owned);
        for (TRepositObject* entry : owned) delete entry;
    }
    folders.clearAndDestroy();
    return 0;
}
