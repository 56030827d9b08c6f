/*
 * Keeps the program flow of an SAP qualifier: ordered steps that each stand for a source, a
 * function instance or a code block, with the variables, output ports and function names around
 * them. The flow owns its steps, function instances and code blocks, while sources are reached
 * through the qualifier, so m_dsqInstance must be set for most work. insertProgramFlowObject gives
 * ids and makes room in the order; deleteProgramFlowObject closes the gap again. On import a step
 * resolves its names and registers with the qualifier, and the sync methods bring the flow in line
 * with the qualifier, the mapping and the widget.
 */
#include "reposit/dimensional_erp/tsapflow.h"

#include <algorithm>
#include <vector>

#include "reposit/dimensional_erp/tsapattrs.h"
#include "reposit/dimensional_erp/tsapfields.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/msgfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepSAPProgramFlowObject, TRepositObject, CLASSID_TRepSAPProgramFlowObject)
QV_IMPLEMENT_SERIAL(TERPDSQProgramFlowInfo, TRepositObject, CLASSID_TERPDSQProgramFlowInfo)

using FlowType = TRepSAPProgramFlowObject::ProgramFlowObjectType;

namespace {

constexpr size_t kTsapflowListCapacity = 64;

// The XE_ id names the element that export adds and under which import stores the step; the XA_
// ids are attributes of that element. Reading and writing share these values.
enum : int {
    TSAPFLOW_XE_SAPPROGRAMFLOWOBJECT = 74,
    TSAPFLOW_XA_REF_DBD_NAME = 219,
    TSAPFLOW_XA_REF_SOURCE_NAME = 221,
    TSAPFLOW_XA_REF_SOURCEINSTNAME = 222,
    TSAPFLOW_XA_JOINBITMAP = 250,
};

enum : int {
    MSG_SOURCE_NOT_IMPORTED = 32001,
    MSG_EXPORT_NO_SOURCE = 32145,
    MSG_EXPORT_NO_FUNCTION_INSTANCE = 32146,
    MSG_EXPORT_NO_CODE_BLOCK = 32147,
    MSG_SOURCE_ENTRY_INCOMPLETE = 32166,
};

// The TYPE words of the step types.
struct TypeWord {
    uint32_t type;
    const QvUChar* word;
};
// Searched by type when writing and by word when reading. A step type without a row is written as
// NONE and so loses its kind on the next import.
constexpr TypeWord kTsapflowTypeWords[] = {
    {TRepSAPProgramFlowObject::SOURCE, u"SOURCE"},
    {TRepSAPProgramFlowObject::FUNCTION, u"FUNCTION"},
    {TRepSAPProgramFlowObject::CODEBLOCK, u"CODEBLOCK"},
    {TRepSAPProgramFlowObject::NONE, u"NONE"},
};

QvUString tsapflowTypeWord(uint32_t type) {
    for (const TypeWord& row : kTsapflowTypeWords)
        if (row.type == type) return row.word;
    return u"NONE";
}

uint32_t typeFromWord(const QvUString& word) {
    for (const TypeWord& row : kTsapflowTypeWords)
        if (word.equalsIgnoreCase(QvUString(row.word))) return row.type;
    return TRepSAPProgramFlowObject::NONE;
}

template <class T>
bool tsapflowSameClass(const T& self, const TRepositObject& other) {
    // The dynamic_cast is what makes the later static_cast in operator== valid. IsInstanceOf then
    // also asks for the runtime class of self, which may be derived from T.
    return dynamic_cast<const T*>(&other) != nullptr && other.IsInstanceOf(self.GetRuntimeClass());
}

bool tsapflowIsLive(const TRepositObject* object) {
    return object != nullptr && !object->isDeleted();
}

// Removes exactly that element (by address; the lists' own search compares contents).
template <class E>
bool removeExact(RWTPtrOrderedVector<E>& list, const E* element) {
    for (size_t i = 0; i < list.entries(); ++i)
        if (list[i] == element) {
            // Takes the pointer out of the list without freeing it; deleteProgramFlowObject
            // deletes the object afterwards.
            list.removeAt(i);
            return true;
        }
    return false;
}

template <class E>
bool holdsExact(const RWTPtrOrderedVector<E>& list, const E* element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

// Each copy is a new E owned by the list it is appended to, which is not emptied first. Null
// entries are dropped; elements marked deleted are copied too when liveOnly is false.
template <class E>
void tsapflowAppendCopies(const RWTPtrOrderedVector<E>& from, RWTPtrOrderedVector<E>& to, bool liveOnly) {
    for (const E* e : from) {
        if (!e || (liveOnly && e->isDeleted())) continue;
        auto* copied = new E;
        e->copy(copied);
        to.append(copied);
    }
}

// Gives 0 for a null source or one without a DBD, so callers can compare subtypes without null
// checks of their own.
uint32_t dbdSubtype(const TRepSource* source) {
    const TRepDBD* dbd = source ? source->getDBD() : nullptr;
    return dbd ? dbd->getDbSubType() : 0;
}

// The value kind is tested as well as the text, because a value of another kind may happen to
// spell a variable's name and is no use of it.
bool bindsVariable(uint32_t valueKind, const QvUString& value, const QvUString& name) {
    return valueKind == SAP_VALUE_VARIABLE && value.equalsIgnoreCase(name);
}

template <class B>
bool anyBinds(const RWTPtrOrderedVector<B>& bindings, const QvUString& name) {
    for (const B* b : bindings)
        if (b && bindsVariable(b->m_valueKind, b->m_value, name)) return true;
    return false;
}

// The export bindings of a structure-typed parameter bind the variable through their fields.
bool anyStructureFieldBinds(const RWTPtrOrderedVector<TRepSAPFuncInstanceParam>& bindings,
                            const QvUString& name) {
    for (const TRepSAPFuncInstanceParam* b : bindings) {
        // A binding without a definition cannot be known to be a structure and is skipped. For a
        // structure the fields are searched, as the variable may be named there and not in the
        // parameter's own value.
        const TRepSAPFuncParam* definition = b ? b->getParameter() : nullptr;
        if (!definition || definition->m_dataKind != SAP_DATA_STRUCTURE) continue;
        for (const TRepSAPFuncInstanceParamFld* f : b->m_fields)
            if (f && bindsVariable(f->m_valueKind, f->m_value, name)) return true;
    }
    return false;
}

// The SAP information of the mapping, or null when it holds none.
TRepSAPInfo* mappingSAPInfo(TLoaderMapping* mapping) {
    if (!QVASSERT(mapping != nullptr)) return nullptr;
    return mapping->getSAPInfo();
}

// Tag 5 of a step: what it stands for, when the flow owns it (a function instance or code
// block) and the archive carries referenced objects. A source stays with the mapping.
void writeStepObject(QvArchive& ar, const TRepSAPProgramFlowObject& step, short tag) {
    const bool owned = step.m_type == TRepSAPProgramFlowObject::FUNCTION ||
                       step.m_type == TRepSAPProgramFlowObject::CODEBLOCK;
    // Id and type have fields of their own, so a reader can still find the object by them when it
    // is left out here.
    if (step.m_object && owned && ar.getSerRefObjects()) ar.writeObject(tag, step.m_object);
}
void readStepObject(QvArchive& ar, TRepSAPProgramFlowObject& step) {
    // The list of its kind claims it later in the same root.
    TObject* object = ar.readSharedObject(nullptr);
    // A null leaves the step without its object, as when the tag is absent.
    if (!object) return;
    // An object of another class turns into null, which marks the read as failed instead of
    // leaving the step without the object it was written with.
    step.m_object = dynamic_cast<TRepositObject*>(object);
    if (!step.m_object) repmsg::failRead(ar);
}
bool stepObjectAbsent(const TRepSAPProgramFlowObject& step) {
    return step.m_object == nullptr;
}
constexpr QvFieldOps<TRepSAPProgramFlowObject> kStepObjectOps{&writeStepObject, &readStepObject,
                                                              &stepObjectAbsent};

}  // namespace

// ---- steps ----

namespace {
// The attributes a step writes after the names of its source; the names are read alongside.
constexpr sapxml::AttrRow<TRepSAPProgramFlowObject> kStepAttrs[] = {
    sapxml::AttrRow<TRepSAPProgramFlowObject>::custom(sapxml::XA_TYPE),
    {TSAPFLOW_XA_JOINBITMAP, &TRepSAPProgramFlowObject::m_joinBitMap},
    {sapxml::XA_ORDER, &TRepSAPProgramFlowObject::m_order},
    sapxml::AttrRow<TRepSAPProgramFlowObject>::custom(sapxml::XA_DSQINSTNAME),
};
}  // namespace

// Writing and reading share this table, so giving a tag to another member would make existing
// archives load values into the wrong place.
const QvField<TRepSAPProgramFlowObject> TRepSAPProgramFlowObject::s_fields[] = {
    {0, &TRepSAPProgramFlowObject::m_id},
    {1, &TRepSAPProgramFlowObject::m_type},
    {2, &TRepSAPProgramFlowObject::m_joinBitMap},
    {3, &TRepSAPProgramFlowObject::m_order},
    {4, &TRepSAPProgramFlowObject::m_dsqInstanceId},
    {5, &kStepObjectOps},
};

// The id is the source instance's, while the object is the source behind it; getSubObject goes
// from the id through the qualifier back to the source. A null instance trips the assertion and
// leaves both at their defaults.
TRepSAPProgramFlowObject::TRepSAPProgramFlowObject(TERPDSQInstance* dsq, TSourceInstance* sourceInstance)
    : m_type(SOURCE) {
    if (QVASSERT(sourceInstance != nullptr)) {
        m_object = sourceInstance->getSource();
        m_id = sourceInstance->getObjectId();
    }
    if (dsq) m_dsqInstanceId = dsq->getObjectId();
}

TRepSAPProgramFlowObject::TRepSAPProgramFlowObject(TERPDSQInstance* dsq, TRepSAPCodeBlock* codeBlock)
    : m_type(CODEBLOCK), m_object(codeBlock) {
    if (QVASSERT(codeBlock != nullptr)) m_id = codeBlock->m_id;
    if (dsq) m_dsqInstanceId = dsq->getObjectId();
}

// The step's id stays at its default. Inserting the step as new assigns one; when isNew is 0 the
// caller must have set m_id, because insertion then writes that id into the function instance.
TRepSAPProgramFlowObject::TRepSAPProgramFlowObject(TERPDSQInstance* dsq,
                                                   TRepSAPFunctionInstance* functionInstance)
    : m_type(FUNCTION), m_object(functionInstance) {
    if (dsq) m_dsqInstanceId = dsq->getObjectId();
}

// Frees nothing, as m_object is borrowed: the flow's lists free function instances and code
// blocks, and a source stays with the mapping.
TRepSAPProgramFlowObject::~TRepSAPProgramFlowObject() = default;

// Drops the reference to the object without freeing it. The new, modified and deleted marks are
// left as they are.
void TRepSAPProgramFlowObject::reset() {
    m_id = 0;
    m_type = NONE;
    m_joinBitMap = 0;
    m_order = 0;
    m_dsqInstanceId = 0;
    m_object = nullptr;
}

void TRepSAPProgramFlowObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPProgramFlowObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Order and qualifier play no part. Both id and type are needed because ids are given out per
// type: function 1 and code block 1 are different steps.
int TRepSAPProgramFlowObject::operator==(const TRepositObject& other) const {
    if (!tsapflowSameClass(*this, other)) return 0;
    const auto& step = static_cast<const TRepSAPProgramFlowObject&>(other);
    return step.m_id == m_id && step.m_type == m_type ? 1 : 0;
}

int TRepSAPProgramFlowObject::operator<(const TRepositObject& other) const {
    const auto* step = dynamic_cast<const TRepSAPProgramFlowObject*>(&other);
    return step && m_order < step->m_order ? 1 : 0;
}

// Leaves m_object out, since it belongs with the flow copied from. TERPDSQProgramFlowInfo::copy
// sets the target's own counterpart; a caller that copies a single step must set the object
// itself.
void TRepSAPProgramFlowObject::copy(TRepSAPProgramFlowObject* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_id = m_id;
    target->m_type = m_type;
    target->m_joinBitMap = m_joinBitMap;
    target->m_order = m_order;
    target->m_dsqInstanceId = m_dsqInstanceId;
    target->setNew(isNew());
    target->setModified(isModified());
    target->setDeleted(isDeleted());
}

namespace {

// Exports, under node, the element of the first fetched row with that id. The rows serve this
// export only and are freed here. 0, -1 after a failed fetch, 1 when no row has the id.
template <class Row, class Fetch, class IdOf>
[[nodiscard]] int exportFetchedRow(TRepositoryBase* repository, TLoaderMapping* mapping, uint32_t id,
                                   Fetch fetch, IdOf idOf, TXMLNode& node, TXMLExportContext& context) {
    RWTPtrOrderedVector<Row> rows(kTsapflowListCapacity);
    // Frees the rows on each way out, including after a failed fetch. The returned value is worked
    // out before the destructor runs, so the matching row is still alive while it is exported.
    struct Free {
        RWTPtrOrderedVector<Row>& rows;
        ~Free() { rows.clearAndDestroy(); }
    } freeRows{rows};
    if (fetch(repository, repository->getProjId(), mapping->getObjectId(), mapping->getVersionNumber(0),
              rows) != 0)
        return -1;
    for (Row* row : rows)
        if (row && idOf(*row) == id) return row->exportXMLNode(&node, context, nullptr) != 0 ? -1 : 0;
    return 1;
}

}  // namespace

// Writes a source step as names and a function or code-block step as a child element, then the
// attributes of kStepAttrs. The context's parent object must be the mapping, which supplies
// instances and repository. Gives 0, or -1 on failure; past the first checks the element has by
// then already been added to parent.
int TRepSAPProgramFlowObject::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    auto* mapping = dynamic_cast<TLoaderMapping*>(context.getParentObject());
    if (!QVASSERT(mapping != nullptr)) return -1;
    TRepositoryBase* repository = mapping->getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TSAPFLOW_XE_SAPPROGRAMFLOWOBJECT, newNode);
    QvUString sourceName;
    if (m_type == SOURCE) {
        // The instance is looked up even when m_object is set, because its name is written too and
        // m_id is the instance's id, not the source's.
        auto* instance = dynamic_cast<TSourceInstance*>(mapping->getWidgetInstance(m_id));
        if (!instance || !instance->getSource()) {
            context << msgText(MSG_EXPORT_NO_SOURCE);
            return -1;
        }
        // A step loaded from an archive has no source object, as writeStepObject leaves sources
        // out. It is filled in here and kept for later use.
        if (!m_object) m_object = instance->getSource();
        auto* source = dynamic_cast<TRepSource*>(m_object);
        if (!QVASSERT(source != nullptr)) return -1;
        sourceName = source->getName();
        node.setAttribute(TSAPFLOW_XA_REF_SOURCE_NAME, sourceName);
        node.setAttribute(TSAPFLOW_XA_REF_DBD_NAME,
                          source->getDBD() ? source->getDBD()->getName() : QvUString());
        node.setAttribute(TSAPFLOW_XA_REF_SOURCEINSTNAME, instance->getInstanceName());
    } else if (m_type == FUNCTION || m_type == CODEBLOCK) {
        int status = 0;
        if (m_object) {
            // The object must fit the step's type, or the element would hold a child of one kind
            // under the TYPE word of another.
            const bool fits = m_type == FUNCTION ? dynamic_cast<TRepSAPFunctionInstance*>(m_object) != nullptr
                                                 : dynamic_cast<TRepSAPCodeBlock*>(m_object) != nullptr;
            if (!QVASSERT(fits)) return -1;
            status = m_object->exportXMLNode(&node, context, nullptr) != 0 ? -1 : 0;
        } else if (m_type == FUNCTION) {
            // Without an attached object, the mapping's rows are fetched and the one with the
            // step's id is exported. A status of 1 means no row had the id and adds a message; -1
            // adds none here. Both end the export.
            status = exportFetchedRow<TRepSAPFunctionInstance>(
                repository, mapping, m_id, &sapflowrows::fetchFunctionInstances,
                [](const TRepSAPFunctionInstance& row) { return row.m_functionInstanceId; }, node, context);
            if (status == 1) context << msgText(MSG_EXPORT_NO_FUNCTION_INSTANCE);
        } else {
            status = exportFetchedRow<TRepSAPCodeBlock>(
                repository, mapping, m_id, &sapflowrows::fetchCodeBlocks,
                [](const TRepSAPCodeBlock& row) { return row.m_id; }, node, context);
            if (status == 1) context << msgText(MSG_EXPORT_NO_CODE_BLOCK);
        }
        if (status != 0) return -1;
    }
    // Steps that are no source still carry this attribute, with an empty name; a source has set it
    // above.
    if (m_type != SOURCE) node.setAttribute(TSAPFLOW_XA_REF_SOURCE_NAME, sourceName);
    return writeAttributes(node, *this, kStepAttrs, [&](TXMLNode& n, int id) {
        if (id == XA_TYPE) n.setAttribute(id, tsapflowTypeWord(m_type));
        if (id != XA_DSQINSTNAME) return 0;
        TWidgetInstance* dsq = mapping->getWidgetInstance(m_dsqInstanceId);
        if (!QVASSERT(dsq != nullptr)) return -1;
        n.setAttribute(id, dsq->getInstanceName());
        return 0;
    });
}

