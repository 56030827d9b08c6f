// Feeds arbitrary attribute lists to a session instance's reader of its child elements: the
// SESSIONEXTENSION that picks the extension an override goes to (a source under one of two
// source qualifiers, a target), and an element the instance refuses. The first byte picks the
// element; the rest become attributes: a byte picks a name from the ones the reader knows (or an
// unknown one), the bytes up to the next zero byte are its value.
// How a byte picks a name and how a value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/xml/impmgr.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kNames[] = {u"NAME",   u"SINSTANCENAME", u"SUBTYPE",     u"TRANSFORMATIONTYPE",
                                     u"TYPE",   u"DSQINSTNAME",   u"DSQINSTTYPE", u"DESCRIPTION",
                                     u"UNKNOWN"};
constexpr const QvUChar* kElements[] = {u"SESSIONEXTENSION", u"SESSIONEXTENSION", u"SESSIONEXTENSION",
                                        u"SESSTRANSFORMATIONINST"};
constexpr size_t kMaxInput = 4096;

// Knows the definitions' and the qualifier's type names, and lists a reader and a writer.
class FuzzHost : public TTinyHost {
  public:
    FuzzHost() {
        (void)initObjectTree();  // the tiny host lists no object types: the readers meet an empty tree
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const char16_t*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {3, u"Source Qualifier"}, {68, u"Session"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (const auto& [type, subType, name] :
             {std::tuple{78u, 5u, u"Relational Reader"}, std::tuple{79u, 3u, u"Relational Writer"}}) {
            auto* definition = new TRepSessionExtension;
            definition->setExtnType(type, subType);
            definition->setName(QvUString(name));
            out.append(definition);
        }
        return 0;
    }
};

TRepSessionExtension* fuzzExtension(uint32_t type, uint32_t subType, uint32_t widgetId, uint32_t extnId,
                                    uint32_t widgetType) {
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(type, subType);
    extension->setSessWidgInstId(widgetId);
    extension->setExtnId(extnId);
    extension->setWidgetType(widgetType);
    return extension;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    TXMLElement element;
    for (size_t i = 1; i < size;) {
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        element.addAttribute(name, value);
    }
    FuzzHost host;
    zostrstream log;

    TSessionTask session;
    session.changeReposit(&host);
    const std::tuple<uint32_t, const char16_t*, uint32_t> widgets[] = {
        {40, u"TGT", 2}, {30, u"SQ_A", 3}, {32, u"SQ_B", 3}, {31, u"SRC", 1}};
    for (const auto& [id, name, type] : widgets) {
        auto* widget = new TSessWidgetInstance(id, name, type);
        widget->setExtensionId(id == 30 ? 7 : id == 32 ? 8 : 0);
        widget->addPartition(new TWidgetPartition(id, u"P"));
        session.addSessWidgetInstance(widget);
    }
    session.addExtension(fuzzExtension(79, 3, 40, 40, 2));
    session.addExtension(fuzzExtension(78, 5, 30, 7, 3));
    session.addExtension(fuzzExtension(78, 5, 32, 8, 3));
    session.addExtension(fuzzExtension(78, 5, 31, 7, 1));
    session.addExtension(fuzzExtension(78, 5, 31, 8, 1));
    for (TRepSessionExtension* extension : session.getSessionExtensions()) extension->setRepository(&host);
    TSessionInstance instance;
    instance.changeReposit(&host);
    instance.setTask(&session);
    instance.copyComponentsExtensionsFromSession();

    const QvUString elementName(kElements[data[0] % (sizeof kElements / sizeof kElements[0])]);
    RWTPtrOrderedVector<TRepositObject> objects;
    TImportContext context(elementName, 0, &element.getXMLAttributes(), &objects, &host, &log, nullptr,
                           nullptr, 0);
    context.setCurrentObject(&instance);
    instance.handleElement(&context);
    objects.clear();
    return 0;
}
