// The call into a plug-in's validation library. Nothing is kept between calls: each one fetches
// the library list, loads the library from the host's plug-in directory, checks the version and
// unloads it again.

#include <cstring>

#include "reposit/object/tlibrary.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/dynload.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvsdkcmn.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

enum : int {
    MSG_LIBRARY_NOT_LOADED = 51394,
    MSG_NO_ENTRY_POINT = 51395,
    MSG_LIBRARIES_NOT_FETCHED = 51428,
    MSG_VERSION_FAILED = 51429,
    MSG_VERSION_INCOMPATIBLE = 51430,
};

enum : int { kValid = 0, kNotLoaded = 1, kNotFit = 2 };
constexpr uint32_t kTplgcallMappingType = 21;

struct EntryPoint {
    uint32_t objectType;
    const char* name;
};
// Searched in this order; the first row of the object type names its entry point.
constexpr EntryPoint kEntryPoints[] = {
    {84, "validateDSQ"},
    {2, "validateTarget"},
    {97, "validateCustomTransformation"},
    {21, "validateMapping"},
    {1, "validateSource"},
    {0, nullptr},
};
constexpr const char* kVersionEntryPoint = "getValidationPluginVersion";
constexpr uint32_t kExpectedMajor = 1, kExpectedMinor = 0, kExpectedPatch = 0;

using VersionFunc = int (*)(const IVersionImpl* expected, IVersionImpl* library);
using ValidateFunc = int (*)(IObject* object, QvSDKString* message);

const char* entryPointFor(uint32_t objectType) {
    for (const EntryPoint* e = kEntryPoints; e->name != nullptr; ++e)
        if (e->objectType == objectType) return e->name;
    return nullptr;
}

QvUString tplgcallMessage(int number, const QvUString& library) {
    return QvUString::format(qvGetMsg(number).c_str(), library.c_str());
}

QvUString tplgcallMessage(int number, const char* entryPoint, const QvUString& library) {
    return QvUString::format(qvGetMsg(number).c_str(), QvUString(entryPoint).c_str(), library.c_str());
}

// The fetched records belong to the caller of the fetch: freed on every way out.
struct LibraryList {
    RWTPtrOrderedVector<TRepLibrary> list;
    ~LibraryList() { list.clearAndDestroy(); }
};

}  // namespace

int TRepTable::callCustomValidateFunc(IObject* object, uint32_t objectType, uint32_t pluginId, uint32_t idKind,
                                      QvUString& error, TRepositoryBase* repository) {
    QVASSERT(object != nullptr);
    const char* entryName = entryPointFor(objectType);
    if (entryName == nullptr) {
        qvassert(__FILE__, __LINE__);
        return kValid;
    }
    if (!QVASSERT(repository != nullptr)) return kNotLoaded;
    LibraryList libraries;
    if (repository->fetchPluginLibraries(pluginId, idKind, TRepLibrary::LIB_VALIDATION, TRepLibrary::getOSType(),
                                         libraries.list) != 0) {
        error = qvGetMsg(MSG_LIBRARIES_NOT_FETCHED);
        return kNotLoaded;
    }
    if (libraries.list.entries() == 0) return kValid;
    const TRepLibrary* record = libraries.list[0];
    if (!QVASSERT(record != nullptr)) return kNotLoaded;
    const QvUString& fileName = record->getName();
    // Only a bare name, and only from the host's directory: anything else is never loaded.
    DynLoadLib library;
    if (!TRepLibrary::isBareFileName(fileName) || library.load(repository->getPluginDirectory(), fileName) != 0) {
        error = tplgcallMessage(MSG_LIBRARY_NOT_LOADED, fileName);
        return kNotLoaded;
    }
    auto version = reinterpret_cast<VersionFunc>(library.getFunctionAddr(kVersionEntryPoint));
    if (version == nullptr) {
        error = tplgcallMessage(MSG_NO_ENTRY_POINT, kVersionEntryPoint, fileName);
        return kNotFit;
    }
    IVersionImpl expected;
    expected.setVersion(kExpectedMajor, kExpectedMinor, kExpectedPatch);
    IVersionImpl offered;
    if (version(&expected, &offered) != 0) {
        error = tplgcallMessage(MSG_VERSION_FAILED, fileName);
        return kNotFit;
    }
    if (!expected.isCompatibleWithComponent(offered)) {
        error = tplgcallMessage(MSG_VERSION_INCOMPATIBLE, fileName);
        return kNotFit;
    }
    auto validate = reinterpret_cast<ValidateFunc>(library.getFunctionAddr(entryName));
    if (validate == nullptr) {
        if (objectType == kTplgcallMappingType) return kValid;
        error = tplgcallMessage(MSG_NO_ENTRY_POINT, entryName, fileName);
        return kNotFit;
    }
    QvSDKStringHolder text;
    const int result = validate(object, text.get());
    error = text.getText();
    return result;
}
