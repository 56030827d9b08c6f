// The normalizer: its record layout (owned, or the associated VSAM source), attribute and port
// rules, ids of the layout's fields, copy, replace, archive and XML forms.

#include <unordered_set>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1gen.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Everything here turns on isVSAM(): an ordinary normalizer owns the layout in m_normSource and
// frees it, while a VSAM one merely points at a source. That answer can change during a base-class
// call, so copy and replace remember the old kind and park the pointer first. For an ordinary
// normalizer the ports come from the layout, so field ids are settled before ports are generated.
// The id sequence is to find the highest id in use, number the fields that have none, then
// generate. Import builds the layout first, fills it from field elements and makes the ports in
// onPostCreate().
enum : uint32_t {
    ALLWIDG1NORM_NORM_RESET = 1,
    ALLWIDG1NORM_NORM_RESTART = 2,
    ALLWIDG1NORM_NORM_TRACING = 3,
    NORM_PARTITIONABLE = 4
};
enum : int {
    ALLWIDG1NORM_MSG_BAD_PORT_TYPE = 22149,
    MSG_FIELD_TWICE = 32799,
    MSG_NO_VSAM_SOURCE = 62029,
};
enum : int {
    ALLWIDG1NORM_XA_ISVSAM_NORMALIZER = 132,
    ALLWIDG1NORM_XA_NAME = 165,
    ALLWIDG1NORM_XA_REF_DBD_NAME = 219,
    ALLWIDG1NORM_XA_REF_SOURCE_NAME = 221,
    ALLWIDG1NORM_XE_DBD = 12,
    ALLWIDG1NORM_XE_SOURCE = 95,
    ALLWIDG1NORM_XE_SOURCEFIELD = 97,
};
constexpr uint32_t kNormalizerType = 14;
// The mask admits the bits 0x1, 0x2, 0x80, 0x100 and 0x200; a type containing 0x400, for instance,
// is refused by validateObj().
constexpr int kAllwidg1normAllowedBits = 0x383;
constexpr int kGenerated = TWidgetField::PORT_GENERATED_KEY | TWidgetField::PORT_GENERATED_COLUMN_ID;
constexpr uint32_t kNotRelational = 1;
constexpr uint32_t kVsamDbType = 0;
constexpr uint32_t kAllwidg1normSeqSourceField = 2;
constexpr uint32_t kRegenerateByName = 0x2;  // replace flag: the base matches the ports instead

// Every live field of the tree from field, a field before its children.
template <class F>
void allwidg1normForEachField(TSourceField* field, F&& f) {
    // Siblings are walked in the loop and children by recursion. A deleted field hides its whole
    // subtree: with A holding B, a deleted C holding D, and then E, the calls are A, B, E.
    // Starting at a field also covers the siblings after it, not just its own children.
    for (; field != nullptr; field = field->m_sibling) {
        if (field->isDeleted()) continue;
        f(field);
        allwidg1normForEachField(static_cast<TSourceField*>(field->getChild()), f);
    }
}

// Null stands both for no source and for a source without fields; the walk above takes it as an
// empty tree.
TSourceField* allwidg1normFirstOf(const TRepSource* source) {
    return source != nullptr ? static_cast<TSourceField*>(source->getFirstField()) : nullptr;
}

}  // namespace

// ---- layout ownership ----

TNormalWidget::~TNormalWidget() {
    // A VSAM normalizer leaves the source alone, since it belongs to someone else.
    if (!isVSAM()) freeOwnedSource();
}

// Callers must make sure that the pointer held is an owned one, because no kind is tested here.
// The member is cleared first, so it does not point at freed memory while the deletion runs.
void TNormalWidget::freeOwnedSource() {
    TRepSource* source = m_normSource;
    m_normSource = nullptr;
    if (source == nullptr) return;
    TRepDBD* dbd = source->getDBD();
    // The definition frees the sources it holds; a source it does not hold is freed alone.
    if (dbd != nullptr && dbd->getSource() == source)
        delete dbd;
    else
        delete source;
}

