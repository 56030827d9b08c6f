/*
 * Holds the data of a source's joins, links, multi-value links and multi-value link relations, and
 * moves it between memory, the archive, XML documents and copies. TRepSEBLInfo owns four lists of
 * such objects; the element classes hold mostly plain texts, whose XML attributes are driven by
 * tables of member pointers. A relation refers to multi-value links by number and to a source
 * field by pointer, so both need care whenever data moves. On import, handleElement turns link
 * names into ids and parks the field name, and onPostCreate binds the field once the source's
 * fields exist. After a copy, updateMVLinks rebinds the relations to another source by field name.
 */
#include "reposit/dimensional_erp/tseblbcimpl.h"

#include <iterator>
#include <string>
#include <unordered_map>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepSEBLJoin, TRepositObject, CLASSID_TRepSEBLJoin)
QV_IMPLEMENT_SERIAL(TRepSEBLMVLinkRel, TRepositObject, CLASSID_TRepSEBLMVLinkRel)
QV_IMPLEMENT_SERIAL(TRepSEBLMVLink, TRepositObject, CLASSID_TRepSEBLMVLink)
QV_IMPLEMENT_SERIAL(TRepSEBLLink, TRepositObject, CLASSID_TRepSEBLLink)
QV_IMPLEMENT_SERIAL(TRepSEBLInfo, TRepositObject, CLASSID_TRepSEBLInfo)

namespace {

// Starting capacity handed to the info's four lists and to the scratch list of FieldIndex. It is a
// sizing hint and not a limit, since the vectors grow as elements are appended.
constexpr size_t kTseblbcimplListCapacity = 64;

// Element ids of the vocabulary.
enum : int {
    // These numbers must agree with the vocabulary: exports pass them to addElement, and
    // handleElement compares the incoming element id with them to choose the list a child goes
    // into.
    TSEBLBCIMPL_XE_SEBLJOIN = 83,
    TSEBLBCIMPL_XE_SEBLLINK = 84,
    TSEBLBCIMPL_XE_SEBLMVLINK = 85,
    TSEBLBCIMPL_XE_SEBLMVLINKREL = 86,
    TSEBLBCIMPL_XE_SEBLSRCINFO = 87,
};

// Attribute ids of the vocabulary.
enum : int {
    // The same number serves to write an attribute and to recognise it on import, so both
    // directions change together. Some ids are shared between elements, for example PRIMARYID by
    // links and multi-value links.
    TSEBLBCIMPL_XA_BCNAME = 7,
    TSEBLBCIMPL_XA_CHILDBC = 11,
    TSEBLBCIMPL_XA_DESTBC = 46,
    TSEBLBCIMPL_XA_DESTBCBASETABLE = 47,
    TSEBLBCIMPL_XA_DESTCOL = 48,
    TSEBLBCIMPL_XA_DESTLINK = 49,
    TSEBLBCIMPL_XA_DESTMVLINK = 50,
    TSEBLBCIMPL_XA_FIELD = 70,
    TSEBLBCIMPL_XA_FKTABLE = 79,
    TSEBLBCIMPL_XA_INTERCHILDCOL = 113,
    TSEBLBCIMPL_XA_INTERPARENTCOL = 114,
    TSEBLBCIMPL_XA_INTERTABLE = 115,
    TSEBLBCIMPL_XA_MVLINK = 164,
    TSEBLBCIMPL_XA_NAME = 165,
    TSEBLBCIMPL_XA_OUTERJOINREL = 182,
    TSEBLBCIMPL_XA_PARENTBC = 195,
    TSEBLBCIMPL_XA_PKTABLE = 205,
    TSEBLBCIMPL_XA_PRIMARYID = 212,
    TSEBLBCIMPL_XA_SRCCOL = 279,
    TSEBLBCIMPL_XA_SRCFIELD = 282,
    TSEBLBCIMPL_XA_SRCMVLINK = 285,
};

// The datum a relation's field name is parked under until the fields exist.
constexpr int kFieldDatumId = TSEBLBCIMPL_XA_SRCFIELD;

// The %s takes the field name exactly as the document gave it; onPostCreate formats and reports
// this before it stops the binding.
constexpr const QvUChar* kUnboundFieldText = u"Error: Field %s refered by multivalued link not found";

// The text attributes of an element, in the order they are written.
template <class T>
struct TextAttr {
    // Pairing an attribute id with a pointer to member lets one table drive both writeTexts and
    // readTexts, so a text added to a table is exported and imported without further code.
    int attributeId;
    QvUString T::*member;
};

// The join's texts; OUTERJOINREL goes last, as a word.
constexpr TextAttr<TRepSEBLJoin> kJoinTexts[] = {
    {TSEBLBCIMPL_XA_NAME, &TRepSEBLJoin::m_name},       {TSEBLBCIMPL_XA_PKTABLE, &TRepSEBLJoin::m_pkTable},
    {TSEBLBCIMPL_XA_FKTABLE, &TRepSEBLJoin::m_fkTable}, {TSEBLBCIMPL_XA_SRCCOL, &TRepSEBLJoin::m_srcCol},
    {TSEBLBCIMPL_XA_DESTCOL, &TRepSEBLJoin::m_destCol},
};

// The link's m_id has no row here because the number is not exported: relations name their links
// in the document, and handleElement gives a fresh id to each link it reads.
constexpr TextAttr<TRepSEBLMVLink> kMVLinkTexts[] = {
    {TSEBLBCIMPL_XA_BCNAME, &TRepSEBLMVLink::m_bcName},
    {TSEBLBCIMPL_XA_MVLINK, &TRepSEBLMVLink::m_name},
    {TSEBLBCIMPL_XA_DESTLINK, &TRepSEBLMVLink::m_destLink},
    {TSEBLBCIMPL_XA_DESTBC, &TRepSEBLMVLink::m_destBC},
    {TSEBLBCIMPL_XA_SRCFIELD, &TRepSEBLMVLink::m_srcField},
    {TSEBLBCIMPL_XA_PRIMARYID, &TRepSEBLMVLink::m_primaryId},
};

// Besides XML, this table drives reset, bitwiseCopy and deepCopy of a link, so a text left out
// here would also be missed by those three. The archive has its own table, s_fields, which must be
// extended separately.
constexpr TextAttr<TRepSEBLLink> kLinkTexts[] = {
    {TSEBLBCIMPL_XA_NAME, &TRepSEBLLink::m_name},
    {TSEBLBCIMPL_XA_PARENTBC, &TRepSEBLLink::m_parentBC},
    {TSEBLBCIMPL_XA_CHILDBC, &TRepSEBLLink::m_childBC},
    {TSEBLBCIMPL_XA_DESTBCBASETABLE, &TRepSEBLLink::m_destBCBaseTable},
    {TSEBLBCIMPL_XA_SRCCOL, &TRepSEBLLink::m_srcCol},
    {TSEBLBCIMPL_XA_DESTCOL, &TRepSEBLLink::m_destCol},
    {TSEBLBCIMPL_XA_INTERCHILDCOL, &TRepSEBLLink::m_interChildCol},
    {TSEBLBCIMPL_XA_INTERPARENTCOL, &TRepSEBLLink::m_interParentCol},
    {TSEBLBCIMPL_XA_INTERTABLE, &TRepSEBLLink::m_interTable},
    {TSEBLBCIMPL_XA_PRIMARYID, &TRepSEBLLink::m_primaryId},
};

using xmlhlp::addElement;
using xmlhlp::attrName;

template <class T, size_t N>
void writeTexts(TXMLNode& node, const T& object, const TextAttr<T> (&table)[N]) {
    // Each row is handed to the node in table order, empty texts included; no value is filtered
    // here.
    for (const TextAttr<T>& row : table)
        node.setAttribute(static_cast<unsigned>(row.attributeId), object.*row.member);
}

// Reads every attribute of the element that the table names; others are passed over.
template <class T, size_t N, class Other>
void readTexts(TImportContext* context, T& object, const TextAttr<T> (&table)[N], Other other) {
    // The loop runs over the document's attributes and not over the table, so their order does not
    // matter and a member whose attribute is absent keeps the value it had. If an id came twice,
    // the later value would stand.
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const int id = attribute.getAttributeID();
        bool known = false;
        for (const TextAttr<T>& row : table) {
            if (row.attributeId == id) {
                object.*row.member = attribute.getValue();
                known = true;
                break;
            }
        }
        // What the table does not know goes to the caller's function: a join picks out its
        // outer-join flag there, while links and multi-value links pass an empty function and so
        // ignore it.
        if (!known) other(attribute);
    }
}

