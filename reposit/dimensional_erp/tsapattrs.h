#pragma once
// The attributes of an SAP element declared once per class, as a table with one row per
// attribute, from which the element is both read and written. A row names the attribute and the
// member it carries; a custom row keeps the attribute's place in the written element and leaves
// its value to the class (a datatype name, a qualifier name, a port name).

#include <cstddef>
#include <cstdint>

#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

namespace sapxml {

enum class AttrKind : unsigned char {
    Text,       // QvUString member, as it stands
    Number,     // uint32_t member, unsigned decimal
    Flag,       // int member, YES or NO
    ParamKind,  // uint32_t member, a parameter-kind word
    DataKind,   // uint32_t member, a data-kind word
    ValueKind,  // uint32_t member, a value-kind word
    Custom,     // the class reads and writes it
};

template <class T>
struct AttrRow {
    constexpr AttrRow(int attributeId, QvUString T::*member)
        : id(attributeId), kind(AttrKind::Text), text(member) {}
    constexpr AttrRow(int attributeId, uint32_t T::*member, AttrKind k = AttrKind::Number)
        : id(attributeId), kind(k), number(member) {}
    constexpr AttrRow(int attributeId, int T::*member)
        : id(attributeId), kind(AttrKind::Flag), flag(member) {}
    static constexpr AttrRow custom(int attributeId) {
        AttrRow row(attributeId, static_cast<QvUString T::*>(nullptr));
        row.kind = AttrKind::Custom;
        return row;
    }

    int id;
    AttrKind kind;
    QvUString T::*text = nullptr;
    uint32_t T::*number = nullptr;
    int T::*flag = nullptr;
};

// Reads every attribute of the element being imported into obj. An attribute with a row sets
// its member; any other (custom rows and attributes the table does not name) goes to
// other(attributeId, attribute), which answers false to end the read. false when it ended so.
template <class T, size_t N, class Other>
[[nodiscard]] bool readAttributes(TImportContext* context, T& obj, const AttrRow<T> (&table)[N],
                                  Other other) {
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const int id = attribute.getAttributeID();
        const AttrRow<T>* row = nullptr;
        for (const AttrRow<T>& candidate : table)
            if (candidate.id == id) row = &candidate;
        if (!row || row->kind == AttrKind::Custom) {
            if (!other(id, attribute)) return false;
            continue;
        }
        const QvUString& value = attribute.getValue();
        switch (row->kind) {
            case AttrKind::Text:
                obj.*(row->text) = value;
                break;
            case AttrKind::Number:
                obj.*(row->number) = attribute.getULValue();
                break;
            case AttrKind::Flag:
                obj.*(row->flag) = attribute.getBoolValue();
                break;
            case AttrKind::ParamKind:
                obj.*(row->number) = static_cast<uint32_t>(sapParamTypeFromText(value));
                break;
            case AttrKind::DataKind:
                obj.*(row->number) = static_cast<uint32_t>(sapParamDataTypeFromText(value));
                break;
            case AttrKind::ValueKind:
                obj.*(row->number) = static_cast<uint32_t>(sapParamValueTypeFromText(value));
                break;
            case AttrKind::Custom:
                break;
        }
    }
    return true;
}

// A table without custom rows, read alone.
template <class T, size_t N>
void readAttributes(TImportContext* context, T& obj, const AttrRow<T> (&table)[N]) {
    // Every custom row answers true, so nothing ends the read early.
    (void)readAttributes(context, obj, table, [](int, const TXmlImpAttribute&) { return true; });
}

// Writes the attributes in table order; custom(node, attributeId) writes a custom row's and
// answers 0, or non-zero to fail the element (-1).
template <class T, size_t N, class Custom>
[[nodiscard]] int writeAttributes(TXMLNode& node, const T& obj, const AttrRow<T> (&table)[N], Custom custom) {
    for (const AttrRow<T>& row : table) {
        switch (row.kind) {
            case AttrKind::Text:
                node.setAttribute(static_cast<unsigned>(row.id), obj.*(row.text));
                break;
            case AttrKind::Number:
                node.setAttribute(static_cast<unsigned>(row.id), static_cast<unsigned>(obj.*(row.number)));
                break;
            case AttrKind::Flag:
                node.setBoolAttribute(static_cast<unsigned>(row.id), obj.*(row.flag));
                break;
            case AttrKind::ParamKind:
                node.setAttribute(static_cast<unsigned>(row.id), sapParamKindText(obj.*(row.number)));
                break;
            case AttrKind::DataKind:
                node.setAttribute(static_cast<unsigned>(row.id), sapDataKindText(obj.*(row.number)));
                break;
            case AttrKind::ValueKind:
                node.setAttribute(static_cast<unsigned>(row.id), sapValueKindText(obj.*(row.number)));
                break;
            case AttrKind::Custom:
                if (custom(node, row.id) != 0) return -1;
                break;
        }
    }
    return 0;
}

template <class T, size_t N>
void writeAttributes(TXMLNode& node, const T& obj, const AttrRow<T> (&table)[N]) {
    // No custom row fails, so neither does the element.
    (void)writeAttributes(node, obj, table, [](TXMLNode&, int) { return 0; });
}

// The reader of a DATATYPE attribute for readAttributes: the name goes to typeName; every other
// attribute is passed over.
inline auto readDatatypeName(QvUString& typeName) {
    return [&typeName](int id, const TXmlImpAttribute& attribute) {
        if (id == XA_DATATYPE) typeName = attribute.getValue();
        return true;
    };
}

}  // namespace sapxml
