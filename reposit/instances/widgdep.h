#pragma once
// The two records of a link between ports. Each link is held twice: one TWidgetDependency in the
// list of the instance it leaves and one in the list of the instance it enters, the two naming
// each other as peers. TConnector is the handle that the field-level graph of mapping validation
// attaches to a record.

#include <cstdint>

#include "reposit/object/reposobj.h"

template <class T>
struct QvField;
class TWidgetInstance;
class TWidgetDependency;
class TTableField;

class TConnector {
  public:
    TConnector() = default;
    TConnector(const TConnector&) = default;
    TConnector& operator=(const TConnector&) = default;
    virtual ~TConnector() = default;

    // The record is borrowed; cleared when the record goes.
    void setWidgetDep(TWidgetDependency* dependency) { m_dependency = dependency; }
    TWidgetDependency* getWidgetDep() const { return m_dependency; }
    void setDeleted(int deleted) { m_deleted = deleted; }
    int isDeleted() const { return m_deleted; }

  private:
    TWidgetDependency* m_dependency = nullptr;
    int32_t m_deleted = 0;
};

class TWidgetDependency : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgetDependency)

  public:
    // Port flag of a message-id port.
    static constexpr int kMessageIdPort = 0x200;

    TWidgetDependency() = default;
    TWidgetDependency(uint32_t fromInstanceId, uint32_t fromFieldId, uint32_t toInstanceId, uint32_t toFieldId,
                      TWidgetInstance* parent);
    // A copy carries the four ids and the parent; it is tied to no port, peer or connector.
    TWidgetDependency(const TWidgetDependency& other);
    TWidgetDependency& operator=(const TWidgetDependency& other);
    // Unhooks the connector, the peer and the copy partner from this record.
    ~TWidgetDependency() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and the same four ids; the parent does not count.
    int operator==(const TRepositObject& other) const override;
    // The four ids and the parent; this record keeps its own SDK interface object.
    void bitwiseCopy(const TRepositObject* source) override;
    // Take over the source's four ids; this record stays tied to its own parent, ports, peer,
    // connector and copy partner.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    void copy(const TWidgetDependency& other) { *this = other; }
    // 1 when neither port is deleted; both must be resolved.
    int iIsValid() const;
    // The instance of this link with that id: the parent or the peer's parent.
    TWidgetInstance* getDependentInstance(uint32_t instanceId) const;

    void setParent(TWidgetInstance* parent) { m_parent = parent; }
    TWidgetInstance* getParent() const { return m_parent; }
    // Pointers below are borrowed.
    void setFromField(TTableField* field) { m_fromField = field; }
    TTableField* getFromField() const { return m_fromField; }
    void setToField(TTableField* field) { m_toField = field; }
    TTableField* getToField() const { return m_toField; }
    void setPeer(TWidgetDependency* peer) { m_peer = peer; }
    TWidgetDependency* getPeer() const { return m_peer; }
    void setConnector(TConnector* connector) { m_connector = connector; }
    TConnector* getConnector() const { return m_connector; }
    void setCopyPartner(TWidgetDependency* partner) { m_copyPartner = partner; }
    TWidgetDependency* getCopyPartner() const { return m_copyPartner; }
    // 1 when both ports are resolved message-id ports.
    int isMessageIdLink() const;

    uint32_t m_fromInstanceId = 0;
    uint32_t m_fromFieldId = 0;
    uint32_t m_toInstanceId = 0;
    uint32_t m_toFieldId = 0;

  private:
    static const QvField<TWidgetDependency> s_fields[];
    // Restores the pointers the base copy took over.
    void keepLinks(TWidgetInstance* parent, TTableField* from, TTableField* to, TWidgetDependency* peer,
                   TConnector* connector, TWidgetDependency* partner);
    // At the end of this record's block: checks that the twin named by member names this record
    // back (namedBy: the record that named this one while its block was unread); false when the
    // bytes pair records one-sidedly, after dropping every one-sided pointer.
    bool pairOnRead(TWidgetDependency* TWidgetDependency::*member,
                    TWidgetDependency* TWidgetDependency::*namedBy);

    TWidgetInstance* m_parent = nullptr;         // not owned
    TTableField* m_fromField = nullptr;          // not owned
    TTableField* m_toField = nullptr;            // not owned
    TWidgetDependency* m_peer = nullptr;         // not owned
    TConnector* m_connector = nullptr;           // not owned
    TWidgetDependency* m_copyPartner = nullptr;  // not owned
    // While a root is read: the record that named this one as its peer (copy partner) before this
    // one's block said whether it names that record back; and whether that block has been read.
    TWidgetDependency* m_peerNamedBy = nullptr;
    TWidgetDependency* m_partnerNamedBy = nullptr;
    bool m_blockRead = false;
};
