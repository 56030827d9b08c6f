#pragma once
// The two records of a link between two instances, as a fetched or imported mapping holds them:
// one at each end, peers of each other, with their ports resolved.

#include <cstdint>
#include <utility>

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/source_target/tsrctarg.h"

namespace linkrecords {

using Records = std::pair<TWidgetDependency*, TWidgetDependency*>;

// Links a's fromPort (id fromField) to b's toPort (id toField); either port may be null. Each end
// takes its record; a link from an instance to itself is recorded there once. A record its end
// refuses is freed and comes back null.
inline Records add(TWidgetInstance* a, uint32_t fromField, TTableField* fromPort, TWidgetInstance* b,
                   uint32_t toField, TTableField* toPort) {
    auto* out = new TWidgetDependency(a->getObjectId(), fromField, b->getObjectId(), toField, a);
    auto* in = new TWidgetDependency(*out);
    in->setParent(b);
    for (TWidgetDependency* d : {out, in}) {
        d->setFromField(fromPort);
        d->setToField(toPort);
    }
    out->setPeer(in);
    in->setPeer(out);
    if (!a->addDependency(out)) {
        delete out;
        out = nullptr;
    }
    if (a == b || !b->addDependency(in)) {
        delete in;
        in = nullptr;
    }
    return {out, in};
}

// The ports given, which need not belong to the instances' definitions.
inline Records add(TWidgetInstance* a, TTableField* fromPort, TWidgetInstance* b, TTableField* toPort) {
    return add(a, fromPort->m_fieldId, fromPort, b, toPort->m_fieldId, toPort);
}

// The ports of the instances' definitions with those ids.
inline Records add(TWidgetInstance* a, uint32_t fromField, TWidgetInstance* b, uint32_t toField) {
    return add(a, fromField, a->getWidget()->getField(fromField), b, toField, b->getWidget()->getField(toField));
}

}  // namespace linkrecords
