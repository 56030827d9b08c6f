/*
 * Registers VersionedThing for serialization, with TRepositObject named as its base class.
 */
#include "tests/reposit/object/objtestkinds.h"

QV_IMPLEMENT_SERIAL(VersionedThing, TRepositObject, 0)
