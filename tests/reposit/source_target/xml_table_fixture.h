/*
 * Gives the XML table tests a repository in which database type 12 behaves as the XML type, and
 * helpers that build targets against the orders schema. The changed type rows are installed first,
 * then the registry and the host repository are created, and the fixture's constructor connects
 * the two. Tests add fields one at a time to a target's sibling chain, run a bridge over it and
 * read the chain back, with live and deleted fields listed separately. The type tables are global
 * state, so they are reset when a fixture goes away.
 */
#pragma once
// What the XML-table tests share: the library's database types with type 12 made the XML type
// (not relational, its data types named after schema types), a reference repository, and
// builders of XML targets and sources whose fields are bound to the orders schema.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/source_target/xsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace xmltabletest {

inline QvUString schemaText(const char* name) {
    // Opened as binary so that line ends reach the parser unchanged. A file that cannot be opened
    // gives an empty text and no error here, so a wrong name shows up only later, when the schema
    // is used.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/xml/xmltable/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return qvM2U(text.str().c_str());
}

// The library's rows with type 12 as the XML type.
struct XMLTypeRows {
    // Copies the library's rows, changes the copies and installs them in place of the originals.
    XMLTypeRows() {
        std::shared_ptr<const QvDBTypeTables> library = qvGetDBTypeTables();
        types.assign(library->dbTypes, library->dbTypes + library->dbTypeCount);
        // Clears only the lowest bit and leaves the other bits of the word as the library has
        // them.
        types[12].infoWord &= ~0x1u;
        for (size_t i = 0; i < library->dataTypeCount; ++i) {
            const NDataTypes_t& row = library->dataTypes[i];
            // The single row 2201 is replaced by the six rows 2201 to 2206 at the same position,
            // so the order of the other rows does not change.
            if (row.id == 2201) {
                const NDataTypes_t xml[] = {
                    {2201, 12, 104857600, 0, 0, "string", 1},   {2202, 4, 28, 0, 0, "integer", 2},
                    {2203, 3, 28, 0, 0x1 | 0x2, "decimal", 2}, {2204, 8, 15, 0, 0, "double", 2},
                    {2205, 5, 5, 0, 0, "short", 2},            {2206, 93, 29, 9, 0, "dateTime", 4},
                };
                dataTypes.insert(dataTypes.end(), std::begin(xml), std::end(xml));
                // Skips the push below; otherwise the library's own row 2201 would stand next to
                // the new one with the same id.
                continue;
            }
            dataTypes.push_back(row);
        }
        qvInstallDBTypeTables(types.data(), types.size(), dataTypes.data(), dataTypes.size());
    }
    // The body runs before the members are destroyed, so the installed rows are withdrawn while
    // both vectors still exist.
    ~XMLTypeRows() { qvResetDBTypeTables(); }
    std::vector<NDatabaseTypes> types;
    std::vector<NDataTypes_t> dataTypes;
};

class XMLTableTest : public ::testing::Test {
  protected:
    XMLTableTest() {
        host.setDbTypeRegistry(registry.get());
        host.setUser(new TRepUser);  // the definitions written back are saved by someone
    }
    // Takes the registry away from the host before either of them is destroyed.
    ~XMLTableTest() override { host.setDbTypeRegistry(nullptr); }

    static TXMLMetaInfo* record(uint32_t kind, const QvUString& text) {
        auto* r = new TXMLMetaInfo;
        r->m_kind = kind;
        r->m_text = text;
        return r;
    }
    // Kinds of the records, in order.
    static std::vector<uint32_t> kinds(const TRepXMLInfo* info) {
        std::vector<uint32_t> out;
        for (TXMLMetaInfo* r : *info->getMetaInfos()) out.push_back(r->m_kind);
        return out;
    }

    // A new XML target holding the orders schema, with one group per name (ids from 1).
    std::unique_ptr<TRepTarget> newTarget(std::vector<QvUString> groups) {
        auto target = std::make_unique<TRepTarget>();
        target->changeReposit(&host);
        target->setName(u"ORDERS");
        target->m_objectId = 40;
        target->m_dbType = 12;
        auto* info = new TTargXMLInfo;
        info->addMetaInfo(record(TXMLMetaInfo::KIND_ADAPTER, schemaText("orders.xsd")));
        target->setXMLInfo(info);
        uint32_t id = 0;
        for (const QvUString& name : groups) {
            auto* g = new TTableGroup;
            // Id and order run together from 1, so the groups Order and Line get 1 and 2. The
            // group argument of targetField refers to these numbers.
            g->setId(++id);
            g->setOrder(id);
            g->setName(name);
            g->setTypeFlags(TTableGroup::GROUP_INPUT);
            target->addGroup(g);
        }
        return target;
    }
    // Appends a target field bound to map.
    TTargetField* targetField(TRepTarget& target, uint32_t id, const QvUString& name, const QvUString& map,
                              uint32_t group = 1) {
        auto* f = new TTargetField;
        f->setParentTable(&target);
        f->changeReposit(&host);
        f->m_fieldId = id;
        f->m_name = name;
        f->m_groupId = f->m_outputGroupId = group;
        f->m_nullType = 1;
        // An empty map leaves attribute 1 unset, which is how the tests make a field without a
        // path.
        if (!map.isEmpty()) f->setFieldAttr(1, TTableFieldAttr::VALUE_TEXT, 0, map);
        TTargetField* last = target.getFirstTargetField();
        // The chain is singly linked, so appending means walking to the last sibling. Fields
        // therefore stand in the order of the calls, which the tests on ordering depend on.
        if (last == nullptr) {
            target.setFirstField(f);
        } else {
            while (last->m_sibling != nullptr) last = last->m_sibling;
            last->setSibling(f);
        }
        return f;
    }
    static std::vector<QvUString> chainNames(const TRepTable& table, bool deleted) {
        std::vector<QvUString> out;
        for (TTableField* f = table.getFirstField(); f != nullptr; f = f->getSibling(nullptr))
            if ((f->isDeleted() != 0) == deleted) out.push_back(f->m_name);
        return out;
    }

    // Must stay ahead of the registry: members are built in this order and destroyed in reverse,
    // so the changed rows are in place before the registry is created and are reset only after it
    // is gone.
    XMLTypeRows rows;
    std::unique_ptr<NRTS> registry = std::make_unique<NRTS>();
    TRefRepository host;
};

}  // namespace xmltabletest
