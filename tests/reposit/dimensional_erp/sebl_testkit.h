#pragma once
// Business-component metadata over the reference host: a source with a few top-level fields, an
// info filled with two of each element, an import driver that reads a SEBLSRCINFO element the
// way the import pass does (the info made and constructed, each child handed to its
// handleElement, then the binding pass with the source as current object), and a flat text of an
// exported element for comparisons.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/support/xmlimport.h"

namespace sebl_test {

// A source (the caller's) whose top-level fields have the given names, with ids 1, 2, ...
inline std::unique_ptr<TRepSource> makeSource(std::initializer_list<const char16_t*> names) {
    auto source = std::make_unique<TRepSource>();
    source->setName(u"BC_SRC");
    TSourceField* last = nullptr;
    uint32_t id = 0;
    for (const char16_t* name : names) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = ++id;
        f->setParentTable(source.get());
        if (last)
            last->m_sibling = f;
        else
            source->setFirstField(f);
        last = f;
    }
    return source;
}

inline TSourceField* fieldOf(const TRepSource& source, const char16_t* name) {
    return dynamic_cast<TSourceField*>(source.getField(QvUString(name)));
}

// An info with joins J1 (outer) and J2, links L1 and L2, links ML1 (id 1) and ML2 (id 2), and
// relations on the fields F1 (1 -> 2) and F2 (source link only) of source.
inline std::unique_ptr<TRepSEBLInfo> makeInfo(const TRepSource& source) {
    auto info = std::make_unique<TRepSEBLInfo>();
    for (int i = 1; i <= 2; ++i) {
        auto* j = new TRepSEBLJoin;
        j->m_name = QvUString::format(u"J%d", i);
        j->m_pkTable = QvUString::format(u"PK%d", i);
        j->m_fkTable = QvUString::format(u"FK%d", i);
        j->m_outerJoin = i == 1 ? 1 : 0;
        j->m_srcCol = QvUString::format(u"SC%d", i);
        j->m_destCol = i == 1 ? QvUString() : QvUString(u"DC2");  // an empty text is written too
        info->m_joins.append(j);

        auto* l = new TRepSEBLLink;
        l->m_name = QvUString::format(u"L%d", i);
        l->m_parentBC = u"Parent";
        l->m_childBC = u"Child";
        l->m_destBCBaseTable = u"BASE";
        l->m_srcCol = u"S";
        l->m_destCol = u"D";
        l->m_interChildCol = u"IC";
        l->m_interParentCol = u"IP";
        l->m_interTable = u"IT";
        l->m_primaryId = QvUString::format(u"P%d", i);
        info->m_links.append(l);

        auto* m = new TRepSEBLMVLink;
        m->m_bcName = u"Account";
        m->m_name = QvUString::format(u"ML%d", i);
        m->m_id = info->nextMVLinkId();
        m->m_destLink = u"DL";
        m->m_destBC = u"Contact";
        m->m_srcField = u"Id";
        m->m_primaryId = u"PrimId";
        info->m_mvLinks.append(m);
    }
    auto* r1 = new TRepSEBLMVLinkRel;
    r1->setField(fieldOf(source, u"F1"));
    r1->m_srcMVLinkId = 1;
    r1->m_destMVLinkId = 2;
    info->m_mvLinkRels.append(r1);
    auto* r2 = new TRepSEBLMVLinkRel;
    r2->setField(fieldOf(source, u"F2"));
    r2->m_srcMVLinkId = 2;
    info->m_mvLinkRels.append(r2);
    return info;
}

// The element under root, its attributes in order and its children, as one line of text:
// NAME{A=v,B=w}[child child].
inline std::u16string flat(const TXMLNode& node) {
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    std::u16string out = lite->getName().str() + u"{";
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i) {
        if (i) out += u",";
        out += lite->getAttribute(i)->getName().str() + u"=" + lite->getAttribute(i)->getValue().str();
    }
    out += u"}";
    std::u16string children;
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        if (c.isElementNode()) children += (children.empty() ? u"" : u" ") + flat(c);
    if (!children.empty()) out += u"[" + children + u"]";
    return out;
}

inline std::string narrow(const std::u16string& text) {
    return QvUString(text).toUtf8();
}

// Exports info with source as the context's parent object: the SEBLSRCINFO node (in doc), and
// the export's answer.
struct Exported {
    TXMLGenerate doc;
    TXMLNode node;
    int result = -1;
    std::u16string text() const { return node.isEmpty() ? std::u16string() : flat(node); }
};
inline std::unique_ptr<Exported> exportInfo(TRepSEBLInfo& info, TRepSource* source,
                                            TRepositoryBase* repository) {
    auto out = std::make_unique<Exported>();
    TXMLNode root = out->doc.addRootNode(u"ERPSRCINFO");
    TXMLExportContext context(repository, nullptr, nullptr, nullptr);
    context.setParentObject(source);
    out->result = info.exportXMLNode(&root, context, &out->node);
    return out;
}

inline TXMLElement seblElement(const char16_t* name,
                               std::initializer_list<std::pair<const char16_t*, const char16_t*>> attrs) {
    TXMLElement e{QvUString(name)};
    for (const auto& [n, v] : attrs) e.addAttribute(QvUString(n), QvUString(v));
    return e;
}

using ximport::toElement;

// Reads SEBLSRCINFO elements the way the import pass does.
class SeblImportDriver {
  public:
    explicit SeblImportDriver(TRepositoryBase* repository) : m_repository(repository) {}

    std::unique_ptr<TImportContext> context(const TXMLElement& e, TRepositObject* current) {
        m_elements.push_back(std::make_unique<TXMLElement>(e));
        auto c = std::make_unique<TImportContext>(e.getName(), 0, &m_elements.back()->getXMLAttributes(),
                                                  nullptr, m_repository, &log, nullptr, nullptr, 0);
        c->setStoreDataMaps(&general, &fields);
        c->setCurrentObject(current);
        return c;
    }
    // The info an element makes (the caller's), or null.
    std::unique_ptr<TRepSEBLInfo> begin(TRepSource* source) {
        auto c = context(TXMLElement(QvUString(u"SEBLSRCINFO")), source);
        std::unique_ptr<TRepositObject> made(c->createObject(c->getElementId(), -1));
        if (!made || made->constructUsing(c.get()) != 1) return nullptr;
        auto* info = dynamic_cast<TRepSEBLInfo*>(made.get());
        if (!info) return nullptr;
        made.release();
        return std::unique_ptr<TRepSEBLInfo>(info);
    }
    // One child handed to the info; the object it answers.
    TRepositObject* child(TRepSEBLInfo& info, const TXMLElement& e, TRepSource* source) {
        auto c = context(e, source);
        TRepositObject* answer = info.handleElement(c.get());
        failed |= c->getError();
        return answer;
    }
    // The binding pass, with the source as current object.
    void bind(TRepSEBLInfo& info, TRepSource* source, int pass = 8) {
        auto c = context(TXMLElement(QvUString(u"SEBLSRCINFO")), source);
        info.onPostCreate(pass, c.get());
        failed |= c->getError();
    }
    // An exported SEBLSRCINFO read back whole and bound to source.
    std::unique_ptr<TRepSEBLInfo> importNode(const TXMLNode& node, TRepSource* source) {
        auto info = begin(source);
        if (!info) return nullptr;
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
            if (c.isElementNode()) child(*info, toElement(c), source);
        bind(*info, source);
        return info;
    }

    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    zostrstream log;
    int failed = 0;

  private:
    TRepositoryBase* m_repository;
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

}  // namespace sebl_test