// The source's fields by folded name, the first of a name in the order the source's own look-up
// by name meets them; built once, so that binding many relations takes no walk per relation.
class FieldIndex {
  public:
    // Walks the source's unordered field set when there is one and otherwise gathers the fields
    // into a temporary list. The fields are borrowed in both cases, so an index must not outlive
    // them; both users build it as a local for one pass.
    explicit FieldIndex(const TRepSource& source) {
        if (const TSourceFieldSortedVector* set = source.getUnorderedFields()) {
            for (TSourceField* f : *set) add(f);
            return;
        }
        RWTValOrderedVector<TTableField*> all(kTseblbcimplListCapacity);
        source.getAllSourceFields(nullptr, all);
        for (TTableField* f : all) add(f);
    }
    // The name is folded in the same way as the keys, so the look-up matches names that fold
    // alike. Null means that no field has such a name.
    TTableField* find(const QvUString& name) const {
        const auto it = m_byName.find(qvUFoldText(name));
        return it == m_byName.end() ? nullptr : it->second;
    }

  private:
    void add(TTableField* f) {
        // emplace leaves an existing key alone, which is what makes the first field of a name win:
        // if two fields fold to the same text, the second is dropped from the index.
        if (f) m_byName.emplace(qvUFoldText(f->m_name), f);
    }
    std::unordered_map<std::u16string, TTableField*> m_byName;
};

