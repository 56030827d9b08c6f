/*
 * Holds the SAP functions a mapping knows and the calls made to them: structures with their
 * fields, functions with four parameter lists, and function instances whose bindings supply the
 * parameter values. Parameters refer to structures, instances to functions and bindings to
 * parameters through references that either borrow or hold their object. XML import needs
 * structures first, then functions, then instances, because each stage finds the earlier one by
 * name in the data saved on the mapping. Parents create, check and own their child elements
 * through handleElement.
 */
#include "reposit/dimensional_erp/tsapfuncimpl.h"

#include <cstdarg>
#include <iterator>
#include <new>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tsapattrs.h"
#include "reposit/dimensional_erp/tsapfields.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/msgfields.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepSAPStructureField, TRepositObject, CLASSID_TRepSAPStructureField)
QV_IMPLEMENT_SERIAL(TRepSAPStructure, TRepositObject, CLASSID_TRepSAPStructure)
QV_IMPLEMENT_SERIAL(TRepSAPFuncParam, TRepositObject, CLASSID_TRepSAPFuncParam)
QV_IMPLEMENT_SERIAL(TRepSAPTableParam, TRepositObject, CLASSID_TRepSAPTableParam)
QV_IMPLEMENT_SERIAL(TRepSAPFunction, TRepositObject, CLASSID_TRepSAPFunction)
QV_IMPLEMENT_SERIAL(TRepSAPFuncName, TRepositObject, CLASSID_TRepSAPFuncName)
QV_IMPLEMENT_SERIAL(TRepSAPFuncInstanceParamFld, TRepositObject, CLASSID_TRepSAPFuncInstanceParamFld)
QV_IMPLEMENT_SERIAL(TRepSAPFuncInstanceParam, TRepositObject, CLASSID_TRepSAPFuncInstanceParam)
QV_IMPLEMENT_SERIAL(TRepSAPTableInstanceParam, TRepositObject, CLASSID_TRepSAPTableInstanceParam)
QV_IMPLEMENT_SERIAL(TRepSAPFunctionInstance, TRepositObject, CLASSID_TRepSAPFunctionInstance)

// ---- shared element helpers ----

namespace sapxml {

// For failures that an assertion has already signalled: the import is marked failed without a
// message. The 0 is what constructUsing returns on failure, so callers can return this call
// directly.
int failWithoutReport(TImportContext* context) {
    context->setError(1);
    return 0;
}

// Returns 0 so that constructUsing can pass it on. The handleElement methods, which return a
// pointer, discard the 0 and return null themselves.
int refuseOutOfPlace(TImportContext* context, const QvUString& where) {
    failImport(context, QvUString::format(u"Error: element %s is not allowed %s",
                                          context->getElementName().c_str(), where.c_str()));
    return 0;
}

}  // namespace sapxml

