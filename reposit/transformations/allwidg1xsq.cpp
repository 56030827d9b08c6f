// The XML source qualifier: groups and ports mirror its associated XML source and are generated
// again from it. Also the steps every generated kind shares (reuse of old ports, numbering) and
// the associated-source machinery of the XML, SDK and MQ qualifiers.

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1gen.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

// ---- steps of port generation ----

namespace widgetgen {

// Hands out the old port that matches the wanted one, or null when none is left. Old ports with
// equal keys go out in their listed order: with two of them, the first and second calls return one
// each and a third returns null. A port is thus reused at most once.
TWidgetField* OldPorts::take(const TWidgetField& wanted) {
    auto it = m_index.find(keyOf(wanted));
    if (it == m_index.end()) return nullptr;
    size_t& next = m_cursor[it->first];
    if (next >= it->second.size()) return nullptr;
    const size_t i = it->second[next++];
    // Remembered for leftovers, which treats a port without this mark as no longer wanted.
    m_taken[i] = 1;
    return m_old[i];
}

// Meaningful once the wanted ports have been matched with take; called earlier, it would also list
// ports that are still going to be reused.
std::vector<TWidgetField*> OldPorts::leftovers() const {
    std::vector<TWidgetField*> out;
    for (size_t i = 0; i < m_old.size(); ++i)
        if (!m_taken[i]) out.push_back(m_old[i]);
    return out;
}

// Turns a port into the wanted one while keeping what belongs to the port itself. A reused port
// keeps its field id, default value and kind flags; a new one takes the last two from the wanted
// port and gets id 0.
void takeOver(TWidgetField& port, const TWidgetField& wanted, bool isNew) {
    const uint32_t id = port.m_fieldId;
    const QvUString defaultValue = port.m_defaultValue;
    const uint32_t prop = port.m_kindFlags;
    const int word20 = port.m_auxNumber;
    // The port's own repository-object part (status, lock, repository) survives the copy.
    TWidgetField own;
    // A temporary carries the base-class part across the full copy, which would otherwise replace
    // it with that of the wanted port.
    own.TRepositObject::bitwiseCopy(&port);
    port.bitwiseCopy(&wanted);
    port.TRepositObject::bitwiseCopy(&own);
    port.m_auxNumber = word20;
    // Zero means "not numbered yet": finish gives such a port the next free id. A reused port gets
    // its old id back just below, so references to it stay good.
    port.m_fieldId = 0;
    if (!isNew) {
        port.m_fieldId = id;
        port.m_defaultValue = defaultValue;
        port.m_kindFlags = prop;
    }
}

// Appends the port to the widget's list. The order is worked out before the insert, so the first
// port gets 1.
void place(TRepWidget& widget, TWidgetField* port) {
    TWidgetFieldList* ports = widget.getPorts();
    port->setParentWidget(&widget);
    port->m_portOrder = static_cast<uint32_t>(ports->entries() + 1);
    ports->insert(port);
}

// Last step of a generation: puts back the old ports nobody wanted, then gives out ids and order
// numbers. It has to run after the wanted ports are placed, because it numbers what is in the
// list.
void finish(TRepWidget& widget, const std::vector<TWidgetField*>& leftovers) {
    for (TWidgetField* port : leftovers) {
        // An unwanted port is not freed but stays listed behind the wanted ones, marked as
        // deleted.
        port->setDeleted(1);
        place(widget, port);
    }
    // Above every id listed, the leftovers' included, so that no new port takes a row still held.
    widget.setHighestFieldId();
    uint32_t order = 0;
    for (TWidgetField* port : *widget.getPorts()) {
        // Ports that already have an id keep it, so only the new ones draw from the counter.
        if (port->m_fieldId == 0) port->m_fieldId = widget.nextFieldId();
        port->m_portOrder = ++order;
    }
    widget.setModified(1);
}

// Fills in name, description and type details only; binding, group, id and port type are left to
// the caller.
void fromSourceField(TWidgetField& port, const TTableField& field) {
    port.m_name = field.m_name;
    port.m_description = field.m_description;
    int dataType = 0;
    // An unknown type is reported and the generation goes on.
    QVASSERT(PRTSGetWidgetDataType(field.m_dataType, dataType) == 0);
    port.m_dataType = dataType;
    port.m_precision = field.m_precision;
    port.m_scale = field.m_scale;
    port.m_cDataType = CRTSGetCDatatype(dataType, 0, port.m_precision, 0, 1);
    int value = 0;
    // A type with a fixed scale or precision overrides what the source field says. When the lookup
    // fails, the source field's value stays.
    if (PRTSIsFlagSet(dataType, PRTS_FIXED_SCALE) && PRTSGetScale(dataType, value) == 0) port.m_scale = value;
    if (PRTSIsFlagSet(dataType, PRTS_FIXED_PRECISION) && PRTSGetPrecision(dataType, value) == 0)
        port.m_precision = value;
}

}  // namespace widgetgen