// The repository part is the object's; a copy made by deepCopy starts with a fresh one.
template <class T>
T* tseblbcimplNewOfClass() {
    // The object comes from the class's runtime factory and is checked before use. QVASSERT yields
    // its condition, so the same line reports a wrong class and frees the object; callers get null
    // and must test for it.
    TObject* object = T::staticRuntimeClass()->CreateObject();
    auto* made = dynamic_cast<T*>(object);
    if (!QVASSERT(made != nullptr)) delete object;
    return made;
}

}  // namespace

// The relation's field in the archive: a back-reference borrows the field its source read
// earlier; a field met for the first time came along with this relation alone and stays with it.
// Another kind, or a second value, fails the read.
struct TSEBLFieldOps {
    static void write(QvArchive& ar, const TRepSEBLMVLinkRel& rel, short tag) {
        ar.writeObject(tag, rel.m_field);
    }
    static void read(QvArchive& ar, TRepSEBLMVLinkRel& rel) {
        // Both members are checked because a borrowed field sets m_field alone, while an owned one
        // sets m_keptField as well. Accepting a second value would replace a field already bound.
        if (rel.m_field != nullptr || rel.m_keptField) {
            qvFailRead(ar);
            return;
        }
        TObject* object = ar.readObject();
        // Asked directly after readObject, since the answer concerns the object just read; it
        // decides below who must delete it.
        const bool borrowed = ar.wasBackReference() != 0;
        // A null leaves the relation without a field, as when the field is absent.
        if (object == nullptr) return;
        auto* field = dynamic_cast<TSourceField*>(object);
        if (!field) {
            // A borrowed object belongs to whoever read it first, so only one that arrived with
            // this relation may be deleted before the read is failed.
            if (!borrowed) delete object;
            qvFailRead(ar);
            return;
        }
        rel.m_field = field;
        // m_field is the pointer the rest of the code uses; m_keptField merely adds ownership when
        // nobody else has the field. Keeping a borrowed field here would delete it twice.
        if (!borrowed) rel.m_keptField.reset(field);
    }
    static bool isEmpty(const TRepSEBLMVLinkRel& rel) { return rel.m_field == nullptr; }
    static constexpr QvFieldOps<TRepSEBLMVLinkRel> ops{&write, &read, &isEmpty};
};

// ---- joins ----

const QvField<TRepSEBLJoin> TRepSEBLJoin::s_fields[] = {
    {0, &TRepSEBLJoin::m_name},    {1, &TRepSEBLJoin::m_pkTable},
    {2, &TRepSEBLJoin::m_fkTable}, {3, &TRepSEBLJoin::m_outerJoin, qvAsUInt},
    {4, &TRepSEBLJoin::m_srcCol},  {5, &TRepSEBLJoin::m_destCol},
};

TRepSEBLJoin::~TRepSEBLJoin() = default;

// The base part is written first and then the tagged block; deserialize reads in the same order,
// and the two must stay in step. The other classes here follow the same pattern.
void TRepSEBLJoin::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSEBLJoin::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Joins count as equal when their foreign-key tables match, whatever their names and columns: two
// joins on the same m_fkTable with different m_srcCol are equal. operator< orders by the same
// member, so sorting and equality use one key.
int TRepSEBLJoin::operator==(const TRepSEBLJoin& other) const {
    return m_fkTable == other.m_fkTable ? 1 : 0;
}

int TRepSEBLJoin::operator<(const TRepSEBLJoin& other) const {
    return m_fkTable.str() < other.m_fkTable.str() ? 1 : 0;
}

// Clears the join's own values; the part held by TRepositObject is left as it is.
void TRepSEBLJoin::reset() {
    m_name.clear();
    m_pkTable.clear();
    m_fkTable.clear();
    m_outerJoin = 0;
    m_srcCol.clear();
    m_destCol.clear();
}

// Unlike deepCopy, this overwrites an existing object and takes the base part too. A null source,
// another class or the object itself is refused, and the target then stays unchanged.
void TRepSEBLJoin::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSEBLJoin*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_name = other->m_name;
    m_pkTable = other->m_pkTable;
    m_fkTable = other->m_fkTable;
    m_outerJoin = other->m_outerJoin;
    m_srcCol = other->m_srcCol;
    m_destCol = other->m_destCol;
}

// The result is a new object that the caller must own, or null when creation failed; deepCopyAll
// puts it into the list of the copied info.
TRepSEBLJoin* TRepSEBLJoin::deepCopy() const {
    TRepSEBLJoin* copy = tseblbcimplNewOfClass<TRepSEBLJoin>();
    if (!copy) return nullptr;
    copy->m_name = m_name;
    copy->m_pkTable = m_pkTable;
    copy->m_fkTable = m_fkTable;
    copy->m_outerJoin = m_outerJoin;
    copy->m_srcCol = m_srcCol;
    copy->m_destCol = m_destCol;
    return copy;
}

int TRepSEBLJoin::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TSEBLBCIMPL_XE_SEBLJOIN, newNode);
    writeTexts(node, *this, kJoinTexts);
    // The flag is a number and not a text, so it cannot stand in kJoinTexts; it is written
    // separately here and read back by the function that constructUsing passes to readTexts.
    node.setBoolAttribute(static_cast<unsigned>(TSEBLBCIMPL_XA_OUTERJOINREL), m_outerJoin);
    return 0;
}