// Attributes are read first and the source is resolved afterwards, because they may come in any
// order and TYPE decides whether the source names matter. Gives 1 on success. On the failure paths
// the step has not been stored with the qualifier, so whoever created it can still delete it.
int TRepSAPProgramFlowObject::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    auto* mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentMapping());
    if (!QVASSERT(mapping != nullptr)) return failWithoutReport(context);
    QvUString sourceName, dbdName, sourceInstanceName;
    TWidgetInstance* dsq = nullptr;
    const bool read =
        readAttributes(context, *this, kStepAttrs, [&](int id, const TXmlImpAttribute& attribute) {
            const QvUString& value = attribute.getValue();
            if (id == TSAPFLOW_XA_REF_SOURCE_NAME) sourceName = value;
            if (id == TSAPFLOW_XA_REF_DBD_NAME) dbdName = value;
            if (id == TSAPFLOW_XA_REF_SOURCEINSTNAME) sourceInstanceName = value;
            if (id == XA_TYPE) m_type = typeFromWord(value);
            if (id != XA_DSQINSTNAME) return true;
            // Looked up during the read, so that an unknown qualifier name stops readAttributes at
            // once through the false result.
            dsq = mapping->findInstanceByName(value, kERPDSQWidgetType);
            if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), false;
            m_dsqInstanceId = dsq->getObjectId();
            return true;
        });
    if (!read) return 0;
    // A step that names no qualifier has no flow to join.
    if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
    auto* erpDsq = dynamic_cast<TERPDSQInstance*>(dsq);
    if (!QVASSERT(erpDsq != nullptr)) return failWithoutReport(context);
    if (m_type == SOURCE) {
        if (sourceName.isEmpty() || dbdName.isEmpty() || sourceInstanceName.isEmpty())
            return failImport(context, msgText(MSG_SOURCE_ENTRY_INCOMPLETE)), 0;
        TRepositObject* source = context->getImportedSource(sourceName, dbdName);
        if (!source) {
            failImport(context, msgText(MSG_SOURCE_NOT_IMPORTED, sourceName.c_str(), dbdName.c_str()));
            return 0;
        }
        auto* instance = dynamic_cast<TSourceInstance*>(
            mapping->findInstanceByName(sourceInstanceName, kSourceWidgetType));
        // The named instance must stand for the very source found above; otherwise the step would
        // carry the id of one source and the object of another.
        if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getSource() == source))
            return failWithoutReport(context);
        m_id = instance->getObjectId();
        m_object = source;
        erpDsq->addSourceInstance(instance);
    }
    // Storing comes last, once nothing more can fail: from here the qualifier's import data refers
    // to this step, and deleting it would leave that reference dangling.
    context->saveData(erpDsq, new TXmlImpStoreData(TSAPFLOW_XE_SAPPROGRAMFLOWOBJECT, QvUString(), this));
    return 1;
}

