#pragma once
// Steps the kinds whose ports are generated from a source definition share (normalizer, XML and
// SDK source qualifiers): reuse of the old ports, taking over a template's data, numbering.
// Internal to the kinds' sources.

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "reposit/transformations/twidget.h"

namespace widgetgen {

// The old ports of a regeneration, found by (port type, bound source field, group) in their old
// order; only ports that may be reused are indexed, so a look-up is a map search.
class OldPorts {
  public:
    // Takes the ports out of the transformation's list (nothing is freed) and clears their new
    // marks. eligible decides, once per port, whether it may be reused.
    template <class Eligible>
    OldPorts(TRepWidget& widget, bool byGroup, Eligible eligible) : m_byGroup(byGroup) {
        TWidgetFieldList* ports = widget.getPorts();
        m_old.assign(ports->begin(), ports->end());
        ports->clear();
        m_taken.assign(m_old.size(), 0);
        for (size_t i = 0; i < m_old.size(); ++i) {
            TWidgetField* p = m_old[i];
            p->setNew(0);
            if (eligible(*p)) m_index[keyOf(*p)].push_back(i);
        }
    }

    // The first unused eligible port with the template's key, now taken; null when none.
    TWidgetField* take(const TWidgetField& wanted);
    // The ports nobody took, in their old order.
    std::vector<TWidgetField*> leftovers() const;

  private:
    using Key = std::tuple<int, uint32_t, uint32_t>;
    Key keyOf(const TWidgetField& p) const {
        return {p.m_portType, p.m_refSourceFieldId, m_byGroup ? p.m_groupId : 0u};
    }
    bool m_byGroup;
    std::vector<TWidgetField*> m_old;
    std::vector<char> m_taken;
    std::map<Key, std::vector<size_t>> m_index;  // positions into m_old, in old order
    std::map<Key, size_t> m_cursor;              // next unused entry of each key's list
};

// port takes wanted's data but keeps its own repository-object part (status, lock, repository),
// its own attribute lists and its tag-20 word; a reused port (isNew 0) keeps its id, default value
// and field property too, a new one is left without an id.
void takeOver(TWidgetField& port, const TWidgetField& wanted, bool isNew);

// Appends port at the end of the transformation's port list.
void place(TRepWidget& widget, TWidgetField* port);

// The end of a regeneration: the leftovers are marked deleted under their own ids (so that the save
// removes their rows) and listed after the live ports; the ports without an id get ids above every
// id of the list, leftovers included; the transformation is marked modified.
void finish(TRepWidget& widget, const std::vector<TWidgetField*>& leftovers);

// A port template from a source field: name, description, group, data type through the
// transformation type table, C type, fixed scale and precision of the type.
void fromSourceField(TWidgetField& port, const TTableField& field);

}  // namespace widgetgen

class TRepSource;
class TDeepCopy;
class TImportContext;
class TXMLNode;
class TXMLExportContext;

// The associated-source machinery of the XML, SDK and MQ source qualifiers.
namespace assocsource {

// A layout at tag: its database definition when that holds it, else the source alone.
void writeLayout(QvArchive& ar, short tag, const TRepSource* source);
// The source of a layout field; owned: the caller claims what is read (the definition with the
// source). Null, with the archive failed, for bytes of another kind.
TRepSource* readLayout(QvArchive& ar, bool owned);
// The qualifier's block: tag 0 the source, when there is one and referenced objects are written.
void writeBlock(QvArchive& ar, const TRepSource* source);
// The source read by reference (it belongs to whoever holds its definition); null when none.
TRepSource* readBlock(QvArchive& ar);
// The TRANSFORMATION element with REF_SOURCE_NAME and REF_DBD_NAME: 0, or -1 (nothing written
// without a source).
[[nodiscard]] int exportReference(TRepWidget& widget, TXMLNode* parent, TXMLExportContext& context,
                                  TXMLNode* newNode);
// The imported source REF_SOURCE_NAME / REF_DBD_NAME name, or null; the names are handed back.
TRepSource* importedSource(TImportContext* context, QvUString& name, QvUString& dbdName);
// Marks the import failed with the message formatted with the three texts.
void refuse(TImportContext* context, int number, const QvUString& a, const QvUString& b, const QvUString& c);
// Reads the source names and binds the source; without a source or its definition the import
// fails with 32001: 1 or 0.
int bindImported(TRepWidget& widget, TImportContext* context);
void accept(TRepWidget& widget, TRepSource* source);
// Every attribute counts as used, and the kind's attribute rules run once.
void markImported(TRepWidget& widget);
// The common copy or replace, the qualifier's own source kept through it and then following the
// other's (through the copy engine when there is one). 1 or 0.
[[nodiscard]] int copyOrReplace(TRepWidget& widget, TRepositObject* other, uint32_t flags,
                                TDeepCopy* copyEngine, bool replace);
// Temporary ids: the common shift, then the source id and the ports' source bindings.
void shiftIds(TRepWidget& widget);
void changeReposit(TRepWidget& widget, TRepositoryBase* repository);
// Reset and Restart are editable only with a generated key; otherwise disabled and "0".
void resetRestartRule(TRepWidget& widget, TRepObjectAttr* root, uint32_t resetNo, uint32_t restartNo,
                      bool hasKey);

}  // namespace assocsource
