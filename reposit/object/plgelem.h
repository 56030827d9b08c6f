#pragma once
// Small helpers shared by the readers of plug-in definition elements: unsigned number texts,
// refusals with their message, and object-type names.

#include <cstdint>
#include <memory>

#include "reposit/object/tplgvldt.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/importplg.h"

class TRepositObject;
class TRepositoryBase;

namespace plgelem {

// An unsigned decimal text within 32 bits (a leading "+" allowed; the empty text reads as 0).
// 1 with value set, or 0.
[[nodiscard]] int readUInt(const QvUString& text, uint32_t& value);
// The same, and not 0.
[[nodiscard]] int readPositiveUInt(const QvUString& text, uint32_t& value);
// A signed decimal text within 32 bits (the empty text reads as 0). 1 with value set, or 0.
[[nodiscard]] int readInt(const QvUString& text, int32_t& value);

// Sets the context's error and writes the message (when the context has a stream); 0, so that a
// reader can return it.
template <class... Args>
int refuse(TPluginImportContext* context, unsigned message, Args... args) {
    context->setError(1);
    TXMLImpHelper::outputMsg(context->getMessageStream(), message, args...);
    return 0;
}

// The object type whose display name is name ignoring case; with aliasLoader, "ExternalLoader"
// stands for "External Loader". 1 with type set, or 0.
[[nodiscard]] int resolveObjectType(TRepositoryBase* repository, const QvUString& name, int aliasLoader,
                                    uint32_t& type);
// The display name of the object type, in upper case when upper is set; empty when unknown.
QvUString objectTypeName(TRepositoryBase* repository, uint32_t type, int upper);

// Makes and reads the child element the context stands on: the new object (the caller's), or null
// with the context's error set when it cannot be made or read.
std::unique_ptr<TRepositObject> readChild(TPluginImportContext* context, int elementId);

// 1 when the object is of the registered class classId (or derives from it); 0 when the class is
// not registered.
int isKindOfClassId(const TRepositObject* object, unsigned short classId);

}  // namespace plgelem
