// The normalizer's ports from its record layout: one input port per occurrence of a field (one
// input/output port per field on a VSAM source), one output port per field, a generated key per
// record that repeats or redefines and a generated column id per repeating field. A regeneration
// reuses the ports it already has, so that ids, defaults and sequence values survive.

#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/platform/utils/ctypetab.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1gen.h"
#include "reposit/validation/vldnamefix.h"

namespace {

// Builds the ports a normalizer should have and merges them into those the widget already has.
// generatePorts lets the base class make its ports and clones them, then Generator walks the
// source's field tree and appends candidates in placement order: inputs, outputs, keys, column
// ids. Each candidate is matched to an old port or gets a new one, is named by Namer and is
// placed. Keys wait until the walk is over, because a primary key found late can withdraw one, and
// naming follows placement order, because a second occurrence renames the first.
enum : int {
    kAllwidg1normgenInput = 1,
    kOutput = 2,
    kAllwidg1normgenInOut = 3,
    kKeyPort = TWidgetField::PORT_GENERATED_KEY | kOutput,
    kColumnIdPort = TWidgetField::PORT_GENERATED_COLUMN_ID | kOutput,
};
enum : uint32_t { kAllwidg1normgenNameKind = 14 };
constexpr size_t kAllwidg1normgenNameLimit = 80;  // a generated name stays below this
// With "_in" this gives 79 characters, the longest name below the limit.
constexpr size_t kInputBase = 76;
// With the five characters of "GCID_" this comes to 79 as well.
constexpr size_t kColumnIdBase = 74;
constexpr size_t kCutName = 79;
constexpr int kKeyNativeType = 4;
constexpr int kKeyPrecision = 10;

using Candidates = std::vector<std::unique_ptr<TWidgetField>>;
using Allwidg1normgenNameSet = std::unordered_set<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

QvUString allwidg1normgenCut(const QvUString& text, size_t limit) {
    return text.length() > limit ? text.subString(0, limit) : text;
}

// The first "<base><k>..." result that exists nowhere, the base shortened while a result has 80
// or more characters. make(base, k) formats one attempt.
template <class Exists, class Make>
QvUString firstFree(QvUString base, Exists exists, Make make) {
    // Each k starts again from the full base, so no more is cut than that number needs: with
    // suffixed, a base of 79 characters becomes 77 plus "_1", and at k = 10 it becomes 76 plus
    // "_10".
    for (int k = 1;; ++k) {
        QvUString b = base;
        QvUString result = make(b, k);
        while (result.length() >= kAllwidg1normgenNameLimit && !b.isEmpty()) {
            b = b.subString(0, b.length() - 1);
            result = make(b, k);
        }
        if (!exists(result)) return result;
    }
}

QvUString suffixed(const QvUString& base, int k) {
    return QvUString::format(u"%s_%d", base.c_str(), k);
}

// Fixed scale and precision of the type, then its C type.
void finishType(TWidgetField& port) {
    int value = 0;
    // A type without the flag, or a failed lookup, leaves the value the caller has set.
    if (PRTSIsFlagSet(port.m_dataType, PRTS_FIXED_SCALE) && PRTSGetScale(port.m_dataType, value) == 0)
        port.m_scale = value;
    if (PRTSIsFlagSet(port.m_dataType, PRTS_FIXED_PRECISION) && PRTSGetPrecision(port.m_dataType, value) == 0)
        port.m_precision = value;
    // The precision is an argument here, so it has to be final by now.
    port.m_cDataType = CRTSGetCDatatype(port.m_dataType, 0, port.m_precision, 0, 1);
}

// m_keys holds the key fields in the order they were found and m_keySet answers whether a field is
// among them, so both must change together. Neither is cleared, so one instance serves one run.
class Generator {
  public:
    Generator(TNormalWidget& widget, Candidates& out)
        : m_widget(widget), m_out(out), m_vsam(widget.isVSAM() != 0), m_repository(widget.getRepository()) {}

    // The walk state of one key scope.
    struct Scope {
        bool keyFound = false;
        // The key that a primary key further on in the same scope takes back; null when there is
        // none to take back.
        TSourceField* lastKey = nullptr;
        bool primarySeen = false;
    };