// Builds the object of a function or code-block step from its child element and ties it to the
// step by id and pointer. m_type decides which kind is accepted, so constructUsing must have run
// on this step before. A child that fails to construct itself is deleted here and sets the error.
TRepositObject* TRepSAPProgramFlowObject::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositObject* child = context->createObject(context->getElementId(), -1);
    if (!child) return nullptr;
    if (child->constructUsing(context) != 1) {
        context->setError(1);
        delete child;
        return nullptr;
    }
    // A child that constructed itself has joined its qualifier, which takes it in its
    // post-creation step; here it is only referred to.
    if (m_type == CODEBLOCK) {
        auto* block = dynamic_cast<TRepSAPCodeBlock*>(child);
        if (!QVASSERT(block != nullptr)) return context->setError(1), nullptr;
        m_id = block->m_id;
    } else if (m_type == FUNCTION) {
        auto* instance = dynamic_cast<TRepSAPFunctionInstance*>(child);
        if (!QVASSERT(instance != nullptr)) return context->setError(1), nullptr;
        m_id = instance->m_functionInstanceId;
    } else {
        QVASSERT(!"only function and code-block steps have a child");
        context->setError(1);
        return nullptr;
    }
    m_object = child;
    return child;
}

// ---- the flow ----

namespace {

// Tag 7: the owning qualifier, referred to; the object that holds the flow claims it.
void writeOwner(QvArchive& ar, const TERPDSQProgramFlowInfo& flow, short tag) {
    ar.writeObject(tag, flow.getERPDSQInstance());
}
void readOwner(QvArchive& ar, TERPDSQProgramFlowInfo& flow) {
    // A null leaves the flow without its owner, as when the field is absent.
    TObject* object = ar.readSharedObject(nullptr);
    if (object == nullptr) return;
    auto* dsq = dynamic_cast<TERPDSQInstance*>(object);
    if (!dsq) {
        repmsg::failRead(ar);
        return;
    }
    flow.setERPDSQInstance(dsq);
}
bool ownerAbsent(const TERPDSQProgramFlowInfo& flow) {
    return flow.getERPDSQInstance() == nullptr;
}
constexpr QvFieldOps<TERPDSQProgramFlowInfo> kOwnerOps{&writeOwner, &readOwner, &ownerAbsent};

}  // namespace

