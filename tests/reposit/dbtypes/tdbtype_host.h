#pragma once
// What the database-type catalogue tests share: a repository that knows the source and target
// definition types with a few attributes, elements read through a plug-in import context, the
// message texts the tests check, and exports into a fresh document.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"

namespace dbtest {

using Attrs = std::vector<std::pair<const char16_t*, const char16_t*>>;

// Source definitions (1) have "Select Type" (1, multi-valued: Select All 0, Select Distinct 1,
// Select Single 2) and "Owner Name" (2); target definitions (2) have "Duplicate Row Handling"
// (4, multi-valued: First Row 0, Last Row 1, Error 2) and "Table Name Prefix" (5).
class DBTypeHost : public TRefRepository {
  public:
    DBTypeHost() {
        m_codePage = 4;
        EXPECT_EQ(initObjectTree(), 0);
    }
    ~DBTypeHost() override {
        registeredPlugins.clearAndDestroy();
        registeredDBTypes.clearAndDestroy();
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"}, {2, u"Target Definition"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectTypeId(type);
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            entry->setFirstAttrId(type == 1 ? 1 : 4);
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& out) override {
        out.append(node(1, 1, 2, u"Select Type", 6));
        out.append(node(1, 2, 0, u"Owner Name", 4));
        out.append(node(2, 4, 5, u"Duplicate Row Handling", 6));
        out.append(node(2, 5, 0, u"Table Name Prefix", 4));
        return 0;
    }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // The registered plug-ins and database types, handed out as copies.
    int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& out) override {
        for (const TRepPlugin* plugin : registeredPlugins) out.append(new TRepPlugin(*plugin));
        return 0;
    }
    int fetchMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& out) override {
        for (const TRepDBType* dbType : registeredDBTypes) {
            auto* copy = new TRepDBType(dbType->getId());
            copy->setName(dbType->getName());
            out.append(copy);
        }
        return 0;
    }

    RWTPtrOrderedVector<TRepPlugin> registeredPlugins;
    RWTPtrOrderedVector<TRepDBType> registeredDBTypes;

  private:
    static TRepObjectAttr* node(int type, unsigned id, unsigned sibling, const QvUChar* name, int kind) {
        auto* attribute = new TRepObjectAttr;
        attribute->setObjectType(type);
        attribute->setAttrId(id);
        attribute->setSiblingId(sibling);
        attribute->setAttrName(QvUString(name));
        attribute->setAttrType(kind);
        return attribute;
    }
};

// Each message as its number and its arguments.
inline void installMessages() {
    const std::pair<int, const char16_t*> texts[] = {
        {32071, u"32071 %s %s"},   {58013, u"58013"},          {58016, u"58016 %s %s"},
        {58064, u"58064 %s %u"},   {58065, u"58065 %s %s"},    {58066, u"58066 %s"},
        {58067, u"58067 %u %s"},   {58068, u"58068 %u %s"},    {58069, u"58069 %u %s"},
        {58071, u"58071 %u %s"},   {58072, u"58072 %u %s"},    {58073, u"58073 %s"},
        {58074, u"58074 %u %s"},   {58075, u"58075 %s"},       {58076, u"58076 %s"},
        {58078, u"58078 %u %s"},   {58079, u"58079 %u %s"},    {58082, u"58082 %s"},
        {58101, u"58101 %s"},      {58102, u"58102 %s"},       {58103, u"58103 %u %s"},
        {58104, u"58104 %u %s"},   {58105, u"58105 %s %s %s"}, {58106, u"58106 %s %s %s"},
        {58107, u"58107 %s %s %s"}, {58108, u"58108 %s %s %s"}, {58109, u"58109 %s %s %d"},
        {58126, u"58126 %u %s %s"}, {58127, u"58127 %u %s %s"}, {58137, u"58137 %s"},
        {58138, u"58138 %s"},      {58139, u"58139 %s"},       {58140, u"58140 %s"},
        {58141, u"58141 %s"},      {58142, u"58142 %s"},       {58143, u"58143 %s"},
        {58144, u"58144 %s"},      {58145, u"58145 %s"},       {58146, u"58146 %s"},
        {58147, u"58147 %s"},      {58157, u"58157 %u %u"},    {58164, u"58164 %s"},
        {58173, u"58173 %s"},      {58200, u"58200 %s"},       {58201, u"58201 %s"},
        {58202, u"58202 %u %s"},   {58203, u"58203 %s %s"},    {58204, u"58204 %s %u"},
    };
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
}

// One element read through a plug-in import context, as the import handler does it.
struct Element {
    Element(TRepositoryBase* repository, const char16_t* name, const Attrs& attrs, TRepositObject* parent = nullptr,
            TImportedPlugin* record = nullptr, RWTPtrOrderedVector<TImportedPlugin>* done = nullptr)
        : element(name),
          context(repository, name, &element.getXMLAttributes(), done != nullptr ? done : &plugins, &messages) {
        for (const auto& [n, v] : attrs) element.addAttribute(n, v);
        context.setParent(parent);
        context.setImportedPlugin(record);
    }
    std::string text() const { return messages.str().toUtf8(); }
    TXMLElement element;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    zostrstream messages;
    TPluginImportContext context;
};

// An object of class T that reads the element on its own: the object when it accepted the
// element, else null; messages and error out.
template <class T>
std::unique_ptr<T> readAlone(TRepositoryBase* repository, const char16_t* name, const Attrs& attrs,
                             std::string* messages = nullptr, int* error = nullptr) {
    Element e(repository, name, attrs);
    auto object = std::make_unique<T>();
    const int read = object->pluginConstructUsing(&e.context);
    if (messages != nullptr) *messages = e.text();
    if (error != nullptr) *error = e.context.getError();
    return read == 1 ? std::move(object) : nullptr;
}

// The child the parent makes of one element; messages and error out.
inline TRepositObject* child(TRepositoryBase* repository, TRepositObject* parent, const char16_t* name,
                             const Attrs& attrs, std::string* messages = nullptr, int* error = nullptr,
                             TImportedPlugin* record = nullptr) {
    Element e(repository, name, attrs, parent, record);
    TRepositObject* made = parent->pluginHandleElement(&e.context);
    if (messages != nullptr) *messages = e.text();
    if (error != nullptr) *error = e.context.getError();
    return made;
}

// The element's attributes as "NAME=value" texts, in order.
inline std::vector<std::string> attributesOf(TXMLNode node) {
    std::vector<std::string> out;
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    if (!lite) return out;
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        out.push_back(lite->getAttribute(i)->getName().toUtf8() + "=" + lite->getAttribute(i)->getValue().toUtf8());
    return out;
}

// The names of the node's child elements, in order.
inline std::vector<std::string> childNames(TXMLNode node) {
    std::vector<std::string> out;
    for (TXMLNode at = node.getFirstChild(); !at.isEmpty(); at = at.getNextSibling())
        if (at.isElementNode()) out.push_back(QvUString(at.getName()).toUtf8());
    return out;
}

}  // namespace dbtest