    void run(TRepSource& source) {
        auto* first = static_cast<TSourceField*>(source.getFirstField());
        Scope top;
        collect(first, 0, top);
        // On a VSAM source collect has already made input/output ports, so separate outputs would
        // double the fields.
        if (!m_vsam) addOutputs(first);
        for (size_t i = 0; i < m_keys.size(); ++i) {
            // Index 0 is the first key that survived the withdrawals, not the first one found.
            const bool sourceName = m_vsam && i == 0 && !top.primarySeen;
            addKey(m_keys[i], sourceName ? source.getName() : recordOf(m_keys[i])->m_name);
        }
        addColumnIds(first);
    }

  private:
    TWidgetField& add(int type, QvUString name, uint32_t ref, uint32_t prop) {
        auto port = std::make_unique<TWidgetField>();
        replaceInvalidChars(name, kAllwidg1normgenNameKind, 0, m_repository);
        port->m_name = std::move(name);
        port->m_portType = type;
        port->m_refSourceFieldId = ref;
        port->m_kindFlags = prop;
        port->m_tableId = m_widget.getObjectId();
        port->setParentWidget(&m_widget);
        // Counts from 1 over the whole vector, so it goes on after the base class's clones: behind
        // two of them the first port here gets 3.
        port->m_portOrder = static_cast<uint32_t>(m_out.size() + 1);
        m_out.push_back(std::move(port));
        return *m_out.back();
    }

    void addFieldPort(int type, const QvUString& name, const TSourceField& field) {
        TWidgetField& port = add(type, name, field.m_fieldId, field.m_fieldId);
        // The name is put back after the copy, so the "_in" tail and the replaced characters hold
        // whatever the copy does to the name.
        const QvUString kept = port.m_name;
        widgetgen::fromSourceField(port, field);
        port.m_name = kept;
    }

    // Walks depth first and adds a port for each occurrence of a leaf. Outside VSAM a group
    // occurring 3 times is walked 3 times, so a leaf in it that occurs twice gets 6 input ports. A
    // deleted field is skipped with everything below it.
    void collect(TSourceField* field, int depth, Scope& scope) {
        for (; field != nullptr; field = field->m_sibling) {
            if (field->isDeleted()) continue;
            const uint32_t n = field->m_occurs != 0 ? field->m_occurs : 1;
            const bool repeats = n > 1 || !field->m_redefines.isEmpty();
            // Tested before the key is chosen, so a repeating field that is itself a primary key
            // gets no generated key.
            if (field->isPrimaryKey()) {
                scope.primarySeen = true;
                if (scope.lastKey != nullptr) {
                    withdraw(scope.lastKey);
                    scope.lastKey = nullptr;
                }
            }
            if (repeats && !scope.keyFound && !scope.primarySeen) {
                // A nested group gets a fresh scope on each pass over its parent's occurrences, so
                // the same field can arrive again; the set admits it to the list once.
                if (m_keySet.insert(field).second) m_keys.push_back(field);
                scope.keyFound = true;
                scope.lastKey = field;
            }
            auto* child = static_cast<TSourceField*>(field->getChild());
            Scope own;  // a repeating group's children share one scope over its occurrences
            for (uint32_t r = 0; r < (m_vsam ? 1 : n); ++r) {
                if (child == nullptr)
                    addFieldPort(
                        m_vsam ? kAllwidg1normgenInOut : kAllwidg1normgenInput,
                        m_vsam ? field->m_name : allwidg1normgenCut(field->m_name, kInputBase) + u"_in",
                        *field);
                else
                    collect(child, depth + 1, repeats ? own : scope);
            }
        }
    }

    // Takes the key out of both containers. Erasing in place keeps the order of the rest, on which
    // the choice of the first key in run depends.
    void withdraw(TSourceField* key) {
        if (!QVASSERT(m_keySet.erase(key) == 1)) return;
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
            if (*it == key) {
                m_keys.erase(it);
                break;
            }
    }

    // Ignores occurrence counts: a leaf occurring 3 times has three inputs but one output.
    void addOutputs(TSourceField* field) {
        for (; field != nullptr; field = field->m_sibling) {
            if (field->isDeleted()) continue;
            if (auto* child = static_cast<TSourceField*>(field->getChild()))
                addOutputs(child);
            else
                addFieldPort(kOutput, field->m_name, *field);
        }
    }

    // The record a key belongs to: its parent, then up past groups that neither repeat nor
    // redefine.
    static const TSourceField* recordOf(const TSourceField* key) {
        const TSourceField* r = key;
        if (r->m_parentField == nullptr) return r;
        r = r->m_parentField;
        // For a key in a plain group inside a group occurring 4 times, the plain group is passed
        // over and the repeating one returned. The topmost ancestor ends the climb even if it is
        // plain.
        while (r->m_parentField != nullptr && r->m_occurs < 2 && r->m_redefines.isEmpty())
            r = r->m_parentField;
        return r;
    }