// ---- the associated source ----

namespace assocsource {

namespace {
enum : int { ALLWIDG1XSQ_XA_REF_DBD_NAME = 219, ALLWIDG1XSQ_XA_REF_SOURCE_NAME = 221 };
enum : int { ALLWIDG1XSQ_MSG_NO_SOURCE = 32001 };
}  // namespace

// The definition is written only when it really holds this source. Otherwise the source goes out
// by itself, since writing the definition would lose it.
void writeLayout(QvArchive& ar, short tag, const TRepSource* source) {
    // A source is held by its database definition: the definition travels with it.
    const TRepDBD* dbd = source->getDBD();
    if (dbd != nullptr && dbd->getSource() == source)
        ar.writeObject(tag, dbd);
    else
        ar.writeObject(tag, source);
}

// Counterpart of writeLayout: accepts a definition or a bare source and returns the source in
// either case. With owned set, an object that does not fit is deleted here; a shared one is not.
TRepSource* readLayout(QvArchive& ar, bool owned) {
    TObject* object = owned ? ar.readOwnedObject(QV_RUNTIME_CLASS(TRepositObject))
                            : ar.readSharedObject(QV_RUNTIME_CLASS(TRepositObject));
    if (object == nullptr) return nullptr;
    if (auto* dbd = dynamic_cast<TRepDBD*>(object)) {
        // The link must hold in both directions, from definition to source and back, or the pair
        // is treated as unreadable.
        TRepSource* source = dbd->getSource();
        if (source != nullptr && source->getDBD() == dbd) return source;
    } else if (auto* source = dynamic_cast<TRepSource*>(object)) {
        // A source without its definition; one that names a definition it is not held by would
        // leave that definition to nobody.
        if (source->getDBD() == nullptr) return source;
    }
    // Bytes that were not written for this reader: a claimed object is freed here, and whatever it
    // left unclaimed fails the root.
    if (owned) delete object;
    return nullptr;
}

// Begin and end are written even when there is no source, so the reader finds a block in either
// case. The source goes inside only if the archive is set to carry referenced objects.
void writeBlock(QvArchive& ar, const TRepSource* source) {
    ar.writeObjectBegin();
    if (source != nullptr && ar.getSerRefObjects() != 0) writeLayout(ar, 0, source);
    ar.writeObjectEnd();
}

// Returns null for an empty block as well as for an unreadable one, so null alone does not tell a
// caller that reading failed.
TRepSource* readBlock(QvArchive& ar) {
    TRepSource* source = nullptr;
    if (ar.readObjectBegin() != 0) return nullptr;
    short tag = 0;
    // Unknown tags are skipped, which keeps the reader in step with the stream when a block holds
    // more than the source.
    while (ar.readNextTag(tag)) {
        if (tag == 0)
            source = readLayout(ar, false);
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    return source;
}

// Returns 0 when the element was written and -1 otherwise. The caller's node is filled in only on
// success.
[[nodiscard]] int exportReference(TRepWidget& widget, TXMLNode* parent, TXMLExportContext& context,
                                  TXMLNode* newNode) {
    auto* source = dynamic_cast<TRepSource*>(widget.getAssociatedSource());
    // Without a source there is nothing the element could name: no element rather than a broken one.
    if (source == nullptr) return -1;
    TXMLNode node;
    // The base version is named explicitly because the qualifier's own exportXMLNode leads back to
    // this function.
    if (widget.TRepWidget::exportXMLNode(parent, context, &node) != 0) return -1;
    node.setAttribute(ALLWIDG1XSQ_XA_REF_SOURCE_NAME, source->getName());
    node.setAttribute(ALLWIDG1XSQ_XA_REF_DBD_NAME,
                      source->getDBD() != nullptr ? source->getDBD()->getName() : QvUString());
    if (newNode != nullptr) *newNode = node;
    return 0;
}

// Both names are handed back even when no source is found, so that the caller can quote them in
// its refusal.
TRepSource* importedSource(TImportContext* context, QvUString& name, QvUString& dbdName) {
    name = context->getAttrValue(xmlhlp::attrName(ALLWIDG1XSQ_XA_REF_SOURCE_NAME));
    dbdName = context->getAttrValue(xmlhlp::attrName(ALLWIDG1XSQ_XA_REF_DBD_NAME));
    return dynamic_cast<TRepSource*>(context->getImportedSource(name, dbdName));
}

// Sets the error state as well as reporting, so the import counts as failed and not merely as
// commented on.
void refuse(TImportContext* context, int number, const QvUString& a, const QvUString& b, const QvUString& c) {
    using namespace widgetrules;
    context->setError(1);
    context->reportError(message(number, a, b, c), 1);
}

// Binds the widget to the source named in the import. A source without a database definition is
// refused just like a missing one, with result 0.
int bindImported(TRepWidget& widget, TImportContext* context) {
    QvUString name;
    QvUString dbdName;
    TRepSource* source = importedSource(context, name, dbdName);
    // Assigned before the check, so after a refusal the widget holds what was found, possibly
    // null, and not an earlier source.
    widget.setAssociatedSource(source);
    if (source == nullptr || source->getDBD() == nullptr) {
        refuse(context, ALLWIDG1XSQ_MSG_NO_SOURCE, name, dbdName, widget.getName());
        return 0;
    }
    return 1;
}

void accept(TRepWidget& widget, TRepSource* source) {
    widget.m_assocSourceId = source->getObjectId();
}

// Call this after the source is bound: the XML qualifier's validateAtts looks at the source's
// fields to decide whether reset and restart apply.
void markImported(TRepWidget& widget) {
    TRepObjectAttr* tree = widget.getAttributes();
    if (tree == nullptr) return;
    tree->clearUsedFlag();
    // Run for the used and shown flags: a value that does not validate is kept as stored.
    (void)widget.validateAtts(tree, nullptr, nullptr, QvUString(), 0, nullptr);
}

// Shared body of copyObject and replaceObject. Both widgets must be of exactly the same runtime
// class and must not be the same object. Returns 1 on success and 0 on failure.
[[nodiscard]] int copyOrReplace(TRepWidget& widget, TRepositObject* other, uint32_t flags,
                                TDeepCopy* copyEngine, bool replace) {
    auto* from = dynamic_cast<TRepWidget*>(other);
    if (!QVASSERT(from != nullptr && from != &widget && from->GetRuntimeClass() == widget.GetRuntimeClass()))
        return 0;
    // The qualifier's bitwiseCopy also copies the source pointer, so the present one is saved and
    // put back after the base call. If that call fails, or the other widget has no source, this
    // widget stays bound as it was.
    TRepTable* kept = widget.getAssociatedSource();
    const int done = replace ? widget.TRepWidget::replaceObject(other, flags, copyEngine)
                             : widget.TRepWidget::copyObject(other, flags, copyEngine);
    widget.setAssociatedSource(kept);
    if (done == 0) return 0;
    TRepTable* theirs = from->getAssociatedSource();
    if (theirs == nullptr) return 1;
    QVASSERT(from->m_assocSourceId != 0);
    TRepositObject* mine = theirs;
    if (copyEngine != nullptr) {
        // With a copy engine the widget is bound to whatever the engine returns for the other's
        // source. Without one, both widgets point at the same source.
        mine = copyEngine->processObject(theirs, 0, nullptr);
        if (!QVASSERT(mine != nullptr)) return 0;
    }
    widget.setAssociatedSource(dynamic_cast<TRepTable*>(mine));
    return 1;
}

// Moves the widget's references to its source into the shortcut id range, together with the
// widget's own ids.
void shiftIds(TRepWidget& widget) {
    // An id above the base marks a widget already in that range; stopping here keeps the source id
    // from being raised twice.
    if (widget.getObjectId() > TRepWidget::kShortcutIdBase) return;
    widget.TRepWidget::setShortSkirtsIds();
    // Without a source id the ports have nothing to follow, so their field references are left
    // alone too. Otherwise a reference of 5 becomes the base plus 5, while 0 stays 0 because it
    // means no reference.
    if (widget.m_assocSourceId == 0) return;
    widget.m_assocSourceId += TRepWidget::kShortcutIdBase;
    if (TWidgetFieldList* ports = widget.getPorts())
        for (TWidgetField* port : *ports)
            if (port->m_refSourceFieldId != 0 && port->m_refSourceFieldId < TRepWidget::kShortcutIdBase)
                port->m_refSourceFieldId += TRepWidget::kShortcutIdBase;
}

// The associated source moves along with the widget, so that the two do not end up in different
// repositories.
void changeReposit(TRepWidget& widget, TRepositoryBase* repository) {
    widget.TRepTable::changeReposit(repository);
    if (TRepTable* source = widget.getAssociatedSource()) source->changeReposit(repository);
}

}  // namespace assocsource

// ---- the XML source qualifier ----

namespace {

enum : uint32_t {
    ALLWIDG1XSQ_XSQ_TRACING = 1,
    ALLWIDG1XSQ_XSQ_RESET = 2,
    ALLWIDG1XSQ_XSQ_RESTART = 3,
    ALLWIDG1XSQ_XSQ_VALIDATE = 4,
    ALLWIDG1XSQ_XSQ_PARTITIONABLE = 5
};
enum : int {
    ALLWIDG1XSQ_MSG_BAD_PORT_TYPE = 22149,
    MSG_SOURCE_FIELD_TWICE = 32176,
    ALLWIDG1XSQ_MSG_NO_SOURCE = 32001
};
constexpr uint32_t kXmlDbType = 12;
constexpr size_t kAllwidg1xsqGroupRoom = 64;
// Mask of the bits a port type may have; validateObj refuses a port with any bit outside it.
constexpr int kAllowedBits = 0x283;
// Type given to the port of a generated primary key: readable and writable like the others, with
// the key bit added.
constexpr int kKeyInOut =
    static_cast<int>(TWidgetField::PORT_GENERATED_KEY) | static_cast<int>(widgetrules::kInOut);

bool isMsgId(const TWidgetField& port) {
    using namespace widgetrules;
    return (port.m_portType & kMessageId) != 0;
}

}  // namespace

// The group vector exists from the start, so groups can be added without a first generation. Its
// size argument is a starting capacity and not a limit.
TXMLDSQWidget::TXMLDSQWidget() {
    m_objectType = 55;
    m_groups = new RWTPtrOrderedVector<TTableGroup>(kAllwidg1xsqGroupRoom);
}

TRepTable* TXMLDSQWidget::getAssociatedSource() const {
    return m_associatedSource;
}
// A table that is not a TRepSource turns into null here, which leaves the qualifier without a
// source.
void TXMLDSQWidget::setAssociatedSource(TRepTable* source) {
    m_associatedSource = dynamic_cast<TRepSource*>(source);
}

void TXMLDSQWidget::writeKindBlock(QvArchive& ar) const {
    assocsource::writeBlock(ar, m_associatedSource);
}
void TXMLDSQWidget::readKindBlock(QvArchive& ar) {
    m_associatedSource = assocsource::readBlock(ar);
}

// Copies the pointer and not the source, so both qualifiers refer to the same object afterwards.
// copyOrReplace undoes this where a separate source is wanted.
void TXMLDSQWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TXMLDSQWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepWidget::bitwiseCopy(source);
    m_associatedSource = o->m_associatedSource;
}

int TXMLDSQWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1XSQ_XSQ_TRACING);
}

// No value is refused here. The link between the source's key and the reset and restart attributes
// is enforced by validateAtts instead.
[[nodiscard]] int TXMLDSQWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                 uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(QvUString(value));
    return 0;
}

namespace assocsource {

// Reset and Restart only mean something when the source generates a key.
void resetRestartRule(TRepWidget& widget, TRepObjectAttr* root, uint32_t resetNo, uint32_t restartNo,
                      bool hasKey) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(widget, root);
    TRepObjectAttr* reset = attrOf(tree, resetNo);
    TRepObjectAttr* restart = attrOf(tree, restartNo);
    if (reset == nullptr || restart == nullptr) return;
    // With a key, both attributes are unlocked and keep their values. Without one, they are locked
    // and set to 0, and only a value that really changed is marked: a reset of 1 is marked, a
    // reset of 0 is not.
    for (TRepObjectAttr* node : {reset, restart}) {
        if (hasKey) {
            node->setCheckState(kMarkDisabled, 0);
            continue;
        }
        node->setCheckState(kMarkDisabled, 1);
        if (node->getAttrValue() != QvUString(u"0")) {
            node->setValue(QvUString(u"0"));
            node->setCheckState(kMarkValueChanged, 1);
        }
    }
}

}  // namespace assocsource