// Takes the repository from the context and fills the members from the current element's
// attributes. The result 1 is what handleElement takes as success; another value makes it delete
// the object.
int TRepSEBLJoin::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 1;
    m_repository = context->getReposit();
    readTexts(context, *this, kJoinTexts, [this](const TXmlImpAttribute& attribute) {
        if (attribute.getAttributeID() == TSEBLBCIMPL_XA_OUTERJOINREL) m_outerJoin = attribute.getBoolValue();
    });
    return 1;
}

// ---- multi-value link relations ----

const QvField<TRepSEBLMVLinkRel> TRepSEBLMVLinkRel::s_fields[] = {
    {0, &TSEBLFieldOps::ops, qvIfNotEmpty},
    {1, &TRepSEBLMVLinkRel::m_srcMVLinkId},
    {2, &TRepSEBLMVLinkRel::m_destMVLinkId},
};

// m_keptField is not passed on: the new relation borrows the field and ownership stays with the
// relation that read it, so that one field is not deleted by two relations. The field must
// therefore outlive the borrower's use of it.
TRepSEBLMVLinkRel::TRepSEBLMVLinkRel(const TRepSEBLMVLinkRel& other)
    : TRepositObject(other),
      m_srcMVLinkId(other.m_srcMVLinkId),
      m_destMVLinkId(other.m_destMVLinkId),
      m_field(other.m_field) {}

// As with the copy constructor, only the pointer to the field is taken. A field that this relation
// owns itself stays in m_keptField and is freed with the relation.
TRepSEBLMVLinkRel& TRepSEBLMVLinkRel::operator=(const TRepSEBLMVLinkRel& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        m_srcMVLinkId = other.m_srcMVLinkId;
        m_destMVLinkId = other.m_destMVLinkId;
        m_field = other.m_field;
    }
    return *this;
}

TRepSEBLMVLinkRel::~TRepSEBLMVLinkRel() = default;

void TRepSEBLMVLinkRel::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSEBLMVLinkRel::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Relations are equal when they point to fields with the same id; the link ids play no part. The
// other object must also be an instance of this object's runtime class. A relation without a field
// equals nothing, not even itself.
int TRepSEBLMVLinkRel::operator==(const TRepositObject& other) const {
    const auto* rel = dynamic_cast<const TRepSEBLMVLinkRel*>(&other);
    if (!rel || !other.IsInstanceOf(GetRuntimeClass())) return 0;
    if (!m_field || !rel->m_field) return 0;
    return m_field->m_fieldId == rel->m_field->m_fieldId ? 1 : 0;
}

// Forgets the field without deleting it; if the relation owns the field, m_keptField holds it
// until the relation is destroyed.
void TRepSEBLMVLinkRel::reset() {
    m_field = nullptr;
    m_srcMVLinkId = 0;
    m_destMVLinkId = 0;
}

void TRepSEBLMVLinkRel::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSEBLMVLinkRel*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_field = other->m_field;
    m_srcMVLinkId = other->m_srcMVLinkId;
    m_destMVLinkId = other->m_destMVLinkId;
}

int TRepSEBLMVLinkRel::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    const auto* other = dynamic_cast<const TRepSEBLMVLinkRel*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // A field the target is already bound to is put back after the base copy, so copying does not
    // redirect a bound relation to the source object's field. With no field beforehand, whatever
    // the base copy leaves stands.
    TSourceField* own = m_field;
    const int copied = TRepositObject::copyObject(source, flags, copyEngine);
    if (own) m_field = own;
    return copied != 0 ? 1 : 0;
}

// The copy borrows the same field as this relation, so it still points into the original source
// until updateMVLinks binds it to a field of its own source.
TRepSEBLMVLinkRel* TRepSEBLMVLinkRel::deepCopy() const {
    TRepSEBLMVLinkRel* copy = tseblbcimplNewOfClass<TRepSEBLMVLinkRel>();
    if (!copy) return nullptr;
    copy->m_field = m_field;
    copy->m_srcMVLinkId = m_srcMVLinkId;
    copy->m_destMVLinkId = m_destMVLinkId;
    return copy;
}

// ---- multi-value links ----

const QvField<TRepSEBLMVLink> TRepSEBLMVLink::s_fields[] = {
    {0, &TRepSEBLMVLink::m_bcName},    {1, &TRepSEBLMVLink::m_name},   {2, &TRepSEBLMVLink::m_id},
    {3, &TRepSEBLMVLink::m_destLink},  {4, &TRepSEBLMVLink::m_destBC}, {5, &TRepSEBLMVLink::m_srcField},
    {6, &TRepSEBLMVLink::m_primaryId},
};

TRepSEBLMVLink::~TRepSEBLMVLink() = default;

void TRepSEBLMVLink::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSEBLMVLink::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Identity is the number that relations refer to, not the name: links with equal names and
// different ids are different.
int TRepSEBLMVLink::operator==(const TRepositObject& other) const {
    const auto* link = dynamic_cast<const TRepSEBLMVLink*>(&other);
    return link && other.IsInstanceOf(GetRuntimeClass()) && link->m_id == m_id ? 1 : 0;
}