// An ordinary normalizer takes ownership of what is passed. The early return matters: without it,
// setting the same layout again would free it and then store the dead pointer.
void TNormalWidget::setNormSource(TRepSource* source) {
    if (source == m_normSource) return;
    if (!isVSAM()) freeOwnedSource();
    m_normSource = source;
}

// The layout of an ordinary normalizer is private and is not reported as an association;
// getPortBindingSource() returns it for both kinds.
TRepTable* TNormalWidget::getAssociatedSource() const {
    return isVSAM() ? m_normSource : nullptr;
}

// Ignored for an ordinary normalizer, whose owned layout would otherwise be lost without being
// freed.
void TNormalWidget::setAssociatedSource(TRepTable* source) {
    if (isVSAM()) m_normSource = dynamic_cast<TRepSource*>(source);
}

TRepTable* TNormalWidget::getPortBindingSource() const {
    return m_normSource;
}

// ---- archive ----

void TNormalWidget::writeKindBlock(QvArchive& ar) const {
    ar.writeObjectBegin();
    // An owned layout is written whenever there is one, as it exists nowhere else. A VSAM source
    // is written only if the archive asks for referenced objects.
    if (m_normSource != nullptr && (ar.getSerRefObjects() != 0 || !isVSAM()))
        assocsource::writeLayout(ar, 0, m_normSource);
    // Written even without a layout, so the highest field id survives by itself.
    ar.writeUInt(1, m_highestNormFieldId);
    ar.writeObjectEnd();
}

void TNormalWidget::readKindBlock(QvArchive& ar) {
    if (ar.readObjectBegin() != 0) return;
    short tag = 0;
    // The tags drive the loop, so a missing layout or an unfamiliar tag does not upset the reading
    // of the rest.
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case 0: {
                // An ordinary normalizer owns what it reads; a VSAM one refers to its source.
                TRepSource* source = assocsource::readLayout(ar, !isVSAM());
                // Assigning directly and going through setNormSource() differ in ownership: the
                // second frees the layout held before, which must not happen to a source that is
                // only referred to.
                if (isVSAM())
                    m_normSource = source;
                else
                    setNormSource(source);
                break;
            }
            case 1:
                m_highestNormFieldId = ar.readUInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- rules ----

void TNormalWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TNormalWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    // Must be read before the base copy, which may change what isVSAM() answers.
    const bool ownedBefore = !isVSAM();
    TRepWidget::bitwiseCopy(source);
    m_highestNormFieldId = o->m_highestNormFieldId;
    // An owned layout is never shared: each normalizer frees its own once. A VSAM source is only
    // referred to, so that one is taken over.
    if (o->isVSAM()) {
        // Four cases result. From a VSAM source object the pointer is taken over, after freeing an
        // owned layout if there was one. From an ordinary one, a former VSAM normalizer drops its
        // pointer without freeing, and an ordinary one keeps its own layout.
        if (ownedBefore) freeOwnedSource();
        m_normSource = o->m_normSource;
    } else if (!ownedBefore) {
        m_normSource = nullptr;
    }
}

int TNormalWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1NORM_NORM_TRACING);
}

[[nodiscard]] int TNormalWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                 uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    // Null means the change was refused, and the method returns -1 with no value written.
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(QvUString(value));
    return 0;
}

[[nodiscard]] int TNormalWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&,
                                              int, const QvUChar*) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* partitionable = attrOf(tree, NORM_PARTITIONABLE);
    if (partitionable != nullptr) {
        partitionable->setCheckState(kMarkDisabled, 1);
        partitionable->setCheckState(kMarkHidden, 1);
    }
    // Becomes true with the first live port that has the generated-key bit. Deleted ports do not
    // count, and no port list means no key.
    bool hasKey = false;
    if (m_ports != nullptr)
        for (const TWidgetField* port : *m_ports)
            hasKey =
                hasKey || (!port->isDeleted() && (port->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0);
    // The reset and restart attributes depend on whether a generated key exists, so the ports have
    // to be looked at first.
    assocsource::resetRestartRule(*this, root, ALLWIDG1NORM_NORM_RESET, ALLWIDG1NORM_NORM_RESTART, hasKey);
    return 1;
}

