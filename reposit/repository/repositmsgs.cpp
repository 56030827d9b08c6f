#include "reposit/repository/repositmsgs.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(RTransport, TObject, CLASSID_RTransport)

RTransport::~RTransport() = default;

void RTransport::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void RTransport::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    ar.readObjectBegin();
    // A field here comes from a writer that knows more than this reader: report it once, then
    // pass over everything up to the end marker so the subclass block still reads.
    QVASSERT(ar.isEndOfObject());
    ar.readObjectEnd();
}