// Steps come before the function instances and code blocks, so a shared object is met first
// through a step's tag 5 and claimed afterwards by the list that owns it. Moving the lists ahead
// would reverse that.
const QvField<TERPDSQProgramFlowInfo> TERPDSQProgramFlowInfo::s_fields[] = {
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_flowObjects>(0),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_functionInstances>(1),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_codeBlocks>(2),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_variables>(3),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_variablePorts>(4),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_functionNames>(5),
    sapfields::appendList<&TERPDSQProgramFlowInfo::m_structFieldPorts>(6),
    {7, &kOwnerOps, qvIfNotEmpty},
};

TERPDSQProgramFlowInfo::TERPDSQProgramFlowInfo(TERPDSQInstance* dsq)
    : m_flowObjects(kTsapflowListCapacity),
      m_functionInstances(kTsapflowListCapacity),
      m_codeBlocks(kTsapflowListCapacity),
      m_variables(kTsapflowListCapacity),
      m_variablePorts(kTsapflowListCapacity),
      m_functionNames(kTsapflowListCapacity),
      m_structFieldPorts(kTsapflowListCapacity),
      m_dsqInstance(dsq) {}

TERPDSQProgramFlowInfo::~TERPDSQProgramFlowInfo() {
    clearAll();
}

// Frees the contents of all seven lists. The qualifier is borrowed and stays set, so the flow can
// be filled again for it, as copy does with its target.
void TERPDSQProgramFlowInfo::clearAll() {
    m_flowObjects.clearAndDestroy();
    m_functionInstances.clearAndDestroy();
    m_codeBlocks.clearAndDestroy();
    m_variables.clearAndDestroy();
    m_variablePorts.clearAndDestroy();
    m_structFieldPorts.clearAndDestroy();
    m_functionNames.clearAndDestroy();
}

void TERPDSQProgramFlowInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TERPDSQProgramFlowInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Flows are equal when their qualifiers have one id; steps and lists are not compared. A flow
// without a qualifier equals nothing, itself included.
int TERPDSQProgramFlowInfo::operator==(const TERPDSQProgramFlowInfo& other) const {
    if (!tsapflowSameClass(*this, other) || !other.m_dsqInstance || !m_dsqInstance) return 0;
    return other.m_dsqInstance->getObjectId() == m_dsqInstance->getObjectId() ? 1 : 0;
}

// Needs both keys, as an id is unique only within its type. A step marked deleted is treated as
// absent.
TRepSAPProgramFlowObject* TERPDSQProgramFlowInfo::getProgramFlowObject(uint32_t id, uint32_t type) const {
    for (TRepSAPProgramFlowObject* e : m_flowObjects)
        if (tsapflowIsLive(e) && e->m_id == id && e->m_type == type) return e;
    return nullptr;
}

// Works from the flow's own state and not from a step's m_object: a source comes from the
// qualifier's instance with that id, the other kinds from the owned lists. A function instance or
// code block marked deleted gives null.
TRepositObject* TERPDSQProgramFlowInfo::getSubObject(uint32_t id, uint32_t type) const {
    switch (type) {
        case TRepSAPProgramFlowObject::SOURCE: {
            if (!QVASSERT(m_dsqInstance != nullptr)) return nullptr;
            TSourceInstance* instance = m_dsqInstance->getSourceInstance(id);
            return instance ? instance->getSource() : nullptr;
        }
        case TRepSAPProgramFlowObject::FUNCTION:
            for (TRepSAPFunctionInstance* f : m_functionInstances)
                if (tsapflowIsLive(f) && f->m_functionInstanceId == id) return f;
            return nullptr;
        case TRepSAPProgramFlowObject::CODEBLOCK:
            for (TRepSAPCodeBlock* c : m_codeBlocks)
                if (tsapflowIsLive(c) && c->m_id == id) return c;
            return nullptr;
        default:
            QVASSERT(!"a step of no known type stands for nothing");
            return nullptr;
    }
}

// One above the highest id of the live steps of that type: ids 1, 2 and 5 give 6, and no steps
// give 1. UINT32_MAX + 1 wraps to 0, which starts the search for a gap instead. 0 is therefore no
// usable id and is returned when none is free.
uint32_t TERPDSQProgramFlowInfo::getUniqueProgramFlowId(uint32_t type) const {
    uint32_t highest = 0;
    for (const TRepSAPProgramFlowObject* e : m_flowObjects)
        if (tsapflowIsLive(e) && e->m_type == type) highest = std::max(highest, e->m_id);
    if (highest + 1 != 0) return highest + 1;
    // The highest id is taken: the lowest one no step of the type holds, deleted ones included.
    std::vector<uint32_t> used;
    for (const TRepSAPProgramFlowObject* e : m_flowObjects)
        if (e && e->m_type == type) used.push_back(e->m_id);
    std::sort(used.begin(), used.end());
    // Finds the first number the sorted ids skip. With 1, 2, 4 and UINT32_MAX the candidate moves
    // to 2, then 3, and meeting 4 returns 3. Ids below the candidate, such as 0 or a repeat, are
    // passed over.
    uint32_t candidate = 1;
    for (uint32_t id : used) {
        if (id < candidate) continue;
        if (id > candidate) return candidate;
        if (candidate == UINT32_MAX) return 0;
        ++candidate;
    }
    return candidate;
}

// On 0 the flow owns entry; on -1 the caller keeps it and no list has changed. A function or
// code-block step must come with a fitting object, which goes into the owned list of its kind.
// isNew assigns an id and makes room in the order; otherwise both are taken as they stand.
int TERPDSQProgramFlowInfo::insertProgramFlowObject(TRepSAPProgramFlowObject* entry, int isNew) {
    if (!QVASSERT(entry != nullptr)) return -1;
    if (entry->m_type != TRepSAPProgramFlowObject::SOURCE) {
        TRepositObject* object = entry->m_object;
        auto* function = dynamic_cast<TRepSAPFunctionInstance*>(object);
        auto* block = dynamic_cast<TRepSAPCodeBlock*>(object);
        const bool fits = (entry->m_type == TRepSAPProgramFlowObject::FUNCTION && function) ||
                          (entry->m_type == TRepSAPProgramFlowObject::CODEBLOCK && block);
        if (!QVASSERT(fits)) return -1;
        if (isNew) {
            const uint32_t id = getUniqueProgramFlowId(entry->m_type);
            if (id == 0) return -1;
            entry->m_id = id;
            object->setNew(1);
            object->setModified(1);
        }
        // An object the flow already holds (an import may hand it over twice) is not listed again.
        if (function) {
            // Step and object must share one id, because getSubObject finds the object by the
            // step's id.
            function->m_functionInstanceId = entry->m_id;
            if (!holdsExact(m_functionInstances, function)) m_functionInstances.append(function);
        } else {
            block->m_id = entry->m_id;
            if (!holdsExact(m_codeBlocks, block)) m_codeBlocks.append(block);
        }
    }
    if (isNew) {
        entry->setNew(1);
        entry->setModified(1);
        // Makes room at the new step's order: inserting at 1 into 0, 1, 2 gives 0, 2, 3. This has
        // to run before the append, or entry would shift itself along with the others.
        for (TRepSAPProgramFlowObject* e : m_flowObjects)
            if (tsapflowIsLive(e) && e->m_order >= entry->m_order) ++e->m_order;
    }
    m_flowObjects.append(entry);
    return 0;
}