void TRepSEBLMVLink::reset() {
    m_bcName.clear();
    m_name.clear();
    m_id = 0;
    m_destLink.clear();
    m_destBC.clear();
    m_srcField.clear();
    m_primaryId.clear();
}

void TRepSEBLMVLink::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSEBLMVLink*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_bcName = other->m_bcName;
    m_name = other->m_name;
    m_id = other->m_id;
    m_destLink = other->m_destLink;
    m_destBC = other->m_destBC;
    m_srcField = other->m_srcField;
    m_primaryId = other->m_primaryId;
}

// m_id is kept as it is, because the relations copied along with the links refer to them by that
// number; renumbering here would detach them.
TRepSEBLMVLink* TRepSEBLMVLink::deepCopy() const {
    TRepSEBLMVLink* copy = tseblbcimplNewOfClass<TRepSEBLMVLink>();
    if (!copy) return nullptr;
    copy->m_bcName = m_bcName;
    copy->m_name = m_name;
    copy->m_id = m_id;
    copy->m_destLink = m_destLink;
    copy->m_destBC = m_destBC;
    copy->m_srcField = m_srcField;
    copy->m_primaryId = m_primaryId;
    return copy;
}

int TRepSEBLMVLink::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TSEBLBCIMPL_XE_SEBLMVLINK, newNode);
    writeTexts(node, *this, kMVLinkTexts);
    return 0;
}

// Reads texts only. m_id is still unset at this point and is assigned by handleElement once the
// link has been placed in the list.
int TRepSEBLMVLink::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 1;
    m_repository = context->getReposit();
    readTexts(context, *this, kMVLinkTexts, [](const TXmlImpAttribute&) {});
    return 1;
}

// ---- links ----

const QvField<TRepSEBLLink> TRepSEBLLink::s_fields[] = {
    {0, &TRepSEBLLink::m_name},          {1, &TRepSEBLLink::m_parentBC},
    {2, &TRepSEBLLink::m_childBC},       {3, &TRepSEBLLink::m_destBCBaseTable},
    {4, &TRepSEBLLink::m_srcCol},        {5, &TRepSEBLLink::m_destCol},
    {6, &TRepSEBLLink::m_interChildCol}, {7, &TRepSEBLLink::m_interParentCol},
    {8, &TRepSEBLLink::m_interTable},    {9, &TRepSEBLLink::m_primaryId},
};

TRepSEBLLink::~TRepSEBLLink() = default;

void TRepSEBLLink::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSEBLLink::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Links have no number, so the name identifies them; it is compared as it stands, without the
// folding that field names get.
int TRepSEBLLink::operator==(const TRepositObject& other) const {
    const auto* link = dynamic_cast<const TRepSEBLLink*>(&other);
    return link && other.IsInstanceOf(GetRuntimeClass()) && link->m_name == m_name ? 1 : 0;
}

// Walking the table is enough because it covers the same ten members as s_fields, all of them
// texts. A member of another kind would need its own line here and in both copy methods.
void TRepSEBLLink::reset() {
    for (const auto& row : kLinkTexts) (this->*row.member).clear();
}

void TRepSEBLLink::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSEBLLink*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    for (const auto& row : kLinkTexts) this->*row.member = other->*row.member;
}

TRepSEBLLink* TRepSEBLLink::deepCopy() const {
    TRepSEBLLink* copy = tseblbcimplNewOfClass<TRepSEBLLink>();
    if (!copy) return nullptr;
    for (const auto& row : kLinkTexts) copy->*row.member = this->*row.member;
    return copy;
}

int TRepSEBLLink::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TSEBLBCIMPL_XE_SEBLLINK, newNode);
    writeTexts(node, *this, kLinkTexts);
    return 0;
}

int TRepSEBLLink::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 1;
    m_repository = context->getReposit();
    readTexts(context, *this, kLinkTexts, [](const TXmlImpAttribute&) {});
    return 1;
}

// ---- the info ----

struct TRepSEBLInfo::ImportIndex {
    // Maps a multi-value link's name, unfolded, to the id it was given during the import. It lives
    // from the first relation read until onPostCreate drops it.
    std::unordered_map<std::u16string, uint32_t> idByName;
    // Number of leading entries of m_mvLinks already in the map, and so also the position at which
    // indexing continues.
    size_t indexed = 0;
    const TRepSEBLMVLink* last = nullptr;  // the last link indexed, to notice a list changed behind us
};