// Adjusts attributes and returns 1 in every case. A missing source trips the assertion and is then
// treated like a source without a generated key.
[[nodiscard]] int TXMLDSQWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&,
                                              int, const QvUChar*) {
    // The search ends at the first live field with a generated primary key; deleted fields do not
    // count.
    bool hasKey = false;
    if (QVASSERT(m_associatedSource != nullptr))
        for (TTableField* f = m_associatedSource->getFirstField(); f != nullptr && !hasKey;
             f = f->getSibling(nullptr))
            hasKey = !f->isDeleted() && f->isGeneratedPrimaryKey() != 0;
    assocsource::resetRestartRule(*this, root, ALLWIDG1XSQ_XSQ_RESET, ALLWIDG1XSQ_XSQ_RESTART, hasKey);
    return 1;
}

// Checks the port types first and then the bindings to source fields, and asks the base class only
// if both are in order. Any fault gives 2.
int TXMLDSQWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != 55) return 2;
    // Without its source the qualifier has nothing its ports could be bound to.
    if (m_associatedSource == nullptr) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    // The log takes precedence over the error string. The string is overwritten by each message,
    // so when both loops find a fault it holds the second message, while the log has both.
    const auto say = [&](const QvUString& text) {
        if (log != nullptr) {
            *log << text << endl;
            log->flush();
        } else if (error != nullptr) {
            *error = text;
        }
    };
    int result = 0;
    for (const TWidgetField* port : *m_ports) {
        const int type = port->m_portType;
        // A port without the message-id bit must be input and output at once; a message-id port is
        // free of that demand but must still stay within the mask.
        if (type == 0 || (type & ~kAllowedBits) != 0 || (!isMsgId(*port) && (type & kInOut) != kInOut)) {
            say(message(ALLWIDG1XSQ_MSG_BAD_PORT_TYPE, getDispName(), port->m_name));
            result = 2;
            break;
        }
    }
    // Two live ports may not share a source field: if both refer to field 7, the second insert
    // fails and the pair is reported. Deleted and message-id ports are left out, so a replaced
    // port does not clash with its successor.
    std::unordered_set<uint32_t> bound;
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted() || isMsgId(*port)) continue;
        if (!bound.insert(port->m_refSourceFieldId).second) {
            QvUString fieldName;
            // The name stays empty in the message when the source has no field with that id.
            if (const TTableField* f = m_associatedSource->getField(port->m_refSourceFieldId))
                fieldName = f->m_name;
            say(message(MSG_SOURCE_FIELD_TWICE, getDispName(), fieldName));
            result = 2;
            break;
        }
    }
    return result != 0 ? result : TRepWidget::validateObj(root, log, error, name, flag);
}