    // A name that had to be cut gets the first free "_k" against the transformation's ports.
    QvUString cutUnique(const QvUString& name, size_t limit) const {
        // A name that fits is not checked here; Namer settles its clashes when the port is placed.
        if (name.length() <= limit) return name;
        auto exists = [this](const QvUString& n) { return m_widget.getField(n) != nullptr; };
        return firstFree(allwidg1normgenCut(name, limit), exists, suffixed);
    }

    // The port is bound to the field that repeats or redefines, but named after the record around
    // it. It is added without a name, so the replacement of invalid characters has to be repeated
    // once the name is set.
    void addKey(const TSourceField* key, const QvUString& record) {
        TWidgetField& port = add(kKeyPort, QvUString(), key->m_fieldId, 1);
        port.m_name = cutUnique(QvUString(u"GK_") + record, kCutName);
        replaceInvalidChars(port.m_name, kAllwidg1normgenNameKind, 0, m_repository);
        int dataType = 0;
        QVASSERT(PRTSGetWidgetDataType(kKeyNativeType, dataType) == 0);
        port.m_dataType = dataType;
        port.m_precision = kKeyPrecision;
        port.m_scale = 0;
        finishType(port);
    }

    // Covers repeating groups and leaves at every depth; a field that only redefines gets no
    // column id.
    void addColumnIds(TSourceField* field) {
        for (; field != nullptr; field = field->m_sibling) {
            if (field->isDeleted()) continue;
            if (field->m_occurs > 1) {
                const QvUString full = QvUString(u"GCID_") + field->m_name;
                TWidgetField& port = add(kColumnIdPort, QvUString(), field->m_fieldId, field->m_fieldId);
                port.m_name = cutUnique(full, QvUString(u"GCID_").length() + kColumnIdBase);
                replaceInvalidChars(port.m_name, kAllwidg1normgenNameKind, 0, m_repository);
                port.m_description = field->m_description;
                port.m_dataType = kKeyNativeType;
                port.m_precision = kKeyPrecision;
                port.m_scale = 0;
                port.m_cDataType = CRTSGetCDatatype(port.m_dataType, 0, port.m_precision, 0, 1);
            }
            addColumnIds(static_cast<TSourceField*>(field->getChild()));
        }
    }

    TNormalWidget& m_widget;
    Candidates& m_out;
    bool m_vsam;
    TRepositoryBase* m_repository;
    std::vector<TSourceField*> m_keys;
    std::unordered_set<const TSourceField*> m_keySet;
};

// Names the ports as they are placed: a second occurrence of a field numbers the input ports,
// a name already placed gets the first free number.
class Namer {
  public:
    explicit Namer(bool vsam) : m_vsam(vsam) {}

    // Call it once per port, in placement order: the result depends on the names and counts left
    // by the calls before.
    void name(TWidgetField& port) {
        const int type = port.m_portType;
        if ((type & (TWidgetField::PORT_GENERATED_KEY | TWidgetField::PORT_GENERATED_COLUMN_ID)) != 0) {
            port.m_name = allwidg1normgenCut(port.m_name, kCutName);
            if (exists(port.m_name)) port.m_name = firstFree(port.m_name, existsFn(), suffixed);
        } else {
            // The type is part of the key, so a field's output port does not count as a second
            // occurrence of its input port.
            Run& run = m_runs[{type, port.m_refSourceFieldId}];
            const int i = run.count;
            if (i == 0) {
                run.first = &port;
                // Only an input name has the "_in" tail this numbering replaces; an output port
                // keeps the field's name.
                if (!m_vsam && type == kAllwidg1normgenInput && exists(port.m_name)) {
                    // If "ADDR_in" is taken this gives "ADDR1_in", then "ADDR2_in". The cut to 75
                    // leaves room for one digit and "_in".
                    const QvUString base = allwidg1normgenCut(dropTail(port.m_name), 75);
                    port.m_name = firstFree(base, existsFn(), [](const QvUString& b, int k) {
                        return QvUString::format(u"%s%d_in", b.c_str(), k);
                    });
                }
            } else {
                // Only now is it known that the first needs a number too: "X_in" becomes "X_in1"
                // and this port "X_in2".
                if (i == 1) renameFirst(*run.first);
                const int n = i + 1;
                QvUString named = QvUString::format(u"%s%d", port.m_name.c_str(), n);
                if (named.length() > kCutName) {
                    // Each digit of n costs the base a character: at n = 10 it keeps 74, and
                    // "_in10" brings it to 79.
                    const size_t digits = QvUString::format(u"%d", n).length();
                    const QvUString base =
                        allwidg1normgenCut(dropTail(run.first->m_name), kCutName - 3 - digits);
                    named = numbered(base, n);
                }
                port.m_name = named;
            }
            ++run.count;
        }
        m_names.insert(port.m_name);
    }

