/*
 * Gives an object placed in a mapping its behaviour: it binds to a definition, takes copies of
 * that definition's attributes and initialisation properties, checks names, drives the expression
 * parser and holds the links to other instances. Binding comes first, because the later steps read
 * the type and the definition pointer that setWidget stores. Links are selected by their numeric
 * ids, while connection flags are a snapshot taken from resolved port pointers and must be rebuilt
 * after links change. Code that writes link ids in place has to announce it through the shared
 * counter in widgdepids, on which the duplicate index relies. Failures are kept as text in
 * m_error, and setError also displays them while display is switched on.
 */
#include "reposit/instances/widginst.h"

#include "reposit/instances/allinst1.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widgdepids.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TWidgetInstance, TRepositObject, 222)

// The links of an instance by their four ids, for the duplicate check of addDependency: a
// qualifier or a router feeding thousands of ports is linked once per port, and a walk of its
// links per link added makes that quadratic. Only an instance of kIndexedLinks links or more makes
// one, so that an instance of a few links costs nothing more. An index is trusted while it
// describes the list it was built from: the same list, as many entries, and no held link's ids
// written anywhere since (widgdepids::linkIdsChanged); else the next add builds it anew. It keeps
// the place of the first link of each key, and a hit is confirmed by the link at that place, so
// that an index gone stale unnoticed never refuses a link that is not held.
struct TWidgetInstance::LinkIndex {
    // Equality covers the four ids in their order, so direction counts: a link 5/1 to 7/2 and a
    // link 7/2 to 5/1 are different keys.
    struct Key {
        uint32_t from, fromPort, to, toPort;
        bool operator==(const Key&) const = default;
    };
    // Each end is packed into 64 bits with the instance id on top, so instance 5, port 2 becomes
    // 0x0000000500000002. The leaving end is multiplied before the XOR because a plain XOR would
    // give a link and its reverse the same hash. A collision costs time but not correctness, since
    // the map still compares whole keys.
    struct KeyHash {
        size_t operator()(const Key& k) const {
            const uint64_t from = (uint64_t{k.from} << 32) | k.fromPort;
            const uint64_t to = (uint64_t{k.to} << 32) | k.toPort;
            return std::hash<uint64_t>()(from * 0x9E3779B97F4A7C15ULL ^ to);
        }
    };
    static Key keyOf(const TWidgetDependency& d) {
        return {d.m_fromInstanceId, d.m_fromFieldId, d.m_toInstanceId, d.m_toFieldId};
    }

    // Kept to recognise the list by its address; the index reads links through the reference
    // passed to each call.
    const RWTPtrOrderedVector<TWidgetDependency>* list = nullptr;
    size_t entries = 0;
    // The counter is shared by the whole process, so an id write on a link of some other instance
    // also makes this index stale. That costs a rebuild, not a wrong answer. Constructing a link
    // from its ids does not advance the counter, which lets a loop that makes and adds new links
    // keep using one index.
    uint64_t idWrites = 0;
    std::unordered_map<Key, size_t, KeyHash> first;  // the place of the first link of each key

    bool describes(const RWTPtrOrderedVector<TWidgetDependency>& links) const {
        return list == &links && entries == links.entries() && idWrites == widgdepids::linkIdWrites();
    }
    // Null entries get no key but still take up a place, so the stored numbers remain valid
    // positions in the vector. try_emplace leaves an existing key alone, so the lowest place wins
    // when two held links carry the same ids.
    void build(const RWTPtrOrderedVector<TWidgetDependency>& links) {
        first.clear();
        first.reserve(links.entries());
        for (size_t i = 0; i < links.entries(); ++i)
            if (const TWidgetDependency* d = links[i]) first.try_emplace(keyOf(*d), i);
        list = &links;
        entries = links.entries();
        idWrites = widgdepids::linkIdWrites();
    }
    // Whether a link of that key is held, as a walk of the links would find.
    bool holds(const RWTPtrOrderedVector<TWidgetDependency>& links, const Key& key) {
        // The first pass uses the index as it stands, or builds it if it no longer describes the
        // list. A miss is final. A hit whose link now carries other ids means the index is stale,
        // so the second pass rebuilds and looks again; after a rebuild a hit agrees with its link.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 || !describes(links)) build(links);
            const auto found = first.find(key);
            if (found == first.end()) return false;
            const TWidgetDependency* held = found->second < links.entries() ? links[found->second] : nullptr;
            if (held != nullptr && keyOf(*held) == key) return true;
        }
        return false;
    }
    // Must run after the link has been appended, because its place is taken as the last one: with
    // 32 links held, the next lands at place 32 and entries becomes 33. The id counter is
    // deliberately not refreshed here, so that ids written since the last build still force a new
    // one.
    void appended(const RWTPtrOrderedVector<TWidgetDependency>& links, const Key& key) {
        first.try_emplace(key, links.entries() - 1);
        entries = links.entries();
    }
};

namespace {
// Below this many links a walk finds a duplicate as soon as an index would.
constexpr size_t kIndexedLinks = 32;
// An instance's lists start without room: a mapping holds thousands of instances, most with few
// links and options and many never parsed, and room reserved for each outweighs their data.
constexpr size_t kStartEmpty = 0;
// Room for the fields a parse that has begun is about to record.
constexpr size_t kParseCapacity = 5;

// Connection-flag bits of a port.
constexpr uint32_t kConnected = 1;
// Set when a link leaves the port, while kConnected is set when a link enters it. The two are
// independent bits, and a port with links on both sides carries 3.
constexpr uint32_t kProjected = 2;

// A copy of a list of initialisation properties, its status flags cleared; null for none.
std::unique_ptr<TRepInitProps> copyInitProps(TRepInitProps* from) {
    if (from == nullptr) return nullptr;
    std::unique_ptr<TRepInitProps> copy(from->copy());
    if (copy) copy->clearStatusFlags();
    return copy;
}

int widginstIsSourceOrTarget(int32_t widgetType) {
    return widgetType == TWidgetInstance::WIDGET_SOURCE || widgetType == TWidgetInstance::WIDGET_TARGET ? 1
                                                                                                        : 0;
}

// Moves an id into the shortcut range once; 0 stays 0.
void widginstShiftId(uint32_t& id) {
    // The upper bound makes a repeated call harmless. With a base B, id 7 becomes B + 7, and a
    // second call finds it no longer below B and leaves it alone.
    if (id != 0 && id < TWidgetInstance::kShiftedIdBase) id += TWidgetInstance::kShiftedIdBase;
}

// Import switches off the immediate error display of every instance kind it creates.
TXmlKindOps instanceOps() {
    TXmlKindOps ops;
    // The cast is unchecked and rests on the registration below, which ties these operations to
    // the runtime class of TWidgetInstance.
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TWidgetInstance*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}
const QvXmlKindOpsRegistration s_instanceOps(QV_RUNTIME_CLASS(TWidgetInstance), instanceOps());
}  // namespace

