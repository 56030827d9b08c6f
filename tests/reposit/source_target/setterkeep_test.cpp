// Every checked setter that answers 0 on a stored, write-locked object marks what the save must
// write: set, saved through the folder cache and read back by a new cache of the folder on the
// reference host, the value is there, with no help from the caller.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace setterkeep_test {

TRepMMDMetaExt* userValue(const char16_t* name, uint32_t datatype) {
    auto* value = new TRepMMDMetaExt();  // the object's once added
    value->setName(name);
    value->setVendorId(TRepMMDMetaExt::kMakerVendorId);
    value->setDomainId(TRepMMDMetaExt::kUserDomainId);
    value->setDatatype(datatype);
    value->setMaxLength(40);
    value->setFlags(TRepMMDMetaExt::FL_USER_DEFINED);
    return value;
}

std::string metaExtValue(TRepositObject* object, const char16_t* name) {
    auto* extensible = dynamic_cast<TExtensibleObject*>(object);
    const TRepMMDMetaExt* value =
        extensible != nullptr ? extensible->getMetaExtVal(name, TRepMMDMetaExt::kUserDomainId) : nullptr;
    return value != nullptr ? value->getValue().toUtf8() : "no value";
}

TTableField* fieldOf(TRepositObject* object, const char16_t* name) {
    auto* table = dynamic_cast<TRepTable*>(object);
    return table != nullptr ? table->getField(QvUString(name)) : nullptr;
}

// The expression's instance in the mapping.
TWidgetInstance* totalOf(TRepositObject* object) {
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (mapping == nullptr) return nullptr;
    for (TWidgetInstance* instance : mapping->getWidgetInstances())
        if (instance != nullptr && instance->getDispName() == QvUString(u"EXP_TOTAL")) return instance;
    return nullptr;
}

// Sets another stored value on the first attribute of the tree that takes one, through set (an
// attribute id and a stored value); the id and the value set, or an empty value when none took
// one.
using AttrSetter = int (*)(TRepositObject* object, uint32_t attrId, const QvUString& value);
std::string changeAttribute(TRepositObject* object, TRepObjectAttr* root, AttrSetter set, int& result,
                            uint32_t& attrId) {
    if (root == nullptr) return std::string();
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (!flat) return std::string();
    for (TRepObjectAttr* node : *flat) {
        if (node == nullptr) continue;
        const bool yesNo = node->getAttrType() == REP_ATTR_BOOLEAN;
        if (!yesNo && node->getAttrType() != REP_ATTR_MULTIVALUED) continue;
        for (const char* candidate : {"1", "0", "2", "3", "4"}) {
            if (node->getAttrValue() == QvUString(candidate)) continue;
            if (yesNo && std::string(candidate) > "1") break;
            attrId = node->getAttrId();
            result = set(object, attrId, QvUString(candidate));
            if (result == 0) return candidate;
        }
    }
    return std::string();
}
std::string valueOf(TRepObjectAttr* root, uint32_t attrId) {
    TRepObjectAttr* node = root != nullptr ? root->find(attrId, 0) : nullptr;
    return node != nullptr ? node->getAttrValue().toUtf8() : "no attribute";
}

struct SetterRow {
    const char* setter;
    const char16_t* object;  // the sample object it is set on
    uint32_t type;           // its object type; 0: any
    // What the object must hold before the setter can run, saved first; may be null.
    void (*prepare)(TRepositObject* object);
    // Runs the setter on the stored object and says what it set; "" when it could not be run.
    std::string (*set)(TRepositObject* object, int& result);
    // What the stored object holds, as the set gave it.
    std::string (*read)(TRepositObject* object);
};

// The attribute a row changed: set, then looked for again on read.
uint32_t g_changedId = 0;

