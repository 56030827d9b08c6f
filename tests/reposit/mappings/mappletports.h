#pragma once
// What the expansion and fetch tests share to build transformations with ports, mapplet ports
// among them.

#include <cstdint>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

namespace mappletports {

inline QvUString wide(const std::string& text) {
    std::u16string out(text.begin(), text.end());
    return QvUString(out.c_str());
}

// A port: its id and type bits; for a mapplet port also the inner instance and port it stands for.
struct PortSpec {
    uint32_t id;
    int type = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
    uint32_t refInstance = 0;
    uint32_t refPort = 0;
};

inline void addPorts(TRepWidget* definition, const std::vector<PortSpec>& ports) {
    for (const PortSpec& p : ports) {
        auto* port = new TWidgetField;
        port->m_fieldId = p.id;
        port->m_name = wide("P" + std::to_string(p.id));
        port->m_portType = p.type;
        port->m_groupId = p.refInstance;
        port->m_outputGroupId = p.refInstance;
        port->m_kindFlags = p.refPort;
        port->m_tableId = definition->getObjectId();
        definition->addField(port);
        port->setParentTable(definition);
    }
}

}  // namespace mappletports
