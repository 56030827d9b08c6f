/*
 * Translates the numbers of the repository's id sequences to names and back. One table, indexed
 * directly by kind, feeds both directions: getSequenceName reads a row by position, while
 * getSequenceKind looks in a hash map that sequenceMap builds from the same rows on first use. A
 * new sequence needs its row and a higher kLastSequenceKind together, or the static_assert stops
 * the build.
 */
#include "reposit/object/seqmap.h"

#include <string>
#include <unordered_map>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"

namespace {

struct SequenceRow {
    unsigned int kind;
    const char* name;
};

// Row k sits at position k; position 0 is a guard so that a kind indexes its own row.
constexpr SequenceRow s_sequences[] = {
    {0, ""},
    {1, "SRCSEQ"},
    {2, "FLDSEQ"},
    {3, "SELSEQ"},
    {4, "TARGSEQ"},
    {5, "TARGFLDSEQ"},
    {6, "SUBJSEQ"},
    {7, "SCHEMASEQ"},
    {8, "INDEXSEQ"},
    {9, "INDEXFLDSEQ"},
    {10, "LDRSETUP"},
    {11, "DBDSEQ"},
    {12, "LDCFGSEQ"},
    {13, "LDSESSION"},
    {14, "LDSEQ"},
    {15, "CONSTSEQ"},
    {16, "SYSVARSEQ"},
    {17, "LOADBATCHSEQ"},
    {18, "DATABASESEQ"},
    {19, "THREADSEQ"},
    {20, "KEYWORDSEQ"},
    {21, "SESSLOGSEQ"},
    {22, "SSCHEMASEQ"},
    {23, "SPDEFSEQ"},
    {24, "PICSEQ"},
    {25, "CCITBLSEQ"},
    {26, "CCTRIGSEQ"},
    {27, "EXPRSEQ"},
    {28, "WIDGETSEQ"},
    {29, "NORMFLDSEQ"},
    {30, "SERVSEQ"},
    {31, "OPBUSRSEQ"},
    {32, "OPBGRPSEQ"},
    {33, "OPBFILESEQ"},
    {34, "OPBREPSEQ"},
    {35, "CUBESEQ"},
    {36, "DIMSEQ"},
    {37, "GENOBJSEQ"},
    {38, "BCFSEQ"},
    {39, "BCFBCSEQ"},
    {40, "SAPFUNCSEQ"},
    {41, "SAPSTRUCTSEQ"},
    {42, "TASKSEQ"},
    {43, "TASKINSTSEQ"},
    {44, "CNXSEQ"},
    {45, "SESSCFGSEQ"},
    {46, "EVENTSEQ"},
    {47, "SCHEDULERSEQ"},
    {48, "TASKRUNSEQ"},
    {49, "FILESSEQ"},
    {50, "QUERYSEQ"},
    {51, "LABELSEQ"},
    {52, "DGROUPSEQ"},
    {53, "DEPRUNSEQ"},
    {54, "SRVNETSEQ"},
};
// 54 kinds plus the guard row make 55 rows. Only the count is checked here; a row in the wrong
// place shows up when getSequenceName compares its kind.
static_assert(sizeof(s_sequences) / sizeof(s_sequences[0]) == kLastSequenceKind + 1);

// The repository's string hash: each code unit folded into the value shifted by 3.
struct SequenceNameHash {
    size_t operator()(const QvUString& name) const {
        uint32_t h = 0;
        // For "AB" h goes from 65 to 66 ^ (65 << 3) = 66 ^ 520 = 586. Bits shifted out of the 32
        // are lost, so a unit no longer counts once eleven more follow it.
        for (QvUChar c : name.view()) h = static_cast<uint32_t>(c) ^ (h << 3);
        return h;
    }
};

using SequenceMap = std::unordered_map<QvUString, unsigned int, SequenceNameHash>;

const SequenceMap& sequenceMap() {
    // Built once on first use; a function-local static makes that first use safe on any thread.
    static const SequenceMap s_map = [] {
        SequenceMap map(64);
        // Starting at 1 keeps the guard row out of the map, which leaves 0 free to mean unknown in
        // getSequenceKind.
        for (unsigned int k = 1; k <= kLastSequenceKind; ++k) map[QvUString(s_sequences[k].name)] = k;
        return map;
    }();
    return s_map;
}

}  // namespace

const char* getSequenceName(unsigned int kind) {
    if (!(QVASSERT(kind >= 1 && kind <= kLastSequenceKind))) return "";
    QVASSERT(s_sequences[kind].kind == kind);
    // The pointer leads to constant data, so it stays valid for the whole run and must not be
    // freed.
    return s_sequences[kind].name;
}

unsigned int getSequenceKind(const char* name) {
    if (!QVASSERT(name != nullptr)) return 0;
    const SequenceMap& map = sequenceMap();
    QVASSERT(!map.empty());
    auto it = map.find(QvUString(name));
    return it == map.end() ? 0 : it->second;
}