// ---- life cycle ----

void TWidgetInstance::createContainers() {
    // Creates just the lists that are missing, so init and copyLinks can call this on an instance
    // already in use without losing what it holds.
    if (!m_dependencies)
        m_dependencies = std::make_unique<RWTPtrOrderedVector<TWidgetDependency>>(kStartEmpty);
    if (!m_inputInstances)
        m_inputInstances = std::make_unique<RWTValOrderedVector<TWidgetInstance*>>(kStartEmpty);
    if (!m_outputInstances)
        m_outputInstances = std::make_unique<RWTValOrderedVector<TWidgetInstance*>>(kStartEmpty);
    if (!m_options) m_options = std::make_unique<RWTPtrOrderedVector<TMapOptions>>(kStartEmpty);
}

// Starts an instance bound to no definition, with empty lists. The parser is given a pointer back
// to the instance it serves, which both constructors set.
TWidgetInstance::TWidgetInstance() {
    createContainers();
    m_parseFields = std::make_unique<RWTPtrOrderedVector<InstFld>>(kStartEmpty);
    m_parser.setInstance(this);
}

TWidgetInstance::TWidgetInstance(const QvUChar* name, TRepTable* definition, TLoaderMapping* mapping,
                                 TRepositoryBase* repository) {
    QVASSERT(definition != nullptr);
    QVASSERT(mapping != nullptr);
    QVASSERT(repository != nullptr);
    if (name != nullptr) m_name = name;
    m_mapping = mapping;
    m_repository = repository;
    if (mapping != nullptr) m_instanceId = mapping->nextInstanceId();
    // Has to come before setAttributes and setInitProps: both give up when the type is still 0 or
    // no definition is set. The null tests repeat the assertions above because execution goes on
    // after a failed one.
    if (definition != nullptr) setWidget(definition);
    createContainers();
    if (definition != nullptr) setAttributes();
    m_parseFields = std::make_unique<RWTPtrOrderedVector<InstFld>>(kStartEmpty);
    if (definition != nullptr) setInitProps();
    m_parser.setInstance(this);
}

// Links, options and parse records are owned and destroyed here, while the input and output lists
// hold plain pointers to other instances and destroy nothing. Each link clears its peer's pointer
// as it goes, so the two instances of a link can be destroyed in either order. Parse records go
// through deleteParseRecord because one may own a port; that check reads the ports of the
// definition, which must therefore still exist.
TWidgetInstance::~TWidgetInstance() {
    if (m_dependencies) m_dependencies->clearAndDestroy();
    if (m_options) m_options->clearAndDestroy();
    if (m_parseFields) {
        for (InstFld* f : *m_parseFields) deleteParseRecord(f);
        m_parseFields->clear();
    }
    if (m_newParseFields) m_newParseFields->clearAndDestroy();
}

int TWidgetInstance::init() {
    createContainers();
    return m_dependencies && m_options && m_inputInstances && m_outputInstances ? 0 : -1;
}

void TWidgetInstance::assignMembers(const TWidgetInstance& other) {
    // Announced while the old name, id and type are still in place, the same order setWidget
    // keeps. The pointers below are shared with the source rather than cloned, and the links,
    // options, attributes and parse records are not touched here.
    keyChanging();
    m_name = other.m_name;
    m_instanceId = other.m_instanceId;
    m_widgetId = other.m_widgetId;
    m_widgetType = other.m_widgetType;
    m_widgetVersion = other.m_widgetVersion;
    m_description = other.m_description;
    m_agreedName = other.m_agreedName;
    m_associatedInstanceId = other.m_associatedInstanceId;
    m_widget = other.m_widget;
    m_mapping = other.m_mapping;
    m_sessionAttrObject = other.m_sessionAttrObject;
    m_parseContext = other.m_parseContext;
    m_traceStream = other.m_traceStream;
    m_hostMessages = other.m_hostMessages;
    m_error = other.m_error;
    m_errorDisplay = other.m_errorDisplay;
    m_validationMarks = other.m_validationMarks;
    m_virtualSourceVisited = other.m_virtualSourceVisited;
    m_scratchInputCount = other.m_scratchInputCount;
}

int TWidgetInstance::canCopyFrom(const TRepositObject* source, const TRuntimeClass* kind) const {
    return QVASSERT(source != nullptr && source != this && source->IsKindOf(kind)) ? 1 : 0;
}

void TWidgetInstance::bitwiseCopy(const TRepositObject* source) {
    copyInstanceFields<TWidgetInstance>(source);
}

// ---- identity ----

int TWidgetInstance::operator==(const TRepositObject& other) const {
    // The id first: a mapping's duplicate check compares an instance with every one it holds.
    if (other.getObjectId() != m_instanceId) return 0;
    // Identity is the id together with the class; two instances with different names or
    // definitions still compare equal if those agree.
    return other.IsInstanceOf(GetRuntimeClass());
}

int TWidgetInstance::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_instanceId < other.getObjectId() ? 1 : 0;
}