namespace {
// An owned list written only when it holds something; what is read is appended.
template <auto M>
constexpr QvField<TRepSEBLInfo> infoList(short tag) {
    return {tag, &dimdetail::OwnedListOps<M>::ops, qvIfNotEmpty};
}

template <class E>
void deepCopyAll(const RWTPtrOrderedVector<E>& from, RWTPtrOrderedVector<E>& to) {
    // A null element or a failed copy is reported and left out, so the target list can end up
    // shorter than the source list but does not gain null entries.
    for (const E* e : from) {
        if (!QVASSERT(e != nullptr)) continue;
        E* made = e->deepCopy();
        if (QVASSERT(made != nullptr)) to.append(made);
    }
}

template <class E>
void engineCopyAll(const RWTPtrOrderedVector<E>& from, RWTPtrOrderedVector<E>& to) {
    for (E* e : from) {
        if (!QVASSERT(e != nullptr)) continue;
        // Goes through createDeepCopy, unlike deepCopyAll, which calls the class's own deepCopy.
        // The result has the base type, so its class is checked before the list takes it, and a
        // mismatch is deleted.
        TRepositObject* made = e->createDeepCopy(0, nullptr);
        auto* typed = dynamic_cast<E*>(made);
        if (!QVASSERT(typed != nullptr)) {
            delete made;
            continue;
        }
        to.append(typed);
    }
}
}  // namespace

// Relations (tag 2) precede the links (tag 3) they refer to. That works because a relation stores
// link ids and not pointers, so nothing has to be resolved while reading.
const QvField<TRepSEBLInfo> TRepSEBLInfo::s_fields[] = {
    {0, &TRepSEBLInfo::m_highestMVLinkId},    infoList<&TRepSEBLInfo::m_joins>(1),
    infoList<&TRepSEBLInfo::m_mvLinkRels>(2), infoList<&TRepSEBLInfo::m_mvLinks>(3),
    infoList<&TRepSEBLInfo::m_links>(4),
};

TRepSEBLInfo::TRepSEBLInfo()
    : m_joins(kTseblbcimplListCapacity),
      m_mvLinkRels(kTseblbcimplListCapacity),
      m_mvLinks(kTseblbcimplListCapacity),
      m_links(kTseblbcimplListCapacity) {}

// The vectors hold plain pointers and would not free their elements themselves, so the info
// deletes them here. An element must therefore sit in one info's list only.
TRepSEBLInfo::~TRepSEBLInfo() {
    m_joins.clearAndDestroy();
    m_mvLinkRels.clearAndDestroy();
    m_mvLinks.clearAndDestroy();
    m_links.clearAndDestroy();
}

void TRepSEBLInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSEBLInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Takes the number afresh from the ids of the links now in m_mvLinks instead of trusting the
// stored one: with ids 1, 2 and 5 it becomes 5.
void TRepSEBLInfo::setHighestMVLinkId() {
    m_highestMVLinkId = dimdetail::highestId(m_mvLinks, [](const TRepSEBLMVLink* l) { return l->m_id; });
}

// Looks at the four lists alone; a non-zero m_highestMVLinkId does not make the info non-empty.
// copyObject relies on this to refuse a target that already has elements.
int TRepSEBLInfo::isEmpty() const {
    return m_joins.isEmpty() && m_mvLinkRels.isEmpty() && m_mvLinks.isEmpty() && m_links.isEmpty() ? 1 : 0;
}

// Finds the first relation bound to a field with this id by a linear walk; relations without a
// field are passed over. The result stays owned by the list, and null means there is none.
TRepSEBLMVLinkRel* TRepSEBLInfo::getMVLinkRel(uint32_t fieldId) const {
    for (TRepSEBLMVLinkRel* rel : m_mvLinkRels) {
        if (!QVASSERT(rel != nullptr)) continue;
        if (rel->getField() && rel->getField()->m_fieldId == fieldId) return rel;
    }
    return nullptr;
}

TRepSEBLMVLink* TRepSEBLInfo::getMVLink(uint32_t id) const {
    for (TRepSEBLMVLink* link : m_mvLinks)
        if (link && link->m_id == id) return link;
    return nullptr;
}

// An unknown id gives an empty name, which a caller cannot tell from a link whose name is empty;
// use getMVLink where that matters.
QvUString TRepSEBLInfo::getMVLinkName(uint32_t id) const {
    const TRepSEBLMVLink* link = getMVLink(id);
    return link ? link->m_name : QvUString();
}

TRepSEBLLink* TRepSEBLInfo::getLink(const QvUString& name) const {
    for (TRepSEBLLink* link : m_links)
        if (link && link->m_name == name) return link;
    return nullptr;
}

// Rebinds the relations to the given source by field name, typically after a copy. The names are
// read through the old fields, so those must still exist when this is called.
void TRepSEBLInfo::updateMVLinks(TRepSource* source) {
    if (!QVASSERT(source != nullptr)) return;
    std::unique_ptr<FieldIndex> index;
    for (TRepSEBLMVLinkRel* rel : m_mvLinkRels) {
        if (!QVASSERT(rel != nullptr)) continue;
        const TSourceField* old = rel->getField();
        if (!old) continue;
        // Built at the first bound relation, so an info without any costs no walk over the
        // source's fields.
        if (!index) index = std::make_unique<FieldIndex>(*source);
        // When the source has no such field, or it is not a TSourceField, the result is null and
        // the relation becomes unbound; exportXMLNode then leaves it out.
        rel->setField(dynamic_cast<TSourceField*>(index->find(old->m_name)));
    }
}

