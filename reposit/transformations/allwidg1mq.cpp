// The MQ source qualifier: the qualifier of a message-queue source. Its ports are the source's
// fields; two of them carry the queue message's id and data.

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1gen.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"

namespace {

// The qualifier refers to a source it does not own and derives its ports from that source's
// fields. On import the source is bound and checked first, then the ports are generated, and later
// child elements can merely rename them. populateFields() builds the ports and ends with
// assignPortProperties(), which turns a property number copied from the source field into a role
// bit. validateObj() relies on those bits to demand one message-id port and one message-data port.
// Archive, copy, export and id shifting go through the assocsource helpers.
enum : uint32_t { ALLWIDG1MQ_MQ_FILTER = 1, ALLWIDG1MQ_MQ_TRACING = 2, MQ_PARTITIONABLE = 3 };
enum : int {
    ALLWIDG1MQ_MSG_BAD_PORT_TYPE = 22149,
    MSG_MESSAGE_PORTS_MISSING = 22150,
    MSG_NOT_MQ_SOURCE = 32119,
};
enum : int {
    ALLWIDG1MQ_XA_NAME = 165,
    ALLWIDG1MQ_XA_REF_SOURCE_FIELD = 232,
    ALLWIDG1MQ_XE_TRANSFORMFIELD = 114
};
constexpr uint32_t kMqType = 56;
constexpr uint32_t kMqDbType = 13;
// The mask admits the bits 0x1, 0x2, 0x200 and 0x400. A port type with another bit set, such as
// 0x80, is refused by validateObj().
constexpr int kAllwidg1mqAllowedBits = 0x603;
constexpr uint32_t kMessageIdProp = 12;
constexpr uint32_t kMessageDataProp = 30;

}  // namespace

TRepTable* TMQDSQWidget::getAssociatedSource() const {
    return m_associatedSource;
}
// An object that is not a TRepSource clears the association, because the failed cast yields null.
// The previous source is not freed, as it is only referred to.
void TMQDSQWidget::setAssociatedSource(TRepTable* source) {
    m_associatedSource = dynamic_cast<TRepSource*>(source);
}

void TMQDSQWidget::writeKindBlock(QvArchive& ar) const {
    assocsource::writeBlock(ar, m_associatedSource);
}
void TMQDSQWidget::readKindBlock(QvArchive& ar) {
    m_associatedSource = assocsource::readBlock(ar);
}

// After this both qualifiers point at the same source object, which is fine while neither frees
// it. A null, foreign or identical argument leaves this object unchanged.
void TMQDSQWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TMQDSQWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepWidget::bitwiseCopy(source);
    m_associatedSource = o->m_associatedSource;
}

int TMQDSQWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1MQ_MQ_TRACING);
}

[[nodiscard]] int TMQDSQWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    // The node returned is the one to write, and it may differ from the attribute passed in. Null
    // means the change was refused: nothing is written and the result is -1.
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(QvUString(value));
    return 0;
}

[[nodiscard]] int TMQDSQWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&,
                                             int, const QvUChar*) {
    using namespace widgetrules;
    // The partition attribute is kept in the tree but shown neither enabled nor visible; a tree
    // without it is accepted. The result is 1 in both cases.
    if (TRepObjectAttr* node = attrOf(treeOf(*this, root), MQ_PARTITIONABLE)) {
        node->setCheckState(kMarkDisabled, 1);
        node->setCheckState(kMarkHidden, 1);
    }
    return 1;
}

// Returns 2 when a rule of this kind is broken, and otherwise whatever the base validation
// returns. A wrong object type or a missing source gives 2 without a message.
int TMQDSQWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                              int flag) {
    using namespace widgetrules;
    if (getObjectType() != kMqType) return 2;
    if (m_associatedSource == nullptr) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    // The log has precedence: the error string is filled when there is no log, and a later message
    // there replaces an earlier one.
    const auto say = [&](const QvUString& text) {
        if (log != nullptr) {
            *log << text << endl;
            log->flush();
        } else if (error != nullptr) {
            *error = text;
        }
    };
    int result = 0;
    int ids = 0;
    int data = 0;
    for (const TWidgetField* port : *m_ports) {
        const int type = port->m_portType;
        // A port needs at least one allowed bit, no bit outside the mask, and at least one of the
        // direction bits in kInOut. Role bits alone are therefore not enough.
        bool bad = type == 0 || (type & ~kAllwidg1mqAllowedBits) != 0 || (type & kInOut) == 0;
        // A port with both role bits counts as the message-id port only.
        if (!bad && (type & TWidgetField::PORT_MQ_MESSAGE_ID) != 0)
            bad = ++ids > 1;
        else if (!bad && (type & TWidgetField::PORT_MQ_MESSAGE_DATA) != 0)
            bad = ++data > 1;
        if (bad) {
            say(message(ALLWIDG1MQ_MSG_BAD_PORT_TYPE, getDispName(), port->m_name));
            result = 2;
            break;
        }
    }
    // An empty port list ends here as well, with both counters at 0. One port with both role bits
    // does not satisfy the rule, since it raises ids and leaves data at 0.
    if (ids == 0 || data == 0) {
        say(qvGetMsg(MSG_MESSAGE_PORTS_MISSING));
        result = 2;
    }
    // The base rules run only on ports that passed the checks above, so their messages do not mix
    // with these.
    return result != 0 ? result : TRepWidget::validateObj(root, log, error, name, flag);
}

