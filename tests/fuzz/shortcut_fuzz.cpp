// Feeds arbitrary attribute lists to the reader of SHORTCUT elements (TRepShortCut::
// constructUsing), then writes a shortcut that was read into an archive and reads it back: what
// the reader accepts must survive the archive unchanged.
//
// Input: attributes: a byte picks the name (see tests/fuzz/fuzz_attributes.h: the shortcut's own
// names, any of the vocabulary, or a free one), the bytes up to the next zero byte are its value.
// Bounds: the input's size (kMaxInput); the reader makes one pass over the attributes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/impmgr.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kNames[] = {u"NAME",          u"COMMENTS",      u"FOLDERNAME",    u"REPOSITORYNAME",
                                     u"REFERENCETYPE", u"OBJECTTYPE",    u"OBJECTSUBTYPE", u"TEMPLATEID",
                                     u"REFOBJECTNAME", u"REFERENCEDDBD", u"DBDNAME",       u"UNKNOWN"};
constexpr size_t kMaxInput = 4096;

using fuzzcommon::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    TXMLElement element(QvUString(u"SHORTCUT"));
    for (size_t i = 0; i < size;) {
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        element.addAttribute(name, value);
    }
    TTinyHost host;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    (void)host.initObjectTree();  // the tiny host lists no object types: the readers meet an empty tree
    zostrstream log;
    TImportContext context(QvUString(u"SHORTCUT"), 0, &element.getXMLAttributes(), nullptr, &host, &log,
                           nullptr, nullptr, 0);
    TRepShortCut shortcut;
    if (shortcut.constructUsing(&context) != 1) return 0;

    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    check(out && out->writeRootObject(&shortcut) == 0, "a shortcut that was read is written");
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* copy = dynamic_cast<TRepShortCut*>(read.get());
    check(copy != nullptr, "and reads back");
    check(copy->m_name == shortcut.m_name && copy->m_comments == shortcut.m_comments &&
              copy->m_refFolderName == shortcut.m_refFolderName &&
              copy->m_refRepositoryName == shortcut.m_refRepositoryName &&
              copy->m_shortcutType == shortcut.m_shortcutType &&
              copy->m_referenceType == shortcut.m_referenceType &&
              copy->m_objectSubType == shortcut.m_objectSubType,
          "unchanged");
    TRepShortCut assigned;
    assigned = *copy;
    check(assigned.m_name == shortcut.m_name, "assignment copies");
    return 0;
}