namespace {

// Initial room for each parameter and field list; it is not a limit on the number of elements.
constexpr size_t kTsapfuncimplListCapacity = 64;

// The words of the codes: each is the name of an attribute of the vocabulary.
struct CodeAttr {
    // The code as the members store it, for example SAP_PARAM_IMPORT in m_kind.
    uint32_t code;
    // Position of the word in the attribute vocabulary; attrName turns it into text.
    int attributeId;
};
// Also the answer for a code that is in none of the rows.
constexpr int kNoneWord = 167;  // "NONE"
// The ids tie these tables to the numbering of the vocabulary. If attributes there are renumbered,
// the words for the kinds change with them.
constexpr CodeAttr kParamKindWords[] = {
    {SAP_PARAM_NONE, kNoneWord}, {SAP_PARAM_IMPORT, 108},  {SAP_PARAM_EXPORT, 185},
    {SAP_PARAM_TABLE, 306},      {SAP_PARAM_CHANGING, 10},
};
constexpr CodeAttr kDataKindWords[] = {
    {SAP_DATA_NONE, kNoneWord},
    {SAP_DATA_STRUCTURE, 299},
    {SAP_DATA_STRUCTURE_FIELD, 298},
    {SAP_DATA_ABAP, 1},
};
constexpr CodeAttr kValueKindWords[] = {
    {SAP_VALUE_NONE, kNoneWord},  {SAP_VALUE_CONSTANT, 24}, {SAP_VALUE_VARIABLE, 354},
    {SAP_VALUE_SOURCEFIELD, 273}, {SAP_VALUE_DEFAULT, 39},
};

template <size_t N>
QvUString tsapfuncimplWordOf(const CodeAttr (&table)[N], uint32_t code) {
    // The first row with the code wins. A code without a row gives the same word as the NONE code,
    // so the two cannot be told apart in the text.
    for (const CodeAttr& row : table)
        if (row.code == code) return sapxml::attrName(row.attributeId);
    return sapxml::attrName(kNoneWord);
}

// ---- archive fields of their own kind ----

// Reads a referenced object that an archive may bring along: a back-reference borrows the
// object its owner read earlier; a new object is held by the reference. An object of another
// kind, or a second value for a reference already read, fails the read without freeing
// anything a borrower might point at.
template <class P>
void readObjectRef(QvArchive& ar, TSAPObjectRef<P>& ref) {
    // A reference takes one value per read. Replacing one that is already set might free an object
    // to which other references still point.
    if (ref.get()) {
        repmsg::failRead(ar);
        return;
    }
    TObject* object = ar.readObject();
    // Asked right after the read, because the answer concerns the object just read. It decides who
    // frees the object: if two parameters share one structure, the first reads it as new and holds
    // it, while the second gets a back-reference and borrows it, so it is freed once.
    const bool borrowed = ar.wasBackReference() != 0;
    // A null (or an object in a field this reader passed over) leaves the reference empty, as
    // when the field is absent.
    if (!object) return;
    P* typed = dynamic_cast<P*>(object);
    if (!typed) {
        // Only a new object is freed here. A borrowed one belongs to the reference that read it
        // first.
        if (!borrowed) delete object;
        repmsg::failRead(ar);
        return;
    }
    if (borrowed)
        ref.set(typed);
    else
        ref.hold(typed);
}

// Archive operations for a reference member: writing passes the bare pointer to the archive,
// reading goes through readObjectRef, and the emptiness test lets qvHeldRef leave out a null
// reference.
template <auto M>
struct ObjectRefOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, (obj.*M).get()); }
    static void read(QvArchive& ar, T& obj) { readObjectRef(ar, obj.*M); }
    static bool isEmpty(const T& obj) { return (obj.*M).get() == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A reference written only when set.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvHeldRef(short tag) {
    return {tag, &ObjectRefOps<M>::ops, qvIfNotEmpty};
}

template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvAppendList(short tag) {
    return sapfields::appendList<M>(tag);
}
// Sequences in the repository from which imported structures and functions draw their new ids.
constexpr const char* kStructureSequence = "SAPSTRUCTSEQ";
constexpr const char* kFunctionSequence = "SAPFUNCSEQ";

// Messages of this file.
enum : int {
    MSG_UNKNOWN_FUNCTION = 12969,
    MSG_EXPORT_ABAP_PARAM_TYPE = 32074,
    MSG_STRUCTURE_NO_NAME = 32152,
    MSG_STRUCTURE_FIELD_NO_NAME = 32153,
    MSG_FUNCTION_NO_NAME = 32154,
    MSG_PARAM_NO_NAME = 32155,
    MSG_IMPORT_ABAP_PARAM_TYPE = 32156,
    MSG_TABLE_PARAM_NO_NAME = 32157,
    MSG_FUNCTION_NOT_IMPORTED = 32159,
    MSG_PARAM_FIELD_NO_NAME = 32160,
    MSG_BINDING_NO_NAME = 32161,
    MSG_TABLE_BINDING_NO_NAME = 32162,
};

// ---- the lock/validate query of structures and functions ----

// The literals that differ between the two kinds (the first, fourth and fifth of the query).
struct LockQueryHead {
    const QvUChar* first;
    const QvUChar* fourth;
    const QvUChar* fifth;
};
// The first SELECT finds a lock on the structure. The second one, joined by UNION, returns zeros
// for lock type and locker together with the structure's LAST_SAVED, so an existing structure
// gives a row even when nobody has locked it.
constexpr LockQueryHead kStructureLockHead = {
    u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.STRUCT_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_SAP_STRUCT B  WHERE  "
    u"A.OBJECT_ID = B.STRUCT_ID  AND  B.STRUCT_ID = ",
    u" AND A.SUBJECT_ID = B.SUBJECT_ID  UNION  SELECT 0, 0, '', B.STRUCT_ID, B.LAST_SAVED, ",
    u" ,'', 0 FROM OPB_SAP_STRUCT B  WHERE  B.STRUCT_ID = ",
};
// The same pieces as for structures, with FUNC_ID and OPB_SAP_FUNC in place of STRUCT_ID and
// OPB_SAP_STRUCT. Both heads must keep their columns in the same order, since the remaining UNION
// branches are shared.
constexpr LockQueryHead kFunctionLockHead = {
    u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.FUNC_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_SAP_FUNC B  WHERE  "
    u"A.OBJECT_ID = B.FUNC_ID  AND  B.FUNC_ID = ",
    u" AND A.SUBJECT_ID = B.SUBJECT_ID  UNION  SELECT 0, 0, '', B.FUNC_ID, B.LAST_SAVED, ",
    u" ,'', 0 FROM OPB_SAP_FUNC B  WHERE  B.FUNC_ID = ",
};
// The literals shared by both kinds, from the second on; null stands for the kind's own.
constexpr const QvUChar* kTsapfuncimplLockQuery[] = {
    nullptr,
    u" AND  A.OBJECT_TYPE_ID = ",
    u" AND  B.SUBJECT_ID = ",
    nullptr,
    nullptr,
    u" AND  B.SUBJECT_ID = ",
    u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  "
    u"A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = ",
    u" AND  B.SUBJ_ID =  ",
    u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
    u"B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SUBJECT B, "
    u"OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = ",
    u" AND  A.OBJECT_TYPE_ID =  ",
    u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
    u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
    u"A.OBJECT_ID = ",
    u" AND  A.OBJECT_TYPE_ID =  ",
};
// These are indexes into the values array of buildLockQuery; the two must be kept in the same
// order.
enum LockValue {
    kTsapfuncimplObjectId,
    kObjectType,
    kTsapfuncimplSubjectId,
    kTsapfuncimplRepositoryId,
    kTsapfuncimplFolderVersion,
    kTsapfuncimplFolder,
    kTsapfuncimplRepository
};
// Entry i is the number written directly after literal i. Literal 0 ends in "STRUCT_ID = " and
// gets the object id, literal 1 ends in "OBJECT_TYPE_ID = " and gets the object type. Literal 3
// ends inside a column list, so the object type after it becomes a selected column.
constexpr LockValue kTsapfuncimplLockValues[] = {kTsapfuncimplObjectId,      kObjectType,
                                                 kTsapfuncimplSubjectId,     kObjectType,
                                                 kTsapfuncimplObjectId,      kTsapfuncimplSubjectId,
                                                 kTsapfuncimplFolderVersion, kTsapfuncimplSubjectId,
                                                 kTsapfuncimplSubjectId,     kTsapfuncimplFolder,
                                                 kTsapfuncimplRepositoryId,  kTsapfuncimplRepository};
// The loop in buildLockQuery uses one index for both arrays, so a literal added without its value
// would read past the end of the values.
static_assert(std::size(kTsapfuncimplLockQuery) == std::size(kTsapfuncimplLockValues));

// Every value is a number written in decimal after fixed text, so nothing outside can change
// what the statement says.
[[nodiscard]] int buildLockQuery(const TRepositObject& object, const LockQueryHead& head, QvUString& query,
                                 int flag) {
    TRepositoryBase* repository = object.getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // In the order of LockValue: four ids taken from the object and its repository, then the three
    // fixed object types that the shared branches compare with OBJECT_TYPE_ID for folder version,
    // folder and repository.
    const uint32_t values[] = {object.getObjectId(),
                               object.getObjectType(),
                               object.getSubjectId(flag),
                               repository->getRepositID(),
                               28,
                               29,
                               43};
    zostrstream text(1, 256);
    for (size_t i = 0; i < std::size(kTsapfuncimplLockQuery); ++i) {
        // Entries 0, 3 and 4 of the shared table are null and are replaced by the head's own
        // literals. The three positions must match the null entries, or a null pointer would be
        // streamed.
        const QvUChar* literal = kTsapfuncimplLockQuery[i];
        if (i == 0) literal = head.first;
        if (i == 3) literal = head.fourth;
        if (i == 4) literal = head.fifth;
        text << literal << values[kTsapfuncimplLockValues[i]];
    }
    query = text.str();
    return 0;
}

// The head holds three %d and the tail one, to be filled with object id, subject id, object id and
// subject id. The second SELECT looks for a shortcut with the same id and takes its creation time
// in place of a last-saved time.
constexpr const QvUChar* kStructureLastSavedHead =
    u"SELECT B.LAST_SAVED FROM OPB_SAP_STRUCT B WHERE B.STRUCT_ID = %d AND B.SUBJECT_ID = %d UNION SELECT "
    u"B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = ";
constexpr const QvUChar* kFunctionLastSavedHead =
    u"SELECT B.LAST_SAVED FROM OPB_SAP_FUNC B WHERE B.FUNC_ID = %d AND B.SUBJECT_ID = %d UNION SELECT "
    u"B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = ";
constexpr const QvUChar* kLastSavedTail = u" AND B.SUBJECT_ID = %d ";

// The object type is ours; the ids come in as four typed arguments.
[[nodiscard]] int buildLastSavedQuery(const QvUChar* head, uint32_t objectType, const RObjectID& id,
                                      QvUString& query) {
    zostrstream format(1, 256);
    // The object type is written as digits between head and tail, and the result then serves as
    // the format string. Head and tail may therefore contain no percent sign apart from the four
    // %d.
    format << head << objectType << kLastSavedTail;
    // The stored columns keep the ids in their signed form.
    query.sprint(format.str().c_str(), static_cast<int>(id.objectId), static_cast<int>(id.subjectId),
                 static_cast<int>(id.objectId), static_cast<int>(id.subjectId));
    return 0;
}

// ---- import helpers ----

// Draws one id of the sequence; 0 with id set, -1 with the repository's error reported.
[[nodiscard]] int drawImportId(TImportContext* context, TRepositoryBase* repository, const char* sequence,
                               uint32_t& id) {
    // Asks for a single number. id is changed only after success, so a failed draw leaves the
    // caller's member as it was.
    unsigned next = 0;
    if (repository->getNextSequence(sequence, &next, 1) != 0) {
        sapxml::failImport(context, repository->getError());
        return -1;
    }
    id = next;
    return 0;
}

// The structure the data saved on the mapping being imported name by definition (ignoring
// case); the last one wins. Null when none.
TRepSAPStructure* findImportedStructure(TImportContext* context, const QvUString& definition) {
    TLoaderMapping* mapping = context->getCurrentMapping();
    if (!QVASSERT(mapping != nullptr)) return nullptr;
    // The imports of structures and of functions both save their objects on the mapping, so this
    // list mixes the two kinds and has to be filtered below.
    TXmlImpStoreDataList* data = context->retrieveData(mapping);
    if (!data) return nullptr;
    TRepSAPStructure* found = nullptr;
    for (const TXmlImpStoreData* datum : *data) {
        if (!QVASSERT(datum != nullptr)) continue;
        TRepositObject* value = datum->getObject();
        if (!QVASSERT(value != nullptr)) continue;
        // Functions are expected in the list as well and are passed over without an assertion;
        // from here on a failed cast is a fault.
        if (value->getObjectType() != REP_OBJTYPE_SAP_STRUCTURE) continue;
        auto* structure = dynamic_cast<TRepSAPStructure*>(value);
        if (!QVASSERT(structure != nullptr)) continue;
        // There is no break, so a later structure of the same name replaces an earlier match.
        if (structure->getName().equalsIgnoreCase(definition)) found = structure;
    }
    return found;
}

// Exact comparison with case; the first match is returned and null elements are skipped. The
// result stays owned by the list.
template <class E>
E* findByName(const RWTPtrOrderedVector<E>& list, const QvUString& name) {
    for (E* e : list)
        if (e && e->m_name == name) return e;
    return nullptr;
}

// Exports every live element of the list under node; -1 at the first that fails.
template <class E>
[[nodiscard]] int tsapfuncimplExportLive(const RWTPtrOrderedVector<E>& list, TXMLNode& node,
                                         TXMLExportContext& context, bool nullIsFault) {
    // Elements marked deleted are left out of the document but remain in the list. A null element
    // is skipped in either case; nullIsFault only decides whether an assertion is raised, and it
    // does not make the export fail.
    for (E* e : list) {
        if (!e) {
            if (nullIsFault) QVASSERT(false);
            continue;
        }
        if (e->isDeleted()) continue;
        if (e->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    return 0;
}

// The child an element creates: made, constructed and handed back, or null with the import
// marked failed (a child that failed is freed).
TRepositObject* createChild(TImportContext* context) {
    TRepositObject* child = context->createObject(context->getElementId(), -1);
    if (!child) return nullptr;
    // Any answer other than 1 counts as failure. The child may be freed here because the
    // constructUsing methods of this code save the object in the context only as their last step,
    // so no saved pointer refers to a child that failed.
    if (child->constructUsing(context) != 1) {
        context->setError(1);
        delete child;
        return nullptr;
    }
    return child;
}

// A child whose kind fits no list of its class: an import error; the child is freed.
void refusePlacing(TImportContext* context, TRepositObject* child, const QvUString& name, uint32_t kind) {
    using namespace sapxml;
    // The message has to be built before the child is freed, since name is usually a member of
    // that child.
    failImport(context, msgText(MSG_BAD_ATTRIBUTE_VALUE, QvUString::format(u"%u", kind).c_str(),
                                attrName(XA_TYPE).c_str(), context->getElementName().c_str(), name.c_str()));
    delete child;
}

}  // namespace

// ---- words ----

QvUString sapParamKindText(uint32_t kind) {
    // The text is for display or export only; a kind without a row comes out as the word for none.
    return tsapfuncimplWordOf(kParamKindWords, kind);
}

QvUString sapDataKindText(uint32_t dataKind) {
    return tsapfuncimplWordOf(kDataKindWords, dataKind);
}

QvUString sapValueKindText(uint32_t valueKind) {
    return tsapfuncimplWordOf(kValueKindWords, valueKind);
}

// Finds the id of a native type of the SAP database type by name. id is written only on success,
// so callers decide themselves what an unknown name means: untyped for fields, an error for ABAP
// parameters.
int sapNativeTypeByName(NRTS* registry, const QvUString& name, uint32_t& id) {
    if (!QVASSERT(registry != nullptr)) return -1;
    unsigned found = 0;
    if (registry->getNativeType(found, kSAPDatabaseType, name.c_str(), nullptr, 0) != 0) return -1;
    id = found;
    return 0;
}

// Any error of the registry becomes -1, so callers need to compare with 0 only.
int sapNativeTypeName(NRTS* registry, uint32_t id, QvUString& name) {
    if (!QVASSERT(registry != nullptr)) return -1;
    return registry->getNativeTypeName(id, name) == 0 ? 0 : -1;
}

// ---- structure fields ----

const QvField<TRepSAPStructureField> TRepSAPStructureField::s_fields[] = {
    {0, &TRepSAPStructureField::m_name},      {1, &TRepSAPStructureField::m_datatype},
    {2, &TRepSAPStructureField::m_precision}, {3, &TRepSAPStructureField::m_scale},
    {4, &TRepSAPStructureField::m_order},
};

namespace {
// The datatype is custom because it is a registry number in memory and a type name in the
// document.
constexpr sapxml::AttrRow<TRepSAPStructureField> kStructureFieldAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPStructureField::m_name},
    sapxml::AttrRow<TRepSAPStructureField>::custom(sapxml::XA_DATATYPE),
    {sapxml::XA_PRECISION, &TRepSAPStructureField::m_precision},
    {sapxml::XA_SCALE, &TRepSAPStructureField::m_scale},
    {sapxml::XA_ORDER, &TRepSAPStructureField::m_order},
};
}  // namespace