// Stops at the first bad port with 2; the base rules run once the ports have passed. Without a
// port list the base rules decide alone.
int TNormalWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != kNormalizerType) return 2;
    if (m_ports != nullptr) {
        const bool vsam = isVSAM() != 0;
        bool first = true;
        for (const TWidgetField* port : *m_ports) {
            const int type = port->m_portType;
            bool bad;
            // The order of the cases matters, since a type may match several. Bits outside the
            // mask fail at once, a generated port needs an output bit, and a message-id port must
            // be the first in the list. The rest must be exactly kInOut for VSAM, or exactly kIn
            // or kOut otherwise.
            if (type == 0 || (type & ~kAllwidg1normAllowedBits) != 0)
                bad = true;
            else if ((type & kGenerated) != 0)
                bad = (type & kOut) == 0;
            else if ((type & kMessageId) != 0)
                bad = !first;
            else
                bad = vsam ? type != kInOut : (type != kIn && type != kOut);
            // Cleared after the first entry of the list whatever its type, so "first" means the
            // place in the list.
            first = false;
            if (bad) {
                reportLine(log, error, message(ALLWIDG1NORM_MSG_BAD_PORT_TYPE, m_name, port->m_name));
                return 2;
            }
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// Returns 1 for a sound layout and 0 for a broken one, and an absent or empty layout counts as
// sound. The getSibling() and getChild() links are followed with an explicit stack, so depth does
// not use up call stack.
int TNormalWidget::validateLayout(zostream* log, QvUString* error) {
    TSourceField* first = allwidg1normFirstOf(m_normSource);
    if (first == nullptr) return 1;
    // Every field of the layout, deleted ones too, each once; a field met twice means the links
    // are broken, and the walk stops there rather than loop.
    std::unordered_set<const TTableField*> seen;
    std::vector<TTableField*> stack{first};
    while (!stack.empty()) {
        TTableField* field = stack.back();
        stack.pop_back();
        for (; field != nullptr; field = field->getSibling(nullptr)) {
            // insert() reports false for a field already in the set, which is how a loop or a
            // shared child shows up.
            if (!seen.insert(field).second) {
                const QvUString text = qvGetMsg(MSG_FIELD_TWICE);
                if (error != nullptr) *error = text;
                if (log != nullptr) *log << text << endl;
                return 0;
            }
            if (m_normSource->validateField(field, 0) == 0) {
                if (log != nullptr) *log << m_normSource->getError() << endl;
                return 0;
            }
            // Children wait on the stack while the siblings are finished. With A holding B,
            // followed by C, the order is A, C, B.
            if (TTableField* child = field->getChild()) stack.push_back(child);
        }
    }
    return 1;
}

// This question has a side effect: a VSAM normalizer marked reusable loses the mark and gets the
// answer 0.
int TNormalWidget::canBeReusable() {
    if (m_reusable != 0 && isVSAM()) {
        m_reusable = 0;
        return 0;
    }
    return 1;
}

// For an ordinary normalizer nothing is replaced here and 1 is returned, because replaceObject()
// generates the ports from the new layout. With flag 0x2, or for VSAM, the base matches the ports.
int TNormalWidget::replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (isVSAM() || (flags & kRegenerateByName) != 0)
        return TRepWidget::replaceFields(source, flags, copyEngine);
    return 1;
}

// An ordinary normalizer generates its ports only when forced, and an unforced call returns 0.
// onPostCreate() reads 0 after a forced call as failure.
int TNormalWidget::updatePortsIfNeeded(TWidgetInstance* instance, int force) {
    if (isVSAM()) return TRepWidget::updatePortsIfNeeded(instance, force);
    return force != 0 ? generatePorts(nullptr, nullptr, nullptr) : 0;
}

// ---- ids ----

void TNormalWidget::setHighestNormFieldId(TSourceField* field) {
    if (isVSAM()) return;
    if (field == nullptr) {
        m_highestNormFieldId = 0;
        field = allwidg1normFirstOf(m_normSource);
    }
    allwidg1normForEachField(field, [this](TSourceField* f) {
        if (f->m_fieldId > m_highestNormFieldId) m_highestNormFieldId = f->m_fieldId;
    });
}

// Existing ids are kept, and only fields with id 0 get the next one. The callers here run
// setHighestNormFieldId(nullptr) first, so the numbering starts from the ids in use.
int TNormalWidget::assignNormFieldIds(TSourceField* field) {
    const bool ordinary = !isVSAM();
    allwidg1normForEachField(field, [this, ordinary](TSourceField* f) {
        if (f->m_fieldId == 0) f->m_fieldId = nextNormFieldId();
        // Fields of a VSAM source belong to that source and keep its table id.
        if (ordinary) f->m_tableId = m_objectId;
    });
    return 0;
}

// Returns 0 on success and -1 on failure, and a normalizer without a layout or source is a
// failure. The base runs first because the layout below takes over m_objectId.
int TNormalWidget::assignIds(TCacheManager* cacheManager) {
    if (TRepWidget::assignIds(cacheManager) != 0) return -1;
    if (m_normSource == nullptr) return -1;
    if (isVSAM()) return 0;
    // Id 0 marks a layout that has not been numbered yet. It takes the widget's id, repository,
    // version and folder once; later calls skip this and just number new fields.
    if (m_normSource->m_objectId == 0) {
        const uint32_t folder = m_repository != nullptr ? m_repository->getProjId() : 0;
        m_normSource->m_objectId = m_objectId;
        m_normSource->changeReposit(m_repository);
        m_normSource->setVersionNumber(getVersionNumber(0), 0);
        m_normSource->m_subjectId = folder;
        if (TRepDBD* dbd = m_normSource->getDBD()) {
            dbd->setSource(m_normSource);
            dbd->changeReposit(m_repository);
            dbd->m_subjectId = folder;
        }
    }
    setHighestNormFieldId(nullptr);
    assignNormFieldIds(allwidg1normFirstOf(m_normSource));
    // Offsets are worked out last, after the fields have their ids.
    m_normSource->fixOffsets();
    return 0;
}

// After a copy, a port's m_kindFlags may still name a field of the original source. Generated keys
// are left out, because their value is carried as a sequence value and is no field id.
int TNormalWidget::fixNormalizerFieldIdsProperty(TDeepCopy* copyEngine) {
    if (m_ports == nullptr || copyEngine == nullptr) return 1;
    for (TWidgetField* port : *m_ports) {
        if (port->isDeleted() || (port->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0) continue;
        const uint32_t mapped = copyEngine->getNewObjectId(kAllwidg1normSeqSourceField, port->m_kindFlags);
        // A result of 0 means the engine has no new id. A port holding 5 becomes 12 if the engine
        // maps 5 to 12, and stays 5 if it returns 0.
        if (mapped != 0) port->m_kindFlags = mapped;
    }
    return 1;
}

// Here 0 is failure and 1 success, the opposite of assignIds().
int TNormalWidget::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepWidget::setIds(copyEngine, flags) == 0) return 0;
    if (isVSAM()) return fixNormalizerFieldIdsProperty(copyEngine);
    if (m_normSource != nullptr) {
        // The owned layout, its definition and the widget share one id, and the fields name it as
        // their table. Changing one without the others would break these links.
        m_normSource->m_objectId = m_objectId;
        m_normSource->m_dbdId = m_objectId;
        if (TRepDBD* dbd = m_normSource->getDBD()) dbd->m_objectId = m_objectId;
        const uint32_t id = m_normSource->m_objectId;
        RWTValOrderedVector<TTableField*> all;
        m_normSource->getAllSourceFields(nullptr, all);
        for (TTableField* f : all) f->m_tableId = id;
    }
    return 1;
}