int TWidgetInstance::isReusable() const {
    if (!QVASSERT(m_widget != nullptr)) return 0;
    return m_widget->isReusable();
}

int TWidgetInstance::getTableType() const {
    if (!QVASSERT(m_widget != nullptr)) return 0;
    return m_widget->m_tableKind;
}

int TWidgetInstance::isSameMapplet(const TWidgetInstance* other) const {
    if (!QVASSERT(other != nullptr)) return 0;
    // The upper 16 bits of an id are its group: 0x00030001 and 0x00030002 both give 3 and match,
    // while 0x00040001 gives 4 and does not. Ids below 65536 all fall in group 0.
    return (m_instanceId >> 16) == (other->m_instanceId >> 16) ? 1 : 0;
}

int TWidgetInstance::isVirtualSource() {
    return isDSQWidget() || isGeneratedDSQ() || allowsMultipleInputGroups() ? 1 : 0;
}

int TWidgetInstance::isGeneratedDSQ() const {
    return m_widget != nullptr ? m_widget->isGeneratedDSQ() : 0;
}

int TWidgetInstance::isActiveForTC() {
    return isDSQWidget() ? 1 : 0;
}

int TWidgetInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    // The list is emptied even though the call reports failure, so a caller that ignores the
    // result finds no leftovers from an earlier use.
    list.clear();
    return -1;
}

// ---- binding to the definition ----

void TWidgetInstance::setWidget(TRepTable* definition) {
    if (!QVASSERT(definition != nullptr)) return;
    m_widget = definition;
    // Compared before m_widgetType is overwritten, since afterwards the change could not be seen.
    // Rebinding to a definition of the same type announces nothing.
    if (static_cast<int32_t>(definition->getObjectType()) != m_widgetType) keyChanging();
    m_widgetType = static_cast<int32_t>(definition->getObjectType());
    m_widgetId = definition->getObjectId();
    // A reusable definition is recorded with version 0; otherwise the definition's own version
    // number is stored.
    m_widgetVersion = definition->isReusable() ? 0 : definition->getVersionNumber(1);
}

void TWidgetInstance::setAttributes() {
    if (!QVASSERT(m_widgetType != 0) || !QVASSERT(m_widget != nullptr)) return;
    TRepObjectAttr* tree = m_widget->getAttributes();
    if (tree == nullptr) return;
    // Works on a copy so that edits to the instance's attributes do not reach the definition. A
    // definition without a tree returns above and leaves the attributes already held as they are.
    TRepObjectAttr* copy = tree->copy();
    if (copy != nullptr) copy->clearStatusFlags();
    m_attributes.take(copy);
}

void TWidgetInstance::setInitProps() {
    if (!QVASSERT(m_widgetType != 0) || !QVASSERT(m_widget != nullptr)) return;
    // Sources and targets leave before the cast below, which asserts that the definition is a
    // TRepWidget. A definition without properties likewise leaves m_initProps unchanged.
    if (widginstIsSourceOrTarget(m_widgetType)) return;
    auto* widget = dynamic_cast<TRepWidget*>(m_widget);
    if (!QVASSERT(widget != nullptr)) return;
    if (widget->getInitProps() == nullptr) return;
    m_initProps = copyInitProps(widget->getInitProps());
}

void TWidgetInstance::setInitProps(TRepInitProps* props) {
    // Takes ownership and frees the properties held before; null simply clears them. The argument
    // must not be the object already held, because the reset would free it.
    m_initProps.reset(props);
}

// ---- attributes ----

TRepObjectAttr* TWidgetInstance::getAttributeRoot(uint32_t partitionId) {
    // An attached session object answers in place of the instance, and the partition id matters in
    // that case alone; the instance's own tree is the same for each partition.
    if (m_sessionAttrObject != nullptr) return m_sessionAttrObject->getAttributeRoot(partitionId);
    return getAttributes();
}

const TRepObjectAttr* TWidgetInstance::readAttributeRoot(uint32_t partitionId) const {
    if (m_sessionAttrObject != nullptr) return m_sessionAttrObject->getAttributeRoot(partitionId);
    return readAttributes();
}

int TWidgetInstance::changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                     TRepObjectAttr* root) {
    // A null root stands for the instance's own tree. The definition carries out the change, so
    // without one the call fails with -1.
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(m_widget != nullptr)) return -1;
    return m_widget->changeAttribute(name, attribute, attributeId, root);
}

int TWidgetInstance::revertAttribute(const QvUChar* name, int, TRepObjectAttr* attribute,
                                     uint32_t attributeId, TRepObjectAttr* root) {
    return changeAttribute(name, attribute, attributeId, root);
}

int TWidgetInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                  int mode, const QvUChar* name2) {
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(m_widget != nullptr)) return 0;
    // The name argument of the caller is ignored: the definition is handed the instance's own
    // name. validateObj does the same.
    return m_widget->validateAtts(root, log, error, m_name, mode, name2);
}

int TWidgetInstance::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                 int flag) {
    if (m_widget == nullptr) return 2;
    return m_widget->validateObj(root, log, error, m_name, flag);
}

int TWidgetInstance::validateObject(zostream* log, QvUString& message, int flag) {
    if (m_attributes.isNull()) return validateObj(nullptr, log, &message, m_name.c_str(), flag);
    // Validation marks the nodes; instances validated alike keep sharing one tree.
    int result = 2;
    // The result is delivered through the captured variable, not through the return value of
    // rewrite. If no tree can be supplied the failure is asserted and result stays 2, the same
    // value validateObj gives for an instance without a definition.
    if (m_attributes.rewrite([&](TRepObjectAttr* tree) {
            result = validateObj(tree, log, &message, m_name.c_str(), flag);
        }) != 0)
        QVASSERT(!"no copy of the attribute tree to validate");
    return result;
}