TRepSAPStructureField::~TRepSAPStructureField() = default;

void TRepSAPStructureField::reset() {
    m_name.clear();
    m_datatype = 0;
    m_precision = 0;
    m_scale = 0;
    m_order = 0;
}

// Writes the base part, then the block of tagged fields. The tags in s_fields belong to the stored
// form, so a member should keep its tag as long as old archives are to be read.
void TRepSAPStructureField::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Fields take no repository from the archive context, in contrast to the structure that owns them.
void TRepSAPStructureField::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Fields count as equal when their names match exactly, whatever their type or order.
int TRepSAPStructureField::operator==(const TRepositObject& other) const {
    const auto* field = dynamic_cast<const TRepSAPStructureField*>(&other);
    return field && other.IsInstanceOf(GetRuntimeClass()) && field->m_name == m_name ? 1 : 0;
}

void TRepSAPStructureField::copy(TRepSAPStructureField* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_datatype = m_datatype;
    target->m_name = m_name;
    target->m_order = m_order;
    target->m_precision = m_precision;
    target->m_scale = m_scale;
}

int TRepSAPStructureField::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPSTRUCTUREFIELD, newNode);
    // An unknown type does not stop the export of a field, unlike that of an ABAP parameter. Type
    // 0 is not looked up at all and gives an empty DATATYPE.
    return writeAttributes(node, *this, kStructureFieldAttrs, [&](TXMLNode& n, int id) {
        QvUString typeName;
        TRepositoryBase* repository = context.getReposit();
        // A type the registry does not know is written empty, which reads back as untyped.
        if (QVASSERT(repository != nullptr) && m_datatype != 0)
            (void)sapNativeTypeName(repository->getDbTypeRegistry(), m_datatype, typeName);
        n.setAttribute(id, typeName);
        return 0;
    });
}

// The name is the only attribute a field cannot do without. A missing registry is asserted, but
// the field is then accepted without a type.
int TRepSAPStructureField::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    NRTS* registry = repository ? repository->getDbTypeRegistry() : nullptr;
    QVASSERT(registry != nullptr);
    QvUString typeName;
    // readDatatypeName answers true for every attribute, so the read runs to the end.
    (void)readAttributes(context, *this, kStructureFieldAttrs, readDatatypeName(typeName));
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_STRUCTURE_FIELD_NO_NAME));
        return 0;
    }
    // A name the registry does not know leaves the field untyped.
    if (!typeName.isEmpty() && registry) (void)sapNativeTypeByName(registry, typeName, m_datatype);

    return 1;
}

// ---- structures ----

const QvField<TRepSAPStructure> TRepSAPStructure::s_fields[] = {
    {0, &TRepSAPStructure::m_subjectId},          {2, &TRepSAPStructure::m_name},
    {3, &TRepSAPStructure::m_structureId},        {4, &TRepSAPStructure::m_secondText},
    qvAppendList<&TRepSAPStructure::m_fields>(5),
};

TRepSAPStructure::TRepSAPStructure() : m_fields(kTsapfuncimplListCapacity) {}

// Sets the ids and the name only; m_repository is left to the base class, and the field list
// starts empty.
TRepSAPStructure::TRepSAPStructure(uint32_t subjectId, uint32_t structureId, const QvUString& name)
    : m_fields(kTsapfuncimplListCapacity), m_subjectId(subjectId), m_name(name), m_structureId(structureId) {}

// The structure owns its fields, so pointers returned by getField or handleElement end with it.
TRepSAPStructure::~TRepSAPStructure() {
    m_fields.clearAndDestroy();
}

void TRepSAPStructure::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The repository comes from the archive context because it is not stored; the lock query returns
// -1 for a structure without one.
void TRepSAPStructure::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Identity is the structure id. Names are compared separately, by findImportedStructure.
int TRepSAPStructure::operator==(const TRepositObject& other) const {
    const auto* structure = dynamic_cast<const TRepSAPStructure*>(&other);
    return structure && other.IsInstanceOf(GetRuntimeClass()) && structure->m_structureId == m_structureId
               ? 1
               : 0;
}

QvUString TRepSAPStructure::getObjectTypeName() const {
    return u"SAP Structure";
}

// Hands the shared query builder the literals for structures; the result is -1 when the structure
// has no repository.
int TRepSAPStructure::getLockValidateQuery(QvUString& query, int flag) {
    return buildLockQuery(*this, kStructureLockHead, query, flag);
}

// The id in the query is the one passed in, not this structure's own; only the object type is
// taken from the object.
int TRepSAPStructure::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    return buildLastSavedQuery(kStructureLastSavedHead, getObjectType(), id, query);
}

// Makes deep copies of the fields and appends them to those the target already has, so a target
// that should match exactly has to start empty. Copying onto itself is refused because it would
// append to the list being walked.
void TRepSAPStructure::copy(TRepSAPStructure* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_structureId = m_structureId;
    target->m_subjectId = m_subjectId;
    target->m_name = m_name;
    for (const TRepSAPStructureField* field : m_fields) {
        if (!field) continue;
        auto* copied = new TRepSAPStructureField;
        field->copy(copied);
        target->m_fields.append(copied);
    }
}

TRepSAPStructureField* TRepSAPStructure::getField(const QvUString& name) const {
    return findByName(m_fields, name);
}

// The document gets the name and the live fields but no ids, since an import draws a new structure
// id.
int TRepSAPStructure::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPSTRUCTURE, newNode);
    node.setAttribute(XA_NAME, m_name);
    return tsapfuncimplExportLive(m_fields, node, context, false);
}

