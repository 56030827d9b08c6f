/*
 * Reads, sets and lists the attributes of an object through its attribute trees. The typed getters
 * go through locateProperty and report failure as a bare -1, while iGetAttrValue and iSetAttrValue
 * go through findAttrValue, which can also give a reason. Both searches start in the tree of the
 * requested partition and move to the object's own tree when the attribute found is not kept per
 * partition. The implementing class supplies the trees through getAttributeRoot and keeps them, so
 * callers must not delete nodes handed out here.
 */
#include "reposit/object/tattrobj.h"

#include <memory>
#include <new>

#include "reposit/object/reposobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

constexpr size_t kTattrobjInitialListCapacity = 64;

bool perPartition(const TRepObjectAttr* node) {
    return (node->getAttrScope() & REP_SCOPE_PARTITION) != 0;
}

}  // namespace

// A class that reports partitions must override this: getAllAttributes turns each index into an id
// here, and the 0 returned by the base would name the object's own tree.
uint32_t IRepositAttrObject::getPartitionId(uint32_t) {
    QVASSERT(0);
    return 0;
}

QvUString IRepositAttrObject::getPartitionName(uint32_t partitionId) {
    QVASSERT(partitionId != 0);
    return QvUString();
}

// The int argument is dropped. A class for which reverting differs from changing has to override
// this.
int IRepositAttrObject::revertAttribute(const QvUChar* name, int, TRepObjectAttr* attr, uint32_t number,
                                        TRepObjectAttr* other) {
    return changeAttribute(name, attr, number, other);
}

// The partition's tree is searched first because the scope that decides where the value lives is
// read from the node itself. For partition 7 and an attribute without the partition bit, the node
// found in tree 7 only supplies the scope, and the node returned comes from tree 0. Attribute id 0
// is refused.
TRepObjectAttr* IRepositAttrObject::locateProperty(uint32_t attrId, uint32_t partitionId) {
    if (!QVASSERT(attrId != 0)) return nullptr;
    TRepObjectAttr* root = getAttributeRoot(partitionId);
    if (root == nullptr) return nullptr;
    TRepObjectAttr* node = root->find(attrId, 0);
    if (node == nullptr) return nullptr;
    if (partitionId != 0 && !perPartition(node)) {
        // The value lives on the object, not on the partition.
        root = getAttributeRoot(0);
        node = root ? root->find(attrId, 0) : nullptr;
    }
    return node;
}

int IRepositAttrObject::getStringProperty(uint32_t attrId, uint32_t partitionId, QvUString& out,
                                          int display) {
    TRepObjectAttr* node = locateProperty(attrId, partitionId);
    if (node == nullptr || node->getAttrDataType() != REP_ATTR_DT_TEXT) return -1;
    if (display && node->getAttrType() == REP_ATTR_MULTIVALUED) {
        // The text goes to a local first, so that a failing getMultivalAttr leaves out untouched.
        QvUString shown;
        if (node->getMultivalAttr(shown) != 0) return -1;
        out = shown;
        return 0;
    }
    out = node->getAttrValue();
    return 0;
}

int IRepositAttrObject::getNumericProperty(uint32_t attrId, uint32_t partitionId, uint32_t& out,
                                           int display) {
    TRepObjectAttr* node = locateProperty(attrId, partitionId);
    if (node == nullptr || node->getAttrDataType() != REP_ATTR_DT_NUMBER) return -1;
    QvUString text = node->getAttrValue();
    // getMultivalAttr replaces the stored text only when display is asked for and the attribute is
    // multivalued; the replaced text must still parse as a number below.
    if (display && node->getAttrType() == REP_ATTR_MULTIVALUED && node->getMultivalAttr(text) != 0) return -1;
    // An unset value reads as 0; anything else must be a whole number that fits: "-5" or
    // "4294967296" is refused, not wrapped.
    uint32_t value = 0;
    if (!text.isEmpty() && !qvUParseUInt32(text.c_str(), &value)) return -1;
    out = value;
    return 0;
}

int IRepositAttrObject::getNumeric64Property(uint32_t attrId, uint32_t partitionId, uint64_t& out,
                                             int display) {
    TRepObjectAttr* node = locateProperty(attrId, partitionId);
    if (node == nullptr || node->getAttrDataType() != REP_ATTR_DT_NUMBER64) return -1;
    QvUString text = node->getAttrValue();
    if (display && node->getAttrType() == REP_ATTR_MULTIVALUED && node->getMultivalAttr(text) != 0) return -1;
    uint64_t value = 0;
    if (!text.isEmpty() && !qvUParseUInt64(text.c_str(), &value)) return -1;
    out = value;
    return 0;
}

// There is no display choice here: the stored text itself is parsed. An unset value and "0" give
// 0, while "7" gives 1.
int IRepositAttrObject::getBooleanProperty(uint32_t attrId, uint32_t partitionId, int& out) {
    TRepObjectAttr* node = locateProperty(attrId, partitionId);
    if (node == nullptr || node->getAttrDataType() != REP_ATTR_DT_NUMBER) return -1;
    // As for the other numbers: an unset value is 0, a text that is no whole number or does not
    // fit is refused ("4294967296" is not false, "12abc" not true).
    const QvUString text = node->getAttrValue();
    int32_t value = 0;
    if (!text.isEmpty() && !qvUParseInt32(text.c_str(), &value)) return -1;
    out = value != 0 ? 1 : 0;
    return 0;
}