int TWidgetInstance::iSetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                                   const QvUString& value) {
    TRepObjectAttr* tree = ownAttributes();
    if (!QVASSERT(tree != nullptr)) return -1;
    TRepObjectAttr* attribute = nullptr;
    QvUString error;
    // Finding the attribute and setting its value can both fail, and each failure goes through
    // setError, which stores the text and may display it. The attribute and the mapping are marked
    // modified after both have succeeded, so a refused value does not make the mapping count as
    // changed.
    if (!tree->canFindAttribute(attributeId, name, byName, attribute, error) || attribute == nullptr) {
        setError(error);
        return -1;
    }
    if (attribute->iSetAttribute(valueKind, byName, value, error) != 0) {
        setError(error);
        return -1;
    }
    attribute->setModified(1);
    markMappingChanged();
    return 0;
}

void TWidgetInstance::markMappingChanged() const {
    // An instance is saved with its mapping, or not at all.
    if (m_mapping != nullptr) m_mapping->setModified(1);
}

int TWidgetInstance::iGetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                                   QvUString& value) {
    TRepObjectAttr* tree = ownAttributes();
    if (!QVASSERT(tree != nullptr)) return -1;
    TRepObjectAttr* attribute = nullptr;
    QvUString error;
    // Follows the same lookup and error path as iSetAttribute, but marks neither the attribute nor
    // the mapping as modified.
    if (!tree->canFindAttribute(attributeId, name, byName, attribute, error) || attribute == nullptr) {
        setError(error);
        return -1;
    }
    if (attribute->iGetAttribute(valueKind, byName, value, error) != 0) {
        setError(error);
        return -1;
    }
    return 0;
}

// ---- options ----

short TWidgetInstance::setupOptions(RWTPtrOrderedVector<TMapOptions>& options) {
    if (!m_options) return -1;
    // Moves ownership of this instance's options out of the given list. The index stands still
    // after a removal because the next entry slides into its place: with owners 4, 9, 4 and own id
    // 4, entry 0 goes, 9 is stepped over at 0, and the last one goes from 1, leaving 9.
    for (size_t i = 0; i < options.entries();) {
        TMapOptions* option = options[i];
        if (option != nullptr && option->getInstanceId() == m_instanceId) {
            options.removeAt(i);
            m_options->append(option);
        } else {
            ++i;
        }
    }
    return 0;
}

// ---- names ----

int TWidgetInstance::checkInstanceName(const QvUString& name, int checkDuplicates) {
    clearError();
    QvUString reason;
    // The second test runs only if the first passes, so reason describes the first rule broken.
    // The text is stored in m_error directly rather than through setError, so checking a name
    // displays nothing.
    if (!checkGeneralName(name, getObjectType(), reason, -1, m_repository, 0) ||
        !checkReservedWord(name, getObjectType(), reason)) {
        m_error = reason;
        return 0;
    }
    return checkDuplicates ? checkDuplicateInstanceName(name) : 1;
}

int TWidgetInstance::checkInstanceName(const QvUString& name, const TInstanceNameSpaces& spaces) {
    // Passes 0 to leave out the walk over the mapping; the prepared name spaces answer the
    // duplicate question instead.
    if (!checkInstanceName(name, 0)) return 0;
    return checkDuplicateInstanceName(name, spaces);
}

namespace {

// Sources, targets and every other kind: the name space an instance of the type names itself in.
int32_t widginstNameSpace(int32_t type) {
    // A source and a target may therefore both be named ORDERS, while two instances of other kinds
    // compete for a name even when their types differ.
    return widginstIsSourceOrTarget(type) ? type : 0;
}

}  // namespace

int TWidgetInstance::refuseDuplicateName(const QvUString& name) {
    m_error.clear();
    m_error.sprint(qvGetMsg(MSG_DUPLICATE_NAME).c_str(), name.c_str());
    return 0;
}

// Each call walks the mapping's instances, so checking n names this way takes in the order of n
// squared comparisons. The overload below answers from a table built once and suits checking many
// names. An instance outside a mapping has nothing to clash with and passes.
int TWidgetInstance::checkDuplicateInstanceName(const QvUString& name) {
    if (m_mapping == nullptr) return 1;
    const int32_t own = widginstNameSpace(static_cast<int32_t>(getObjectType()));
    for (TWidgetInstance* other : m_mapping->m_widgetInstances) {
        s_duplicateNameVisits.fetch_add(1, std::memory_order_relaxed);
        if (other == nullptr || other == this) continue;
        if (widginstNameSpace(static_cast<int32_t>(other->getObjectType())) == own &&
            other->m_name.equalsIgnoreCase(name))
            return refuseDuplicateName(name);
    }
    return 1;
}

int TWidgetInstance::checkDuplicateInstanceName(const QvUString& name, const TInstanceNameSpaces& spaces) {
    if (m_mapping == nullptr) return 1;
    return spaces.other(this, name, getObjectType()) != nullptr ? refuseDuplicateName(name) : 1;
}

// Keeps at most two different holders per name, which is enough to tell whether somebody other
// than the asker has it. If A, B and C share a name, A and B are stored; A is told B, while B and
// C are told A. The table borrows its pointers and is a snapshot: an instance renamed, added or
// destroyed later calls for a new one.
TInstanceNameSpaces::TInstanceNameSpaces(const RWTValOrderedVector<TWidgetInstance*>& instances) {
    m_holders.reserve(instances.entries());
    for (const TWidgetInstance* instance : instances) {
        if (instance == nullptr) continue;
        auto [at, made] = m_holders.try_emplace(key(instance->getInstanceName(), instance->getObjectType()),
                                                instance, nullptr);
        // Comparing with the first holder keeps an instance listed twice from being recorded as
        // its own rival.
        if (!made && at->second.second == nullptr && at->second.first != instance)
            at->second.second = instance;
    }
}