// Needs a mapping as current object, because the finished structure is saved there for the
// parameters that name it. The fields arrive later, through handleElement.
int TRepSAPStructure::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    m_name = context->getAttrValue(attrName(XA_NAME));
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_STRUCTURE_NO_NAME));
        return 0;
    }
    auto* mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentObject());
    if (!mapping) return refuseOutOfPlace(context, u"outside a MAPPING");
    TRepositoryBase* repository = mapping->getRepository();
    if (!QVASSERT(repository != nullptr)) return failWithoutReport(context);
    m_repository = repository;
    // The subject comes from the repository into which the import runs, not from the document.
    m_subjectId = repository->getProjId();
    // A new id is drawn on each import. The draw comes after the cheaper checks, so a nameless or
    // misplaced structure uses up no number.
    if (drawImportId(context, repository, kStructureSequence, m_structureId) != 0) return 0;
    // From here on findImportedStructure can find this structure. It has to be the last step that
    // matters, as a caller frees an object whose construction failed.
    context->saveData(mapping, new TXmlImpStoreData(XE_SAPSTRUCTURE, QvUString(), this));
    return 1;
}

// Accepts field elements only. The test precedes createChild, so nothing is built for a foreign
// element. The returned field already belongs to m_fields and must not be freed by the caller.
TRepositObject* TRepSAPStructure::handleElement(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() != XE_SAPSTRUCTUREFIELD)
        return refuseOutOfPlace(context, u"inside SAPSTRUCTURE"), nullptr;
    TRepositObject* child = createChild(context);
    if (!child) return nullptr;
    auto* field = dynamic_cast<TRepSAPStructureField*>(child);
    // The child was created but is of the wrong class; it is in no list yet, so it has to be freed
    // here.
    if (!QVASSERT(field != nullptr)) {
        delete child;
        context->setError(1);
        return nullptr;
    }
    m_fields.append(field);
    return field;
}

// ---- scalar parameters ----

const QvField<TRepSAPFuncParam> TRepSAPFuncParam::s_fields[] = {
    {0, &TRepSAPFuncParam::m_name},        {1, &TRepSAPFuncParam::m_kind},
    {2, &TRepSAPFuncParam::m_isReference}, {3, &TRepSAPFuncParam::m_dataKind},
    {4, &TRepSAPFuncParam::m_definition},  {5, &TRepSAPFuncParam::m_datatype},
    {6, &TRepSAPFuncParam::m_precision},   {7, &TRepSAPFuncParam::m_scale},
    {8, &TRepSAPFuncParam::m_isOptional},  {9, &TRepSAPFuncParam::m_defaultValue},
    {10, &TRepSAPFuncParam::m_order},      qvHeldRef<&TRepSAPFuncParam::m_structure>(11),
};

namespace {
// TYPE holds the direction of the parameter and decides which list of the function takes it;
// SUBTYPE holds the kind of data and decides whether an unknown DATATYPE is an error.
constexpr sapxml::AttrRow<TRepSAPFuncParam> kFuncParamAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPFuncParam::m_name},
    {sapxml::XA_TYPE, &TRepSAPFuncParam::m_kind, sapxml::AttrKind::ParamKind},
    {sapxml::XA_ISREFERENCE, &TRepSAPFuncParam::m_isReference},
    {sapxml::XA_SUBTYPE, &TRepSAPFuncParam::m_dataKind, sapxml::AttrKind::DataKind},
    {sapxml::XA_DEF, &TRepSAPFuncParam::m_definition},
    sapxml::AttrRow<TRepSAPFuncParam>::custom(sapxml::XA_DATATYPE),
    {sapxml::XA_PRECISION, &TRepSAPFuncParam::m_precision},
    {sapxml::XA_SCALE, &TRepSAPFuncParam::m_scale},
    {sapxml::XA_ISOPTIONAL, &TRepSAPFuncParam::m_isOptional},
    {sapxml::XA_DEFAULTVALUE, &TRepSAPFuncParam::m_defaultValue},
    {sapxml::XA_ORDER, &TRepSAPFuncParam::m_order},
};
}  // namespace

TRepSAPFuncParam::~TRepSAPFuncParam() = default;

void TRepSAPFuncParam::reset() {
    m_name.clear();
    m_definition.clear();
    m_defaultValue.clear();
    m_kind = 0;
    m_isReference = 0;
    m_dataKind = 0;
    m_datatype = 0;
    m_precision = 0;
    m_scale = 0;
    m_isOptional = 0;
    m_order = 0;
    m_structure.set(nullptr);
}

// The structure reference is written only when it is set; a reader then finds the field absent and
// leaves the reference empty.
void TRepSAPFuncParam::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPFuncParam::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Compares the definition, not the name, so two parameters of the same definition are equal.
// Lookups by name go through findByName instead of this operator.
int TRepSAPFuncParam::operator==(const TRepositObject& other) const {
    const auto* param = dynamic_cast<const TRepSAPFuncParam*>(&other);
    return param && other.IsInstanceOf(GetRuntimeClass()) && param->m_definition == m_definition ? 1 : 0;
}

// The copy keeps the text of the definition but gets no structure. Whoever needs the structure has
// to find it again from m_definition, and the copy never points at a structure owned elsewhere.
void TRepSAPFuncParam::copy(TRepSAPFuncParam* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_name = m_name;
    target->m_kind = m_kind;
    target->m_isReference = m_isReference;
    target->m_dataKind = m_dataKind;
    target->m_definition = m_definition;
    target->m_datatype = m_datatype;
    target->m_precision = m_precision;
    target->m_scale = m_scale;
    target->m_isOptional = m_isOptional;
    target->m_defaultValue = m_defaultValue;
    target->m_order = m_order;
    target->m_structure.set(nullptr);
}

int TRepSAPFuncParam::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPFUNCPARAM, newNode);
    return writeAttributes(node, *this, kFuncParamAttrs, [&](TXMLNode& n, int id) {
        TRepositoryBase* repository = context.getReposit();
        if (!QVASSERT(repository != nullptr)) return -1;
        QvUString typeName;
        // Only an ABAP parameter must have a type the registry knows. One defined by a structure
        // is written with whatever name the lookup left, normally an empty one, and the import
        // accepts that for every kind other than ABAP.
        if (sapNativeTypeName(repository->getDbTypeRegistry(), m_datatype, typeName) != 0 &&
            m_dataKind == SAP_DATA_ABAP) {
            context << msgText(MSG_EXPORT_ABAP_PARAM_TYPE, m_name.c_str());
            return -1;
        }
        n.setAttribute(id, typeName);
        return 0;
    });
}

// The attributes are read completely before any check, as both the datatype rule and the structure
// lookup depend on several of them.
int TRepSAPFuncParam::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    NRTS* registry = repository ? repository->getDbTypeRegistry() : nullptr;
    QVASSERT(registry != nullptr);
    QvUString typeName;
    // readDatatypeName answers true for every attribute, so the read runs to the end.
    (void)readAttributes(context, *this, kFuncParamAttrs, readDatatypeName(typeName));
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_PARAM_NO_NAME));
        return 0;
    }
    // A missing registry is treated like an unknown type: an error for an ABAP parameter,
    // otherwise the type becomes 0.
    if (!registry || sapNativeTypeByName(registry, typeName, m_datatype) != 0) {
        if (m_dataKind == SAP_DATA_ABAP) {
            failImport(context, msgText(MSG_IMPORT_ABAP_PARAM_TYPE, m_name.c_str()));
            return 0;
        }
        m_datatype = 0;
    }
    // Only borrows the structure, which was imported under the same mapping. It must have come
    // earlier in the document; when none matches, the reference stays null and the import of the
    // parameter still succeeds.
    m_structure.set(findImportedStructure(context, m_definition));
    return 1;
}

// ---- table parameters ----

const QvField<TRepSAPTableParam> TRepSAPTableParam::s_fields[] = {
    {0, &TRepSAPTableParam::m_name},       {1, &TRepSAPTableParam::m_kind},
    {2, &TRepSAPTableParam::m_definition}, {3, &TRepSAPTableParam::m_isOptional},
    {4, &TRepSAPTableParam::m_order},      qvHeldRef<&TRepSAPTableParam::m_structure>(5),
};

