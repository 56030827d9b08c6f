#include "reposit/transformations/allwidg1.h"

#include "reposit/transformations/widgclassids.h"

#define REPOSIT_WIDGET_KIND_IMPL(ClassName, BaseName, id, type) \
    QV_IMPLEMENT_SERIAL(ClassName, BaseName, CLASSID_##ClassName)
REPOSIT_WIDGET_KINDS(REPOSIT_WIDGET_KIND_IMPL)
#undef REPOSIT_WIDGET_KIND_IMPL