std::u16string TInstanceNameSpaces::key(const QvUString& name, uint32_t type) {
    // The space first, as two units, then the name folded as equalsIgnoreCase compares it.
    const auto space = static_cast<uint32_t>(widginstNameSpace(static_cast<int32_t>(type)));
    // The prefix has a fixed length of two units, so no character of a name can be mistaken for
    // part of the space.
    std::u16string k{static_cast<char16_t>(space >> 16), static_cast<char16_t>(space & 0xFFFFu)};
    k += qvUFoldText(name);
    return k;
}

const TWidgetInstance* TInstanceNameSpaces::other(const TWidgetInstance* self, const QvUString& name,
                                                  uint32_t type) const {
    auto it = m_holders.find(key(name, type));
    if (it == m_holders.end()) return nullptr;
    // When the asker is the first holder, the second is the answer, and it is null if nobody else
    // has the name. An asker that is not in the table gets the first holder.
    return it->second.first != self ? it->second.first : it->second.second;
}

// ---- errors ----

void TWidgetInstance::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

void TWidgetInstance::setError(const QvUString& text) {
    m_error = text;
    // The text is stored whether or not it is shown, so callers can still fetch it when display is
    // switched off, as import does.
    if (m_errorDisplay) displayError(m_error);
}

void TWidgetInstance::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository ? m_repository->getMessageContext() : nullptr);
}

// ---- port and group checks ----

int TWidgetInstance::isFieldValid(const TTableField* port) {
    // The checks run in this order because the later ones read the port. Ownership is tested by
    // the address of the parent table, so a port of an equal but separate definition counts as
    // foreign.
    if (port == nullptr) {
        setError(MSG_NO_PORT);
        return 0;
    }
    if (port->isDeleted()) {
        setError(MSG_DELETED_PORT);
        return 0;
    }
    if (port->getParentTable() != m_widget) {
        setError(MSG_FOREIGN_PORT);
        return 0;
    }
    return 1;
}

int TWidgetInstance::canHaveGroups() {
    if (m_widget != nullptr && m_widget->hasGroups()) return 1;
    setError(MSG_NO_GROUPS);
    return 0;
}

int TWidgetInstance::canNotHaveGroups() {
    // A missing definition counts as having no groups, so this check passes where canHaveGroups
    // fails. Each of the two records its own error on refusal.
    if (m_widget == nullptr || !m_widget->hasGroups()) return 1;
    setError(MSG_HAS_GROUPS);
    return 0;
}

int TWidgetInstance::isGroupNumberValid(int group) {
    // -1 stands for no group and is valid just for a definition without groups. Otherwise the
    // number counts from 0: with three groups, 0 to 2 pass and 3 is refused. canHaveGroups has to
    // be tested first, since it also establishes that m_widget is not null before the count is
    // read.
    if (group == -1) return canNotHaveGroups();
    if (canHaveGroups() && group >= 0 && group < m_widget->getGroupCount()) return 1;
    QvUString text;
    text.sprint(qvGetMsg(MSG_BAD_GROUP).c_str(), group);
    setError(text);
    return 0;
}

// ---- parsing ----

int TWidgetInstance::parse(zostream* log, int flag) {
    // The parser reports success as 1, whereas callers of this class expect 0 for success and -1
    // for failure; the parse methods below translate in the same way.
    return m_parser.parse(log, flag) == 1 ? 0 : -1;
}

int TWidgetInstance::parse(const QvUString& text, QvUString& outText, QvUString& outError,
                           TRepObjectAttr* attribute) {
    return m_parser.parse(text.c_str(), &outText, outError, attribute) == 1 ? 0 : -1;
}

int TWidgetInstance::parse(const QvUString& text, TTableField* port, QvUString& outText, QvUString& outError,
                           int flag) {
    if (!QVASSERT(port != nullptr) || !QVASSERT(m_widget != nullptr)) return -1;
    return m_parser.parse(text.c_str(), dynamic_cast<TRepWidget*>(m_widget), port, &outText, outError,
                          flag) == 1
               ? 0
               : -1;
}

int TWidgetInstance::parseDefaultValue(const QvUString& text, TTableField* port, QvUString& outText,
                                       QvUString& outError) {
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
    if (!QVASSERT(parser != nullptr)) return -1;
    return m_parser.parseDefaultValue(parser, text.c_str(), port, &outText, outError) == 1 ? 0 : -1;
}

// Opens a parse, which cleanUpObjects closes. The context serves as a tag by which records of this
// parse are told from others. Records left in the new list by a parse that was not closed are
// destroyed first.
void TWidgetInstance::initializeForParsing(void* context) {
    m_parseContext = context;
    if (m_newParseFields) m_newParseFields->clearAndDestroy();
    m_newParseFields = std::make_unique<RWTPtrOrderedVector<InstFld>>(kParseCapacity);
    if (context != nullptr) getFieldNames();
}

void TWidgetInstance::getFieldNames() {
    if (!QVASSERT(m_widget != nullptr)) return;
    // Cleared before the type of definition is looked at, so an instance whose definition is not a
    // TRepWidget ends with no names rather than those of an earlier parse. Deleted ports are left
    // out.
    m_fieldNames.clear();
    auto* widget = dynamic_cast<TRepWidget*>(m_widget);
    if (!QVASSERT(widget != nullptr) || widget->getPorts() == nullptr) return;
    for (TWidgetField* port : *widget->getPorts())
        if (port != nullptr && !port->isDeleted()) m_fieldNames.append(port->m_name);
}

// Records match by context and receiving port, both compared as pointers; the sending side is not
// considered. A record without a context matches nothing.
int TWidgetInstance::isInNewList(const InstFld* entry) const {
    if (entry == nullptr || !m_newParseFields || entry->m_context == nullptr) return 0;
    for (const InstFld* f : *m_newParseFields)
        if (f != nullptr && f->m_context == entry->m_context && f->m_toField == entry->m_toField) return 1;
    return 0;
}