void TNormalWidget::setShortSkirtsIds() {
    // The guard keeps an already shifted widget from being shifted twice. It stands before the
    // base call, which may change m_objectId.
    if (m_objectId > kShortcutIdBase) return;
    TRepWidget::setShortSkirtsIds();
    if (!isVSAM()) return;
    m_assocSourceId += kShortcutIdBase;
    if (m_ports == nullptr) return;
    for (TWidgetField* port : *m_ports) {
        // A reference of 0 points to no field, and one at or above the base is already shifted;
        // both stay.
        if (port->m_refSourceFieldId == 0 || port->m_refSourceFieldId >= kShortcutIdBase) continue;
        port->m_refSourceFieldId += kShortcutIdBase;
        // For a port that is no generated key, m_kindFlags must equal the field reference. A
        // reference of 7 gives kShortcutIdBase + 7 in both members, while a generated key keeps
        // its own value.
        if ((port->m_portType & TWidgetField::PORT_GENERATED_KEY) == 0)
            port->m_kindFlags = port->m_refSourceFieldId;
    }
}

void TNormalWidget::changeReposit(TRepositoryBase* repository) {
    TRepTable::changeReposit(repository);
    // This applies to both kinds: a referenced VSAM source is moved to the repository as well.
    if (m_normSource != nullptr) m_normSource->changeReposit(repository);
}