// The id counter goes along with the links, so links added to the copy later are numbered on from
// the same point. The copied relations still point to the original's fields; follow with
// updateMVLinks when the copy belongs to another source.
TRepSEBLInfo* TRepSEBLInfo::deepCopy() const {
    TRepSEBLInfo* copy = tseblbcimplNewOfClass<TRepSEBLInfo>();
    if (!copy) return nullptr;
    copy->m_highestMVLinkId = m_highestMVLinkId;
    deepCopyAll(m_joins, copy->m_joins);
    deepCopyAll(m_links, copy->m_links);
    deepCopyAll(m_mvLinks, copy->m_mvLinks);
    deepCopyAll(m_mvLinkRels, copy->m_mvLinkRels);
    return copy;
}

// Takes the base part and the counter but not the lists: copying their pointers would leave two
// infos deleting the same elements.
void TRepSEBLInfo::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSEBLInfo*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_highestMVLinkId = other->m_highestMVLinkId;
}

int TRepSEBLInfo::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    const auto* other = dynamic_cast<const TRepSEBLInfo*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The base part is copied before the lists are checked, so a result of 0 from the check below
    // leaves that part already changed.
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    // Appending to lists that already hold elements would duplicate them.
    if (!QVASSERT(isEmpty())) return 0;
    engineCopyAll(other->m_joins, m_joins);
    engineCopyAll(other->m_links, m_links);
    engineCopyAll(other->m_mvLinks, m_mvLinks);
    engineCopyAll(other->m_mvLinkRels, m_mvLinkRels);
    return 1;
}

// Relations are written last because the import resolves their link names against links already
// read. The first child that fails ends the export with -1, and the node made so far stays under
// the parent.
int TRepSEBLInfo::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TSEBLBCIMPL_XE_SEBLSRCINFO, newNode);
    auto exportAll = [&](const auto& list) {
        for (auto* e : list) {
            if (!QVASSERT(e != nullptr)) continue;
            if (e->exportXMLNode(&node, context, nullptr) != 0) return -1;
        }
        return 0;
    };
    if (exportAll(m_joins) != 0 || exportAll(m_links) != 0 || exportAll(m_mvLinks) != 0) return -1;

    // Names by id, the first link of an id counting, looked up once per relation.
    std::unordered_map<uint32_t, const TRepSEBLMVLink*> byId;
    // emplace keeps the first link of an id, the same one getMVLink would return.
    for (const TRepSEBLMVLink* link : m_mvLinks)
        if (link) byId.emplace(link->m_id, link);
    auto linkName = [&byId](uint32_t id, QvUString& name) {
        const auto it = byId.find(id);
        // An id without a link in the list is reported and the attribute is left out; the relation
        // itself is still written.
        if (!QVASSERT(it != byId.end())) return false;
        name = it->second->m_name;
        return true;
    };
    for (const TRepSEBLMVLinkRel* rel : m_mvLinkRels) {
        if (!QVASSERT(rel != nullptr)) continue;
        // A relation loses its field when a copy is rebound to a source without it, or when the
        // binding of its import stopped; there is then nothing to write.
        const TSourceField* field = rel->getField();
        if (!field || field->isDeleted()) continue;
        // A document may name links it never gives: such a relation has no ids and is written with
        // its field alone, as it reads back.
        TXMLNode relNode = addElement(node, TSEBLBCIMPL_XE_SEBLMVLINKREL, nullptr);
        QvUString name;
        // Ids go out as names, since the numbers are valid within this info only. With a link of
        // id 2 named A, a relation with ids 2 and 0 gets SRCMVLINK A and no DESTMVLINK.
        if (rel->m_srcMVLinkId != 0 && linkName(rel->m_srcMVLinkId, name))
            relNode.setAttribute(static_cast<unsigned>(TSEBLBCIMPL_XA_SRCMVLINK), name);
        if (rel->m_destMVLinkId != 0 && linkName(rel->m_destMVLinkId, name))
            relNode.setAttribute(static_cast<unsigned>(TSEBLBCIMPL_XA_DESTMVLINK), name);
        QVASSERT(dynamic_cast<TRepSource*>(context.getParentObject()) != nullptr);
        relNode.setAttribute(static_cast<unsigned>(TSEBLBCIMPL_XA_FIELD), field->m_name);
    }
    return 0;
}

// The info's own element has nothing to read here; its content arrives child by child through
// handleElement.
int TRepSEBLInfo::constructUsing(TImportContext*) {
    return 1;
}

