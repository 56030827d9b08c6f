#pragma once
// Typed access to objects configured by attribute trees: one tree for the object (partition 0)
// and, when it runs in partitions, one per partition. Attributes whose scope has the partition
// bit take their value from the partition's tree, all others from the object's.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepObjectAttr;
class TRepositObject;
class zostream;

class IRepositAttrObject {
  public:
    IRepositAttrObject() = default;
    IRepositAttrObject(const IRepositAttrObject&) = default;
    IRepositAttrObject& operator=(const IRepositAttrObject&) = default;
    virtual ~IRepositAttrObject() = default;

    // The tree of a partition (0: the object's own); owned by the object.
    virtual TRepObjectAttr* getAttributeRoot(uint32_t partitionId) = 0;
    virtual uint32_t getNumberOfPartitions() = 0;
    // The id of the partition at an index; the base has no partitions and reports a fault.
    virtual uint32_t getPartitionId(uint32_t index);
    // The object's attributes followed by the given partition's; a new vector owned by the
    // caller, whose nodes stay the trees'.
    virtual RWTPtrOrderedVector<TRepObjectAttr>* getAllAttributes(uint32_t partitionId);
    // The object's attributes, then every per-partition attribute once for each partition.
    virtual RWTPtrOrderedVector<TRepObjectAttr>* getAllAttributes();
    [[nodiscard]] virtual int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                           const QvUChar* text1, uint32_t level, const QvUChar* text2) = 0;
    [[nodiscard]] virtual int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                                              TRepObjectAttr* other) = 0;
    // By default the same as changeAttribute with the same name, nodes and number.
    [[nodiscard]] virtual int revertAttribute(const QvUChar* name, int unused, TRepObjectAttr* attr,
                                              uint32_t number, TRepObjectAttr* other);
    // Builds the object's tree, typically as a copy of its object type's.
    virtual void setAttributes() = 0;
    virtual QvUString getPartitionName(uint32_t partitionId);
    virtual QvUString getObjectName() = 0;
    virtual TRepositObject* getRepositObject() = 0;

    // Typed reads by attribute id: 0, or -1 with the out argument untouched.
    [[nodiscard]] virtual int getStringProperty(uint32_t attrId, uint32_t partitionId, QvUString& out,
                                                int display);
    [[nodiscard]] virtual int getBooleanProperty(uint32_t attrId, uint32_t partitionId, int& out);
    [[nodiscard]] virtual int getNumericProperty(uint32_t attrId, uint32_t partitionId, uint32_t& out,
                                                 int display);
    [[nodiscard]] virtual int getNumeric64Property(uint32_t attrId, uint32_t partitionId, uint64_t& out,
                                                   int display);
    [[nodiscard]] virtual int getVarPrefixProperty(uint32_t attrId, uint32_t partitionId, QvUString& prefix,
                                                   int& prefixFlag);
    // Checked read by id or name with the messages of the attribute node.
    [[nodiscard]] virtual int iGetAttrValue(uint32_t attrId, QvUString name, int byName, uint32_t partitionId,
                                            int valueKind, QvUString& out, QvUString& error);
    // Checked setting, found as iGetAttrValue finds it. A value stored is an override of this
    // object: the node is marked modified and attributeSet marks what the save writes, so that
    // the value is saved and exported. An attribute kept per partition is set on a partition,
    // not on an object that has partitions. 0, or -1 with the reason in error and nothing changed.
    [[nodiscard]] int iSetAttrValue(uint32_t attrId, const QvUString& name, int byName, uint32_t partitionId,
                                    int valueKind, const QvUString& value, QvUString& error);

    // After iSetAttrValue stored a value in node (seen from partitionId): gives the node the
    // override scope of this kind of object and marks the object, or its owner, modified. By
    // default the object is marked modified.
    virtual void attributeSet(TRepObjectAttr* node, uint32_t partitionId);

  protected:
    // The node that holds the value of attribute attrId as seen from a partition; null when none.
    TRepObjectAttr* locateProperty(uint32_t attrId, uint32_t partitionId);

  private:
    // The node a checked access by id or name reaches from a partition: 1, or 0 with the reason.
    [[nodiscard]] int findAttrValue(uint32_t attrId, const QvUString& name, int byName, uint32_t partitionId,
                                    TRepObjectAttr*& node, QvUString& error);
};

class IRepositInstanceObject : public IRepositAttrObject {
  public:
    IRepositInstanceObject() = default;
    IRepositInstanceObject(const IRepositInstanceObject&) = default;
    IRepositInstanceObject& operator=(const IRepositInstanceObject&) = default;
    ~IRepositInstanceObject() override = default;

    // Links the instance or reference to the object it stands for.
    virtual int setRefObject(IRepositAttrObject* object) = 0;
};