// ---- copy and replace ----

int TNormalWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TNormalWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    TRepSource* kept = m_normSource;
    const bool ownedBefore = !isVSAM();
    m_normSource = nullptr;  // the common copy neither sees nor frees it
    const int done = TRepWidget::copyObject(source, flags, copyEngine);
    // The layout held before comes back, or is freed when the normalizer turned VSAM meanwhile.
    m_normSource = kept;
    if (ownedBefore && isVSAM()) freeOwnedSource();
    if (done == 0) return 0;
    // An original without a layout is no error; what this normalizer held before stays in place.
    if (other->m_normSource == nullptr) return 1;
    if (other->isVSAM()) {
        // The same repository's source, or its copy.
        if (!isVSAM()) freeOwnedSource();
        m_normSource = other->m_normSource;
        if (copyEngine != nullptr)
            m_normSource =
                dynamic_cast<TRepSource*>(copyEngine->processObject(other->m_normSource, 0, nullptr));
        return 1;
    }
    auto* copy = dynamic_cast<TRepSource*>(other->m_normSource->createDeepCopy(flags, copyEngine));
    if (!QVASSERT(copy != nullptr)) return 0;
    // The old layout is freed only now, after the deep copy has succeeded.
    setNormSource(copy);
    return 1;
}

// Unlike copyObject(), this requires both sides to be of the same kind, and an ordinary normalizer
// must already have a layout to receive the other's content.
int TNormalWidget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TNormalWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this && other->isVSAM() == isVSAM())) return 0;
    if (!QVASSERT(isVSAM() || m_normSource != nullptr)) return 0;
    TRepSource* kept = m_normSource;
    // The pointer is parked for the base call as in copyObject(), and the old kind is remembered
    // because the base call may change it.
    const bool ownedBefore = !isVSAM();
    m_normSource = nullptr;
    const int done = TRepWidget::replaceObject(source, flags, copyEngine);
    // The layout held before comes back, or is freed when the normalizer turned VSAM meanwhile.
    m_normSource = kept;
    if (ownedBefore && isVSAM()) freeOwnedSource();
    if (done == 0) return 0;
    if (isVSAM()) {
        m_normSource = other->m_normSource;
        if (copyEngine != nullptr && other->m_normSource != nullptr)
            m_normSource =
                dynamic_cast<TRepSource*>(copyEngine->processObject(other->m_normSource, 0, nullptr));
        return 1;
    }
    // The content is replaced inside the existing layout, so m_normSource keeps pointing at the
    // same object.
    if (other->m_normSource != nullptr &&
        m_normSource->replaceSource(other->m_normSource, flags, copyEngine) == 0)
        return 0;
    // With flag 0x2 the base has already matched the ports through replaceFields(); generating
    // them here would undo that.
    if ((flags & kRegenerateByName) != 0) return 1;

    // Field ids must be complete before generatePorts(), since the ports are made from these
    // fields.
    setHighestNormFieldId(nullptr);
    assignNormFieldIds(allwidg1normFirstOf(m_normSource));
    generatePorts(nullptr, nullptr, nullptr);
    // The ports made again take the other's default and sequence values, pairwise.
    if (m_ports != nullptr && other->m_ports != nullptr) {
        // Pairs go by rank among live ports, not by name or id. With their live ports a, b, c and
        // the own x, y, x takes from a and y from b, and c is left over.
        std::vector<TWidgetField*> theirs;
        for (TWidgetField* p : *other->m_ports)
            if (!p->isDeleted()) theirs.push_back(p);
        size_t i = 0;
        for (TWidgetField* p : *m_ports) {
            if (p->isDeleted()) continue;
            if (i >= theirs.size()) break;
            const TWidgetField* partner = theirs[i++];
            p->m_defaultValue = partner->m_defaultValue;
            // Both ports must be generated keys. In other ports m_kindFlags can hold a source
            // field id, and copying the other's would point the port at a wrong field.
            if ((p->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0 &&
                (partner->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0)
                p->m_kindFlags = partner->m_kindFlags;
        }
    }
    // The second round runs with the values taken over above; the defaults are then set once more
    // because the ports have been generated again.
    setHighestNormFieldId(nullptr);
    if (assignNormFieldIds(allwidg1normFirstOf(m_normSource)) != 0) return 0;
    generatePorts(nullptr, nullptr, nullptr);
    replaceFieldDefaultValues(other->m_ports);
    return 1;
}

// ---- XML ----

int TNormalWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // A local node is used because newNode may be null, while the code below needs the element in
    // either case.
    TXMLNode node;
    if (TRepWidget::exportXMLNode(parent, context, &node) != 0) return -1;
    if (isVSAM()) {
        node.setBoolAttribute(ALLWIDG1NORM_XA_ISVSAM_NORMALIZER, 1);
        const QvUString name = m_normSource != nullptr ? m_normSource->getName() : QvUString();
        const TRepDBD* dbd = m_normSource != nullptr ? m_normSource->getDBD() : nullptr;
        node.setAttribute(ALLWIDG1NORM_XA_REF_SOURCE_NAME, name);
        node.setAttribute(ALLWIDG1NORM_XA_REF_DBD_NAME, dbd != nullptr ? dbd->getName() : QvUString());
    } else if (m_normSource != nullptr) {
        m_normSource->fixOffsets();
        // A layout without fields writes no SOURCE element.
        if (m_normSource->getFirstField() != nullptr) {
            TXMLNode sourceNode;
            if (m_normSource->exportXMLNode(&node, context, &sourceNode) != 0) return -1;
            // The layout reads first on import: SOURCE (and what followed it) goes ahead of the
            // element's other children.
            TXMLNode firstElement = node.getFirstChild();
            while (!firstElement.isEmpty() && !firstElement.isElementNode())
                firstElement = firstElement.getNextSibling();
            if (!firstElement.isEmpty() && !(firstElement == sourceNode)) {
                // The nodes are collected before the first move, because moving a node changes the
                // sibling chain being followed. With the children X, Y, SOURCE the result is
                // SOURCE, X, Y.
                std::vector<TXMLNode> moving;
                for (TXMLNode n = sourceNode; !n.isEmpty(); n = n.getNextSibling()) moving.push_back(n);
                for (TXMLNode& n : moving) n.move(node, firstElement);
            }
        }
    }
    if (newNode != nullptr) *newNode = node;
    return 0;
}

