#include "tests/reposit/dimensional_erp/dim_testkit.h"

#include "reposit/platform/serial/qvarchive.h"

namespace dim_test {

// A class id of the tests' own, outside the library's range.
QV_IMPLEMENT_SERIAL(DimTarget, TRepTable, 60052)

void DimTarget::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(0, m_objectId);
    ar.writeObjectEnd();
}

// Hand-written: one field, read back into the id the fetch set.
void DimTarget::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag == 0)
            m_objectId = ar.readUInt();
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

void DimTarget::bitwiseCopy(const TRepositObject* source) {
    TRepositObject::bitwiseCopy(source);
    if (const auto* target = dynamic_cast<const DimTarget*>(source)) m_objectId = target->m_objectId;
}

}  // namespace dim_test
