// A host's second day: a host that keeps its objects in memory, each as an archive, builds and
// saves a mapping with two sources, a target and a mapplet in folder "Sales", copies the mapping
// with everything it uses into folder "Sales_Copy", and compares the two folders: first as copied
// (alike), then after one target field of the copy changed (exactly that field differs). Last it
// deploys folder "Sales" into a second repository that starts empty. Every step reads back what it
// stored and checks it by content; a step that fails says why and ends the program with 1, and so
// does any failed assertion the library reports.
//
//   copy_compare_deploy [--list-operations]
//
// It writes no file. --list-operations prints, after the run, each host operation the library
// called, one a line. The host and the folder it builds are memoryhost.h's.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "memoryhost.h"

namespace {

int fail(const char* step, const std::string& why = std::string()) {
    std::fprintf(stderr, "copy-compare-deploy: %s failed%s%s\n", step, why.empty() ? "" : ": ", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int listOperations = TExampleHost::listOperationsOption(argc, argv, "copy_compare_deploy");
    if (listOperations < 0) return 2;
    TExampleHost::countAssertions("copy-compare-deploy");  // any misuse the library reports fails the run
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    std::string why;
    std::unique_ptr<TCopyHost> host = openRepository(u"Original", registry, why);
    if (!host) return fail("opening the repository", why);

    // Step 1: the mapping, its two sources, its target and its mapplet, saved into "Sales":
    // definitions first, then the mapplet (its ports are made as it is saved), then the mapping.
    {
        TFolderCacheManager cache(host.get(), kFolderA, 0);
        if (cache.connect() != 0) return fail("opening folder Sales");
        TBuilder build(*host, cache);
        TRepSource* orders = build.source(u"ORDERS_DB", u"ORDERS", {u"ORDER_ID", u"AMOUNT"});
        TRepSource* customers =
            orders ? build.source(u"CUSTOMERS_DB", u"CUSTOMERS", {u"CUSTOMER_ID", u"CREDIT"}) : nullptr;
        TRepTarget* target =
            customers ? build.target(u"ORDERS_OUT", {u"ORDER_ID", u"AMOUNT", u"CREDIT"}) : nullptr;
        if (target == nullptr || build.save("the sources and the target") != 0)
            return fail("making the sources and the target", build.why);
        TMappletWidget* clean = build.mapplet(u"MPLT_CLEAN");
        if (clean == nullptr || build.save("the mapplet") != 0) return fail("making the mapplet", build.why);
        if (build.mapping(u"m_orders", orders, customers, target, clean) == nullptr ||
            build.save("the mapping") != 0)
            return fail("making the mapping", build.why);
    }
    TFolderCacheManager folderA(host.get(), kFolderA, 0);
    if (folderA.connect() != 0) return fail("opening folder Sales");
    FolderView a;
    if (readFolder(*host, folderA, a, why) != 0) return fail("reading folder Sales back", why);
    const std::string saved = a.text();
    for (const char* expected :
         {"source ORDERS ORDER_ID:", "source CUSTOMERS CUSTOMER_ID:", "target ORDERS_OUT ORDER_ID:",
          "instance ORDERS of ORDERS", "instance CUSTOMERS of CUSTOMERS", "instance SQ_ORDERS of SQ_ORDERS",
          "instance SQ_CUSTOMERS of SQ_CUSTOMERS", "instance MPLT_CLEAN of MPLT_CLEAN",
          "instance ORDERS_OUT of ORDERS_OUT", "link ORDERS.AMOUNT > SQ_ORDERS.AMOUNT",
          "link CUSTOMERS.CREDIT > SQ_CUSTOMERS.CREDIT", "link SQ_CUSTOMERS.CREDIT > ORDERS_OUT.CREDIT",
          "link SQ_ORDERS.AMOUNT > MPLT_CLEAN.AMOUNT", "link IN.AMOUNT > EXP_CLEAN.AMOUNT",
          "link EXP_CLEAN.AMOUNT > OUT.AMOUNT", "> ORDERS_OUT.AMOUNT"})
        if (saved.find(expected) == std::string::npos)
            return fail("reading folder Sales back", std::string("no \"") + expected + "\" in:\n" + saved);
    std::printf("copy-compare-deploy: saved into Sales and read back:\n%s", saved.c_str());

    // Step 2: the mapping copied into "Sales_Copy" with everything it uses, unattended, and saved
    // there. The copies have ids of their own and the same content.
    {
        TFolderCacheManager from(host.get(), kFolderA, 0), into(host.get(), kFolderB, 0);
        if (from.connect() != 0 || into.connect() != 0) return fail("opening the folders of the copy");
        TCopyObjects copy;
        copy.setSourceRepository(host.get());
        copy.setTargetRepository(host.get());
        copy.setSourceCopyCacheMgr(&from);
        copy.setTargetCopyCacheMgr(&into);
        copy.setRunMode(TCopyObjects::RunUnattended);
        zostrstream log;
        copy.setOutputStream(&log);
        RWTPtrOrderedVector<TGenericObject> items;
        auto* item = new TGenericObject;  // the list's
        item->id = a.mapping->getObjectId();
        item->objectSubType = kTypeMapping;
        item->name = a.mapping->getName();
        items.append(item);
        const int result = copy.copyObjects(items);
        items.clearAndDestroy();
        if (result != TCopyObjects::CopyDone)
            return fail("copying m_orders into Sales_Copy", "result " + std::to_string(result) + ": " +
                                                                log.str().toUtf8() + " " +
                                                                copy.getLastError().toUtf8());
        if (into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving the copy in Sales_Copy",
                        log.str().toUtf8() + " " + host->getError().toUtf8());
    }
    TFolderCacheManager folderB(host.get(), kFolderB, 0);
    if (folderB.connect() != 0) return fail("opening folder Sales_Copy");
    FolderView b;
    if (readFolder(*host, folderB, b, why) != 0) return fail("reading the copy in Sales_Copy", why);
    const std::pair<const TRepositObject*, const TRepositObject*> copies[] = {{a.orders, b.orders},
                                                                              {a.customers, b.customers},
                                                                              {a.target, b.target},
                                                                              {a.mapplet, b.mapplet},
                                                                              {a.mapping, b.mapping}};
    for (const auto& [original, copied] : copies)
        if (copied->getObjectId() == original->getObjectId() || copied->getSubjectId(1) != kFolderB)
            return fail("copying m_orders into Sales_Copy",
                        original->getDispName().toUtf8() + " was not copied: id " +
                            std::to_string(copied->getObjectId()) + " in folder " +
                            std::to_string(copied->getSubjectId(1)));
    if (b.text() != saved)
        return fail("copying m_orders into Sales_Copy",
                    "the copy reads\n" + b.text() + "instead of\n" + saved);
    std::printf(
        "copy-compare-deploy: m_orders, its sources, target and mapplet copied into Sales_Copy with new "
        "ids and the same content\n");

    // Step 3: the two folders compared pair by pair: as copied, nothing differs. Then one field of
    // the copy's target changes (its precision, under the target's write lock) and is saved: read
    // back, exactly that field of the target differs, and in the mappings exactly the instance of
    // that target.
    if (const std::string differences = folderDifferences(a, b); !differences.empty())
        return fail("comparing Sales and Sales_Copy", "the copy differs:" + differences);
    std::printf("copy-compare-deploy: Sales and Sales_Copy compared: no difference\n");
    {
        TFolderCacheManager cache(host.get(), kFolderB, 0);
        if (cache.connect() != 0) return fail("opening folder Sales_Copy");
        TRepTarget* target = cache.getTarget(b.target->getObjectId(), 0, 0, 0, 1, 1);
        TTableField* amount = target ? target->getField(QvUString(u"AMOUNT")) : nullptr;
        if (amount == nullptr) return fail("changing the copy", "no field AMOUNT in the copy of ORDERS_OUT");
        if (cache.writeLock(target) != 1)
            return fail("changing the copy", "the write lock of ORDERS_OUT was refused");
        if (amount->iSetDataType(kNumber, 12, 0) != 0)
            return fail("changing the copy", "AMOUNT refused precision 12: " + target->getError().toUtf8());
        zostrstream log;
        if (cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving the changed copy", log.str().toUtf8() + " " + host->getError().toUtf8());
    }
    TFolderCacheManager changedFolder(host.get(), kFolderB, 0);
    if (changedFolder.connect() != 0) return fail("opening folder Sales_Copy");
    FolderView changed;
    if (readFolder(*host, changedFolder, changed, why) != 0) return fail("reading the changed copy", why);
    const std::string expected =
        " target ORDERS_OUT: field AMOUNT flags " + std::to_string(TFieldDiff::DIFF_PRECISION) +
        "; mapping m_orders: instance ORDERS_OUT flags " + std::to_string(TInstanceDiff::DIFF_DEFINITION);
    if (const std::string differences = folderDifferences(a, changed); differences != expected)
        return fail("comparing Sales and the changed Sales_Copy",
                    "expected" + expected + "\nreported" + (differences.empty() ? " nothing" : differences));
    std::printf("copy-compare-deploy: after the change, Sales and Sales_Copy differ in exactly:%s\n",
                expected.c_str());

    // Step 4: folder "Sales" deployed into a second repository that starts empty. The deployment
    // renumbers the rows the first host serves and hands the second the id maps, with which it
    // carries the objects over. Fetched there, each object has the content of its original.
    {
        std::unique_ptr<TCopyHost> deployed = openRepository(u"Deployed", registry, why, true);
        if (!deployed) return fail("opening the second repository", why);
        unsigned folder = 0;
        if (deployFolder(*host, *deployed, kFolderA, u"Sales", folder, why) != 0)
            return fail("deploying Sales into repository Deployed", why);
        TFolderCacheManager cache(deployed.get(), folder, 0);
        if (cache.connect() != 0) return fail("opening folder Sales in repository Deployed");
        FolderView d;
        if (readFolder(*deployed, cache, d, why) != 0) return fail("reading the deployed folder", why);
        const std::pair<const char*, const TRepositObject*> objects[] = {{"source ORDERS", d.orders},
                                                                         {"source CUSTOMERS", d.customers},
                                                                         {"target ORDERS_OUT", d.target},
                                                                         {"mapplet MPLT_CLEAN", d.mapplet},
                                                                         {"mapping m_orders", d.mapping}};
        for (const auto& [name, object] : objects)
            if (object->getSubjectId(1) != folder)
                return fail("reading the deployed folder",
                            std::string(name) + " is in folder " + std::to_string(object->getSubjectId(1)));
        if (d.text() != saved)
            return fail("reading the deployed folder", "it reads\n" + d.text() + "instead of\n" + saved);
        if (const std::string differences = folderDifferences(a, d); !differences.empty())
            return fail("comparing Sales with the deployed folder", "it differs:" + differences);
        std::printf(
            "copy-compare-deploy: Sales deployed into repository Deployed as folder %u, with the same "
            "content\n",
            folder);
    }

    if (listOperations) TExampleHost::printOperationsReached();
    if (TExampleHost::assertionsReported() != 0) return fail("the run", "the library reported assertions");
    return 0;
}