namespace {
// Table parameters have no datatype of their own, so no row is custom and neither reading nor
// writing needs a lambda.
constexpr sapxml::AttrRow<TRepSAPTableParam> kTableParamAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPTableParam::m_name},
    {sapxml::XA_TYPE, &TRepSAPTableParam::m_kind, sapxml::AttrKind::ParamKind},
    {sapxml::XA_DEF, &TRepSAPTableParam::m_definition},
    {sapxml::XA_ISOPTIONAL, &TRepSAPTableParam::m_isOptional},
    {sapxml::XA_ORDER, &TRepSAPTableParam::m_order},
};
}  // namespace

TRepSAPTableParam::~TRepSAPTableParam() = default;

void TRepSAPTableParam::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPTableParam::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// As with scalar parameters, the definition decides and the name is not looked at.
int TRepSAPTableParam::operator==(const TRepositObject& other) const {
    const auto* param = dynamic_cast<const TRepSAPTableParam*>(&other);
    return param && other.IsInstanceOf(GetRuntimeClass()) && param->m_definition == m_definition ? 1 : 0;
}

// Like the scalar parameter, the copy is left without a structure and keeps only the definition by
// which to find it.
void TRepSAPTableParam::copy(TRepSAPTableParam* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_isOptional = m_isOptional;
    target->m_order = m_order;
    target->m_definition = m_definition;
    target->m_name = m_name;
    target->m_kind = m_kind;
    target->m_structure.set(nullptr);
}

// No attribute needs a lookup that could fail, so once the parent is given the export succeeds.
int TRepSAPTableParam::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPTABLEPARAM, newNode);
    writeAttributes(node, *this, kTableParamAttrs);
    return 0;
}

int TRepSAPTableParam::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    readAttributes(context, *this, kTableParamAttrs);
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_TABLE_PARAM_NO_NAME));
        return 0;
    }
    // A borrowed reference again, null when no structure of that name was imported before.
    m_structure.set(findImportedStructure(context, m_definition));
    return 1;
}

// ---- functions ----

const QvField<TRepSAPFunction> TRepSAPFunction::s_fields[] = {
    {0, &TRepSAPFunction::m_subjectId},
    {2, &TRepSAPFunction::m_functionId},
    {3, &TRepSAPFunction::m_name},
    {4, &TRepSAPFunction::m_description},
    {5, &TRepSAPFunction::m_thirdText},
    qvAppendList<&TRepSAPFunction::m_importParams>(6),
    qvAppendList<&TRepSAPFunction::m_exportParams>(7),
    qvAppendList<&TRepSAPFunction::m_changingParams>(8),
    qvAppendList<&TRepSAPFunction::m_tableParams>(9),
};

// Table parameters are kept apart from the scalar ones because they are a class of their own; the
// three scalar lists differ only in the kind of the parameters in them.
TRepSAPFunction::TRepSAPFunction()
    : m_importParams(kTsapfuncimplListCapacity),
      m_exportParams(kTsapfuncimplListCapacity),
      m_changingParams(kTsapfuncimplListCapacity),
      m_tableParams(kTsapfuncimplListCapacity) {}

TRepSAPFunction::TRepSAPFunction(const QvUString& name, const QvUString& description) : TRepSAPFunction() {
    m_name = name;
    m_description = description;
}

// The function owns its parameters. Bindings borrow them as their definitions, so a function has
// to outlive the bindings that refer to it.
TRepSAPFunction::~TRepSAPFunction() {
    m_importParams.clearAndDestroy();
    m_exportParams.clearAndDestroy();
    m_changingParams.clearAndDestroy();
    m_tableParams.clearAndDestroy();
}

void TRepSAPFunction::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Restores the repository from the context; the parameters in the lists are read as part of the
// field block.
void TRepSAPFunction::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Identity is the function id, so a function under a new name is still the same one.
int TRepSAPFunction::operator==(const TRepositObject& other) const {
    const auto* function = dynamic_cast<const TRepSAPFunction*>(&other);
    return function && other.IsInstanceOf(GetRuntimeClass()) && function->m_functionId == m_functionId ? 1
                                                                                                       : 0;
}

QvUString TRepSAPFunction::getObjectTypeName() const {
    return u"SAP Function";
}

int TRepSAPFunction::getLockValidateQuery(QvUString& query, int flag) {
    return buildLockQuery(*this, kFunctionLockHead, query, flag);
}

int TRepSAPFunction::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    return buildLastSavedQuery(kFunctionLastSavedHead, getObjectType(), id, query);
}

namespace {

// Appends a new deep copy of each element and skips nulls. The target's own elements stay in
// front; tsapfuncimplReplaceWithCopies is the variant that removes them first.
template <class P>
void tsapfuncimplAppendCopies(const RWTPtrOrderedVector<P>& from, RWTPtrOrderedVector<P>& to) {
    for (const P* p : from) {
        if (!p) continue;
        auto* copied = new P;
        p->copy(copied);
        to.append(copied);
    }
}

// Adds each structure once, compared by pointer: two parameters that share one structure give one
// entry. Ownership is released for every parameter, including those whose structure was in the
// list already, so that no parameter frees what the caller now owns.
template <class P>
void gatherFrom(RWTPtrOrderedVector<P>& params, RWTValOrderedVector<TRepSAPStructure*>& list) {
    for (P* p : params) {
        if (!p) continue;
        TRepSAPStructure* structure = p->m_structure.get();
        if (structure && !list.contains(structure)) list.append(structure);
        // A held structure is the caller's from now on.
        p->m_structure.release();
    }
}

}  // namespace

// The parameters are copied without their structures, as their own copy() clears that reference.
// They are appended, so the target should have no parameters yet; copying onto itself would walk a
// list while it grows.
void TRepSAPFunction::copy(TRepSAPFunction* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_functionId = m_functionId;
    target->m_subjectId = m_subjectId;
    target->m_description = m_description;
    target->m_name = m_name;
    tsapfuncimplAppendCopies(m_importParams, target->m_importParams);
    tsapfuncimplAppendCopies(m_exportParams, target->m_exportParams);
    tsapfuncimplAppendCopies(m_changingParams, target->m_changingParams);
    tsapfuncimplAppendCopies(m_tableParams, target->m_tableParams);
}

// Hands the structures of all four lists to the caller, which has to free those that were held.
// The list may already contain entries; they are kept and not added twice.
void TRepSAPFunction::gatherAllDefinitions(RWTValOrderedVector<TRepSAPStructure*>* list) {
    if (!QVASSERT(list != nullptr)) return;
    gatherFrom(m_importParams, *list);
    gatherFrom(m_exportParams, *list);
    gatherFrom(m_changingParams, *list);
    gatherFrom(m_tableParams, *list);
}

// The table kind and unknown kinds have no scalar list and give null. handleElement relies on this
// to refuse a scalar parameter whose TYPE fits nowhere.
RWTPtrOrderedVector<TRepSAPFuncParam>* TRepSAPFunction::getParamList(uint32_t kind) {
    switch (kind) {
        case SAP_PARAM_IMPORT:
            return &m_importParams;
        case SAP_PARAM_EXPORT:
            return &m_exportParams;
        case SAP_PARAM_CHANGING:
            return &m_changingParams;
        default:
            return nullptr;
    }
}

// Names are searched only within one kind, so an import and an export parameter may have the same
// name. The table kind is a caller's mistake here; getTableParameter serves it.
TRepSAPFuncParam* TRepSAPFunction::getParameter(const QvUString& name, uint32_t kind) const {
    if (!QVASSERT(kind != SAP_PARAM_TABLE)) return nullptr;
    // getParamList is not const because handleElement appends through it. Here the list is only
    // read, so casting const away changes nothing.
    auto* self = const_cast<TRepSAPFunction*>(this);
    const RWTPtrOrderedVector<TRepSAPFuncParam>* list = self->getParamList(kind);
    return list ? findByName(*list, name) : nullptr;
}

TRepSAPTableParam* TRepSAPFunction::getTableParameter(const QvUString& name) const {
    return findByName(m_tableParams, name);
}

// Writes the three scalar lists and then the tables. The order is not needed to read them back,
// since each parameter carries its kind in TYPE. The first parameter that fails ends the export
// with -1.
int TRepSAPFunction::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPFUNCTION, newNode);
    node.setAttribute(XA_NAME, m_name);
    node.setAttribute(XA_DESCRIPTION, m_description);
    if (tsapfuncimplExportLive(m_importParams, node, context, false) != 0) return -1;
    if (tsapfuncimplExportLive(m_exportParams, node, context, false) != 0) return -1;
    if (tsapfuncimplExportLive(m_changingParams, node, context, false) != 0) return -1;
    return tsapfuncimplExportLive(m_tableParams, node, context, false);
}