// Creates the object for a child element and puts it into the list that will own it. On failure
// the context's error is set, the object is deleted and null is returned. The object returned is
// the new child, except for a relation, where it is the info itself.
TRepositObject* TRepSEBLInfo::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    // Relations are handled apart and without constructUsing: their attributes are names that must
    // be turned into ids through the info's links, and into a field that can be looked up only
    // later.
    if (elementId == TSEBLBCIMPL_XE_SEBLMVLINKREL) {
        const QvUString srcLink = context->getAttrValue(attrName(TSEBLBCIMPL_XA_SRCMVLINK));
        const QvUString destLink = context->getAttrValue(attrName(TSEBLBCIMPL_XA_DESTMVLINK));
        const QvUString fieldName = context->getAttrValue(attrName(TSEBLBCIMPL_XA_FIELD));
        TRepositObject* made = context->createObject(elementId, -1);
        auto* rel = dynamic_cast<TRepSEBLMVLinkRel*>(made);
        if (!QVASSERT(rel != nullptr)) {
            delete made;
            context->setError(1);
            return nullptr;
        }
        // Only links read before the relation count; the last of a name wins.
        if (!m_importIndex) m_importIndex = std::make_unique<ImportIndex>();
        ImportIndex& index = *m_importIndex;
        const size_t n = m_mvLinks.entries();
        // The index is stale if the list became shorter or the last indexed position now holds
        // another link. The length is tested first, so the access by position stays in range; with
        // 3 indexed, it looks at entry 2.
        if (index.indexed > n || (index.indexed > 0 && m_mvLinks[index.indexed - 1] != index.last)) {
            index.idByName.clear();
            index.indexed = 0;
        }
        // Only links added since the last relation are taken in. If two links precede the first
        // relation and a third comes before the next, the second pass starts at entry 2 and reads
        // just that one.
        for (; index.indexed < n; ++index.indexed) {
            const TRepSEBLMVLink* link = m_mvLinks[index.indexed];
            index.last = link;
            if (link) index.idByName[link->m_name.str()] = link->m_id;
        }
        // A name with no link read so far leaves the id as the new object had it, and the import
        // goes on; the same holds for the destination below.
        if (const auto it = index.idByName.find(srcLink.str()); it != index.idByName.end())
            rel->m_srcMVLinkId = it->second;
        if (const auto it = index.idByName.find(destLink.str()); it != index.idByName.end())
            rel->m_destMVLinkId = it->second;
        // The field name is parked under the relation itself as key, with kFieldDatumId to tell it
        // from other data; onPostCreate asks for it by the same pair.
        context->saveData(
            rel, new TXmlImpStoreData(kFieldDatumId, fieldName, static_cast<TRepositObject*>(nullptr)));
        m_mvLinkRels.append(rel);
        return this;
    }

    TRepositObject* child = context->createObject(elementId, -1);
    if (!child) {
        context->setError(1);
        return nullptr;
    }
    // Done before the child enters a list, so that a failure can simply delete it without leaving
    // a dangling pointer behind.
    if (child->constructUsing(context) != 1) {
        context->setError(1);
        delete child;
        return nullptr;
    }
    if (elementId == TSEBLBCIMPL_XE_SEBLJOIN) {
        // A child of an unexpected class fails the check and falls through to the common error
        // exit at the end, where it is deleted. The other two branches do the same.
        if (auto* join = dynamic_cast<TRepSEBLJoin*>(child); QVASSERT(join != nullptr)) {
            m_joins.append(join);
            return join;
        }
    } else if (elementId == TSEBLBCIMPL_XE_SEBLLINK) {
        if (auto* link = dynamic_cast<TRepSEBLLink*>(child); QVASSERT(link != nullptr)) {
            m_links.append(link);
            return link;
        }
    } else if (elementId == TSEBLBCIMPL_XE_SEBLMVLINK) {
        if (auto* link = dynamic_cast<TRepSEBLMVLink*>(child); QVASSERT(link != nullptr)) {
            m_mvLinks.append(link);
            // The document carries no link number, so one is given here; relations read later pick
            // it up through the name index.
            link->m_id = nextMVLinkId();
            return link;
        }
    }
    // No list of the info holds such a child: it would belong to nobody.
    context->setError(1);
    delete child;
    return nullptr;
}

void TRepSEBLInfo::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // Binding happens in this one phase; calls for other phases return with the name index and the
    // parked names untouched.
    if (phase != 8) return;
    // No more relations are resolved by link name from here on, and the index refers to links it
    // does not own.
    m_importIndex.reset();
    std::unique_ptr<FieldIndex> index;
    for (TRepSEBLMVLinkRel* rel : m_mvLinkRels) {
        if (!QVASSERT(rel != nullptr)) continue;
        const TXmlImpStoreDataList* data = context->retrieveData(rel);
        if (!data) continue;
        for (const TXmlImpStoreData* datum : *data) {
            if (!datum || datum->getId() != kFieldDatumId) continue;
            // The source is fetched only when a parked name is found, so an info without relations
            // does not require the current object to be a source.
            auto* source = dynamic_cast<TRepSource*>(context->getCurrentObject());
            if (!QVASSERT(source != nullptr)) return;
            if (!index) index = std::make_unique<FieldIndex>(*source);
            TTableField* found = index->find(datum->getText());
            if (!found) {
                // The first name that is not found fails the import and ends the binding.
                // Relations before it keep their fields, while this one and those after it stay
                // unbound.
                context->reportError(QvUString::format(kUnboundFieldText, datum->getText().c_str()), 1);
                context->setError(1);
                return;
            }
            // The index can hold table fields of other kinds, but a relation takes a TSourceField
            // only; another kind is reported and the relation stays as it was.
            auto* field = dynamic_cast<TSourceField*>(found);
            if (QVASSERT(field != nullptr)) rel->setField(field);
        }
    }
}
