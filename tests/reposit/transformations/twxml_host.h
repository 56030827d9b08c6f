#pragma once
// What the XML tests of transformations share: a host whose object-type catalogue names every
// transformation kind, small kind subclasses with the answers a test needs, an import driver
// that reads a TRANSFORMATION element the way the import pass does (constructUsing, each child
// through its owner's handleElement, then onPostCreate), and an export document.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/object/template.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/support/xmlimport.h"

namespace twxml {

inline constexpr std::pair<unsigned, const char16_t*> kTypeNames[] = {
    {3, u"Source Qualifier"},
    {4, u"Update Strategy"},
    {5, u"Expression"},
    {6, u"Stored Procedure"},
    {7, u"Sequence"},
    {8, u"External Procedure"},
    {9, u"Aggregator"},
    {10, u"Filter"},
    {11, u"Lookup Procedure"},
    {12, u"Joiner"},
    {14, u"Normalizer"},
    {15, u"Router"},
    {21, u"Mapping"},
    {26, u"Rank"},
    {44, u"Mapplet"},
    {45, u"Application Source Qualifier"},
    {46, u"Input Transformation"},
    {47, u"Output Transformation"},
    {50, u"Advanced External Procedure"},
    {55, u"XML Source Qualifier"},
    {56, u"MQ Source Qualifier"},
    {80, u"Sorter"},
    {84, u"App Multi-Group Source Qualifier"},
    {92, u"Transaction Control"},
    {97, u"Custom Transformation"},
};

// Appends the catalogue entries of the transformation types, after those of source and target
// definitions when asked; out owns them.
inline void appendObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out, bool withDefinitions) {
    auto add = [&](unsigned type, const char16_t* name) {
        auto* entry = new TRepObjectType;
        entry->setObjectType(type);
        entry->setObjectName(QvUString(name));
        out.append(entry);
    };
    if (withDefinitions) {
        add(1, u"Source Definition");
        add(2, u"Target Definition");
    }
    for (const auto& [type, name] : kTypeNames) add(type, name);
}

class WidgetXmlHost : public TRefRepository {
  public:
    WidgetXmlHost() : TRefRepository(u"REP") { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        appendObjectTypes(out, false);
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // Template 7 is known as "JavaTx"; every other id has none.
    int fetchTemplate(unsigned id, TRepTemplate*& out) override {
        out = nullptr;
        if (id == 7) {
            out = new TRepTemplate;
            out->setTemplateName(u"JavaTx");
        }
        return 0;
    }
};

// A kind with the answers a test sets, and port and definition ids as the repository's id
// assignment hands them out.
template <class Kind>
class TestKind : public Kind {
  public:
    int assignIds(TCacheManager*) override {
        for (TWidgetField* port : *this->getPorts())
            if (port->m_fieldId == 0) port->m_fieldId = this->nextFieldId();
        uint32_t highest = 0;
        if (TWidgetFieldAttrDefList* defs = this->getFieldAttrDefs()) {
            for (TWidgetFieldAttrDef* def : *defs) highest = std::max(highest, def->m_attrId);
            for (TWidgetFieldAttrDef* def : *defs)
                if (def->m_attrId == 0) def->m_attrId = ++highest;
        }
        return 0;
    }
    int hasGroups() const override { return groups; }
    void setId(uint32_t id) { this->m_objectId = id; }
    void addDependency(uint32_t inputPortId, uint32_t outputPortId) {
        if (this->m_fieldDeps == nullptr) this->m_fieldDeps = new TWidgetFieldDepList(10);
        auto* dep = new TWidgetFieldDep;
        dep->m_inputFieldId = inputPortId;
        dep->m_outputFieldId = outputPortId;
        this->m_fieldDeps->insert(dep);
    }
    int hasDynamicLookupCache() const override { return dynamic; }
    int groups = 0;
    int dynamic = 0;
};

using ximport::RecordingContext;

class WidgetImport : public ximport::ImportDriver {
  public:
    explicit WidgetImport(TRepositoryBase* repository)
        : ImportDriver(repository, nullptr, false),
          m_target(repository, nullptr),
          m_folderCache(repository, &m_target) {
        m_cache = &m_folderCache;
    }

    // Reads the element into widget, then the pass. 0 when no step marked the import failed.
    int read(TRepWidget& widget, const TXMLNode& element, int pass = 0) {
        auto context = makeContext(element, nullptr);
        if (widget.constructUsing(context.get()) != 1 || context->getError()) return -1;
        readChildren(element, &widget, false);
        auto post = makeContext(element, nullptr);
        widget.onPostCreate(pass, post.get());
        failed |= post->getError();
        return failed ? -1 : 0;
    }

  private:
    TImportFolderCache m_target;
    TImportFolderCache m_folderCache;
};

// An export document with one root.
using Doc = ximport::XmlDoc;

}  // namespace twxml