// Removes the step and frees the function instance or code block behind it. On 0 entry has been
// freed and must not be used again; on -1 nothing has changed.
int TERPDSQProgramFlowInfo::deleteProgramFlowObject(TRepSAPProgramFlowObject* entry) {
    if (!entry) return -1;
    // A step of another flow (or none) is not this flow's to delete.
    if (!QVASSERT(holdsExact(m_flowObjects, entry))) return -1;
    // Closes the gap: taking order 1 out of 0, 1, 2, 3 turns 2 and 3 into 1 and 2.
    for (TRepSAPProgramFlowObject* e : m_flowObjects)
        if (tsapflowIsLive(e) && e->m_order > entry->m_order) --e->m_order;
    // Looked up while entry can still be read. The object leaves its list before it is freed, so
    // that clearAll does not free it a second time.
    TRepositObject* object = getSubObject(entry->m_id, entry->m_type);
    switch (entry->m_type) {
        case TRepSAPProgramFlowObject::FUNCTION:
            if (auto* f = dynamic_cast<TRepSAPFunctionInstance*>(object);
                f && removeExact(m_functionInstances, f))
                delete f;
            break;
        case TRepSAPProgramFlowObject::CODEBLOCK:
            if (auto* c = dynamic_cast<TRepSAPCodeBlock*>(object); c && removeExact(m_codeBlocks, c))
                delete c;
            break;
        case TRepSAPProgramFlowObject::SOURCE:
            break;
        default:
            QVASSERT(!"a step of no known type");
            break;
    }
    removeExact(m_flowObjects, entry);
    delete entry;
    return 0;
}

int TERPDSQProgramFlowInfo::deleteProgramFlowObject(uint32_t id, uint32_t type) {
    return deleteProgramFlowObject(getProgramFlowObject(id, type));
}

// Gives 0 in one case: a source of subtype kSAPOnlySourceSubtype is present, no source of another
// subtype is, and some step is no source. Such a source with a code block is invalid; adding an
// ordinary source or removing the block makes the flow valid. A source that cannot be resolved
// counts for neither side.
int TERPDSQProgramFlowInfo::isValid() const {
    bool sapOnlySource = false;
    bool otherSource = false;
    bool otherStep = false;
    for (const TRepSAPProgramFlowObject* e : m_flowObjects) {
        if (!tsapflowIsLive(e)) continue;
        if (e->m_type != TRepSAPProgramFlowObject::SOURCE) {
            otherStep = true;
            continue;
        }
        auto* source = dynamic_cast<TRepSource*>(getSubObject(e->m_id, e->m_type));
        if (!source) continue;
        if (dbdSubtype(source) == kSAPOnlySourceSubtype)
            sapOnlySource = true;
        else
            otherSource = true;
    }
    return sapOnlySource && !otherSource && otherStep ? 0 : 1;
}

// Gives 1 when two steps share an order or an output port names a variable the flow does not hold.
// Steps marked deleted take part as long as they are in the list.
int TERPDSQProgramFlowInfo::isCorrupted() const {
    std::vector<uint32_t> orders;
    orders.reserve(m_flowObjects.entries());
    for (const TRepSAPProgramFlowObject* e : m_flowObjects)
        if (e) orders.push_back(e->m_order);
    std::sort(orders.begin(), orders.end());
    // Sorting puts equal orders side by side: 2, 0, 2 becomes 0, 2, 2 and is reported. Gaps in the
    // numbering are accepted.
    if (std::adjacent_find(orders.begin(), orders.end()) != orders.end()) return 1;
    for (const auto* ports : {&m_variablePorts, &m_structFieldPorts})
        for (const TRepSAPOutputPort* p : *ports)
            if (p && !getVariable(p->m_variableName)) return 1;
    return 0;
}

// Works on positions in the list, not on m_order, and bit 0 stays clear. With sources at 0 and 2,
// a function at 1 and a count of 3, bits 1 and 3 give 2 + 8 = 10.
void TERPDSQProgramFlowInfo::setJoinBitMap(uint32_t& bits, uint32_t count) const {
    bits = 0;
    // Bit k + 1 stands for position k; positions beyond the word have no bit.
    for (uint32_t k = 0; k < count && k < m_flowObjects.entries() && k + 1 < 32; ++k) {
        const TRepSAPProgramFlowObject* e = m_flowObjects[k];
        if (e && e->m_type == TRepSAPProgramFlowObject::SOURCE) bits |= 1u << (k + 1);
    }
}

// Drops source steps whose source the qualifier no longer has, adds a step for a listed source
// that has none, and renumbers if either happened; changed then is 1. A step whose source still
// resolves stays even when sources does not list it.
void TERPDSQProgramFlowInfo::syncSources(const RWTValOrderedVector<TRepSource*>& sources, int& changed) {
    changed = 0;
    if (!QVASSERT(m_dsqInstance != nullptr)) return;
    // Runs from the back, so that a removal does not move the entries still to be visited.
    for (size_t i = m_flowObjects.entries(); i-- > 0;) {
        if (i >= m_flowObjects.entries()) continue;
        TRepSAPProgramFlowObject* e = m_flowObjects[i];
        if (!tsapflowIsLive(e) || e->m_type != TRepSAPProgramFlowObject::SOURCE) continue;
        if (getSubObject(e->m_id, e->m_type)) continue;
        // The entry is live, so it is found and deleted.
        (void)deleteProgramFlowObject(e->m_id, TRepSAPProgramFlowObject::SOURCE);
        changed = 1;
    }
    if (changed) {
        for (size_t i = m_flowObjects.entries(); i-- > 0;)
            if (m_flowObjects[i] && m_flowObjects[i]->isDeleted()) delete m_flowObjects.removeAt(i);
    }
    // The live SOURCE step whose source has that object id.
    auto stepOf = [this](const TRepSource* source) -> TRepSAPProgramFlowObject* {
        for (TRepSAPProgramFlowObject* e : m_flowObjects) {
            if (!tsapflowIsLive(e) || e->m_type != TRepSAPProgramFlowObject::SOURCE) continue;
            // Sources are matched by object id and not by pointer, so another object for the same
            // source counts as the same.
            const TRepositObject* own = getSubObject(e->m_id, e->m_type);
            if (own && own->getObjectId() == source->getObjectId()) return e;
        }
        return nullptr;
    };
    for (size_t i = 0; i < sources.entries(); ++i) {
        const TRepSource* source = sources[i];
        if (!QVASSERT(source != nullptr) || stepOf(source)) continue;
        TSourceInstance* instance = nullptr;
        // The instance is needed because the step's m_id is the instance's id. If several
        // instances have this source, the last one found is used.
        for (TSourceInstance* candidate : m_dsqInstance->getSourceInstances())
            if (candidate && candidate->getSource() &&
                candidate->getSource()->getObjectId() == source->getObjectId())
                instance = candidate;
        if (!QVASSERT(instance != nullptr)) continue;
        auto* entry = new TRepSAPProgramFlowObject(m_dsqInstance, instance);
        // Worked out before the insertion, from the list as it stands: for the source at index 2,
        // with source steps at positions 0 and 1, bits 1 and 2 give 6.
        setJoinBitMap(entry->m_joinBitMap, static_cast<uint32_t>(i));
        // After a failure the flow has not taken the entry, so it is freed here.
        if (insertProgramFlowObject(entry, 1) != 0) {
            delete entry;
            continue;
        }
        changed = 1;
    }
    if (!changed) return;
    // flag turns to 1 when a source of the SAP-only subtype is passed and moves later sources down
    // by one. With such a source first and two others behind it, those get orders 0 and 1, and the
    // steps that are no source go on from 3 - 1 = 2, in list order.
    uint32_t flag = 0;
    for (size_t j = 0; j < sources.entries(); ++j) {
        const TRepSource* source = sources[j];
        if (!source) continue;
        if (dbdSubtype(source) == kSAPOnlySourceSubtype) {
            flag = 1;
            continue;
        }
        TRepSAPProgramFlowObject* e = stepOf(source);
        if (QVASSERT(e != nullptr)) e->m_order = static_cast<uint32_t>(j) - flag;
    }
    uint32_t next = static_cast<uint32_t>(sources.entries()) - flag;
    for (TRepSAPProgramFlowObject* e : m_flowObjects)
        if (tsapflowIsLive(e) && e->m_type != TRepSAPProgramFlowObject::SOURCE) e->m_order = next++;
}