// Follows the same steps as a structure: name, place, repository, new id, and saving on the
// mapping last. The parameters follow as child elements.
int TRepSAPFunction::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    m_description = context->getAttrValue(attrName(XA_DESCRIPTION));
    m_name = context->getAttrValue(attrName(XA_NAME));
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_FUNCTION_NO_NAME));
        return 0;
    }
    auto* mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentObject());
    if (!mapping) return refuseOutOfPlace(context, u"outside a MAPPING");
    TRepositoryBase* repository = mapping->getRepository();
    if (!QVASSERT(repository != nullptr)) return failWithoutReport(context);
    m_repository = repository;
    m_subjectId = repository->getProjId();
    if (drawImportId(context, repository, kFunctionSequence, m_functionId) != 0) return 0;
    // Function instances later in the document find the function by name in this saved data.
    context->saveData(mapping, new TXmlImpStoreData(XE_SAPFUNCTION, QvUString(), this));
    return 1;
}

// Creates the parameter, then puts it into the list that its TYPE names. The child constructs
// itself first, because its kind is known only after its attributes have been read.
TRepositObject* TRepSAPFunction::handleElement(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId != XE_SAPFUNCPARAM && elementId != XE_SAPTABLEPARAM)
        return refuseOutOfPlace(context, u"inside SAPFUNCTION"), nullptr;
    TRepositObject* child = createChild(context);
    if (!child) return nullptr;
    if (elementId == XE_SAPFUNCPARAM) {
        auto* param = dynamic_cast<TRepSAPFuncParam*>(child);
        RWTPtrOrderedVector<TRepSAPFuncParam>* list = param ? getParamList(param->m_kind) : nullptr;
        // Reached with a null list when a scalar parameter has the table kind, none, or an unknown
        // kind. refusePlacing reports that and frees the child, so param must not be used
        // afterwards.
        if (!QVASSERT(param != nullptr) || !list) {
            refusePlacing(context, child, param ? param->m_name : QvUString(), param ? param->m_kind : 0);
            return nullptr;
        }
        list->append(param);
        return param;
    }
    if (elementId == XE_SAPTABLEPARAM) {
        auto* param = dynamic_cast<TRepSAPTableParam*>(child);
        // A table element has to state the table kind itself. The element name alone is not
        // enough, and a table parameter declared as import is refused.
        if (!QVASSERT(param != nullptr) || param->m_kind != SAP_PARAM_TABLE) {
            refusePlacing(context, child, param ? param->m_name : QvUString(), param ? param->m_kind : 0);
            return nullptr;
        }
        m_tableParams.append(param);
        return param;
    }
    refusePlacing(context, child, QvUString(), 0);
    return nullptr;
}

// ---- function names ----

const QvField<TRepSAPFuncName> TRepSAPFuncName::s_fields[] = {
    {0, &TRepSAPFuncName::m_name},
    {1, &TRepSAPFuncName::m_functionId},
};

TRepSAPFuncName::~TRepSAPFuncName() = default;

void TRepSAPFuncName::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPFuncName::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Entries are matched by function id, so one whose name has changed still equals its older entry.
int TRepSAPFuncName::operator==(const TRepositObject& other) const {
    const auto* entry = dynamic_cast<const TRepSAPFuncName*>(&other);
    return entry && other.IsInstanceOf(GetRuntimeClass()) && entry->m_functionId == m_functionId ? 1 : 0;
}

void TRepSAPFuncName::copy(TRepSAPFuncName* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_functionId = m_functionId;
    target->m_name = m_name;
}

// ---- field bindings ----

const QvField<TRepSAPFuncInstanceParamFld> TRepSAPFuncInstanceParamFld::s_fields[] = {
    {0, &TRepSAPFuncInstanceParamFld::m_name},
    {1, &TRepSAPFuncInstanceParamFld::m_value},
    {2, &TRepSAPFuncInstanceParamFld::m_valueKind},
};

namespace {
// VALUETYPE says how VALUE is to be read, for example as a constant or as the name of a variable,
// so the two belong together.
constexpr sapxml::AttrRow<TRepSAPFuncInstanceParamFld> kFieldBindingAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPFuncInstanceParamFld::m_name},
    {sapxml::XA_VALUE, &TRepSAPFuncInstanceParamFld::m_value},
    {sapxml::XA_VALUETYPE, &TRepSAPFuncInstanceParamFld::m_valueKind, sapxml::AttrKind::ValueKind},
};
}  // namespace

TRepSAPFuncInstanceParamFld::~TRepSAPFuncInstanceParamFld() = default;

void TRepSAPFuncInstanceParamFld::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPFuncInstanceParamFld::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// A field binding is identified by the name of the field it fills, not by its value.
int TRepSAPFuncInstanceParamFld::operator==(const TRepositObject& other) const {
    const auto* field = dynamic_cast<const TRepSAPFuncInstanceParamFld*>(&other);
    return field && other.IsInstanceOf(GetRuntimeClass()) && field->m_name == m_name ? 1 : 0;
}

void TRepSAPFuncInstanceParamFld::copy(TRepSAPFuncInstanceParamFld* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_name = m_name;
    target->m_value = m_value;
    target->m_valueKind = m_valueKind;
}

int TRepSAPFuncInstanceParamFld::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    // A binding without a name is left out and counts as success. Written to the document, it
    // would make the import fail, because constructUsing refuses an empty name.
    if (m_name.isEmpty()) return 0;
    TXMLNode node = addElement(*parent, XE_SAPFUNCINSTANCEPARAMFLD, newNode);
    writeAttributes(node, *this, kFieldBindingAttrs);
    return 0;
}

// The repository is taken from the import context before the attributes are read; an empty name is
// the only content that is refused.
int TRepSAPFuncInstanceParamFld::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    readAttributes(context, *this, kFieldBindingAttrs);
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_PARAM_FIELD_NO_NAME));
        return 0;
    }
    return 1;
}

namespace {

// The field bindings of a binding: each child must be a field binding, appended to fields.
TRepositObject* handleFieldBinding(TImportContext* context,
                                   RWTPtrOrderedVector<TRepSAPFuncInstanceParamFld>& fields) {
    // Shared by scalar and table bindings, which both allow only field bindings as children. The
    // field is owned by the given list once appended; before that, a failure has to free it.
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() != sapxml::XE_SAPFUNCINSTANCEPARAMFLD)
        return sapxml::refuseOutOfPlace(context, u"inside a parameter binding"), nullptr;
    TRepositObject* child = createChild(context);
    if (!child) return nullptr;
    auto* field = dynamic_cast<TRepSAPFuncInstanceParamFld*>(child);
    if (!QVASSERT(field != nullptr)) {
        delete child;
        context->setError(1);
        return nullptr;
    }
    fields.append(field);
    return field;
}

// Name, value kind and value of a binding from the current element; 0 with an import error when
// the name is empty.
// The attributes both kinds of binding carry.
template <class B>
constexpr sapxml::AttrRow<B> kBindingAttrs[] = {
    {sapxml::XA_NAME, &B::m_name},
    {sapxml::XA_TYPE, &B::m_kind, sapxml::AttrKind::ParamKind},
    {sapxml::XA_VALUE, &B::m_value},
    {sapxml::XA_VALUETYPE, &B::m_valueKind, sapxml::AttrKind::ValueKind},
};

// The common first part of importing either kind of binding. It fills name and kind, which the
// callers then need to look up the definition, so it has to run before that lookup.
template <class B>
[[nodiscard]] int readBinding(B& binding, TImportContext* context, int emptyNameMessage) {
    using namespace sapxml;
    binding.changeReposit(context->getReposit());
    readAttributes(context, binding, kBindingAttrs<B>);
    if (binding.m_name.isEmpty()) {
        failImport(context, msgText(emptyNameMessage));
        return 0;
    }
    return 1;
}

// The instance whose element holds the binding being imported; null after an import error when
// the document put the binding elsewhere.
TRepSAPFunctionInstance* parentInstance(TImportContext* context) {
    // While a binding is being constructed it is not yet in any list, so its instance can be
    // reached only through the context's current object.
    auto* instance = dynamic_cast<TRepSAPFunctionInstance*>(context->getCurrentObject());
    if (!instance) sapxml::refuseOutOfPlace(context, u"outside a SAPFUNCTIONINSTANCE");
    return instance;
}

// A binding's element: its attributes, then its live field bindings.
template <class B>
[[nodiscard]] int exportBinding(B& binding, int elementId, TXMLNode* parent, TXMLExportContext& context,
                                TXMLNode* newNode) {
    using namespace sapxml;
    // Changes the binding as well as writing it: the kind is brought in line with the parameter's
    // definition first, so that TYPE agrees with the function. A null field binding raises an
    // assertion but does not stop the export.
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, elementId, newNode);
    // Without a definition the binding keeps the kind it has.
    if (auto* definition = binding.getParameter()) binding.m_kind = definition->m_kind;
    writeAttributes(node, binding, kBindingAttrs<B>);
    return tsapfuncimplExportLive(binding.m_fields, node, context, true);
}

}  // namespace