  private:
    struct Run {
        int count = 0;
        // Points at a port that is already placed and may still be renamed, so it must stay alive
        // while later occurrences are named.
        TWidgetField* first = nullptr;
    };

    bool exists(const QvUString& name) const { return m_names.count(name) != 0; }
    std::function<bool(const QvUString&)> existsFn() const {
        return [this](const QvUString& n) { return exists(n); };
    }
    // Drops three characters, the length of "_in", without looking at them; a name of three or
    // fewer becomes empty.
    static QvUString dropTail(const QvUString& name) {
        return name.length() > 3 ? name.subString(0, name.length() - 3) : QvUString();
    }

    // "<base>_in<n>", or while that exists "<base><k>_in<n>".
    QvUString numbered(const QvUString& base, int n) const {
        QvUString result = QvUString::format(u"%s_in%d", base.c_str(), n);
        if (!exists(result)) return result;
        return firstFree(base, existsFn(), [n](const QvUString& b, int k) {
            return QvUString::format(u"%s%d_in%d", b.c_str(), k, n);
        });
    }

    void renameFirst(TWidgetField& first) {
        // The old name leaves the set first, so the set matches the names the ports really carry.
        m_names.erase(first.m_name);
        QvUString named = QvUString::format(u"%s%d", first.m_name.c_str(), 1);
        // An input name of 79 characters would grow to 80, so its base is cut from 76 to 75 and
        // "_in1" brings it back to 79.
        if (named.length() > kCutName) named = numbered(allwidg1normgenCut(dropTail(first.m_name), 75), 1);
        first.m_name = named;
        m_names.insert(first.m_name);
    }

    bool m_vsam;
    Allwidg1normgenNameSet m_names;
    std::map<std::pair<int, uint32_t>, Run> m_runs;
};

}  // namespace

int TNormalWidget::generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                 TWidgetFieldRefList* generated) {
    if (m_normSource == nullptr) return 0;
    if (m_ports == nullptr && init() != 0) return 0;

    Candidates candidates;
    {
        TWidgetFieldRefList work;
        if (generated != nullptr)
            for (TWidgetField* p : *generated) work.append(p);
        // The work list starts with the caller's entries; only what the base class appends behind
        // this mark becomes a candidate.
        const size_t before = work.entries();
        TRepWidget::generatePorts(added, removed, &work);
        for (size_t i = before; i < work.entries(); ++i) {
            auto clone = std::make_unique<TWidgetField>();
            clone->bitwiseCopy(work[i]);
            candidates.push_back(std::move(clone));
        }
    }
    Generator(*this, candidates).run(*m_normSource);

    // Old ports are found by (type, bound field); a deleted one is never brought back.
    widgetgen::OldPorts old(*this, false, [](const TWidgetField& p) { return !p.isDeleted(); });
    Namer namer(isVSAM() != 0);
    for (std::unique_ptr<TWidgetField>& wanted : candidates) {
        TWidgetField* port = old.take(*wanted);
        const bool isNew = port == nullptr;
        std::unique_ptr<TWidgetField> made;
        if (isNew) {
            made = std::make_unique<TWidgetField>();
            made->setNew(1);
            port = made.get();
        } else if (wanted->m_fieldId == 0) {
            // A candidate without an id takes the old port's before the two are merged, so that
            // the id survives.
            wanted->m_fieldId = port->m_fieldId;
        }
        widgetgen::takeOver(*port, *wanted, isNew);
        namer.name(*port);
        // A new port leaves made's ownership here; port still points at it for the lists below.
        widgetgen::place(*this, made != nullptr ? made.release() : port);
        if (isNew && added != nullptr) added->append(port);
        if (generated != nullptr) generated->append(port);
    }
    // Runs after the loop, when it is settled which old ports no candidate has taken.
    widgetgen::finish(*this, old.leftovers());
    return 1;
}