int IRepositAttrObject::getVarPrefixProperty(uint32_t attrId, uint32_t partitionId, QvUString& prefix,
                                             int& prefixFlag) {
    TRepObjectAttr* node = locateProperty(attrId, partitionId);
    if (node == nullptr) return -1;
    prefix = node->getVarPrefix();
    prefixFlag = node->isVarPrefix() ? 1 : 0;
    return 0;
}

// The partition's tree must know the attribute even when the value is on the object, since the
// scope of its node decides whether the second search is made. After a result of 0 node may still
// hold the partition's node, so callers go by the return value and not by node.
int IRepositAttrObject::findAttrValue(uint32_t attrId, const QvUString& name, int byName,
                                      uint32_t partitionId, TRepObjectAttr*& node, QvUString& error) {
    node = nullptr;
    TRepObjectAttr* root = getAttributeRoot(partitionId);
    if (root == nullptr) {
        error = QvUString::format(u"%s has no attributes for partition %u.", getObjectName().c_str(),
                                  partitionId);
        return 0;
    }
    if (!root->canFindAttribute(attrId, name, byName, node, error) || node == nullptr) return 0;
    if (partitionId != 0 && !perPartition(node)) {
        // The value lives on the object, not on the partition.
        root = getAttributeRoot(0);
        if (root == nullptr) {
            error = QvUString::format(u"%s has no attributes of its own.", getObjectName().c_str());
            return 0;
        }
        if (!root->canFindAttribute(attrId, name, byName, node, error) || node == nullptr) return 0;
    }
    return 1;
}

int IRepositAttrObject::iGetAttrValue(uint32_t attrId, QvUString name, int byName, uint32_t partitionId,
                                      int valueKind, QvUString& out, QvUString& error) {
    TRepObjectAttr* node = nullptr;
    if (!findAttrValue(attrId, name, byName, partitionId, node, error)) return -1;
    return node->iGetAttribute(valueKind, byName, out, error);
}

int IRepositAttrObject::iSetAttrValue(uint32_t attrId, const QvUString& name, int byName,
                                      uint32_t partitionId, int valueKind, const QvUString& value,
                                      QvUString& error) {
    TRepObjectAttr* node = nullptr;
    if (!findAttrValue(attrId, name, byName, partitionId, node, error)) return -1;
    if (partitionId == 0 && perPartition(node) && getNumberOfPartitions() > 0) {
        // Each partition holds its own value; one set on the object would be written nowhere.
        error = QvUString::format(u"Attribute %s of %s is kept per partition: set it on a partition.",
                                  node->getAttrName().c_str(), getObjectName().c_str());
        return -1;
    }
    // attributeSet runs only after the store has succeeded, so a refused value does not mark the
    // object modified. It is virtual and gets the partition too, because an override may have to
    // mark another owner.
    if (node->iSetAttribute(valueKind, byName, value, error) != 0) return -1;
    attributeSet(node, partitionId);
    return 0;
}

void IRepositAttrObject::attributeSet(TRepObjectAttr*, uint32_t) {
    // When getRepositObject gives null there is nothing to mark, and the stored value stands all
    // the same.
    if (TRepositObject* object = getRepositObject()) object->setModified(1);
}

RWTPtrOrderedVector<TRepObjectAttr>* IRepositAttrObject::getAllAttributes() {
    const uint32_t partitions = getNumberOfPartitions();
    auto* result = new (std::nothrow) RWTPtrOrderedVector<TRepObjectAttr>(kTattrobjInitialListCapacity);
    if (!QVASSERT(result != nullptr)) return nullptr;
    TRepObjectAttr* root = getAttributeRoot(0);
    if (root == nullptr) return result;
    // flattenTree hands over a vector to delete, which the unique_ptr does on each way out; the
    // nodes in it still belong to the tree.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (!flat) return result;
    for (TRepObjectAttr* node : *flat)
        if (partitions == 0 || !perPartition(node)) result->append(node);
    if (partitions == 0) return result;
    // With one object attribute, two per-partition attributes and two partitions the result has 1
    // + 2 * 2 = 5 nodes: the object's, then the first attribute for both partitions, then the
    // second for both. The nodes are looked up by id in each partition's tree, and a missing tree
    // or node is reported and skipped.
    for (TRepObjectAttr* node : *flat) {
        if (!perPartition(node)) continue;
        for (uint32_t j = 0; j < partitions; ++j) {
            TRepObjectAttr* partRoot = getAttributeRoot(getPartitionId(j));
            if (!QVASSERT(partRoot != nullptr)) continue;
            TRepObjectAttr* partNode = partRoot->find(node->getAttrId(), 0);
            if (QVASSERT(partNode != nullptr)) result->append(partNode);
        }
    }
    return result;
}

// For partition 0 both halves come from the object's own tree, so its per-partition nodes follow
// the others. A missing partition tree leaves just the object's attributes.
RWTPtrOrderedVector<TRepObjectAttr>* IRepositAttrObject::getAllAttributes(uint32_t partitionId) {
    auto* result = new (std::nothrow) RWTPtrOrderedVector<TRepObjectAttr>(kTattrobjInitialListCapacity);
    if (!QVASSERT(result != nullptr)) return nullptr;
    TRepObjectAttr* root = getAttributeRoot(0);
    if (root == nullptr) return result;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (flat)
        for (TRepObjectAttr* node : *flat)
            if (!perPartition(node)) result->append(node);
    TRepObjectAttr* partRoot = getAttributeRoot(partitionId);
    if (partRoot == nullptr) return result;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> partFlat(partRoot->flattenTree());
    if (partFlat)
        for (TRepObjectAttr* node : *partFlat)
            if (perPartition(node)) result->append(node);
    return result;
}