// ---- scalar bindings ----

const QvField<TRepSAPFuncInstanceParam> TRepSAPFuncInstanceParam::s_fields[] = {
    {0, &TRepSAPFuncInstanceParam::m_name},      qvHeldRef<&TRepSAPFuncInstanceParam::m_parameter>(1),
    {2, &TRepSAPFuncInstanceParam::m_kind},      {3, &TRepSAPFuncInstanceParam::m_value},
    {4, &TRepSAPFuncInstanceParam::m_valueKind}, qvAppendList<&TRepSAPFuncInstanceParam::m_fields>(5),
};

// Only the field bindings are freed by hand; the definition is left to the reference, which knows
// whether it holds or borrows it.
TRepSAPFuncInstanceParam::~TRepSAPFuncInstanceParam() {
    m_fields.clearAndDestroy();
}

void TRepSAPFuncInstanceParam::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// A definition stored in the archive is borrowed if it was read before as part of the function,
// and held otherwise.
void TRepSAPFuncInstanceParam::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Bindings are compared by name alone, so an import and an export binding of the same name would
// be equal; the instance keeps them in separate lists.
int TRepSAPFuncInstanceParam::operator==(const TRepositObject& other) const {
    const auto* binding = dynamic_cast<const TRepSAPFuncInstanceParam*>(&other);
    return binding && other.IsInstanceOf(GetRuntimeClass()) && binding->m_name == m_name ? 1 : 0;
}

// The fields are copied deeply, but the definition is shared: the copy borrows it, even if this
// binding holds it, and so must not outlive its owner. The fields are added to those the target
// already has.
void TRepSAPFuncInstanceParam::copy(TRepSAPFuncInstanceParam* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_name = m_name;
    target->m_value = m_value;
    target->m_valueKind = m_valueKind;
    target->m_kind = m_kind;
    target->m_parameter.set(m_parameter.get());
    tsapfuncimplAppendCopies(m_fields, target->m_fields);
}

TRepSAPFuncInstanceParamFld* TRepSAPFuncInstanceParam::getParamField(const QvUString& name) const {
    return findByName(m_fields, name);
}

int TRepSAPFuncInstanceParam::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    return exportBinding(*this, XE_SAPFUNCINSTANCEPARAM, parent, context, newNode);
}

// Reads the attributes, finds the enclosing instance and takes the definition from that instance's
// function. The instance has resolved its function before its children arrive, so a null function
// is asserted.
int TRepSAPFuncInstanceParam::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    if (!readBinding(*this, context, MSG_BINDING_NO_NAME)) return 0;
    TRepSAPFunctionInstance* instance = parentInstance(context);
    if (!instance) return 0;
    // A parameter the function lacks leaves the binding without definition. A scalar binding of
    // the table kind has none either; the instance refuses to place it.
    TRepSAPFunction* function = instance->getFunction();
    // The table kind is kept away from getParameter, which would raise an assertion for it.
    if (QVASSERT(function != nullptr) && m_kind != SAP_PARAM_TABLE)
        m_parameter.set(function->getParameter(m_name, m_kind));
    return 1;
}

TRepositObject* TRepSAPFuncInstanceParam::handleElement(TImportContext* context) {
    return handleFieldBinding(context, m_fields);
}

// ---- table bindings ----

const QvField<TRepSAPTableInstanceParam> TRepSAPTableInstanceParam::s_fields[] = {
    {0, &TRepSAPTableInstanceParam::m_name},
    qvHeldRef<&TRepSAPTableInstanceParam::m_parameter>(1),
    {2, &TRepSAPTableInstanceParam::m_kind},
    {3, &TRepSAPTableInstanceParam::m_value},
    {4, &TRepSAPTableInstanceParam::m_valueKind},
    {5, &TRepSAPTableInstanceParam::m_number},
    qvAppendList<&TRepSAPTableInstanceParam::m_fields>(6),
};

TRepSAPTableInstanceParam::~TRepSAPTableInstanceParam() {
    m_fields.clearAndDestroy();
}

// m_number is kept in the archive but has no XML attribute, so a document does not carry it.
void TRepSAPTableInstanceParam::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPTableInstanceParam::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// The same rule as for scalar bindings: the name decides, and value and fields are not compared.
int TRepSAPTableInstanceParam::operator==(const TRepositObject& other) const {
    const auto* binding = dynamic_cast<const TRepSAPTableInstanceParam*>(&other);
    return binding && other.IsInstanceOf(GetRuntimeClass()) && binding->m_name == m_name ? 1 : 0;
}

void TRepSAPTableInstanceParam::copy(TRepSAPTableInstanceParam* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_name = m_name;
    target->m_value = m_value;
    target->m_valueKind = m_valueKind;
    target->m_parameter.set(m_parameter.get());
    tsapfuncimplAppendCopies(m_fields, target->m_fields);
}

TRepSAPFuncInstanceParamFld* TRepSAPTableInstanceParam::getParamField(const QvUString& name) const {
    return findByName(m_fields, name);
}

int TRepSAPTableInstanceParam::exportXMLNode(TXMLNode* parent, TXMLExportContext& context,
                                             TXMLNode* newNode) {
    using namespace sapxml;
    return exportBinding(*this, XE_SAPTABLEINSTANCEPARAM, parent, context, newNode);
}

// The kind is not checked here; the instance's handleElement refuses a table binding that does not
// state the table kind.
int TRepSAPTableInstanceParam::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    if (!readBinding(*this, context, MSG_TABLE_BINDING_NO_NAME)) return 0;
    TRepSAPFunctionInstance* instance = parentInstance(context);
    if (!instance) return 0;
    TRepSAPFunction* function = instance->getFunction();
    // A name that is not among the function's tables leaves the binding without a definition, and
    // the import goes on. On export such a binding then keeps its own kind.
    if (QVASSERT(function != nullptr)) m_parameter.set(function->getTableParameter(m_name));
    return 1;
}

TRepositObject* TRepSAPTableInstanceParam::handleElement(TImportContext* context) {
    return handleFieldBinding(context, m_fields);
}

// ---- function instances ----

const QvField<TRepSAPFunctionInstance> TRepSAPFunctionInstance::s_fields[] = {
    {0, &TRepSAPFunctionInstance::m_functionId},
    qvHeldRef<&TRepSAPFunctionInstance::m_function>(1),
    {2, &TRepSAPFunctionInstance::m_functionInstanceId},
    {3, &TRepSAPFunctionInstance::m_dsqInstanceId},
    qvAppendList<&TRepSAPFunctionInstance::m_importParams>(4),
    qvAppendList<&TRepSAPFunctionInstance::m_exportParams>(5),
    qvAppendList<&TRepSAPFunctionInstance::m_changingParams>(6),
    qvAppendList<&TRepSAPFunctionInstance::m_tableParams>(7),
};

TRepSAPFunctionInstance::TRepSAPFunctionInstance()
    : m_importParams(kTsapfuncimplListCapacity),
      m_exportParams(kTsapfuncimplListCapacity),
      m_changingParams(kTsapfuncimplListCapacity),
      m_tableParams(kTsapfuncimplListCapacity) {}

// Frees the bindings. The function they refer to is freed only if m_function holds it.
TRepSAPFunctionInstance::~TRepSAPFunctionInstance() {
    m_importParams.clearAndDestroy();
    m_exportParams.clearAndDestroy();
    m_changingParams.clearAndDestroy();
    m_tableParams.clearAndDestroy();
}

void TRepSAPFunctionInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The function may come with the archive: m_function holds it if it was new there and borrows it
// after a back-reference.
void TRepSAPFunctionInstance::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Two calls of the same function are different instances; the instance id tells them apart, not
// the function id.
int TRepSAPFunctionInstance::operator==(const TRepositObject& other) const {
    const auto* instance = dynamic_cast<const TRepSAPFunctionInstance*>(&other);
    return instance && other.IsInstanceOf(GetRuntimeClass()) &&
                   instance->m_functionInstanceId == m_functionInstanceId
               ? 1
               : 0;
}

namespace {

// The old elements of the target are freed before the copies are added, so the two lists must not
// be the same one. A target with two bindings and a source with three ends up with three.
template <class B>
void tsapfuncimplReplaceWithCopies(const RWTPtrOrderedVector<B>& from, RWTPtrOrderedVector<B>& to) {
    to.clearAndDestroy();
    tsapfuncimplAppendCopies(from, to);
}

}  // namespace

