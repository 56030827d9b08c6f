// The XML pieces that sources and targets share: their own helpers, the table attributes and
// metadata extensions of the element, imported groups and the repair of old XML definitions.

#include "reposit/source_target/tstxml.h"

#include <cstdarg>
#include <memory>

#include "reposit/import/txmlupgr.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

enum : int { TSTXML_MSG_GROUP_NOT_ADDED = 32029 };

// Datatypes of the oldest XML form and what they became.
struct LegacyXMLType {
    uint32_t oldNative, newNative;
    int newDataType;
};
// Rows are matched on oldNative alone. None of the replacement types 4201, 4207 and 4246 appears
// in the old column, so one pass is enough and running the table again over converted fields
// changes nothing. Keep it that way when adding a row.
constexpr LegacyXMLType kLegacyXMLTypes[] = {
    {4203, 4201, 9001}, {4204, 4201, 9001}, {4208, 4201, 9001}, {4209, 4201, 9001}, {4210, 4201, 9001},
    {4211, 4201, 9001}, {4225, 4201, 9001}, {4226, 4201, 9001}, {4231, 4201, 9001}, {4236, 4201, 9001},
    {4238, 4201, 9001}, {4240, 4201, 9001}, {4241, 4201, 9001}, {4242, 4201, 9001}, {4243, 4201, 9001},
    {4244, 4201, 9001}, {4245, 4201, 9001}, {4202, 4207, 3},    {4227, 4207, 3},    {4232, 4207, 3},
    {4233, 4207, 3},    {4237, 4246, 9},    {4239, 4246, 9},
};

}  // namespace

namespace stxml {

[[nodiscard]] int exportFlatFileInfo(TRepFileDesc* desc, TXMLNode& parent, int flag) {
    if (!QVASSERT(desc != nullptr)) return -1;
    return desc->exportFlatFileInfo(parent, flag);
}

// Walks the sibling chain from the given field and rewrites native type and data type in place; a
// null start does nothing. A field of type 4202 leaves with native type 4207 and data type 3,
// while a type without a row keeps both values.
void remapLegacyXMLTypes(TTableField* first) {
    for (TTableField* f = first; f != nullptr; f = f->getSibling(nullptr)) {
        for (const LegacyXMLType& row : kLegacyXMLTypes) {
            if (f->m_nativeType != row.oldNative) continue;
            f->m_nativeType = row.newNative;
            f->m_dataType = row.newDataType;
            break;
        }
    }
}

// Returns 0 when the text already carries version 7.01 anywhere, -1 when the METASCHEMA tag is
// absent, and 1 when the caller has to go on with the upgrade. The 1 also comes back when a
// version attribute was found and the text stayed as it was.
int markSchemaVersion(QvUString& text, int afterTag) {
    if (text.find(QvUString(u"version=\"7.01\"")) != QvUString::npos) return 0;
    const QvUString tag(u"<METASCHEMA");
    const size_t at = text.find(tag);
    if (!QVASSERT(at != QvUString::npos)) return -1;
    const QvUString version(u"version=\"");
    // With afterTag set the search starts at the tag, so a version earlier in the text, such as
    // the one in an XML declaration, does not count. Without it, that earlier version is enough to
    // suppress the insertion.
    const size_t found = afterTag ? text.find(version, at) : text.find(version);
    // The attribute goes directly behind the tag name; its leading space separates the two, and
    // its trailing space keeps it apart from whatever followed.
    if (found == QvUString::npos) text.insert(at + tag.length(), QvUString(u" version=\"7.0\" "));
    return 1;
}

}  // namespace stxml

// ==== members shared by sources and targets ====

int TRepSourceTarget::setDefaultMetaExtVal(int filter) {
    TRepShortCut* shortcut = getShortcutObject();
    // An element without a shortcut object counts as not global.
    const int global = shortcut != nullptr && shortcut->isGlobal() ? 1 : 0;
    return setDefaultMetaExt(static_cast<int32_t>(getDbType()), getDbSubType(), filter, global);
}

