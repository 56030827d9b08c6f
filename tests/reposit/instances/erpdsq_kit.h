#pragma once
// An ERP source qualifier "SQ_SAP" (instance id 7) with the catalogue's attributes in a mapping,
// and application sources of any database type and subtype connected to it.

#include <memory>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"

namespace erpkit {

constexpr uint32_t kPeopleSoft = 10;
constexpr uint32_t kSAP = 11;
constexpr uint32_t kSiebel = 14;

struct Source {
    TRepDBD dbd;
    TRepSource* source = new TRepSource;  // owned by dbd
    TSourceInstance instance;
};

struct Qualifier {
    Qualifier() {
        repository.setDbTypeRegistry(&registry);
        // The application types are neither native nor relational; the library's sample rows
        // mark every type from 4 up native.
        for (uint32_t id : {kPeopleSoft, kSAP, kSiebel})
            if (TRepDBType* type = registry.findDBType(id)) type->setInfoFlags(type->getInfoFlags() & ~0x11u);
        mapping.changeReposit(&repository);
        mapping.m_objectId = 40;
        widget.changeReposit(&repository);
        widget.setAttributeTree(catalogueTree(kERPDSQWidgetType).release());
        dsq.changeReposit(&repository);
        dsq.setInstanceId(7);
        dsq.setInstanceName(u"SQ_SAP");
        dsq.setWidget(&widget);
        dsq.setMapping(&mapping);
        mapping.m_widgetInstances.append(&dsq);
        dsq.setAttributes();
    }
    ~Qualifier() {
        mapping.m_widgetInstances.clear();  // the kit owns every instance
        repository.setDbTypeRegistry(nullptr);
    }
    Qualifier(const Qualifier&) = delete;
    Qualifier& operator=(const Qualifier&) = delete;

    TRepObjectAttr* own(uint32_t id) const { return dsq.getAttributes()->find(id); }
    void set(uint32_t id, const QvUString& value) { own(id)->setValue(value); }

    // A source of the type and subtype, placed in the mapping and connected to the qualifier;
    // fields named as given.
    TSourceInstance& add(uint32_t type, uint32_t subtype, const QvUString& name,
                         const std::vector<QvUString>& fields = {}) {
        auto s = std::make_unique<Source>();
        s->dbd.changeReposit(&repository);
        s->dbd.setDbType(type, subtype);
        s->source->m_objectId = 500 + static_cast<uint32_t>(sources.size());
        s->source->setName(name);
        s->dbd.setSource(s->source);
        TSourceField* last = nullptr;
        uint32_t id = 0;
        for (const QvUString& f : fields) {
            auto* field = new TSourceField;
            field->m_name = f;
            field->m_fieldId = ++id;
            field->setParentTable(s->source);
            if (last == nullptr)
                s->source->setFirstField(field);
            else
                last->m_sibling = field;
            last = field;
        }
        s->instance.setInstanceId(100 + static_cast<uint32_t>(sources.size()));
        s->instance.setInstanceName(u"SI_" + name);
        s->instance.setSource(s->source);
        s->instance.setMapping(&mapping);
        mapping.m_widgetInstances.append(&s->instance);
        dsq.addSourceInstance(&s->instance);
        sources.push_back(std::move(s));
        return sources.back()->instance;
    }

    TRefRepository repository;
    NRTS registry;
    TLoaderMapping mapping;
    TERPDSQWidget widget;
    std::vector<std::unique_ptr<Source>> sources;
    TERPDSQInstance dsq;
};

}  // namespace erpkit
