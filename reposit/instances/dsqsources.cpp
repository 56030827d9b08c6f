#include "reposit/instances/dsqsources.h"

#include <unordered_set>
#include <utility>

#include "reposit/instances/twinst.h"
#include "reposit/platform/i18n/qvustring.h"

namespace dsqsources {

namespace {

using List = RWTValOrderedVector<TSourceInstance*>;

// Every element of 'from' has a counterpart in 'in'; hashed so that large lists stay linear.
bool coveredByIdentity(const List& from, const List& in) {
    std::unordered_set<const TSourceInstance*> present(in.begin(), in.end());
    for (const TSourceInstance* instance : from)
        if (!present.count(instance)) return false;
    return true;
}

struct NameAndType {
    QvUString name;
    int widgetType;
};
struct NameAndTypeHash {
    size_t operator()(const NameAndType& k) const {
        return QvUStringNoCaseHash()(k.name) ^ (static_cast<size_t>(k.widgetType) * 0x9E3779B97F4A7C15ull);
    }
};
struct NameAndTypeEqual {
    bool operator()(const NameAndType& x, const NameAndType& y) const {
        return x.widgetType == y.widgetType && x.name.equalsIgnoreCase(y.name);
    }
};

NameAndType keyOf(const TSourceInstance* instance) {
    return instance == nullptr ? NameAndType{QvUString(), -1}
                               : NameAndType{instance->getInstanceName(), static_cast<int>(instance->getWidgetType())};
}

bool coveredByName(const List& from, const List& in) {
    std::unordered_set<NameAndType, NameAndTypeHash, NameAndTypeEqual> present;
    for (const TSourceInstance* instance : in) present.insert(keyOf(instance));
    for (const TSourceInstance* instance : from)
        if (!present.count(keyOf(instance))) return false;
    return true;
}

}  // namespace

int sameSourceInstances(const List& a, const List& b, int copyFlags) {
    if (copyFlags & kCompareByIdentity) return coveredByIdentity(a, b) && coveredByIdentity(b, a) ? 1 : 0;
    return coveredByName(a, b) && coveredByName(b, a) ? 1 : 0;
}

QvUString joinQueryParts(const QvUString& first, const QvUString& separator, const QvUString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    QvUString joined(u"(");
    joined += first;
    joined += u")";
    joined += separator;
    joined += u"(";
    joined += second;
    joined += u")";
    return joined;
}

}  // namespace dsqsources