// Completes an import by finding the source the element refers to. Returns 0 if the base import
// fails or no fitting source is found, in which case the import is also marked as failed.
[[nodiscard]] int TXMLDSQWidget::constructUsing(TImportContext* context) {
    if (TRepWidget::constructUsing(context) == 0) return 0;
    QvUString name;
    QvUString dbdName;
    TRepSource* source = assocsource::importedSource(context, name, dbdName);
    m_associatedSource = source;
    // Besides having a definition, the source must be of the XML database type; a source of the
    // same name from another kind of database is refused.
    if (source == nullptr || source->getDBD() == nullptr || source->getDBD()->getDbType() != kXmlDbType) {
        assocsource::refuse(context, ALLWIDG1XSQ_MSG_NO_SOURCE, name, dbdName, m_name);
        return 0;
    }
    // The source id is recorded once the source has passed the checks, and the attributes are
    // validated after that because their rules read the bound source.
    assocsource::accept(*this, source);
    assocsource::markImported(*this);
    return 1;
}

[[nodiscard]] int TXMLDSQWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context,
                                               TXMLNode* newNode) {
    return assocsource::exportReference(*this, parent, context, newNode);
}

[[nodiscard]] int TXMLDSQWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return assocsource::copyOrReplace(*this, source, flags, copyEngine, false);
}

