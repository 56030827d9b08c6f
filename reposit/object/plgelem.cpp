/*
 * Turns the texts of plug-in definition elements into numbers and object types, and builds child
 * objects from such elements. The number readers check the syntax with TPluginValidator before
 * they add up digits, and they write their output just on success, so a caller's default survives
 * a refusal. A failure is a plain 0 or an empty text, except in readChild, which returns null and
 * sets the context's error.
 */
#include "reposit/object/plgelem.h"

#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/repbase.h"

namespace plgelem {

[[nodiscard]] int readUInt(const QvUString& text, uint32_t& value) {
    if (!TPluginValidator::isValidUInt(text.c_str())) return 0;
    uint64_t number = 0;
    for (QvUChar c : text.str()) {
        if (c == u'+') continue;
        number = number * 10 + static_cast<uint64_t>(c - u'0');
        // Testing after every digit keeps the 64-bit sum from overflowing on a long text;
        // "4294967296" is refused at its last digit.
        if (number > UINT32_MAX) return 0;
    }
    value = static_cast<uint32_t>(number);
    return 1;
}

std::unique_ptr<TRepositObject> readChild(TPluginImportContext* context, int elementId) {
    std::unique_ptr<TRepositObject> child(context->createObject(elementId));
    // A class that keeps the base pluginConstructUsing, which returns 0, is refused here.
    if (!child || child->pluginConstructUsing(context) != 1) {
        context->setError(1);
        return nullptr;
    }
    return child;
}

[[nodiscard]] int readPositiveUInt(const QvUString& text, uint32_t& value) {
    uint32_t number = 0;
    if (!readUInt(text, number) || number == 0) return 0;
    value = number;
    return 1;
}

[[nodiscard]] int readInt(const QvUString& text, int32_t& value) {
    if (!TPluginValidator::isValidInteger(text.c_str())) return 0;
    int64_t number = 0;
    bool negative = false;
    for (QvUChar c : text.str()) {
        if (c == u'-') {
            negative = true;
            continue;
        }
        number = number * 10 + static_cast<int64_t>(c - u'0');
        // One more than INT32_MAX passes here because "-2147483648" is valid; without the sign,
        // the range test after the loop refuses it.
        if (number > int64_t(INT32_MAX) + 1) return 0;
    }
    if (negative) number = -number;
    if (number > INT32_MAX || number < INT32_MIN) return 0;
    value = static_cast<int32_t>(number);
    return 1;
}

[[nodiscard]] int resolveObjectType(TRepositoryBase* repository, const QvUString& name, int aliasLoader,
                                    uint32_t& type) {
    if (repository == nullptr) return 0;
    QvUString lookup = name;
    if (aliasLoader && lookup.equalsIgnoreCase(QvUString(u"ExternalLoader"))) lookup = u"External Loader";
    const TRepObjectType* entry = repository->getObjectType(lookup);
    if (entry == nullptr) return 0;
    type = entry->getObjectType();
    return 1;
}

QvUString objectTypeName(TRepositoryBase* repository, uint32_t type, int upper) {
    if (repository == nullptr) return QvUString();
    const TRepObjectType* entry = repository->getObjectType(type);
    if (entry == nullptr) return QvUString();
    return upper ? entry->getObjectName().toUpper() : entry->getObjectName();
}

int isKindOfClassId(const TRepositObject* object, unsigned short classId) {
    const TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(classId);
    return object != nullptr && rtClass != nullptr && object->IsKindOf(rtClass) ? 1 : 0;
}

}  // namespace plgelem