int TNormalWidget::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    const QvUString vsamText = context->getAttrValue(xmlhlp::attrName(ALLWIDG1NORM_XA_ISVSAM_NORMALIZER));
    // A missing or different attribute value means an ordinary normalizer.
    const bool vsam = vsamText.equalsIgnoreCase(u"YES") != 0;
    const QvUString dbdName = context->getAttrValue(xmlhlp::attrName(ALLWIDG1NORM_XA_REF_DBD_NAME));
    const QvUString sourceName = context->getAttrValue(xmlhlp::attrName(ALLWIDG1NORM_XA_REF_SOURCE_NAME));
    // Tests the kind held so far against the kind being read: an owned layout is freed when the
    // element says VSAM, while a referenced source is just dropped.
    if (!isVSAM() && vsam) freeOwnedSource();
    if (isVSAM()) m_normSource = nullptr;  // never owned
    m_assocSourceId = 0;
    if (vsam) {
        auto* source = dynamic_cast<TRepSource*>(context->getImportedSource(sourceName, dbdName));
        // The source must have been imported, belong to a definition and have database type 0;
        // otherwise the import of this normalizer is refused.
        if (source == nullptr || source->getDBD() == nullptr || source->getDbType() != kVsamDbType) {
            assocsource::refuse(context, MSG_NO_VSAM_SOURCE, sourceName, dbdName,
                                context->getAttrValue(xmlhlp::attrName(ALLWIDG1NORM_XA_NAME)));
            return 0;
        }
        m_assocSourceId = source->getObjectId();
        m_normSource = source;
    } else if (m_normSource == nullptr) {
        auto* source = dynamic_cast<TRepSource*>(context->createObject(ALLWIDG1NORM_XE_SOURCE, -1));
        // The raw result is kept beside the cast one, so that an object of the wrong type can
        // still be deleted below.
        TRepositObject* made = context->createObject(ALLWIDG1NORM_XE_DBD, -1);
        auto* dbd = dynamic_cast<TRepDBD*>(made);
        if (source == nullptr || dbd == nullptr) {
            delete source;
            delete made;
            context->setError(1);
            return 0;
        }
        dbd->setKind(kNotRelational);
        dbd->changeReposit(context->getReposit());
        // This link lets freeOwnedSource() free both through the definition. Without it, only the
        // source would be deleted.
        dbd->setSource(source);
        source->changeReposit(context->getReposit());
        // Id 0 makes assignIds() treat the layout as new and give it the widget's id.
        source->m_objectId = 0;
        m_normSource = source;
    }
    // The base runs after the layout is in place, so m_normSource is already set for whatever it
    // does.
    if (TRepWidget::constructUsing(context) == 0) return 0;
    assocsource::markImported(*this);
    return 1;
}