TRepSAPVariable* TERPDSQProgramFlowInfo::getVariable(const QvUString& name) const {
    for (TRepSAPVariable* v : m_variables)
        if (v && v->m_name.equalsIgnoreCase(name)) return v;
    return nullptr;
}

// Searches the import, changing and table parameters of live function instances and leaves out the
// export ones. A name without a variable in the flow gives 0 before any search.
int TERPDSQProgramFlowInfo::isVariableUsedInICTParams(const QvUString& name) const {
    if (!getVariable(name)) return 0;
    for (const TRepSAPFunctionInstance* f : m_functionInstances) {
        if (!tsapflowIsLive(f)) continue;
        if (anyBinds(f->m_importParams, name) || anyBinds(f->m_changingParams, name) ||
            anyBinds(f->m_tableParams, name))
            return 1;
    }
    return 0;
}

// Adds the export parameters to the search, including the fields of structure-typed ones.
// syncOutputPorts relies on this answer to decide whether a structure-field port stays.
int TERPDSQProgramFlowInfo::isVariableUsedInFuncParams(const QvUString& name) const {
    if (!getVariable(name)) return 0;
    for (const TRepSAPFunctionInstance* f : m_functionInstances) {
        if (!tsapflowIsLive(f)) continue;
        if (anyBinds(f->m_exportParams, name) || anyStructureFieldBinds(f->m_exportParams, name) ||
            anyBinds(f->m_importParams, name) || anyBinds(f->m_changingParams, name) ||
            anyBinds(f->m_tableParams, name))
            return 1;
    }
    return 0;
}

TRepSAPOutputPort* TERPDSQProgramFlowInfo::getSAPOutputPort(uint32_t fieldId) const {
    for (const auto* ports : {&m_variablePorts, &m_structFieldPorts})
        for (TRepSAPOutputPort* p : *ports)
            if (p && p->m_fieldId == fieldId) return p;
    return nullptr;
}

// Removes ports whose field is gone from the qualifier's widget. Both loops run from the back
// because removeAt closes up the list.
void TERPDSQProgramFlowInfo::syncOutputPorts() {
    if (!QVASSERT(m_dsqInstance != nullptr)) return;
    TRepTable* widget = m_dsqInstance->getWidget();
    if (!QVASSERT(widget != nullptr)) return;
    for (size_t i = m_variablePorts.entries(); i-- > 0;) {
        TRepSAPOutputPort* p = m_variablePorts[i];
        if (!p) continue;
        QVASSERT(p->m_fieldId != 0);
        if (widget->getField(p->m_fieldId)) continue;
        QVASSERT(!p->m_variableName.isEmpty());
        // The variable is updated before the port is freed, since the port holds its name;
        // otherwise it would stay marked as an output port with no port behind it.
        if (TRepSAPVariable* v = getVariable(p->m_variableName)) v->m_isOutputPort = 0;
        delete m_variablePorts.removeAt(i);
    }
    for (size_t i = m_structFieldPorts.entries(); i-- > 0;) {
        TRepSAPOutputPort* p = m_structFieldPorts[i];
        if (!p) continue;
        QVASSERT(p->m_fieldId != 0);
        // A structure-field port needs both its field in the widget and a parameter that still
        // binds its variable.
        if (widget->getField(p->m_fieldId) && isVariableUsedInFuncParams(p->m_variableName)) continue;
        delete m_structFieldPorts.removeAt(i);
    }
}

// Ties a structure field of a variable to a port when set is non-zero, and unties it otherwise.
// Setting a pair that exists changes nothing; a port with a blank variable name is reused before a
// new one is made.
void TERPDSQProgramFlowInfo::setStructureVarSQPort(const QvUString& variableName,
                                                   const QvUString& structureFieldName, int set) {
    TRepSAPOutputPort* match = nullptr;
    TRepSAPOutputPort* freePort = nullptr;
    for (TRepSAPOutputPort* p : m_structFieldPorts) {
        if (!p) continue;
        if (p->m_structureFieldName.equalsIgnoreCase(structureFieldName) &&
            p->m_variableName.equalsIgnoreCase(variableName)) {
            match = p;
            break;
        }
        if (!freePort && p->m_variableName.isEmpty()) freePort = p;
    }
    if (set) {
        if (match) return;
        TRepSAPOutputPort* port = freePort;
        if (!port) {
            port = new TRepSAPOutputPort;
            port->m_dsqInstanceId = m_dsqInstance ? m_dsqInstance->getObjectId() : 0;
            m_structFieldPorts.append(port);
        }
        // Only the two names are set, so a reused port keeps its field id.
        port->m_variableName = variableName;
        port->m_structureFieldName = structureFieldName;
        return;
    }
    if (match) {
        // The port stays in the list with its names cleared, which is what the search above
        // recognises as free.
        match->m_variableName.clear();
        match->m_structureFieldName.clear();
    }
}