// Here the target's bindings are replaced, not extended as in the copy methods of functions and
// bindings. The self check matters for that reason: clearing the target would otherwise destroy
// the source.
void TRepSAPFunctionInstance::copy(TRepSAPFunctionInstance* target) const {
    if (!QVASSERT(target != nullptr) || target == this) return;
    target->m_functionId = m_functionId;
    // The copy borrows the function even when this instance holds it, so the holder has to live at
    // least as long as the copy.
    target->m_function.set(m_function.get());
    target->m_functionInstanceId = m_functionInstanceId;
    target->m_dsqInstanceId = m_dsqInstanceId;
    tsapfuncimplReplaceWithCopies(m_importParams, target->m_importParams);
    tsapfuncimplReplaceWithCopies(m_exportParams, target->m_exportParams);
    tsapfuncimplReplaceWithCopies(m_changingParams, target->m_changingParams);
    tsapfuncimplReplaceWithCopies(m_tableParams, target->m_tableParams);
}

// Looks in one list only, with case. The name of an export parameter is not found here even if the
// function has it.
TRepSAPFuncInstanceParam* TRepSAPFunctionInstance::getImportParam(const QvUString& name) const {
    return findByName(m_importParams, name);
}

TRepSAPFuncInstanceParam* TRepSAPFunctionInstance::getExportParam(const QvUString& name) const {
    return findByName(m_exportParams, name);
}

TRepSAPFuncInstanceParam* TRepSAPFunctionInstance::getChangingParam(const QvUString& name) const {
    return findByName(m_changingParams, name);
}

TRepSAPTableInstanceParam* TRepSAPFunctionInstance::getTableParam(const QvUString& name) const {
    return findByName(m_tableParams, name);
}

// Writes function and qualifier by name, since an import assigns its own function ids. Element and
// attributes are begun before the lookups, so a failed export can leave an incomplete node under
// parent.
int TRepSAPFunctionInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPFUNCTIONINSTANCE, newNode);
    auto* mapping = dynamic_cast<TLoaderMapping*>(context.getParentObject());
    if (!QVASSERT(mapping != nullptr)) return -1;
    // An instance may know its function only by id. It is then fetched once from the repository,
    // in the mapping's subject, and kept for later calls.
    if (!m_function.get()) {
        TRepositoryBase* repository = context.getReposit();
        if (!QVASSERT(repository != nullptr)) return -1;
        TRepSAPFunction* fetched = nullptr;
        const int status =
            repository->fetchSAPFunction(mapping->getSubjectId(0), m_functionId, fetched, 0, 0, 0);
        if (status != 0) {
            // A failed fetch may still have delivered an object, and it has no other owner;
            // deleting a null pointer does nothing.
            delete fetched;
            context << msgText(MSG_UNKNOWN_FUNCTION);
            return -1;
        }
        // The fetched function is ours to keep.
        m_function.hold(fetched);
    }
    // Covers a fetch that reported success but delivered no function; the name below is read
    // through this pointer.
    if (!QVASSERT(m_function.get() != nullptr)) return -1;
    node.setAttribute(XA_FUNCTIONNAME, m_function.get()->getName());
    TWidgetInstance* dsq = mapping->getWidgetInstance(m_dsqInstanceId);
    if (!QVASSERT(dsq != nullptr)) return -1;
    node.setAttribute(XA_DSQINSTNAME, dsq->getInstanceName());
    // The bindings are written in the same order of kinds as the function's parameters. Their
    // field bindings and deleted marks are handled by the bindings and the shared helper.
    if (tsapfuncimplExportLive(m_importParams, node, context, true) != 0) return -1;
    if (tsapfuncimplExportLive(m_exportParams, node, context, true) != 0) return -1;
    if (tsapfuncimplExportLive(m_changingParams, node, context, true) != 0) return -1;
    return tsapfuncimplExportLive(m_tableParams, node, context, true);
}

// Resolves two names into references: the qualifier among the instances of the mapping, and the
// function among those imported before under the same mapping. The bindings come afterwards as
// children and rely on m_function being set.
int TRepSAPFunctionInstance::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TLoaderMapping* mapping = context->getCurrentMapping();
    TWidgetInstance* dsq = nullptr;
    QvUString functionName;
    // The names may appear in either order. The qualifier is resolved at once, while the function
    // name is kept until the loop has ended; other attributes are ignored.
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case XA_DSQINSTNAME:
                if (!QVASSERT(mapping != nullptr)) return failWithoutReport(context);
                dsq = mapping->findInstanceByName(attribute.getValue(), kERPDSQWidgetType);
                if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
                m_dsqInstanceId = dsq->getObjectId();
                break;
            case XA_FUNCTIONNAME:
                functionName = attribute.getValue();
                break;
            default:
                break;
        }
    }
    if (!QVASSERT(mapping != nullptr)) return failWithoutReport(context);
    // Without saved data there is no imported function to find, and the check of m_functionId
    // below reports it.
    if (TXmlImpStoreDataList* data = context->retrieveData(mapping)) {
        for (const TXmlImpStoreData* datum : *data) {
            if (!QVASSERT(datum != nullptr)) continue;
            TRepositObject* value = datum->getObject();
            if (!QVASSERT(value != nullptr)) continue;
            if (value->getObjectType() != REP_OBJTYPE_SAP_FUNCTION) continue;
            auto* function = dynamic_cast<TRepSAPFunction*>(value);
            if (!QVASSERT(function != nullptr)) continue;
            // Ignores case and stops at the first match, in contrast to findImportedStructure,
            // where the last one wins.
            if (function->getName().equalsIgnoreCase(functionName)) {
                m_functionId = function->getFunctionId();
                // Borrowed: the function was saved on the mapping by its own import and is not
                // freed with this instance.
                m_function.set(function);
                break;
            }
        }
    }
    // An element without DSQINSTNAME names no qualifier to attach to.
    if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
    // Both are needed: the id is what the archive keeps as the link, and the bindings look up
    // their definitions through the function.
    if (m_functionId == 0 || !m_function.get())
        return failImport(context, msgText(MSG_FUNCTION_NOT_IMPORTED)), 0;
    // Saved on the qualifier, not on the mapping, under its element id. As elsewhere, this is the
    // last step, so an instance that failed is never left in the saved data.
    context->saveData(dsq, new TXmlImpStoreData(XE_SAPFUNCTIONINSTANCE, QvUString(), this));
    return 1;
}

// Creates the binding and sorts it into a list by the kind it read from TYPE, the same way the
// function places its parameters. The returned binding is owned by that list.
TRepositObject* TRepSAPFunctionInstance::handleElement(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId != XE_SAPFUNCINSTANCEPARAM && elementId != XE_SAPTABLEINSTANCEPARAM)
        return refuseOutOfPlace(context, u"inside SAPFUNCTIONINSTANCE"), nullptr;
    TRepositObject* child = createChild(context);
    if (!child) return nullptr;
    if (elementId == XE_SAPFUNCINSTANCEPARAM) {
        auto* binding = dynamic_cast<TRepSAPFuncInstanceParam*>(child);
        RWTPtrOrderedVector<TRepSAPFuncInstanceParam>* list = nullptr;
        // The list stays null for the table kind, none and unknown kinds, and for a child of the
        // wrong class; the four cases are refused together below.
        if (QVASSERT(binding != nullptr)) {
            if (binding->m_kind == SAP_PARAM_IMPORT) list = &m_importParams;
            if (binding->m_kind == SAP_PARAM_EXPORT) list = &m_exportParams;
            if (binding->m_kind == SAP_PARAM_CHANGING) list = &m_changingParams;
        }
        if (!list) {
            refusePlacing(context, child, binding ? binding->m_name : QvUString(),
                          binding ? binding->m_kind : 0);
            return nullptr;
        }
        list->append(binding);
        return binding;
    }
    if (elementId == XE_SAPTABLEINSTANCEPARAM) {
        auto* binding = dynamic_cast<TRepSAPTableInstanceParam*>(child);
        // A table binding must state the table kind. A missing TYPE is refused as well, unless the
        // kind a new binding starts with is already the table kind.
        if (!QVASSERT(binding != nullptr) || binding->m_kind != SAP_PARAM_TABLE) {
            refusePlacing(context, child, binding ? binding->m_name : QvUString(),
                          binding ? binding->m_kind : 0);
            return nullptr;
        }
        m_tableParams.append(binding);
        return binding;
    }
    QVASSERT(false);
    refusePlacing(context, child, QvUString(), 0);
    return nullptr;
}