TRepositObject* TNormalWidget::handleElement(TImportContext* context) {
    // Only source-field elements are taken here, and they need the layout that constructUsing()
    // prepared; without it the import is marked as failed.
    if (context->getElementId() != ALLWIDG1NORM_XE_SOURCEFIELD) return TRepWidget::handleElement(context);
    TRepositObject* made =
        m_normSource != nullptr ? context->createObject(ALLWIDG1NORM_XE_SOURCEFIELD, -1) : nullptr;
    auto* field = dynamic_cast<TSourceField*>(made);
    if (field == nullptr) {
        delete made;
        context->setError(1);
        return nullptr;
    }
    // The parent is set before the field reads its element, so the table is known during
    // construction.
    field->setParentTable(m_normSource);
    if (field->constructUsing(context) != 1) {
        delete field;
        context->setError(1);
        return nullptr;
    }
    // The field is appended at the end of the top-level chain, so the layout keeps the order of
    // the elements.
    TTableField* last = m_normSource->getFirstField();
    if (last == nullptr) {
        m_normSource->setFirstField(field);
    } else {
        while (last->getSibling(nullptr) != nullptr) last = last->getSibling(nullptr);
        last->setSibling(field);
    }
    return field;
}

void TNormalWidget::onPostCreate(int phase, TImportContext* context) {
    // Key fields are marked before the ports are generated below, because generation reads the
    // layout.
    if (!isVSAM() && m_normSource != nullptr) markPrimaryKeyFields(m_normSource->getFirstField());
    TRepWidget::onPostCreate(phase, context);
    // The tests run from left to right, so ports are generated only with a context free of errors,
    // in phase 0 or 1, and for an ordinary normalizer. A result of 0 from the forced call marks
    // the import as failed.
    if (context != nullptr && context->getError() == 0 && (phase == 0 || phase == 1) && !isVSAM() &&
        updatePortsIfNeeded(nullptr, 1) == 0)
        context->setError(1);
}
