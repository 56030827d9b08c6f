#pragma once
// The table model shared by sources, targets and transformations. Only the members the XML
// readers call are here so far.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepObjectAttr;

class TRepTable : public TRepositObject {
  public:
    TRepTable() = default;
    TRepTable(const TRepTable&) = default;
    TRepTable& operator=(const TRepTable&) = default;
    ~TRepTable() override = default;

    // Validates and stores an attribute value for the table: 0 accepted, -1 rejected without a
    // message, otherwise the number of the message that explains the rejection.
    virtual int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                TRepObjectAttr* root);
};
