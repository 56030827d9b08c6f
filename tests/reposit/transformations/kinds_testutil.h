#pragma once
// Transformation kinds with the catalogue's default attributes, ports and expressions, and a
// message catalogue whose texts show each message's number and arguments.

#include <memory>
#include <string>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/twidget.h"
#include "tests/reposit/object/attr_testutil.h"

namespace kinds {

// "22149 a/b" style texts: numbers with their arguments; the object prefix is "[name]".
inline void installMessages() {
    std::unordered_map<int, QvUString> table = {{51306, u"[%s]"}};
    for (int n : {22149, 32123, 32124, 32140, 32141}) table[n] = QvUString::format(u"%d %%s/%%s", n);
    for (int n : {22151, 22152, 32113, 32131, 12623, 12715, 32656, 12996, 32629, 12606,
                  12607, 12656, 12657, 12655, 32614, 32616, 32618, 32620, 12578, 12579})
        table[n] = QvUString::format(u"%d %%s", n);
    for (int n : {12679, 12697, 32657, 12999, 32630, 12699, 12702, 12703, 32615, 32617})
        table[n] = QvUString::format(u"%d", n);
    table[32937] = u"32937 %s|%s|%s|%s";
    qvSetMsgCatalogue(std::move(table));
}

inline std::string utf8(const QvUString& s) {
    std::string out;
    for (QvUChar c : std::u16string_view(s.c_str())) out += static_cast<char>(c);
    return out;
}

// A kind named T1, used as instance M1.T1, with its type's default attribute tree.
template <class W>
std::unique_ptr<W> make() {
    auto w = std::make_unique<W>();
    w->setName(u"T1");
    w->setInstanceName(u"M1.T1");
    w->setAttributeTree(catalogueTree(w->getObjectType()).release());
    return w;
}

inline TRepObjectAttr* attr(const TRepWidget& w, uint32_t number) {
    return w.getAttributes()->find(number);
}
inline std::string value(const TRepWidget& w, uint32_t number) {
    return utf8(attr(w, number)->getAttrValue());
}
inline void setValue(const TRepWidget& w, uint32_t number, const QvUString& text) {
    attr(w, number)->setValue(text);
}

// Ports get ids 1, 2, ... in the order added (port order as well).
inline TWidgetField* addPort(TRepWidget& w, const QvUString& name, int type) {
    auto* p = new TWidgetField;
    p->m_fieldId = static_cast<uint32_t>(w.getPorts()->entries() + 1);
    p->m_portOrder = p->m_fieldId;
    p->m_name = name;
    p->m_portType = type;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

inline TEvalObject* addEval(TRepWidget& w, const TWidgetField* port, int type, const QvUString& text = u"x") {
    auto* e = new TEvalObject;
    e->m_expressionId = static_cast<uint32_t>(w.howManyExpressions() + 1);
    e->m_outputFieldId = port->m_fieldId;
    e->m_exprType = type;
    e->m_expression = text;
    e->m_parent = &w;
    w.addEval(e);
    return e;
}

}  // namespace kinds
