// The SDK source qualifier: the qualifier of a source that a plug-in database type supplies.
// Its groups and ports are generated like the XML qualifier's; the plug-in may judge it too.

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1gen.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/impmgr.h"

namespace {

// Implements a source qualifier bound to one associated source, leaving most work on that link to
// the assocsource helpers. m_associatedSource supplies the database type and is saved and loaded
// with the widget. On import, constructUsing accepts only a source that has groups and a plug-in
// database type. validateObj lets the plug-in judge the widget first, then checks the port types,
// then runs the base validation.
enum : uint32_t { ALLWIDG1SDK_SDK_TRACING = 1 };
enum : int { ALLWIDG1SDK_MSG_BAD_PORT_TYPE = 22149, MSG_NOT_PLUGIN_SOURCE = 32206 };
constexpr uint32_t kSdkType = 84;
constexpr size_t kAllwidg1sdkGroupRoom = 64;
constexpr int kAllwidg1sdkAllowedBits = 0x803;
constexpr uint32_t kFirstPluginDbType = 200000;  // database types above this carry a validation library
constexpr uint32_t kDbTypeIdKind = 2;

}  // namespace

TSDKDSQWidget::TSDKDSQWidget() {
    m_objectType = kSdkType;
    m_groups = new RWTPtrOrderedVector<TTableGroup>(kAllwidg1sdkGroupRoom);
}

TRepTable* TSDKDSQWidget::getAssociatedSource() const {
    return m_associatedSource;
}
void TSDKDSQWidget::setAssociatedSource(TRepTable* source) {
    // A table that is not a TRepSource is stored as null, so passing the wrong kind clears the
    // association.
    m_associatedSource = dynamic_cast<TRepSource*>(source);
}

void TSDKDSQWidget::writeKindBlock(QvArchive& ar) const {
    // readKindBlock has to read back just what is written here, so the two must change together.
    assocsource::writeBlock(ar, m_associatedSource);
}
void TSDKDSQWidget::readKindBlock(QvArchive& ar) {
    m_associatedSource = assocsource::readBlock(ar);
}

void TSDKDSQWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TSDKDSQWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepWidget::bitwiseCopy(source);
    // Only the pointer is copied, so both widgets then refer to the same source object.
    m_associatedSource = o->m_associatedSource;
}

int TSDKDSQWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1SDK_SDK_TRACING);
}

uint32_t TSDKDSQWidget::getDbType() {
    // 0 stands for no source; it lies below kFirstPluginDbType and so does not count as a plug-in
    // type in validateObj.
    return m_associatedSource != nullptr ? m_associatedSource->getDbType() : 0;
}

uint32_t TSDKDSQWidget::getDbSubType() {
    return m_associatedSource != nullptr ? m_associatedSource->getDbSubType() : 0;
}

[[nodiscard]] int TSDKDSQWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                 uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(QvUString(value));
    return 0;
}

[[nodiscard]] int TSDKDSQWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&,
                                              int, const QvUChar*) {
    using namespace widgetrules;
    // Called only for its report of a missing tree. Neither this nor the assertions below affect
    // the result, which is 1 in each case.
    treeOf(*this, root);
    QVASSERT(m_ports != nullptr);
    QVASSERT(m_associatedSource != nullptr);
    return 1;
}

int TSDKDSQWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != kSdkType) return 2;
    // Without a source there is no database type to look up, so the check ends here with 2 and
    // writes no message.
    if (m_associatedSource == nullptr) return 2;
    const uint32_t dbType = getDbType();
    // The bound itself is excluded: 200000 skips the plug-in, 200001 calls it.
    if (dbType > kFirstPluginDbType) {
        QvUString text;
        const int custom =
            callCustomValidateFunc(getIObject(), getObjectType(), dbType, kDbTypeIdKind, text, m_repository);
        // The plug-in's text is shown as it is, whatever its verdict.
        if (log != nullptr)
            *log << text;
        else if (error != nullptr)
            *error = text;
        // A nonzero verdict is returned unchanged and skips the port and base checks. After a 0, a
        // later port finding can still replace the plug-in's text in error.
        if (custom != 0) return custom;
    }
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    for (const TWidgetField* port : *m_ports) {
        const int type = port->m_portType;
        // A type passes when it has no bit outside 0x803 and is either exactly kInOut or has the
        // dynamic-lookup bit. So 3 passes, while 0x23 fails because 0x20 is left over after the
        // mask. Deleted ports are checked as well.
        if (type == 0 || (type & ~kAllwidg1sdkAllowedBits) != 0 ||
            (type != kInOut && (type & TWidgetField::PORT_DYNAMIC_LOOKUP) == 0)) {
            const QvUString text = message(ALLWIDG1SDK_MSG_BAD_PORT_TYPE, getDispName(), port->m_name);
            if (log != nullptr) {
                *log << text << endl;
                log->flush();
            } else if (error != nullptr) {
                *error = text;
            }
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

[[nodiscard]] int TSDKDSQWidget::constructUsing(TImportContext* context) {
    if (TRepWidget::constructUsing(context) == 0) return 0;
    // The code below reads m_associatedSource straight away, so the import has to be bound to its
    // source first.
    if (assocsource::bindImported(*this, context) == 0) return 0;
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    TRepSource* source = m_associatedSource;
    // Both conditions must hold: a plug-in source without groups is refused with the same message
    // as a source of another database type.
    if (registry->isPluginDbType(source->getDBD()->getDbType()) != 0 && source->hasGroups() != 0) {
        assocsource::accept(*this, source);
        assocsource::markImported(*this);
        return 1;
    }
    QvUString dbdName = source->getDBD()->getName();
    assocsource::refuse(context, MSG_NOT_PLUGIN_SOURCE, source->getName(), dbdName, m_name);
    return 0;
}

[[nodiscard]] int TSDKDSQWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context,
                                               TXMLNode* newNode) {
    return assocsource::exportReference(*this, parent, context, newNode);
}

[[nodiscard]] int TSDKDSQWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // replaceObject uses the same routine and differs only in the last argument, so a change there
    // affects both.
    return assocsource::copyOrReplace(*this, source, flags, copyEngine, false);
}

[[nodiscard]] int TSDKDSQWidget::replaceObject(TRepositObject* source, uint32_t flags,
                                               TDeepCopy* copyEngine) {
    const int done = assocsource::copyOrReplace(*this, source, flags, copyEngine, true);
    // The source is asserted only after a success; a failed replace just passes its 0 on.
    if (done != 0) QVASSERT(m_associatedSource != nullptr);
    return done;
}

void TSDKDSQWidget::changeReposit(TRepositoryBase* repository) {
    assocsource::changeReposit(*this, repository);
}

void TSDKDSQWidget::setShortSkirtsIds() {
    assocsource::shiftIds(*this);
}

int TSDKDSQWidget::generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                 TWidgetFieldRefList* generated) {
    // The routine belongs to TXMLDSQWidget and gets this widget and its source as arguments, so a
    // change to it also changes the ports generated here.
    return TXMLDSQWidget::generateGroupedPorts(*this, m_associatedSource, 0, added, removed, generated);
}
