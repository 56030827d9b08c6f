#pragma once
// What the host tests of folders and shortcuts make alike.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "reposit/export/expmgr.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refcallback.h"

class TRepositoryBase;

// A new target of database type 1 with the one field ORDER_ID, marked new, as an editor makes
// one; null when the field is refused. The caller owns it (until a cache takes it).
inline TRepTarget* newOrdersTarget(TRepositoryBase* repository, const QvUString& name) {
    auto* target = new TRepTarget;
    target->changeReposit(repository);
    target->setName(name);
    TTableField* field = nullptr;
    if (target->changeDbType(1) == 0 ||
        target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0) {
        delete target;
        return nullptr;
    }
    target->setNew(1);
    return target;
}

// The document an export of the object writes for a designer client (or the client kind given),
// read back into text; the file (named from leaf in the test's temporary folder) is removed.
inline void exportedDocument(TRepositoryBase& from, TRepositObject* object, const std::string& leaf,
                             std::string& text, int clientKind = 1) {
    const char* dir = std::getenv("TEST_TMPDIR");
    const std::string path =
        std::string(dir != nullptr ? dir : "/tmp") + "/" + leaf + "_" + std::to_string(::getpid()) + ".xml";
    {
        const RefCallbackScope callbacks;
        RefMessageRecorder::setClientKind(clientKind);
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&from, &config, nullptr, nullptr);
        ASSERT_EQ(manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        objects.append(object);
        manager.addToExport(objects);
        const int exported = manager.performExport();
        RefMessageRecorder::reset();
        if (exported != 0) std::remove(path.c_str());
        ASSERT_EQ(exported, 0) << from.getError().toUtf8();
    }
    std::ifstream in(path);
    std::ostringstream document;
    document << in.rdbuf();
    std::remove(path.c_str());
    text = document.str();
}