// Returns 1 on success and 0 on failure, the reverse of the -1 and 0 used for attribute changes.
[[nodiscard]] int TMQDSQWidget::constructUsing(TImportContext* context) {
    if (TRepWidget::constructUsing(context) == 0) return 0;
    if (assocsource::bindImported(*this, context) == 0) return 0;
    // A successful bindImported() is what makes this pointer usable; the lines below read it
    // without a null test.
    TRepSource* source = m_associatedSource;
    if (source->getDbType() != kMqDbType) {
        assocsource::refuse(context, MSG_NOT_MQ_SOURCE, m_name, source->getName(),
                            source->getDBD()->getName());
        return 0;
    }
    assocsource::accept(*this, source);
    // The ports must exist before the field elements arrive, because handleElement() looks them up
    // and creates none.
    generatePorts(nullptr, nullptr, nullptr);
    assocsource::markImported(*this);
    return 1;
}

TRepositObject* TMQDSQWidget::handleElement(TImportContext* context) {
    // Other elements keep the base handling. A field element yields no object, so null is the
    // normal result here and sets no error.
    if (context->getElementId() != ALLWIDG1MQ_XE_TRANSFORMFIELD) return TRepWidget::handleElement(context);
    // The ports are the source's: an element only renames the port generated for its field.
    const QvUString field = context->getAttrValue(xmlhlp::attrName(ALLWIDG1MQ_XA_REF_SOURCE_FIELD));
    if (field.isEmpty()) return nullptr;
    const QvUString name = context->getAttrValue(xmlhlp::attrName(ALLWIDG1MQ_XA_NAME));
    // A reference to a field that has no port is ignored, and the import goes on.
    if (TTableField* port = getField(field)) port->m_name = name;
    return nullptr;
}

// Throws away the present ports and makes one for each live top-level field of the source. Without
// a source, or with source id 0, the old ports stay as they are.
void TMQDSQWidget::populateFields() {
    using namespace widgetrules;
    if (!QVASSERT(m_associatedSource != nullptr && m_assocSourceId != 0)) return;
    if (m_ports == nullptr && init() != 0) return;
    // The old port objects are destroyed here, so pointers to them become invalid and changed port
    // names are lost.
    m_ports->clearAndDestroy();
    for (auto* field = static_cast<TSourceField*>(m_associatedSource->getFirstField()); field != nullptr;
         field = field->m_sibling) {
        QVASSERT(field->getChild() == nullptr);
        if (field->isDeleted()) continue;
        auto* port = new TWidgetField;
        widgetgen::fromSourceField(*port, *field);
        port->setParentWidget(this);
        // The id must be drawn before m_portOrder is set from it. Ports get fresh ids on each run,
        // so the order numbers need not start at 1.
        port->m_fieldId = nextFieldId();
        port->m_tableId = m_objectId;
        port->m_portType = kInOut;
        // Kept: the position is the new port's id, not its rank.
        port->m_portOrder = port->m_fieldId;
        port->m_groupId = port->m_outputGroupId = field->m_groupId;
        // This copied value is what assignPortProperties() reads: 12 or 30 gives the port its
        // message role.
        port->m_kindFlags = field->m_kindFlags;
        // Keeps the way back from the port to its source field, which the new port id does not
        // show.
        port->m_refSourceFieldId = field->m_fieldId;
        QVASSERT(m_repository != nullptr && m_repository->getDbTypeRegistry() != nullptr);
        m_ports->insert(port);
    }
    // Has to follow the loop, which sets each m_portType to plain kInOut and would wipe role bits
    // set earlier.
    assignPortProperties();
}

// Bits are added and not cleared, so a second run changes nothing. A port with m_kindFlags 12
// becomes kInOut plus the id bit, one with 30 gets the data bit, and other values leave the type
// alone.
void TMQDSQWidget::assignPortProperties() {
    if (!QVASSERT(m_ports != nullptr)) return;
    for (TWidgetField* port : *m_ports) {
        if (port->m_kindFlags == kMessageIdProp) port->m_portType |= TWidgetField::PORT_MQ_MESSAGE_ID;
        if (port->m_kindFlags == kMessageDataProp) port->m_portType |= TWidgetField::PORT_MQ_MESSAGE_DATA;
    }
}

[[nodiscard]] int TMQDSQWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context,
                                              TXMLNode* newNode) {
    return assocsource::exportReference(*this, parent, context, newNode);
}

// Copy and replace share one helper, and the last argument tells them apart: false here, true in
// replaceObject().
[[nodiscard]] int TMQDSQWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return assocsource::copyOrReplace(*this, source, flags, copyEngine, false);
}

[[nodiscard]] int TMQDSQWidget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    const int done = assocsource::copyOrReplace(*this, source, flags, copyEngine, true);
    // The source is checked only after success, as a failed replace makes no promise about it.
    if (done != 0) QVASSERT(m_associatedSource != nullptr);
    return done;
}

void TMQDSQWidget::changeReposit(TRepositoryBase* repository) {
    assocsource::changeReposit(*this, repository);
}

void TMQDSQWidget::setShortSkirtsIds() {
    assocsource::shiftIds(*this);
}
