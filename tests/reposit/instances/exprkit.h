#pragma once
// A mapping for the expression-check and metadata-exchange tests: definitions the mapping owns,
// with ports, expressions, attributes and groups; instances of any kind; links whose two records
// are peers, as a fetched mapping has them.

#include <gtest/gtest.h>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace exprkit {

constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
constexpr int kVariable = 0x20;

// C data types and the transformation data types that go with them.
constexpr uint32_t kInteger = 1002;
constexpr uint32_t kString = 1003;
constexpr uint32_t kDate = 1007;

class ExprMapping {
  public:
    ExprMapping() {
        mapping.changeReposit(&repository);
        EXPECT_NE(mapping.createVarParamManager(nullptr), nullptr);
    }
    // The thread's parser forgets its last result, whose references are this mapping's ports.
    ~ExprMapping() {
        TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
        if (TRepParser* parser = access->peekParser()) parser->reset();
        access->clearParserArrays();
    }
    ExprMapping(const ExprMapping&) = delete;
    ExprMapping& operator=(const ExprMapping&) = delete;

    // A definition of kind W, named, owned by the mapping.
    template <class W>
    W* define(const char16_t* name) {
        auto* widget = new W;
        widget->setName(QvUString(name));
        widget->m_objectId = ++m_nextDefinition;
        EXPECT_EQ(mapping.add(widget), 1);
        return widget;
    }

    // A port of the definition; the data type follows the C data type.
    static TWidgetField* port(TRepWidget* widget, const char16_t* name, uint32_t id, int type,
                              uint32_t cType = kInteger) {
        auto* p = new TWidgetField;
        p->m_name = QvUString(name);
        p->m_fieldId = id;
        p->m_portType = type;
        p->m_cDataType = cType;
        p->m_dataType = cType == kString ? 12 : cType == kDate ? 11 : 4;
        widget->addField(p);
        p->setParentTable(widget);
        widget->setHighestFieldId();
        return p;
    }

    // An expression object of the kind computing the port.
    static void expr(TRepWidget* widget, uint32_t portId, const char16_t* text,
                     int kind = TEvalObject::EXPR_GENERAL) {
        auto* eval = new TEvalObject(++s_nextExpression, text);
        eval->m_outputFieldId = portId;
        eval->m_exprType = kind;
        eval->setParent(widget);
        widget->addEval(eval);
    }

    // An attribute node appended to the definition's tree.
    static TRepObjectAttr* attribute(TRepTable* table, uint32_t id, const char16_t* name, int kind,
                                     const char16_t* value) {
        auto* node = new TRepObjectAttr;
        node->setAttrId(id);
        node->setAttrName(QvUString(name));
        node->setAttrType(kind);
        node->setValue(QvUString(value));
        TRepObjectAttr* root = table->getAttributes();
        if (root == nullptr) {
            table->setAttributeTree(node);
        } else {
            while (root->getNext() != nullptr) root = root->getNext();
            root->setNext(node);
        }
        return node;
    }

    // An instance of kind K bound to the definition, with a copy of its attributes.
    template <class K>
    K* place(TRepTable* definition, const char16_t* name) {
        auto* instance = new K;
        instance->setInstanceName(QvUString(name));
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setMapping(&mapping);
        instance->changeReposit(&repository);
        instance->setWidget(definition);
        instance->setAttributes();
        mapping.add(instance);
        return instance;
    }

    // A source definition with columns of the names given (ids 1, 2, ...), held by a DBD of the
    // mapping; each column's metadata-exchange text is its name qualified by the source's.
    TRepSource* source(const char16_t* name, std::initializer_list<const char16_t*> columns) {
        auto* dbd = new TRepDBD;
        dbd->setName(QvUString(u"DB"));
        auto* src = new TRepSource;
        src->m_objectId = ++m_nextDefinition;
        src->setName(QvUString(name));
        dbd->setSource(src);
        src->setDBD(dbd);
        EXPECT_EQ(mapping.add(dbd), 1);
        mapping.add(src);
        TSourceField* last = nullptr;
        uint32_t id = 0;
        for (const char16_t* column : columns) {
            auto* f = new TSourceField;
            f->m_name = QvUString(column);
            f->m_fieldId = ++id;
            f->m_cDataType = kInteger;
            f->m_ygExpression = QvUString(name) + u"." + QvUString(column);
            f->setParentTable(src);
            if (last == nullptr)
                src->setFirstField(f);
            else
                last->m_sibling = f;
            last = f;
        }
        return src;
    }

    // The two peer records of a link between port ids.
    static void link(TWidgetInstance* a, uint32_t fromField, TWidgetInstance* b, uint32_t toField) {
        linkrecords::add(a, fromField, b, toField);
    }

    TRefRepository repository;
    TLoaderMapping mapping{u"m", 1};

  private:
    uint32_t m_nextDefinition = 100;
    static inline uint32_t s_nextExpression = 0;
};

}  // namespace exprkit