const SetterRow kRows[] = {
    {"TRepMMDMetaExt::iSetValue on a source", u"ORDERS", 1,
     [](TRepositObject* o) {
         dynamic_cast<TExtensibleObject*>(o)->addMetaExtVal(
             userValue(u"DataOwner", TRepMMDMetaExt::DT_STRING));
     },
     [](TRepositObject* o, int& result) {
         result = dynamic_cast<TExtensibleObject*>(o)->getMetaExtVal(u"DataOwner", 1)->iSetValue(u"Finance");
         return std::string("Finance");
     },
     [](TRepositObject* o) { return metaExtValue(o, u"DataOwner"); }},
    {"TRepMMDMetaExt::iSetValue on a transformation", u"EXP_TOTAL", 0,
     [](TRepositObject* o) {
         dynamic_cast<TExtensibleObject*>(o)->addMetaExtVal(
             userValue(u"Reviewed", TRepMMDMetaExt::DT_BOOLEAN));
     },
     [](TRepositObject* o, int& result) {
         result = dynamic_cast<TExtensibleObject*>(o)->getMetaExtVal(u"Reviewed", 1)->iSetValue(u"TRUE");
         return std::string("1");
     },
     [](TRepositObject* o) { return metaExtValue(o, u"Reviewed"); }},
    {"TRepMMDMetaExt::iSetValueInt on a mapping", u"m_orders", 21,
     [](TRepositObject* o) {
         dynamic_cast<TExtensibleObject*>(o)->addMetaExtVal(
             userValue(u"Retention", TRepMMDMetaExt::DT_NUMERIC));
     },
     [](TRepositObject* o, int& result) {
         result = dynamic_cast<TExtensibleObject*>(o)->getMetaExtVal(u"Retention", 1)->iSetValueInt(90);
         return std::string("90");
     },
     [](TRepositObject* o) { return metaExtValue(o, u"Retention"); }},
    {"TRepMMDMetaExt::iSetValue on a session", u"s_m_orders", 68,
     [](TRepositObject* o) {
         dynamic_cast<TExtensibleObject*>(o)->addMetaExtVal(userValue(u"Runbook", TRepMMDMetaExt::DT_STRING));
     },
     [](TRepositObject* o, int& result) {
         result = dynamic_cast<TExtensibleObject*>(o)->getMetaExtVal(u"Runbook", 1)->iSetValue(u"page ops");
         return std::string("page ops");
     },
     [](TRepositObject* o) { return metaExtValue(o, u"Runbook"); }},
    {"TRepSource::iSetOwnerName", u"ORDERS", 1, nullptr,
     [](TRepositObject* o, int& result) {
         result = dynamic_cast<TRepSource*>(o)->iSetOwnerName(u"SALES");
         return std::string("SALES");
     },
     [](TRepositObject* o) { return dynamic_cast<TRepSource*>(o)->m_ownerName.toUtf8(); }},
    {"TTableField::iSetComments", u"ORDERS_OUT", 2, nullptr,
     [](TRepositObject* o, int& result) {
         result = fieldOf(o, u"TOTAL")->iSetComments(u"order total");
         return std::string("order total");
     },
     [](TRepositObject* o) { return fieldOf(o, u"TOTAL")->m_description.toUtf8(); }},
    {"TRepTable::iSetAttribute", u"EXP_TOTAL", 0, nullptr,
     [](TRepositObject* o, int& result) {
         return changeAttribute(
             o, dynamic_cast<TRepTable*>(o)->getAttributes(),
             [](TRepositObject* t, uint32_t id, const QvUString& v) {
                 return dynamic_cast<TRepTable*>(t)->iSetAttribute(id, QvUString(), 0,
                                                                   TRepObjectAttr::VK_NUMBER, v);
             },
             result, g_changedId);
     },
     [](TRepositObject* o) { return valueOf(dynamic_cast<TRepTable*>(o)->getAttributes(), g_changedId); }},
    {"TWidgetInstance::iSetComments", u"m_orders", 21, nullptr,
     [](TRepositObject* o, int& result) {
         result = totalOf(o)->iSetComments(u"adds the amounts");
         return std::string("adds the amounts");
     },
     [](TRepositObject* o) { return totalOf(o)->getDescription().toUtf8(); }},
    // Last: the instance keeps its new name for the rows after it.
    {"TWidgetInstance::iSetName", u"m_orders", 21, nullptr,
     [](TRepositObject* o, int& result) {
         result = totalOf(o)->iSetName(u"EXP_SUM");
         return std::string("EXP_SUM");
     },
     [](TRepositObject* o) {
         auto* mapping = dynamic_cast<TLoaderMapping*>(o);
         for (const TWidgetInstance* instance : mapping->getWidgetInstances())
             if (instance != nullptr && instance->getDispName() == QvUString(u"EXP_SUM"))
                 return std::string("EXP_SUM");
         return std::string("no instance EXP_SUM");
     }},
};

