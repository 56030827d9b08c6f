#pragma once
// The import's stand-in for an object of the import file. The copy graph recognises it by its
// runtime class and takes its children from its getDependents.

#include "reposit/object/reposobj.h"

class TLookupObject : public TRepositObject {
    QV_DECLARE_SERIAL(TLookupObject)

  public:
    TLookupObject() = default;
    TLookupObject(const TLookupObject&) = default;
    TLookupObject& operator=(const TLookupObject&) = default;
    ~TLookupObject() override = default;
};
