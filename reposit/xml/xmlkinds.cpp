/*
 * Keeps one process-wide list of operation tables, each tied to a runtime class, and answers
 * look-ups from it. Registration objects append an entry when constructed and take it out when
 * destroyed. A look-up by object starts from its runtime class and climbs the base classes until
 * an entry matches.
 */
#include "reposit/xml/xmlkinds.h"

#include <algorithm>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/tobject.h"

namespace {

struct Entry {
    const TRuntimeClass* rtClass;
    const QvXmlKindOpsRegistration* owner;
    TXmlKindOps ops;
};

// Registrations run at load and unload, before and after any use, like the runtime classes'.
struct XmlkindsRegistry {
    std::vector<Entry> entries;  // newest last
};

XmlkindsRegistry& xmlkindsRegistry() {
    static XmlkindsRegistry* r = new XmlkindsRegistry;  // outlives every static registration
    return *r;
}

// Scans from the newest entry back: with A then B entered for one class, B is found, and A again
// once B is removed. The result points into the vector, so it holds only until the next
// registration or removal.
const TXmlKindOps* findExact(XmlkindsRegistry& r, const TRuntimeClass* rtClass) {
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
        if (it->rtClass == rtClass) return &it->ops;
    }
    return nullptr;
}

}  // namespace

const TXmlKindOps* findXmlKindOps(const TRuntimeClass* rtClass) {
    XmlkindsRegistry& r = xmlkindsRegistry();
    // Base-class chains are short; a guard stops a malformed chain that loops.
    for (int depth = 0; rtClass != nullptr && depth < 64; ++depth) {
        // The nearest entry hides a base's whole table; an operation it leaves null is not filled
        // in from the base.
        if (const TXmlKindOps* ops = findExact(r, rtClass)) return ops;
        rtClass = rtClass->getBaseClass();
    }
    return nullptr;
}

const TXmlKindOps* findXmlKindOps(const TRepositObject* object) {
    return object == nullptr ? nullptr : findXmlKindOps(object->GetRuntimeClass());
}

const TRuntimeClass* getXmlKindClass(unsigned short classId) {
    return QvRuntimeClassManager::getRuntimeClass(classId);
}

int isXmlKindOf(const TRepositObject* object, unsigned short classId) {
    const TRuntimeClass* rtClass = getXmlKindClass(classId);
    if (object == nullptr || rtClass == nullptr) return 0;
    return object->IsKindOf(rtClass) ? 1 : 0;
}

QvXmlKindOpsRegistration::QvXmlKindOpsRegistration(const TRuntimeClass* rtClass, const TXmlKindOps& ops) {
    XmlkindsRegistry& r = xmlkindsRegistry();
    r.entries.push_back(Entry{rtClass, this, ops});
}

QvXmlKindOpsRegistration::~QvXmlKindOpsRegistration() {
    XmlkindsRegistry& r = xmlkindsRegistry();
    // Matching by owner spares another registration's entry for the same class. The remaining
    // entries keep their order, which findExact relies on.
    r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(),
                                   [this](const Entry& e) { return e.owner == this; }),
                    r.entries.end());
}
