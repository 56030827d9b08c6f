#include "reposit/transformations/allwidg1.h"

#include <span>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/transformations/widgclassids.h"

#define REPOSIT_WIDGET_KIND_IMPL(ClassName, BaseName, id, type)                   \
    QV_IMPLEMENT_SERIAL(ClassName, BaseName, CLASSID_##ClassName)                 \
    void ClassName::serialize(QvArchive& ar) const {                              \
        BaseName::serialize(ar);                                                  \
        qvWriteBlock(ar, *this, std::span<const QvField<ClassName>>());           \
    }                                                                             \
    void ClassName::deserialize(QvArchive& ar, TObject*) {                        \
        BaseName::deserialize(ar, nullptr);                                       \
        qvReadBlock(ar, *this, std::span<const QvField<ClassName>>());            \
    }
REPOSIT_WIDGET_KINDS(REPOSIT_WIDGET_KIND_IMPL)
#undef REPOSIT_WIDGET_KIND_IMPL