void TWidgetInstance::deleteParseRecord(InstFld* record) const {
    if (record == nullptr) return;
    // The input port a parse made for an implicit link (marked with that parse's context) lives as
    // long as its link record, unless the transformation has taken it among its ports.
    TTableField* port = record->m_toField;
    // A port is a candidate for deletion when the record names a sending instance and both record
    // and port carry the same context. In other cases the record alone is deleted. The marker is
    // read from the port, so the port must still exist at this point.
    if (record->m_fromInstance != nullptr && port != nullptr && record->m_context != nullptr &&
        port->m_marker == record->m_context) {
        auto* widget = dynamic_cast<TRepWidget*>(m_widget);
        auto* ownPort = dynamic_cast<TWidgetField*>(port);
        bool taken = false;
        // Compares addresses, since a port among the definition's own belongs to that definition
        // and deleting it here would leave a dangling pointer in its list.
        if (widget != nullptr && widget->getPorts() != nullptr && ownPort != nullptr)
            for (const TWidgetField* held : *widget->getPorts()) taken = taken || held == ownPort;
        if (!taken) delete port;
    }
    delete record;
}

void TWidgetInstance::cleanUpObjects(int force) {
    if (m_parseFields) {
        // Runs from the end because removing an entry shifts just those behind it, which have
        // already been visited.
        for (size_t i = m_parseFields->entries(); i-- > 0;) {
            InstFld* f = (*m_parseFields)[i];
            if (f == nullptr || f->m_context == nullptr || f->m_context != m_parseContext) continue;
            // Without force, a record of the current context survives if the parse just made found
            // the same link again; with force, each record of that context goes. Records of other
            // contexts were skipped above.
            if (force || !isInNewList(f)) deleteParseRecord(m_parseFields->removeAt(i));
        }
    }
    // Comes last because isInNewList reads this list during the loop. Its records serve for
    // comparison and are separate objects from those kept in m_parseFields.
    if (m_newParseFields) m_newParseFields->clearAndDestroy();
    m_newParseFields.reset();
}

// ---- links ----

int TWidgetInstance::addDependency(TWidgetDependency* dependency) {
    // A result of 1 means the list now owns the link; on 0 it still belongs to the caller, who has
    // to delete it, as setupDependencies does.
    if (!QVASSERT(m_dependencies != nullptr) || !QVASSERT(dependency != nullptr)) return 0;
    // The count is taken before the add, so the 32nd link is still checked by a walk and the 33rd
    // is the first to use the index. Both ways compare the four ids and ignore the parent.
    if (m_dependencies->entries() < kIndexedLinks) {
        if (m_dependencies->contains(dependency)) return 0;
        m_dependencies->append(dependency);
        return 1;
    }
    if (!m_linkIndex) m_linkIndex = std::make_unique<LinkIndex>();
    const LinkIndex::Key key = LinkIndex::keyOf(*dependency);
    if (m_linkIndex->holds(*m_dependencies, key)) return 0;
    m_dependencies->append(dependency);
    m_linkIndex->appended(*m_dependencies, key);
    return 1;
}

int TWidgetInstance::removeDependency(TWidgetDependency* dependency) {
    if (!QVASSERT(m_dependencies != nullptr) || !QVASSERT(dependency != nullptr)) return 0;
    // The argument serves as a pattern: the link removed is the one held with equal ids, possibly
    // a different object. It is deleted, so a caller that passed the held link itself must not use
    // its pointer afterwards. The deletion also unhooks the peer and the connector.
    TWidgetDependency* held = m_dependencies->remove(dependency);
    if (held == nullptr) return 0;
    delete held;
    return 1;
}

int TWidgetInstance::containsDependency(TWidgetDependency* dependency) const {
    if (!QVASSERT(m_dependencies != nullptr) || dependency == nullptr) return 0;
    return m_dependencies->contains(dependency) ? 1 : 0;
}

void TWidgetInstance::getInputDependencies(RWTValOrderedVector<TWidgetDependency*>* out) const {
    // Matches are added behind whatever the caller's list already holds. The links stay owned by
    // this instance.
    if (!QVASSERT(out != nullptr) || !m_dependencies) return;
    for (TWidgetDependency* d : *m_dependencies)
        if (d != nullptr && d->m_toInstanceId == m_instanceId) out->append(d);
}

void TWidgetInstance::getOutputDependencies(RWTValOrderedVector<TWidgetDependency*>* out) const {
    if (!QVASSERT(out != nullptr) || !m_dependencies) return;
    for (TWidgetDependency* d : *m_dependencies)
        if (d != nullptr && d->m_fromInstanceId == m_instanceId) out->append(d);
}

int TWidgetInstance::selectInput(const TWidgetDependency& d, uint32_t f, uint32_t i) const {
    // Zero is a wildcard for either argument, and f names the receiving port. For instance 5
    // holding a link 3/1 to 5/2, the pairs f, i of 0, 0 and 2, 0 and 0, 3 and 2, 3 all match, but
    // 1, 3 does not, because port 1 is at the sending end.
    if (f == 0) return i == 0 ? d.m_toInstanceId == m_instanceId : d.m_fromInstanceId == i;
    return i == 0 ? d.m_toFieldId == f && d.m_toInstanceId == m_instanceId
                  : d.m_fromInstanceId == i && d.m_toFieldId == f;
}

int TWidgetInstance::selectOutput(const TWidgetDependency& d, uint32_t f, uint32_t i) const {
    // The mirror image of selectInput: f names the sending port of this instance and i the
    // instance at the receiving end.
    if (f == 0) return i == 0 ? d.m_fromInstanceId == m_instanceId : d.m_toInstanceId == i;
    return i == 0 ? d.m_fromFieldId == f && d.m_fromInstanceId == m_instanceId
                  : d.m_toInstanceId == i && d.m_fromFieldId == f;
}

RWTValOrderedVector<TWidgetDependency*>* TWidgetInstance::getInputDependencies(uint32_t fieldId,
                                                                               uint32_t instanceId) const {
    // The caller owns the returned list but not the links in it. Without a match the list is
    // empty, not null.
    auto* out = new RWTValOrderedVector<TWidgetDependency*>(kStartEmpty);
    if (m_dependencies)
        for (TWidgetDependency* d : *m_dependencies)
            if (d != nullptr && selectInput(*d, fieldId, instanceId)) out->append(d);
    return out;
}

