#pragma once
// A mapping as text with ids aside, for comparing a mapping with its copy: each instance by the
// label given, each link by instance names and the names of the ports its ids name in the
// instances' definitions, in a stable order.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

inline std::string mappingShape(const TLoaderMapping& mapping,
                                const std::function<std::string(const TWidgetInstance&)>& label) {
    std::vector<std::string> instances, links;
    std::map<uint32_t, std::string> names;
    std::map<std::pair<uint32_t, uint32_t>, std::string> ports;  // (instance, field id)
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        names[instance->getObjectId()] = instance->getInstanceName().toUtf8();
        RWTValOrderedVector<TTableField*> fields;
        if (const TRepTable* table = instance->getWidget();
            table != nullptr && table->getAllFields(fields, 0) == 0)
            for (const TTableField* field : fields)
                ports[{instance->getObjectId(), field->m_fieldId}] = field->m_name.toUtf8();
    }
    auto port = [&ports](uint32_t instance, uint32_t field) {
        auto it = ports.find({instance, field});
        return it != ports.end() ? it->second : "#" + std::to_string(field);
    };
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        instances.push_back(label(*instance));
        if (instance->getDependencies() == nullptr) continue;
        for (const TWidgetDependency* link : *instance->getDependencies())
            if (link->m_fromInstanceId == instance->getObjectId())
                links.push_back(
                    names[link->m_fromInstanceId] + "." + port(link->m_fromInstanceId, link->m_fromFieldId) +
                    "->" + names[link->m_toInstanceId] + "." + port(link->m_toInstanceId, link->m_toFieldId));
    }
    std::sort(instances.begin(), instances.end());
    std::sort(links.begin(), links.end());
    std::string out = mapping.getName().toUtf8() + " [";
    for (const std::string& i : instances) out += " " + i;
    out += " ] [";
    for (const std::string& l : links) out += " " + l;
    return out + " ]";
}