class SetterKeep : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
    }
    const TRepositObject* sample(const SetterRow& row) const {
        for (const TRepositObject* object : folder.made)
            if ((row.type == 0 || object->getObjectType() == row.type) &&
                object->getDispName() == QvUString(row.object))
                return object;
        return nullptr;
    }
    // The stored object through a new cache of the folder, which `cache` then holds.
    TRepositObject* stored(const SetterRow& row, std::unique_ptr<TFolderCacheManager>& cache) {
        cache = std::make_unique<TFolderCacheManager>(&host, folder.folderId, 0);
        if (cache->connect() != 0) return nullptr;
        TAutoSetResetSubjectId in(&host, folder.folderId);  // look-ups by name ask the current folder
        const TRepositObject* original = sample(row);
        return original != nullptr ? fetchSampleCounterpart(*cache, original) : nullptr;
    }
    int save(TFolderCacheManager& cache, std::string& said) {
        zostrstream log;
        const int result = cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        said = log.str().toUtf8() + "\n" + host.getError().toUtf8();
        return result;
    }

    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Setters"};
    SampleFolder folder;
    // Set on the stored object, saved, read back; each row on its own, so that one failing says
    // nothing about the next.
    void check(const SetterRow& row) {
        std::string said;
        std::unique_ptr<TFolderCacheManager> cache;
        TRepositObject* object = stored(row, cache);
        ASSERT_NE(object, nullptr) << host.getError().toUtf8();
        if (row.prepare != nullptr) {
            ASSERT_EQ(cache->writeLock(object), 1);
            row.prepare(object);
            object->setModified(1);
            ASSERT_EQ(save(*cache, said), 0) << said;
            object = stored(row, cache);
            ASSERT_NE(object, nullptr) << host.getError().toUtf8();
        }
        ASSERT_EQ(object->isModified(), 0);
        ASSERT_EQ(cache->writeLock(object), 1);
        int result = -1;
        const std::string wanted = row.set(object, result);
        ASSERT_FALSE(wanted.empty()) << "the sample offers nothing to set";
        ASSERT_EQ(result, 0);
        ASSERT_EQ(save(*cache, said), 0) << said;

        std::unique_ptr<TFolderCacheManager> fresh;
        TRepositObject* readBack = stored(row, fresh);
        ASSERT_NE(readBack, nullptr) << host.getError().toUtf8();
        EXPECT_EQ(row.read(readBack), wanted);
    }
};

TEST_F(SetterKeep, EverySetterThatAnswersZeroIsSavedWithoutTheCallerMarkingAnything) {
    RefAssertScope assertions;
    for (const SetterRow& row : kRows) {
        SCOPED_TRACE(row.setter);
        check(row);
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// This host hands a mapping's instances back with their definitions' attribute values (it builds
// no instance records in fetchMappingInfo), so an instance's own value cannot be read back here:
// the setter is checked for what it owes the save, the mark on the mapping.
TEST_F(SetterKeep, AnInstanceAttributeSetWithTheCheckedSetterMarksItsMapping) {
    RefAssertScope assertions;
    const SetterRow row = {"TWidgetInstance::iSetAttribute", u"m_orders", 21, nullptr, nullptr, nullptr};
    std::unique_ptr<TFolderCacheManager> cache;
    TRepositObject* mapping = stored(row, cache);
    ASSERT_NE(mapping, nullptr) << host.getError().toUtf8();
    ASSERT_EQ(mapping->isModified(), 0);
    ASSERT_EQ(cache->writeLock(mapping), 1);
    int result = -1;
    uint32_t attrId = 0;
    const std::string wanted = changeAttribute(
        mapping, totalOf(mapping)->getAttributes(),
        [](TRepositObject* m, uint32_t id, const QvUString& v) {
            return totalOf(m)->iSetAttribute(id, QvUString(), 0, TRepObjectAttr::VK_NUMBER, v);
        },
        result, attrId);
    ASSERT_FALSE(wanted.empty()) << "the sample offers nothing to set";
    ASSERT_EQ(result, 0);
    EXPECT_NE(mapping->isModified(), 0);
    std::string said;
    EXPECT_EQ(save(*cache, said), 0) << said;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace setterkeep_test