RWTValOrderedVector<TWidgetDependency*>* TWidgetInstance::getOutputDependencies(uint32_t fieldId,
                                                                                uint32_t instanceId) const {
    auto* out = new RWTValOrderedVector<TWidgetDependency*>(kStartEmpty);
    if (m_dependencies)
        for (TWidgetDependency* d : *m_dependencies)
            if (d != nullptr && selectOutput(*d, fieldId, instanceId)) out->append(d);
    return out;
}

int TWidgetInstance::isInputDependent(uint32_t fieldId, uint32_t fromInstanceId, uint32_t groupId) const {
    // A zero id would be taken by selectInput as a wildcard and match links from other instances.
    QVASSERT(fromInstanceId != 0);
    if (!m_dependencies) return 0;
    if (groupId == 0) {
        for (TWidgetDependency* d : *m_dependencies)
            if (d != nullptr && selectInput(*d, fieldId, fromInstanceId)) return 1;
        return 0;
    }
    QVASSERT(fieldId != 0);
    if (m_mapping == nullptr) return 0;
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr || d->m_toInstanceId != m_instanceId || d->m_toFieldId != fieldId ||
            d->m_fromInstanceId != fromInstanceId)
            continue;
        // A link record has no group, so the sending port is looked up through the mapping to
        // learn its output group. A link from another group does not end the search, because a
        // further link from the same instance may come from the right one.
        TWidgetInstance* from = m_mapping->getWidgetInstance(fromInstanceId);
        TRepTable* definition = from != nullptr ? from->getWidget() : nullptr;
        TTableField* port = definition != nullptr ? definition->getField(d->m_fromFieldId) : nullptr;
        if (port != nullptr && (port->m_portType & TTableField::PORT_OUTPUT) != 0 &&
            port->m_outputGroupId == groupId)
            return 1;
    }
    return 0;
}

int TWidgetInstance::getLeftFieldInfo(const TTableField* port, TTableField*& fromPort,
                                      TWidgetInstance*& fromInstance) const {
    // Both results are cleared first and later set together, so a return of 0 leaves both null.
    // That covers a port without a link as well as a link whose sending end cannot be resolved;
    // the latter is also asserted.
    fromPort = nullptr;
    fromInstance = nullptr;
    if (port == nullptr || !m_dependencies || m_mapping == nullptr) return 0;
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr || d->m_toInstanceId != m_instanceId || d->m_toFieldId != port->m_fieldId) continue;
        TWidgetInstance* from = m_mapping->getWidgetInstance(d->m_fromInstanceId);
        if (!QVASSERT(from != nullptr) || !QVASSERT(from->getWidget() != nullptr)) return 0;
        TTableField* left = from->getWidget()->getField(d->m_fromFieldId);
        if (!QVASSERT(left != nullptr && !left->isDeleted())) return 0;
        fromPort = left;
        fromInstance = from;
        return 1;
    }
    return 0;
}

short TWidgetInstance::setupDependencies(const RWTPtrOrderedVector<TWidgetDependency>& links) {
    if (!m_dependencies) return -1;
    for (const TWidgetDependency* link : links) {
        if (!QVASSERT(link != nullptr)) continue;
        // A link is taken when this instance is at either end, so the same list can be given to
        // both instances and each makes its own record.
        if (link->m_fromInstanceId != m_instanceId && link->m_toInstanceId != m_instanceId) continue;
        QVASSERT(link->m_fromInstanceId != 0 && link->m_toInstanceId != 0);
        // The given links remain the caller's. The new record carries the ids and this parent, but
        // has no resolved ports and no peer yet.
        auto* record = new TWidgetDependency(link->m_fromInstanceId, link->m_fromFieldId,
                                             link->m_toInstanceId, link->m_toFieldId, this);
        if (!addDependency(record)) delete record;
    }
    return prepareIOWidgetList(3);
}

TTableField* TWidgetInstance::definitionPort(uint32_t fieldId) const {
    if (!QVASSERT(m_widget != nullptr)) return nullptr;
    TTableField* port = m_widget->getField(fieldId);
    QVASSERT(port != nullptr);
    return port;
}

void TWidgetInstance::initializeWidgetConnections() {
    if (!QVASSERT(m_widget != nullptr)) return;
    // Begins afresh, gives each port of the definition a 0 entry and then sets bits from the
    // links. The map does not follow later changes, so this must be called again after links or
    // ports are altered.
    m_connectionFlags.clear();
    if (auto* widget = dynamic_cast<TRepWidget*>(m_widget)) {
        if (QVASSERT(widget->getPorts() != nullptr))
            for (TWidgetField* port : *widget->getPorts())
                if (port != nullptr) m_connectionFlags[port] = 0;
    } else {
        unsigned cookie = 0;
        for (TTableField* f = m_widget->getFirstField(); f != nullptr; f = f->getSibling(&cookie))
            m_connectionFlags[f] = 0;
    }
    if (!QVASSERT(m_dependencies != nullptr)) return;
    // An end of a link counts when its port pointer is resolved and the port's table id is that of
    // this definition. Links whose ports have not been set yet contribute nothing.
    const uint32_t own = m_widget->getObjectId();
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr) continue;
        if (d->getFromField() != nullptr && d->getFromField()->m_tableId == own)
            m_connectionFlags[d->getFromField()] |= kProjected;
        if (d->getToField() != nullptr && d->getToField()->m_tableId == own)
            m_connectionFlags[d->getToField()] |= kConnected;
    }
}

uint32_t TWidgetInstance::connectionFlags(const TTableField* port) const {
    // Uses find so that asking about an unknown port gives 0 without adding an entry for it.
    auto it = m_connectionFlags.find(port);
    return it == m_connectionFlags.end() ? 0 : it->second;
}

