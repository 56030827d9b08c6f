#pragma once
// A source held by its database definition in the reference host, with the library's built-in
// database types: 0 "Plain Records" (no usage, foreign keys allowed), 1 "Alpha Tables"
// (relational, with usage and field attributes, no foreign keys).

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace srctest {

enum : uint32_t { kPlainType = 0, kAlphaType = 1 };

using Bytes = std::vector<char>;

inline Bytes writeSourceRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    if (w->writeRootObject(&object) != 0) return {};
    return Bytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

inline std::unique_ptr<TObject> readSourceRoot(const Bytes& bytes, QvArchContext* context = nullptr) {
    QvBufferArchive r(bytes.data(), bytes.size());
    r.setArchContext(context);
    return std::unique_ptr<TObject>(r.readRootObject());
}

class SourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.setDbTypeRegistry(&registry);
        dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&host);
        dbd->setName(u"DBD1");
        dbd->setDbType(kPlainType, 0);
        source = new TRepSource;
        source->changeReposit(&host);
        source->setName(u"SRC");
        source->enableErrorDisplay(0);
        source->m_objectId = 5;
        dbd->setSource(source);
    }
    void TearDown() override {
        dbd.reset();
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }

    // A new field of the source (not linked into the tree).
    TSourceField* field(const QvUString& name, uint32_t id = 0) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = id;
        f->setParentTable(source);
        f->m_tableId = source->m_objectId;
        return f;
    }
    // Appends f after the last of parent's children (the top level when parent is null).
    TSourceField* add(TSourceField* f, TSourceField* parent = nullptr) {
        TSourceField** slot = parent != nullptr ? &parent->m_firstChild : nullptr;
        TSourceField* first = parent != nullptr ? parent->m_firstChild : dynamic_cast<TSourceField*>(source->getFirstField());
        if (first == nullptr) {
            if (slot != nullptr)
                *slot = f;
            else
                source->setFirstField(f);
        } else {
            while (first->m_sibling != nullptr) first = first->m_sibling;
            first->m_sibling = f;
        }
        f->m_parentField = parent;
        if (parent != nullptr) parent->m_fieldType = TSourceField::ITEM_GROUP;
        return f;
    }
    // An elementary field of a given length (alphanumeric of that precision).
    TSourceField* text(const QvUString& name, int length, TSourceField* parent = nullptr, uint32_t id = 0) {
        TSourceField* f = add(field(name, id), parent);
        f->m_dataType = 9001;
        f->m_precision = length;
        return f;
    }
    // Names of the tree in depth-first order, with "(" and ")" around each child list.
    static std::u16string shape(const TSourceField* f) {
        std::u16string out;
        for (bool first = true; f != nullptr; f = f->m_sibling, first = false) {
            if (!first) out += u",";
            out += f->m_name.str();
            if (f->m_firstChild != nullptr) out += u"(" + shape(f->m_firstChild) + u")";
        }
        return out;
    }

    TRefRepository host;
    NRTS registry;
    std::unique_ptr<TRepDBD> dbd;
    TRepSource* source = nullptr;  // the definition's
};

}  // namespace srctest