int TRepSourceTarget::exportTableAttributes(TXMLNode& node, TXMLExportContext& context) {
    if (!hasTableAttributes() || m_attributes == nullptr) return 0;
    // Flags left from an earlier run would otherwise let attributes through the isUsed test below.
    m_attributes->clearUsedFlag();
    // Run for the used and shown flags: a value that does not validate is kept as stored.
    (void)validateAtts(m_attributes, nullptr, nullptr, QvUString(), 0, nullptr);
    // The flattened list belongs to this method and is freed on every return path.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(m_attributes->flattenTree());
    if (all == nullptr) return 0;
    for (TRepObjectAttr* attr : *all) {
        if (attr == nullptr || !attr->isUsed() || attr->isDeleted()) continue;
        if (attr->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    return 0;
}

int TRepSourceTarget::exportMetaExtensions(TXMLNode& node, TXMLExportContext& context) {
    // A host without extension domains gives no defaults: the values set by hand are exported.
    (void)setDefaultMetaExtVal(1);
    // Collected only after the defaults were set, so that the list can include them.
    RWTValOrderedVector<TRepMMDMetaExt*> values;
    getAllMetaExtVals(values);
    for (TRepMMDMetaExt* value : values) {
        if (!QVASSERT(value != nullptr) || value->isDeleted()) continue;
        if (value->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    return 0;
}

// Takes over the object: each failure path deletes it and returns null, so the caller may go on
// only with the returned pointer. An object of another class, or null, also sets the context's
// error.
TRepositObject* TRepSourceTarget::importGroup(TImportContext* context, TRepositObject* object,
                                              int noGroupsMessage) {
    auto* group = dynamic_cast<TTableGroup*>(object);
    if (!QVASSERT(group != nullptr)) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    group->setTable(this);
    if (!hasGroups()) {
        stxml::failImport(context,
                          stxml::msgText(noGroupsMessage, getName().c_str(), group->getName().c_str()));
        delete group;
        return nullptr;
    }
    // Two groups of one order would leave the field blocks without an order; order 0 is no group's.
    if (group->getOrder() == 0 || getGroupFromOrder(group->getOrder()) != nullptr || !addGroup(group)) {
        // The tests above short-circuit, so addGroup sees only a group with a nonzero order that
        // is still free.
        stxml::failImport(context, stxml::msgText(TSTXML_MSG_GROUP_NOT_ADDED, group->getName().c_str()));
        delete group;
        return nullptr;
    }
    // The id is the number of entries after the add, replacing whatever the group brought along:
    // with two groups present, the third gets id 3.
    group->setId(static_cast<uint32_t>(m_groups->entries()));
    // Groups created after the import must not be handed an imported id.
    setHighestGroupId();
    return group;
}

TRepositObject* TRepSourceTarget::importMetaExtension(TImportContext* context, TRepositObject* object) {
    auto* value = dynamic_cast<TRepMMDMetaExt*>(object);
    if (!QVASSERT(value != nullptr)) {
        delete object;
        return nullptr;
    }
    // Object type, database type and subtype are taken from this element, whatever the imported
    // value held, and must be in place before handleMetaExt receives it.
    value->setMxObjectType(getObjectType());
    value->setDbType(static_cast<int32_t>(getDbType()));
    value->setTemplateId(getDbSubType());
    TRepMMDMetaExt* kept = handleMetaExt(context, value);  // takes the value either way
    // A value marked deleted is removed again and reported as null, so the caller gets no pointer
    // to it. A null from handleMetaExt is passed on unchanged.
    if (kept != nullptr && kept->isDeleted()) {
        // kept is the entry handleMetaExt just listed, so it is there to delete.
        (void)deleteMetaExtVal(kept);
        return nullptr;
    }
    return kept;
}

void TRepSourceTarget::postCreateMetaExtensions(TImportContext* context) {
    RWTValOrderedVector<TRepMMDMetaExt*> values;
    getAllMetaExtVals(values);
    if (values.isEmpty()) return;
    TRepositObject* previous = context->getCurrentObject();
    // The values' onPostCreate runs with this element as the context's current object; the
    // previous one is put back after the loop, so nested calls do not disturb the caller.
    context->setCurrentObject(this);
    for (TRepMMDMetaExt* value : values)
        if (QVASSERT(value != nullptr)) value->onPostCreate(0, context);
    context->setCurrentObject(previous);
}

// Returns -1 on failure and 0 otherwise, including when nothing needed repair. The number of
// records picks the path: a single one can only be the oldest form, anything else is searched for
// an adapter record.
int TRepSourceTarget::repairXMLInfo(TRepXMLInfo* info, int versionAfterTag, TImportContext* context) {
    if (!QVASSERT(info != nullptr && info->getMetaInfos() != nullptr)) return -1;
    RWTPtrOrderedVector<TXMLMetaInfo>& records = *info->getMetaInfos();
    if (records.entries() == 1) {
        if (records[0] == nullptr || records[0]->m_kind != TXMLMetaInfo::KIND_LEGACY) return 0;
        // The field types are converted first, so upgrade7_0 already works on the new ones.
        stxml::remapLegacyXMLTypes(getFirstField());
        return TXMLUpgr::upgrade7_0(this, context->getMessageStream()) == -1 ? -1 : 0;
    }
    TXMLMetaInfo* schema = nullptr;
    for (TXMLMetaInfo* record : records)
        if (record != nullptr && record->m_kind == TXMLMetaInfo::KIND_ADAPTER) {
            schema = record;
            break;
        }
    if (!QVASSERT(schema != nullptr)) return 0;
    // Edits the record's own text in place, before the upgrade runs.
    const int marked = stxml::markSchemaVersion(schema->m_text, versionAfterTag);
    // Ends here with 0 for a text already at 7.01 and with -1 for one without the tag; only 1
    // leads on to the upgrade.
    if (marked <= 0) return marked;
    return TXMLUpgr::upgrade7_0_7_1(this, context->getMessageStream()) == -1 ? -1 : 0;
}