[[nodiscard]] int TXMLDSQWidget::replaceObject(TRepositObject* source, uint32_t flags,
                                               TDeepCopy* copyEngine) {
    return assocsource::copyOrReplace(*this, source, flags, copyEngine, true);
}

void TXMLDSQWidget::changeReposit(TRepositoryBase* repository) {
    assocsource::changeReposit(*this, repository);
}

void TXMLDSQWidget::setShortSkirtsIds() {
    assocsource::shiftIds(*this);
}

// Asks for key ports, so a field with a generated primary key gets the key port type.
int TXMLDSQWidget::generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                 TWidgetFieldRefList* generated) {
    return generateGroupedPorts(*this, m_associatedSource, 1, added, removed, generated);
}

// Rebuilds groups and ports in four steps: collect the old ports, draw up the wanted groups and
// ports, match wanted with old by key, and number the result. Matching lets an unchanged field
// keep its port and id. Returns 0, before touching the ports, when there is no source or no port
// list can be made.
int TXMLDSQWidget::generateGroupedPorts(TRepWidget& widget, TRepSource* source, int keyPorts,
                                        TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                        TWidgetFieldRefList* generated) {
    using namespace widgetrules;
    if (source == nullptr) return 0;
    if (widget.getPorts() == nullptr && widget.init() != 0) return 0;

    TWidgetFieldRefList kept;
    // The base version is called by name, since the qualifier's own generatePorts would lead
    // straight back here. It fills kept with the ports that must outlast the new generation.
    widget.TRepWidget::generatePorts(added, removed, &kept);
    widget.setHighestFieldId();

    // A deleted old port comes back only as a kept message-id port of its type and binding.
    std::set<std::pair<int, uint32_t>> keptKeys;
    // Type and binding together identify a kept port, so a deleted port that merely shares one of
    // them is not brought back.
    for (const TWidgetField* p : kept) keptKeys.insert({p->m_portType, p->m_refSourceFieldId});
    widgetgen::OldPorts old(widget, true, [&](const TWidgetField& p) {
        return !p.isDeleted() || keptKeys.count({p.m_portType, p.m_refSourceFieldId}) != 0;
    });

    // Wanted groups, in the source's group order.
    std::vector<std::unique_ptr<TTableGroup>> groups;
    if (source->getGroups() != nullptr && !source->getGroups()->isEmpty()) {
        TTableGroupSortedVector sorted;
        source->sortGroups(sorted);
        // The groups are new objects with the source's ids, so the widget can own and destroy them
        // without touching the source's. They are usable as both input and output, whatever the
        // source's own flags say.
        for (const TTableGroup* g : sorted) {
            auto group = std::make_unique<TTableGroup>();
            group->setId(g->getId());
            group->setOrder(g->getOrder());
            group->setName(g->getName());
            group->setDescription(g->getDescription());
            group->setTypeFlags(TTableGroup::GROUP_INPUT | TTableGroup::GROUP_OUTPUT);
            groups.push_back(std::move(group));
        }
    }

    // Wanted ports: the source's fields with their groups, and the kept message-id ports copied
    // into every group without foreign keys.
    std::vector<std::unique_ptr<TWidgetField>> wanted;
    std::vector<TWidgetField*> copies;
    int renamed = 0;
    bool firstCopyGroup = true;
    const auto handleGroup = [&](const TTableGroup& group) {
        const TTableGroup* own = source->getGroup(group.getId());
        if (!QVASSERT(own != nullptr)) return;
        RWTValOrderedVector<TTableField*> foreign;
        // A group with foreign keys gets no copies. Leaving at this point also keeps
        // firstCopyGroup set, so the plain names go to the first group that does take them.
        if (own->getForeignKeyFields(foreign) != 0) return;
        for (const TWidgetField* k : kept) {
            auto copy = std::make_unique<TWidgetField>();
            copy->bitwiseCopy(k);
            // The counter runs on across groups and ports. With kept ports A and B, the first
            // group gets A and B, the second A1 and B2, and the third A3 and B4.
            if (!firstCopyGroup) copy->m_name = QvUString::format(u"%s%d", copy->m_name.c_str(), ++renamed);
            copy->m_fieldId = 0;
            copy->m_portOrder = static_cast<uint32_t>(wanted.size() + 1);
            copy->m_groupId = copy->m_outputGroupId = group.getId();
            // The plain pointer stays good while the vector grows, because the vector moves its
            // unique_ptrs and not the ports they own.
            copies.push_back(copy.get());
            wanted.push_back(std::move(copy));
        }
        if (!kept.isEmpty()) firstCopyGroup = false;
    };
    size_t groupIndex = 0;
    uint32_t currentGroup = 0;
    auto* field = static_cast<TSourceField*>(source->getFirstField());
    while (true) {
        // A group is opened before its first field, so its message-id copies come ahead of its
        // field ports. When the fields go from group 1 to group 3, the continue opens group 2 on
        // the way and then group 3, before the field itself is handled.
        if (groupIndex < groups.size() && (field == nullptr || field->m_groupId != currentGroup)) {
            currentGroup = groups[groupIndex]->getId();
            handleGroup(*groups[groupIndex]);
            ++groupIndex;
            continue;
        }
        if (field == nullptr) break;
        // A deleted source field asks for no port, so its old port finds no match and ends up
        // among the leftovers.
        if (!field->isDeleted()) {
            auto port = std::make_unique<TWidgetField>();
            port->setParentWidget(&widget);
            port->m_tableId = widget.getObjectId();
            port->m_groupId = port->m_outputGroupId = field->m_groupId;
            widgetgen::fromSourceField(*port, *field);
            // This reference binds the port to its source field; validateObj later relies on it
            // being different for each live port.
            port->m_refSourceFieldId = field->m_fieldId;
            port->m_portOrder = static_cast<uint32_t>(wanted.size() + 1);
            port->m_fieldId = 0;
            const bool key = keyPorts != 0 && field->isGeneratedPrimaryKey() != 0;
            port->m_portType = key ? kKeyInOut : kInOut;
            port->m_kindFlags = key ? 1 : 0;
            wanted.push_back(std::move(port));
        }
        field = field->m_sibling;
        if (field == nullptr) break;
    }

    // Copies get names no other wanted port has.
    if (!copies.empty()) {
        // A multiset is needed because names may occur more than once at this point, and erasing
        // through an iterator takes out a single entry. Comparison ignores case.
        std::unordered_multiset<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual> names;
        for (const auto& w : wanted) names.insert(w->m_name);
        for (TWidgetField* copy : copies) {
            const QvUString base = copy->m_name;
            // The copy's own entry is removed first, or it would clash with itself. What still
            // matches belongs to another port: a copy "ID" beside a field "Id" becomes "ID1", or
            // "ID2" if "ID1" is taken. Field ports keep their names.
            names.erase(names.find(base));
            for (int k = 1; names.count(copy->m_name) != 0; ++k)
                copy->m_name = QvUString::format(u"%s%d", base.c_str(), k);
            names.insert(copy->m_name);
        }
    }

    // The groups follow the source's.
    RWTPtrOrderedVector<TTableGroup>* own = widget.getGroups();
    // Destroys the old group objects, so pointers to them must not be used afterwards. The new
    // ones then pass from their unique_ptrs to the widget.
    if (own != nullptr) own->clearAndDestroy();
    for (auto& g : groups) widget.addGroup(g.release());

    for (std::unique_ptr<TWidgetField>& w : wanted) {
        // Wanted ports are matched in their final order, which decides who gets which port when
        // several old ones have the same key.
        TWidgetField* port = old.take(*w);
        const bool isNew = port == nullptr;
        std::unique_ptr<TWidgetField> made;
        if (isNew) {
            // The new port stays with the unique_ptr until place puts it into the widget's list,
            // so it is freed if anything throws before that.
            made = std::make_unique<TWidgetField>();
            made->setNew(1);
            port = made.get();
        } else {
            // An old port that is wanted again is brought back to life and keeps its id, instead
            // of leaving a deleted row beside a new one.
            if (port->isDeleted()) port->setDeleted(0);
            if (w->m_fieldId == 0) w->m_fieldId = port->m_fieldId;
        }
        // The lists receive the pointer before the port is filled in. They refer to the same
        // object, so their readers see the finished port once this function returns.
        if (isNew && added != nullptr) added->append(port);
        if (generated != nullptr) generated->append(port);
        widgetgen::takeOver(*port, *w, isNew);
        widgetgen::place(widget, made != nullptr ? made.release() : port);
    }
    // Comes after the last match, since only then is it known which old ports are left over.
    widgetgen::finish(widget, old.leftovers());
    return 1;
}
