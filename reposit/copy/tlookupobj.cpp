#include "reposit/copy/tlookupobj.h"

#include <new>

// Never written to an archive and never made by id: the record serves IsKindOf.
QV_IMPLEMENT_SERIAL_ABSTRACT(TLookupObject, TRepositObject, 0)