// The checks come before the old names are freed, so a missing mapping, a shortcut or absent SAP
// information gives -1 with the old list kept. When getFunctionNames fails, whatever it may have
// appended is freed and the list ends empty.
int TERPDSQProgramFlowInfo::updateFunctionNames() {
    if (!QVASSERT(m_dsqInstance != nullptr)) return -1;
    TLoaderMapping* mapping = m_dsqInstance->getMapping();
    if (!mapping || mapping->getShortcutObject()) return -1;
    TRepSAPInfo* info = mappingSAPInfo(mapping);
    if (!info) return -1;
    m_functionNames.clearAndDestroy();
    if (info->getFunctionNames(&m_functionNames) != 0) {
        m_functionNames.clearAndDestroy();
        return -1;
    }
    return 0;
}

// Drops function steps whose m_functionId is no longer among the mapping's function names, so an
// empty list of names keeps none of them. A step without its function instance ends the run with
// -1, and deletions made up to then stand.
int TERPDSQProgramFlowInfo::syncFunctions() {
    if (updateFunctionNames() != 0) return -1;
    for (size_t i = m_flowObjects.entries(); i-- > 0;) {
        if (i >= m_flowObjects.entries()) continue;
        TRepSAPProgramFlowObject* e = m_flowObjects[i];
        if (!e || e->m_type != TRepSAPProgramFlowObject::FUNCTION) continue;
        auto* instance = dynamic_cast<TRepSAPFunctionInstance*>(e->m_object);
        if (!QVASSERT(instance != nullptr)) return -1;
        bool offered = false;
        for (const TRepSAPFuncName* n : m_functionNames)
            if (n && n->m_functionId == instance->m_functionId) offered = true;
        // The entry is live, so the delete cannot fail.
        if (!offered) (void)deleteProgramFlowObject(e);
    }
    return 0;
}

// Definitions are looked up in the mapping's SAP information and not in the flow. Without that
// information the answer is null.
TRepSAPFunction* TERPDSQProgramFlowInfo::getFunction(uint32_t functionId) {
    if (!QVASSERT(m_dsqInstance != nullptr)) return nullptr;
    TRepSAPInfo* info = mappingSAPInfo(m_dsqInstance->getMapping());
    return info ? info->getFunction(functionId) : nullptr;
}

TRepSAPStructure* TERPDSQProgramFlowInfo::getStructure(const QvUString& name) {
    if (!QVASSERT(m_dsqInstance != nullptr)) return nullptr;
    TRepSAPInfo* info = mappingSAPInfo(m_dsqInstance->getMapping());
    return info ? info->getStructure(name) : nullptr;
}

// Frees what target held, then gives it its own copies of the live steps and their objects, the
// variables, ports and names. target keeps its own qualifier, which must be set if there are
// source steps. Copying onto itself is ruled out first, since clearAll would free the data about
// to be copied.
void TERPDSQProgramFlowInfo::copy(TERPDSQProgramFlowInfo* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->clearAll();
    for (const TRepSAPProgramFlowObject* e : m_flowObjects) {
        if (!tsapflowIsLive(e)) continue;
        TRepositObject* object = getSubObject(e->m_id, e->m_type);
        TRepositObject* targetObject = nullptr;
        if (e->m_type == TRepSAPProgramFlowObject::SOURCE) {
            // A source is not copied: the target's qualifier is asked for its instance with the
            // same id. If it has none, the step is still added, with a null object.
            targetObject = target->getSubObject(e->m_id, TRepSAPProgramFlowObject::SOURCE);
        } else if (e->m_type == TRepSAPProgramFlowObject::FUNCTION) {
            auto* f = dynamic_cast<TRepSAPFunctionInstance*>(object);
            // A step whose function instance cannot be found is left out of the copy, and the same
            // goes for code blocks below.
            if (!QVASSERT(f != nullptr)) continue;
            auto* copied = new TRepSAPFunctionInstance;
            f->copy(copied);
            target->m_functionInstances.append(copied);
            targetObject = copied;
        } else if (e->m_type == TRepSAPProgramFlowObject::CODEBLOCK) {
            auto* c = dynamic_cast<TRepSAPCodeBlock*>(object);
            if (!QVASSERT(c != nullptr)) continue;
            auto* copied = new TRepSAPCodeBlock;
            c->copy(copied);
            target->m_codeBlocks.append(copied);
            targetObject = copied;
        } else {
            QVASSERT(!"a step of no known type");
        }
        auto* step = new TRepSAPProgramFlowObject;
        e->copy(step);
        // Set separately because the step's copy leaves the object out. Pointing to the original
        // instead would dangle once the flow copied from is freed.
        step->m_object = targetObject;
        target->m_flowObjects.append(step);
    }
    tsapflowAppendCopies(m_variables, target->m_variables, true);
    tsapflowAppendCopies(m_variablePorts, target->m_variablePorts, true);
    tsapflowAppendCopies(m_structFieldPorts, target->m_structFieldPorts, true);
    tsapflowAppendCopies(m_functionNames, target->m_functionNames, false);
}

// The same copy seen from the receiving side: this flow keeps its qualifier and takes over the
// source's contents. The test for itself must precede clearAll, which would otherwise empty the
// source.
void TERPDSQProgramFlowInfo::update(const TERPDSQProgramFlowInfo* source) {
    if (!QVASSERT(source != nullptr) || source == this) return;
    clearAll();
    source->copy(this);
}