int TWidgetInstance::isWidgetFieldConnected(const TTableField* port) const {
    return port != nullptr && (connectionFlags(port) & kConnected) ? 1 : 0;
}

int TWidgetInstance::isWidgetFieldConnected(uint32_t fieldId) const {
    return isWidgetFieldConnected(definitionPort(fieldId));
}

int TWidgetInstance::isWidgetFieldProjected(const TTableField* port) const {
    return port != nullptr && (connectionFlags(port) & kProjected) ? 1 : 0;
}

int TWidgetInstance::isWidgetFieldProjected(uint32_t fieldId) const {
    return isWidgetFieldProjected(definitionPort(fieldId));
}

int TWidgetInstance::copyLinks(TWidgetInstance* source, uint32_t flags) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(source->m_dependencies != nullptr)) return 1;
    if (!m_dependencies) createContainers();
    for (TWidgetDependency* p : *source->m_dependencies) {
        if (!QVASSERT(p != nullptr) || !QVASSERT(p->getPeer() != nullptr)) continue;
        TWidgetDependency* peer = p->getPeer();
        // With this flag a link is copied only if the instance at its other end is held by the
        // source's mapping and neither port is deleted.
        if (flags & 0x40000) {
            TLoaderMapping* mapping = source->m_mapping;
            if (!QVASSERT(mapping != nullptr)) continue;
            bool held = false;
            for (TWidgetInstance* i : mapping->m_widgetInstances) held = held || i == peer->getParent();
            if (!held) continue;
            if (!QVASSERT(p->getFromField() != nullptr) || !QVASSERT(p->getToField() != nullptr)) continue;
            if (p->getFromField()->isDeleted() || p->getToField()->isDeleted()) continue;
        }
        auto* n = dynamic_cast<TWidgetDependency*>(p->createDeepCopy(0, nullptr));
        if (!QVASSERT(n != nullptr)) continue;
        // The copy must not stay tied to the ports, peer or connector of the original. Its ids are
        // not rewritten here; just the parent becomes this instance.
        n->setFromField(nullptr);
        n->setToField(nullptr);
        n->setPeer(nullptr);
        n->setConnector(nullptr);
        n->setCopyPartner(nullptr);
        n->setParent(this);
        // The two ends of a link are copied by separate calls that meet through the copy partner.
        // For a link held as a in A and b in B, copying A makes a2 and marks a and a2 as partners.
        // Copying B then finds a2 through a, the peer of b, and makes a2 and b2 peers.
        if (TWidgetDependency* c = peer->getCopyPartner()) {
            // The other end was copied first: its copy becomes this copy's peer.
            QVASSERT(c->getCopyPartner() == peer);
            c->setPeer(n);
            n->setPeer(c);
            // The marks are dropped once the pair is complete; if left, the next copy of the same
            // source would be joined to this finished copy.
            c->setCopyPartner(nullptr);
            peer->setCopyPartner(nullptr);
            if (TWidgetDependency* partner = p->getCopyPartner()) {
                partner->setCopyPartner(nullptr);
                p->setCopyPartner(nullptr);
            }
        } else {
            // First end to be copied: the new link has no peer until the instance at the other end
            // is copied too.
            p->setCopyPartner(n);
            n->setCopyPartner(p);
        }
        m_dependencies->append(n);
    }
    return 1;
}

void TWidgetInstance::setShortSkirtsIds() {
    // An id already in the shifted range means the work is done. The new id is read from the
    // definition, not computed here.
    if (m_widgetId >= kShiftedIdBase) return;
    if (!QVASSERT(m_mapping != nullptr) || !QVASSERT(m_widget != nullptr)) return;
    m_widgetId = m_widget->getObjectId();
    if (!m_dependencies) return;
    const int selfEnd = widginstIsSourceOrTarget(m_widgetType);
    // The ids below are written through references, past the assignment operator that would
    // otherwise announce the change to the link indexes.
    widgdepids::linkIdsChanged();
    for (TWidgetDependency* d : *m_dependencies) {
        if (!QVASSERT(d != nullptr)) continue;
        // Picks the two port ids by direction: in instance 5, a link 5/2 to 9/4 has own port 2 and
        // other port 4. Only port ids are shifted, and each depends on whether the instance at its
        // own end is a source or target. The peer record in the other instance's list is not
        // changed by this call.
        const bool leaves = d->m_fromInstanceId == m_instanceId;
        uint32_t& ownField = leaves ? d->m_fromFieldId : d->m_toFieldId;
        uint32_t& otherField = leaves ? d->m_toFieldId : d->m_fromFieldId;
        const uint32_t otherId = leaves ? d->m_toInstanceId : d->m_fromInstanceId;
        if (selfEnd) widginstShiftId(ownField);
        TWidgetInstance* other = m_mapping->getWidgetInstance(otherId);
        if (other != nullptr && widginstIsSourceOrTarget(other->m_widgetType)) widginstShiftId(otherField);
    }
}

int TWidgetInstance::isEndOfPipeline(TWidgetInstance* upstream, TWidgetInstance* downstream) {
    if (upstream == nullptr) return 0;
    if (downstream == nullptr) return 1;
    if (downstream->getWidgetType() == WIDGET_JOINER) {
        auto* joiner = dynamic_cast<TJoinerInstance*>(downstream);
        if (!QVASSERT(joiner != nullptr)) return 0;
        // A joiner ends the pipeline arriving at its master input, except when both of its inputs
        // come from the same instance.
        if (joiner->isSameInputInstanceJoin(upstream)) return 0;
        return joiner->isMasterInput(upstream, 0) ? 1 : 0;
    }
    const auto isQualifier = [](TWidgetInstance* i) { return i->isDSQWidget() || i->isGeneratedDSQ(); };
    // Apart from joiners, the pipeline ends between two neighbours that are both qualifiers,
    // whether placed or generated.
    return isQualifier(upstream) && isQualifier(downstream) ? 1 : 0;
}
