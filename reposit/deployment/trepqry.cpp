/*
 * Holds a repository query: its criteria, the descriptions of parameters, operators and inputs
 * they are checked against, and the versions found. TRepQuery::validate walks the criteria, finds
 * the TQryParam and TQryParamOp of each, and lets the criterion test its value lists, gathering
 * the messages into one report. Two answers travel side by side, whether the query is valid and
 * whether it may be saved, because an unfinished criterion may be stored while a wrong one may
 * not. The lists own their elements and are copied deeply, except that an operator may refer to
 * inputs its parameter owns, which decides the order of reading, copying and destroying.
 */
#include "reposit/deployment/trepqry.h"

#include <algorithm>
#include <cstdarg>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "reposit/cache/cachemgr.h"
#include "reposit/deployment/depnames.h"
#include "reposit/deployment/depobjids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TQryNameValPair, TObject, CLASSID_TQryNameValPair)
QV_IMPLEMENT_SERIAL(TQryInputDesc, TObject, CLASSID_TQryInputDesc)
QV_IMPLEMENT_SERIAL(TQryParamOp, TObject, CLASSID_TQryParamOp)
QV_IMPLEMENT_SERIAL(TQryParam, TObject, CLASSID_TQryParam)
QV_IMPLEMENT_SERIAL(TRepQueryParam, TObject, CLASSID_TRepQueryParam)
QV_IMPLEMENT_SERIAL(TRepQueryResult, TRepFatVersionProps, CLASSID_TRepQueryResult)
QV_IMPLEMENT_SERIAL(TRepQuery, TRepSecuredObject, CLASSID_TRepQuery)

namespace {
constexpr const char* kQuerySequence = "QUERYSEQ";

// Messages of the query, its names and its validation.
enum : int {
    kMsgNotDescribed = 12710,
    kMsgBadQueryName = 22518,
    kMsgLongComments = 22519,
    kMsgSeparator = 22520,
    kMsgNoParam = 22521,
    kMsgNoOperator = 22522,
    kMsgOperatorNotValid = 22523,
    kMsgInputCount = 22524,
    kMsgInputEmpty = 22525,
    kMsgSingleValue = 22526,
    kMsgBadDate = 22527,
    kMsgStringTooLong = 22528,
    kMsgStringTooShort = 22529,
    kMsgIntegerTooLarge = 22530,
    kMsgIntegerTooSmall = 22531,
    kMsgNotInList = 22532,
    kMsgCriterionLine = 22533,
    kMsgNoValues = 22534,
    kMsgReportHeader = 22535,
    kMsgQueryInvalid = 22536,
    kMsgQueryValid = 22537,
    kMsgDuplicate = 22540,
    kMsgDuplicateOfType = 22541,
    kMsgTypePrivate = 22542,
    kMsgTypePublic = 22543,
    kMsgTypeOther = 22544,
    kMsgDefaultName = 22545,
    kMsgNamedValueMissing = 22550,
    kTrepqryMsgPermissionsStored = 51375,
    kTrepqryMsgPermissionsNotStored = 51376,
};
constexpr size_t kLongestComments = 2000;

// The arguments go to a printf-style formatter unchecked, so their number and types must fit the
// format of the message. That is why callers cast counts to int and pass c_str().
QvUString trepqryFormatMsg(int message, ...) {
    const QvUString format = qvGetMsg(message);
    va_list args;
    va_start(args, message);
    QvUString text;
    text.vsprint(format.c_str(), args);
    va_end(args);
    return text;
}

// A number text as the query language reads it: what qvUToI gives ("abc" reads as 0), but a value
// that 32 bits cannot hold, signed or unsigned, is refused rather than wrapped.
[[nodiscard]] bool readQueryNumber(const QvUString& text, int64_t& value) {
    // Both "-1" and "4294967295" pass. "5000000000" is refused, yet stays in value, so
    // validateIntegerValue can tell from the sign whether it was too large or too small.
    value = qvUToI64(text.c_str());
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<uint32_t>::max();
}

// An owned list (ordered or sorted) held in member M of T, directly or through an owned pointer,
// written as one array and read by claiming each element (of class E) and inserting it beside any
// entries already there: entries others may refer to are never freed by a read.
template <class T, class E, auto M>
struct OwnedListOps {
    using Member = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
    // Settles at compile time whether the member is the list itself or a pointer to one, so the
    // same code serves TRepQuery's lists and the version list of TRepQueryResult.
    static constexpr bool kHeldByPointer = std::is_pointer_v<Member>;
    using List = std::remove_pointer_t<Member>;

    static const List* list(const T& obj) {
        if constexpr (kHeldByPointer)
            return obj.*M;
        else
            return &(obj.*M);
    }
    static void write(QvArchive& ar, const T& obj, short tag) {
        const List* l = list(obj);
        // A missing list writes nothing, whereas a list without entries is written as an array of
        // length 0.
        if (l == nullptr) return;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(l->entries()));
        for (const E* e : *l) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        const unsigned int n = ar.readArrayCount();
        List* l;
        if constexpr (kHeldByPointer) {
            // The count never exceeds what the bytes hold, so it may size the new list.
            if (obj.*M == nullptr) obj.*M = new List(n);
            l = obj.*M;
        } else {
            l = &(obj.*M);
        }
        // Stops at the first archive failure, so a damaged count cannot keep the loop going. An
        // element that cannot be claimed comes back null and is left out of the list.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (E* e = ar.template readOwnedObject<E>(E::staticRuntimeClass())) l->insert(e);
    }
    // Only a missing list counts as empty. A list held directly has an address, so it is not
    // reported as empty even with no entries.
    static bool isEmpty(const T& obj) { return list(obj) == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};
}  // namespace

// ---- TQryNameValPair ----

const QvField<TQryNameValPair> TQryNameValPair::s_fields[] = {
    {1, &TQryNameValPair::m_name},
    {2, &TQryNameValPair::m_value},
};

void TQryNameValPair::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The base part comes first, as serialize wrote it; the parent plays no part.
void TQryNameValPair::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Pairs count as equal by name alone, ignoring case, whatever values they carry: "Size"=1 equals
// "SIZE"=2.
int TQryNameValPair::operator==(const TQryNameValPair& other) const {
    return qvUStricmp(m_name.c_str(), other.m_name.c_str()) == 0;
}

// The same comparison as operator==. resolveNamedValues searches a sorted list of pairs with it,
// so changing the order here would break that binary search.
int TQryNameValPair::operator<(const TQryNameValPair& other) const {
    return qvUStricmp(m_name.c_str(), other.m_name.c_str()) < 0;
}

// ---- TQryInputDesc ----

const QvField<TQryInputDesc> TQryInputDesc::s_fields[] = {
    {1, &TQryInputDesc::m_name},
    {2, &TQryInputDesc::m_valueKind},
    {3, &TQryInputDesc::m_maxValue},
    {4, &TQryInputDesc::m_validationFlags},
    qvField<&TQryInputDesc::m_nameValues>(5),
    {6, &TQryInputDesc::m_minValue},
    {7, &TQryInputDesc::m_valueFlags},
};

// Begins with an empty pair list and leaves the deep copy to the assignment.
TQryInputDesc::TQryInputDesc(const TQryInputDesc& other) : TObject(other) {
    *this = other;
}

// Gives this description pairs of its own, so either side can be destroyed first. Without the self
// test the clearing below would delete the very pairs that are about to be copied.
TQryInputDesc& TQryInputDesc::operator=(const TQryInputDesc& other) {
    if (this == &other) return *this;
    m_name = other.m_name;
    m_valueKind = other.m_valueKind;
    m_maxValue = other.m_maxValue;
    m_validationFlags = other.m_validationFlags;
    m_minValue = other.m_minValue;
    m_valueFlags = other.m_valueFlags;
    m_nameValues.clearAndDestroy();
    for (const TQryNameValPair* pair : other.m_nameValues)
        if (pair) m_nameValues.append(pair->createDeepCopy());
    return *this;
}

// The list holds bare pointers, so the pairs have to be destroyed by hand.
TQryInputDesc::~TQryInputDesc() {
    m_nameValues.clearAndDestroy();
}

void TQryInputDesc::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TQryInputDesc::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Compares the whole name, any leading '$' included. resolveNamedValues passes the value as typed,
// so "$x" matches a pair named "$x" and not one named "x".
int TQryInputDesc::containsNameValue(const QvUString& name) const {
    for (const TQryNameValPair* pair : m_nameValues)
        if (pair && qvUStricmp(pair->getName().c_str(), name.c_str()) == 0) return 1;
    return 0;
}

// ---- TQryParamOp ----

void TQryParamOp::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(1, m_operatorId);
    ar.writeString(2, m_name);
    ar.writeUInt(3, m_flags);
    // An input shared with the parameter has already been written by then, because TQryParam's
    // field table puts its inputs (4) before its operators (5). deserialize relies on that to meet
    // it as a back-reference.
    const unsigned int handle = ar.writeArrayBegin(4, static_cast<unsigned int>(m_inputDescs.entries()));
    for (const TQryInputDesc* desc : m_inputDescs) ar.writeArrayElement(desc);
    ar.writeArrayEnd(handle);
    ar.writeObjectEnd();
}

// Read by hand: an input may come as a back-reference to its parameter's own, which the operator
// refers to without owning, where a field table's list owns every element it reads.
void TQryParamOp::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case 1:
                m_operatorId = ar.readUInt();
                break;
            case 2:
                (void)ar.readString(m_name);  // a field of another kind is skipped, leaving it as it was
                break;
            case 3:
                m_flags = ar.readUInt();
                break;
            case 4: {
                const unsigned int n = ar.readArrayCount();
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
                    // An input met before (the parameter's own) is referred to; one first met here
                    // is this operator's, freed with the last of its copies.
                    TObject* object = ar.readObject();
                    // Has to be asked before the next readObject, since it speaks of the object
                    // just read. It decides who owns the input.
                    const bool earlier = ar.wasBackReference() != 0;
                    auto* desc = dynamic_cast<TQryInputDesc*>(object);
                    if (object != nullptr && desc == nullptr) {
                        // An object of the wrong class first met here has no owner yet and must be
                        // deleted. One met earlier belongs to whoever read it first, and deleting
                        // it would free it twice.
                        if (!earlier) delete object;
                        qvFailRead(ar);
                        break;
                    }
                    // A null element is passed over, so the operator may end up with fewer inputs
                    // than the array had elements.
                    if (desc == nullptr) continue;
                    if (!earlier) {
                        if (!m_readInputs)
                            m_readInputs = std::make_shared<std::vector<std::unique_ptr<TQryInputDesc>>>();
                        m_readInputs->emplace_back(desc);
                    }
                    m_inputDescs.append(desc);
                }
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// The largest flag wins: with both kTwoInput and kThreeInput set the answer is 3. Validation
// expects this many value lists, or this many dates in the first list.
unsigned TQryParamOp::getInputCount() const {
    if (m_flags & kThreeInput) return 3;
    if (m_flags & kTwoInput) return 2;
    if (m_flags & kSingleInput) return 1;
    return 0;
}

// Swaps pointers in place, keeping the order of the inputs. An input that is not in the map stays
// as it is, and the break keeps a pointer just replaced from being matched again by a later pair.
void TQryParamOp::remapInputs(const std::vector<std::pair<const TQryInputDesc*, TQryInputDesc*>>& map) {
    for (TQryInputDesc*& desc : m_inputDescs)
        for (const auto& [from, to] : map)
            if (desc == from) {
                desc = to;
                break;
            }
}

// ---- TQryParam ----

const QvField<TQryParam> TQryParam::s_fields[] = {
    {1, &TQryParam::m_paramId},
    {2, &TQryParam::m_name},
    {3, &TQryParam::m_extraText},
    {4, &OwnedListOps<TQryParam, TQryInputDesc, &TQryParam::m_inputDescs>::ops},
    {5, &OwnedListOps<TQryParam, TQryParamOp, &TQryParam::m_operators>::ops},
};

TQryParam::TQryParam(const TQryParam& other) : TObject(other) {
    m_paramId = other.m_paramId;
    m_name = other.m_name;
    m_extraText = other.m_extraText;
    copyLists(other);
}

// The self test matters because both lists are destroyed before other is read.
TQryParam& TQryParam::operator=(const TQryParam& other) {
    if (this == &other) return *this;
    m_paramId = other.m_paramId;
    m_name = other.m_name;
    m_extraText = other.m_extraText;
    // The operators go first because they may still refer to the inputs destroyed on the next
    // line.
    m_operators.clearAndDestroy();
    m_inputDescs.clearAndDestroy();
    copyLists(other);
    return *this;
}

// Adds to both lists, so they must be empty on entry. The inputs are copied first, noting old and
// new address in map, because the operators need the finished map. If the source holds inputs A
// and B and an operator refers to B, the copied operator ends up referring to the copy of B.
void TQryParam::copyLists(const TQryParam& other) {
    std::vector<std::pair<const TQryInputDesc*, TQryInputDesc*>> map;
    map.reserve(other.m_inputDescs.entries());
    for (const TQryInputDesc* desc : other.m_inputDescs) {
        if (!desc) continue;
        auto* copy = new TQryInputDesc(*desc);
        m_inputDescs.append(copy);
        map.emplace_back(desc, copy);
    }
    for (const TQryParamOp* op : other.m_operators) {
        if (!op) continue;
        auto* copy = new TQryParamOp(*op);
        // Inputs that were the source's own become the copy's own, so the copy outlives the source.
        copy->remapInputs(map);
        m_operators.insert(copy);
    }
}

// The same order as in the assignment: operators before the inputs they may refer to.
TQryParam::~TQryParam() {
    m_operators.clearAndDestroy();
    m_inputDescs.clearAndDestroy();
}

// The field table writes the inputs before the operators. Reversing them would make an operator
// the first to meet a shared input, and on reading both the operator and the parameter's list
// would have a claim to it.
void TQryParam::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TQryParam::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Returns 1 as soon as the id is found, so an operator listed twice does no harm.
int TQryParam::isOpValidForParamType(uint32_t operatorId) const {
    for (const TQryParamOp* op : m_operators)
        if (QVASSERT(op != nullptr) && op->m_operatorId == operatorId) return 1;
    return 0;
}

// ---- TRepQueryParam ----

namespace {
// m_errorText is not in the table: messages belong to one validation run and are not archived. The
// value lists are written only when there are some.
const QvField<TRepQueryParam> kQueryParamFields[] = {
    {1, &TRepQueryParam::m_paramId},
    {2, &TRepQueryParam::m_sequence},
    {3, &TRepQueryParam::m_extraValue},
    {4, &TRepQueryParam::m_operatorId},
    qvField<&TRepQueryParam::m_valueLists>(5, qvIfNotEmpty),
};
}  // namespace

TRepQueryParam::TRepQueryParam(const TRepQueryParam& other) : TObject(other) {
    *this = other;
}

// Copies the last error text as well, so a copy shows the same messages until it is validated
// again. The lists are destroyed before the copy, which is why self-assignment has to return
// early.
TRepQueryParam& TRepQueryParam::operator=(const TRepQueryParam& other) {
    if (this == &other) return *this;
    m_paramId = other.m_paramId;
    m_sequence = other.m_sequence;
    m_extraValue = other.m_extraValue;
    m_operatorId = other.m_operatorId;
    m_errorText = other.m_errorText;
    m_valueLists.clearAndDestroy();
    QvUStringVector::copyStringVector(&other.m_valueLists, &m_valueLists);
    return *this;
}

TRepQueryParam::~TRepQueryParam() {
    m_valueLists.clearAndDestroy();
}

void TRepQueryParam::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, kQueryParamFields);
}

void TRepQueryParam::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, kQueryParamFields);
}

// Made through the runtime class, so the copy has the source's real class. The assignment then
// copies the members known here. The caller owns the result.
TRepQueryParam* TRepQueryParam::createDeepCopy() const {
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepQueryParam*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    *copy = *this;
    return copy;
}

// Does not empty the target itself: a target that still has entries is asserted on and left
// unchanged. Callers clear it first. The target takes ownership of the copies.
void TRepQueryParam::copyQueryParamList(const RWTPtrSortedVector<TRepQueryParam>* source,
                                        RWTPtrSortedVector<TRepQueryParam>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr && target->isEmpty())) return;
    for (const TRepQueryParam* param : *source) {
        if (!QVASSERT(param != nullptr)) continue;
        if (TRepQueryParam* copy = param->createDeepCopy()) target->insert(copy);
    }
}

// Adds to the text instead of replacing it, so one criterion can report several problems in a row.
// The validate overload that takes the parameter list clears it at the start of a run.
void TRepQueryParam::appendMessage(int message, ...) {
    const QvUString format = qvGetMsg(message);
    va_list args;
    va_start(args, message);
    QvUString text;
    text.vsprint(format.c_str(), args);
    va_end(args);
    m_errorText += text;
}

// The entry used for a whole query. It resets the outputs and the old messages, finds the
// parameter's description and then hands over to the narrower overloads. The return value says
// whether the criterion is valid; saveOk says whether the query may still be stored. Named values
// are not resolved on this path.
int TRepQueryParam::validate(const RWTPtrOrderedVector<TQryParam>* params, QvUString& paramName,
                             int& saveOk) {
    paramName.clear();
    saveOk = 1;
    if (!QVASSERT(params != nullptr)) return 0;
    m_errorText.clear();
    const TQryParam* desc = TRepQuery::getQueryParamDetails(params, m_paramId);
    if (desc == nullptr) {
        m_errorText = qvGetMsg(kMsgNoParam);
        // Id 0 means that no parameter has been chosen yet, which is unfinished and may be saved.
        // Any other id missing from the list is wrong and blocks saving.
        if (m_paramId != 0) saveOk = 0;
        return 0;
    }
    paramName = desc->m_name;
    // A logical criterion takes no operator, so it is complete with operator 0 and must return
    // before the value checks, which would complain about missing values.
    if (isLogicalParam()) {
        if (m_operatorId == 0) return 1;
        appendMessage(kMsgNoOperator);
        saveOk = 0;
        return 0;
    }
    return validate(desc, saveOk, nullptr);
}

// Neither clears m_errorText nor presets saveOk; a caller that starts here must do both.
int TRepQueryParam::validate(const TQryParam* param, int& saveOk,
                             const RWTPtrSortedVector<TQryNameValPair>* namedValues) {
    if (!QVASSERT(param != nullptr)) return 0;
    if (const TQryParamOp* op = TRepQuery::getOperatorDetails(param, m_operatorId))
        return validate(param, op, saveOk, namedValues);
    appendMessage(kMsgNoOperator);
    // As with the parameter, operator 0 is merely not chosen yet, while an unknown id is an error
    // that must not be stored.
    if (m_operatorId != 0) saveOk = 0;
    return 0;
}

// Checks the criterion against one parameter and one operator, in the order parameter, operator,
// values. It goes on after the first problem where it can, so the user sees several messages at
// once. saveOk is cleared for wrong content and left alone for missing content.
int TRepQueryParam::validate(const TQryParam* param, const TQryParamOp* op, int& saveOk,
                             const RWTPtrSortedVector<TQryNameValPair>* namedValues) {
    if (!QVASSERT(param != nullptr && op != nullptr && param->m_paramId == m_paramId)) return 0;
    int answer = 1;
    if (m_paramId == 0) {
        appendMessage(kMsgNoParam);
        answer = 0;
    }
    if (isLogicalParam()) {
        if (m_operatorId != 0) {
            appendMessage(kMsgNoOperator);
            saveOk = 0;
            answer = 0;
        }
        return answer;
    }
    if (m_operatorId == 0) {
        appendMessage(kMsgNoOperator);
        answer = 0;
    }
    if (!param->isOpValidForParamType(m_operatorId)) {
        appendMessage(kMsgOperatorNotValid);
        saveOk = 0;
        answer = 0;
    }
    // Without any value list there is nothing to compare, so the check ends here. saveOk is not
    // cleared, because the criterion is merely unfinished.
    if (m_valueLists.isEmpty()) {
        appendMessage(kMsgNoValues);
        return 0;
    }
    const unsigned inputCount = op->getInputCount();
    if (!op->m_inputDescs.isEmpty() && op->m_inputDescs[0] != nullptr &&
        op->m_inputDescs[0]->isValidateDate()) {
        // The call stands before the && so that it runs even when answer is already 0; the other
        // way round its messages would be lost.
        answer = validateInputsForDateParam(param, op, saveOk) && answer;
    } else if (m_valueLists.entries() == inputCount) {
        // Other kinds keep one value list per input. An operator with kTwoInput therefore needs
        // two lists, and list i is checked against input description i.
        for (unsigned i = 0; i < inputCount; ++i) {
            const TQryInputDesc* desc = i < op->m_inputDescs.entries() ? op->m_inputDescs[i] : nullptr;
            const QvUStringVector* holder = m_valueLists[i];
            if (!QVASSERT(desc != nullptr && holder != nullptr)) {
                answer = 0;
                continue;
            }
            const RWTValOrderedVector<QvUString>* values = holder->getVector();
            if (values == nullptr || values->isEmpty()) {
                // An empty input is accepted only when its description checks a minimum and that
                // minimum is 0. Otherwise it is reported under its number counted from 1, but the
                // query can still be saved.
                if (!(desc->isValidateMin() && desc->m_minValue == 0)) {
                    appendMessage(kMsgInputEmpty, static_cast<int>(i + 1));
                    answer = 0;
                }
            } else if (op->hasSingleValue() && values->entries() > 1) {
                appendMessage(kMsgSingleValue, static_cast<int>(i + 1));
                saveOk = 0;
                answer = 0;
            } else if (!validateValues(desc, values)) {
                // A value that is present but does not fit blocks saving, unlike one that is
                // missing.
                answer = 0;
                saveOk = 0;
            }
        }
    } else {
        appendMessage(kMsgInputCount, static_cast<int>(m_valueLists.entries()), static_cast<int>(inputCount));
        saveOk = 0;
        answer = 0;
    }
    // Names are resolved only for a criterion that passed every check, and the replacement is made
    // in the criterion's own lists. Pass null to validate without changing the values.
    if (namedValues != nullptr && answer == 1) {
        for (size_t i = 0; i < m_valueLists.entries(); ++i) {
            QvUStringVector* holder = m_valueLists[i];
            const TQryInputDesc* desc = i < op->m_inputDescs.entries() ? op->m_inputDescs[i] : nullptr;
            if (!QVASSERT(holder != nullptr && desc != nullptr) || holder->getVector() == nullptr) continue;
            QvUString message;
            // A nonzero answer covers a name without a value and a failed precondition alike. The
            // first list with such a problem ends the check.
            if (resolveNamedValues(desc, holder->getVector(), namedValues, message) != 0) {
                m_errorText += message;
                return 0;
            }
        }
    }
    return answer;
}

// A date criterion keeps its dates together in the first list, all checked against the first input
// description. An operator with kTwoInput thus needs two entries in list 0, where other kinds need
// two lists.
int TRepQueryParam::validateInputsForDateParam(const TQryParam* param, const TQryParamOp* op, int& saveOk) {
    if (!QVASSERT(param != nullptr && op != nullptr)) return 0;
    const TQryInputDesc* desc = op->m_inputDescs.isEmpty() ? nullptr : op->m_inputDescs[0];
    const QvUStringVector* holder = m_valueLists.isEmpty() ? nullptr : m_valueLists[0];
    if (!QVASSERT(desc != nullptr && holder != nullptr)) return 0;
    const RWTValOrderedVector<QvUString>* values = holder->getVector();
    const unsigned inputCount = op->getInputCount();
    // A date criterion with the wrong number of values is unfinished, not wrong: it may be saved.
    if (values != nullptr && !values->isEmpty()) {
        if (values->entries() == inputCount) {
            // With the right count, one answer serves both purposes: two readable dates give 1 and
            // 1, and a single unreadable one makes the criterion both invalid and not savable.
            saveOk = validateValues(desc, values);
            return saveOk;
        }
        appendMessage(kMsgInputCount, static_cast<int>(values->entries()), static_cast<int>(inputCount));
        saveOk = 1;
        return 0;
    }
    appendMessage(kMsgNoValues);
    saveOk = 1;
    return 0;
}

// Goes through every value even after a failure, so each bad value leaves its own message. A
// missing vector counts as nothing to object to.
int TRepQueryParam::validateValues(const TQryInputDesc* desc, const RWTValOrderedVector<QvUString>* values) {
    if (!QVASSERT(desc != nullptr)) return 0;
    if (values == nullptr) return 1;
    int answer = 1;
    for (const QvUString& value : *values)
        if (!validateValue(desc, value)) answer = 0;
    return answer;
}

int TRepQueryParam::validateValue(const TQryInputDesc* desc, const QvUString& value) {
    if (!QVASSERT(desc != nullptr)) return 0;
    switch (desc->m_valueKind) {
        case TQryInputDesc::kSelectList:
            return validateSelectListValue(desc, value);
        case TQryInputDesc::kDate:
            return validateDateValue(desc, value);
        case TQryInputDesc::kString:
            return validateStringValue(desc, value);
        case TQryInputDesc::kInteger:
            return validateIntegerValue(desc, value);
        // A kind without a check of its own accepts any value.
        default:
            return 1;
    }
}

// The numbers are compared, not the texts, and as 32 bits: "-1" matches an entry whose value reads
// "4294967295". An entry whose own number does not fit into 32 bits cannot match.
int TRepQueryParam::validateSelectListValue(const TQryInputDesc* desc, const QvUString& value) {
    if (!QVASSERT(desc != nullptr)) return 0;
    int64_t number = 0;
    if (readQueryNumber(value, number)) {
        for (const TQryNameValPair* pair : desc->m_nameValues) {
            int64_t entry = 0;
            if (pair && readQueryNumber(pair->getValue(), entry) &&
                static_cast<uint32_t>(entry) == static_cast<uint32_t>(number))
                return 1;
        }
    }
    appendMessage(kMsgNotInList);
    return 0;
}

int TRepQueryParam::validateDateValue(const TQryInputDesc* desc, const QvUString& value) {
    if (!QVASSERT(desc != nullptr)) return 0;
    QvDate date;
    // An empty text is refused before the date class sees it. Set answers 0 when it could read the
    // text.
    if (!value.isEmpty() && date.Set(value) == 0) return 1;
    appendMessage(kMsgBadDate, value.c_str());
    return 0;
}

// Both limits are inclusive and each applies only when its flag is set. With a maximum of 80, a
// text of length 80 passes and one of length 81 is reported.
int TRepQueryParam::validateStringValue(const TQryInputDesc* desc, const QvUString& value) {
    if (!QVASSERT(desc != nullptr)) return 0;
    int answer = 1;
    if (desc->isValidateMax() && value.length() > desc->m_maxValue) {
        appendMessage(kMsgStringTooLong, value.c_str(), desc->m_maxValue);
        answer = 0;
    }
    if (desc->isValidateMin() && value.length() < desc->m_minValue) {
        appendMessage(kMsgStringTooShort, value.c_str(), desc->m_minValue);
        answer = 0;
    }
    return answer;
}

// The limits are inclusive and the comparison is unsigned. With a maximum of 100, "100" passes,
// while "-1" becomes 4294967295 and is reported as too large, not as too small.
int TRepQueryParam::validateIntegerValue(const TQryInputDesc* desc, const QvUString& value) {
    if (!QVASSERT(desc != nullptr)) return 0;
    int64_t number = 0;
    if (!readQueryNumber(value, number)) {
        // Beyond 32 bits: too large or too small whatever the limits.
        if (number > 0)
            appendMessage(kMsgIntegerTooLarge, value.c_str(), desc->m_maxValue);
        else
            appendMessage(kMsgIntegerTooSmall, value.c_str(), desc->m_minValue);
        return 0;
    }
    // Compared as the unsigned 32-bit number the repository stores: "-1" is 4294967295.
    const uint32_t n = static_cast<uint32_t>(number);
    int answer = 1;
    if (desc->isValidateMax() && n > desc->m_maxValue) {
        appendMessage(kMsgIntegerTooLarge, value.c_str(), desc->m_maxValue);
        answer = 0;
    }
    if (desc->isValidateMin() && n < desc->m_minValue) {
        appendMessage(kMsgIntegerTooSmall, value.c_str(), desc->m_minValue);
        answer = 0;
    }
    return answer;
}

// Replaces values such as "$x" in place by the value of the pair named "x". Returns 0 when nothing
// was missing, 1 when a name had no pair, and -1 when an argument is null. namedValues must be
// sorted by name ignoring case, or the search can miss a pair that is there.
[[nodiscard]] int resolveNamedValues(const TQryInputDesc* desc, RWTValOrderedVector<QvUString>* values,
                                     const RWTPtrSortedVector<TQryNameValPair>* namedValues,
                                     QvUString& message) {
    if (!QVASSERT(desc != nullptr && values != nullptr && namedValues != nullptr)) return -1;
    int failed = 0;
    for (QvUString& value : *values) {
        // A leading '$' alone does not make a name. The input's description must list it too,
        // otherwise the text is kept as a literal value.
        if (value.isEmpty() || value[0] != u'$' || !desc->containsNameValue(value)) continue;
        // The description lists the name with its '$', the pairs hold it without.
        const QvUString name = value.subString(1);
        // The list is ordered by name ignoring case, so a binary search finds the pair.
        auto it = std::lower_bound(namedValues->begin(), namedValues->end(), name,
                                   [](const TQryNameValPair* pair, const QvUString& key) {
                                       return qvUStricmp(pair->getName().c_str(), key.c_str()) < 0;
                                   });
        if (it != namedValues->end() && qvUStricmp((*it)->getName().c_str(), name.c_str()) == 0) {
            value = (*it)->getValue();
        } else {
            // The loop goes on after a missing name, so with several of them message holds the
            // last one.
            message = trepqryFormatMsg(kMsgNamedValueMissing, value.c_str());
            failed = 1;
        }
    }
    return failed;
}

// ---- TRepQueryResult ----

// The own block carries nothing when written; an older writer's further versions are still read.
const QvField<TRepQueryResult> TRepQueryResult::s_fields[] = {
    {2, &OwnedListOps<TRepQueryResult, TRepVersionProps, &TRepQueryResult::m_versions>::ops, qvReadOnly},
};

// The version list is held by an owned pointer, so the copy needs a list of its own; sharing the
// pointer would free it twice. A source without a list leaves the copy without one as well.
TRepQueryResult::TRepQueryResult(const TRepQueryResult& other)
    : TRepFatVersionProps(other),
      m_objComments(other.m_objComments),
      m_bizName(other.m_bizName),
      m_valid(other.m_valid),
      m_invalidated(other.m_invalidated) {
    if (other.m_versions != nullptr) {
        m_versions = new VersionList(other.m_versions->entries());
        TRepVersionProps::copyVersionPropsList(other.m_versions, m_versions);
    }
}

TRepQueryResult::~TRepQueryResult() {
    deleteVersions();
}

// Destroys the versions before the list that points to them. Setting the pointer to null lets
// reset and the destructor call this repeatedly.
void TRepQueryResult::deleteVersions() {
    if (m_versions == nullptr) return;
    m_versions->clearAndDestroy();
    delete m_versions;
    m_versions = nullptr;
}

// Takes ownership of the list and of what is in it; null just drops the old one. Passing the list
// already held must return first, or it would be deleted and then kept.
void TRepQueryResult::setVersions(VersionList* versions) {
    if (versions == m_versions) return;
    deleteVersions();
    m_versions = versions;
}

// Leaves m_versions as it is. The list is carried over by the copy constructor, copyObject and
// replaceObject.
TRepQueryResult& TRepQueryResult::operator=(const TRepQueryResult& other) {
    if (this == &other) return *this;
    TRepFatVersionProps::operator=(other);
    m_objComments = other.m_objComments;
    m_bizName = other.m_bizName;
    m_valid = other.m_valid;
    m_invalidated = other.m_invalidated;
    return *this;
}

void TRepQueryResult::serialize(QvArchive& ar) const {
    TRepFatVersionProps::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepQueryResult::deserialize(QvArchive& ar, TObject* parent) {
    TRepFatVersionProps::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

// The version list is deleted, not merely emptied, so a reset result is back to holding none.
void TRepQueryResult::reset() {
    TRepFatVersionProps::reset();
    deleteVersions();
    m_objComments.clear();
    m_bizName.clear();
    m_valid = 0;
    m_invalidated = 0;
}

// Relies on copyObject, which fills a version list that is still empty, as it is in an object just
// created.
TRepVersionProps* TRepQueryResult::createDeepCopy() {
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepQueryResult*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    copy->copyObject(this);
    return copy;
}

// Meant for a target without versions of its own. The list is created when needed, and one that
// already has entries is asserted on and left alone.
void TRepQueryResult::copyObject(const TRepVersionProps* source) {
    const auto* other = dynamic_cast<const TRepQueryResult*>(source);
    if (!QVASSERT(source != nullptr && source != this && other != nullptr)) return;
    TRepVersionProps::copyObject(source);
    if (other->m_versions == nullptr) return;
    if (m_versions == nullptr) m_versions = new VersionList(other->m_versions->entries());
    // Copying into a filled list would mix the versions of two results.
    if (!QVASSERT(m_versions->isEmpty())) return;
    TRepVersionProps::copyVersionPropsList(other->m_versions, m_versions);
}

// Exchanges the versions only when both sides hold a list. Otherwise it asserts after the base
// part has already been replaced.
void TRepQueryResult::replaceObject(const TRepVersionProps* source) {
    const auto* other = dynamic_cast<const TRepQueryResult*>(source);
    if (!QVASSERT(source != nullptr && source != this && other != nullptr)) return;
    TRepVersionProps::replaceObject(source);
    if (!QVASSERT(m_versions != nullptr && other->m_versions != nullptr)) return;
    m_versions->clearAndDestroy();
    TRepVersionProps::copyVersionPropsList(other->m_versions, m_versions);
}

// Sorts by type, object, folder and then version, so the versions of one object in one folder
// stand together, lowest first.
int TRepQueryResult::operator<(const TRepQueryResult& other) const {
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    return m_versionNumber < other.m_versionNumber;
}

// The target must be empty and becomes the owner of the copies. A copy that is not a query result
// is deleted instead of being inserted.
void TRepQueryResult::copyQueryResultList(const RWTPtrSortedVector<TRepQueryResult>* source,
                                          RWTPtrSortedVector<TRepQueryResult>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr && target->isEmpty())) return;
    for (TRepQueryResult* result : *source) {
        if (!QVASSERT(result != nullptr)) continue;
        TRepVersionProps* made = result->createDeepCopy();
        auto* copy = dynamic_cast<TRepQueryResult*>(made);
        if (QVASSERT(copy != nullptr))
            target->insert(copy);
        else
            delete made;
    }
}

// ---- TRepQuery ----

const TObjConvert* TRepQuery::s_pObjConvArray = nullptr;

// The tags do not follow the order of the lines and have to stay with their members, since the tag
// identifies a field in the archive. m_allowSave is absent: validate works it out anew.
const QvField<TRepQuery> TRepQuery::s_fields[] = {
    {1, &TRepQuery::m_queryType},
    {4, &TRepQuery::m_createTime},
    {5, &TRepQuery::m_extraValue},
    {2, &OwnedListOps<TRepQuery, TRepQueryParam, &TRepQuery::m_params>::ops},
    {3, &OwnedListOps<TRepQuery, TRepQueryResult, &TRepQuery::m_results>::ops},
};

TRepQuery::TRepQuery() {
    m_curObjVersion = 1;
}

// Copies the criteria and results deeply, so the two queries share no elements and can be changed
// or destroyed separately.
TRepQuery::TRepQuery(const TRepQuery& other)
    : TRepSecuredObject(other),
      m_queryType(other.m_queryType),
      m_createTime(other.m_createTime),
      m_extraValue(other.m_extraValue),
      m_allowSave(other.m_allowSave) {
    TRepQueryParam::copyQueryParamList(&other.m_params, &m_params);
    TRepQueryResult::copyQueryResultList(&other.m_results, &m_results);
}

// Both lists are emptied first because the copy helpers refuse a target with entries. The self
// test keeps that from destroying the source.
TRepQuery& TRepQuery::operator=(const TRepQuery& other) {
    if (this == &other) return *this;
    TRepSecuredObject::operator=(other);
    m_queryType = other.m_queryType;
    m_createTime = other.m_createTime;
    m_extraValue = other.m_extraValue;
    m_allowSave = other.m_allowSave;
    m_params.clearAndDestroy();
    m_results.clearAndDestroy();
    TRepQueryParam::copyQueryParamList(&other.m_params, &m_params);
    TRepQueryResult::copyQueryResultList(&other.m_results, &m_results);
    return *this;
}

TRepQuery::~TRepQuery() {
    m_params.clearAndDestroy();
    m_results.clearAndDestroy();
}

void TRepQuery::serialize(QvArchive& ar) const {
    TRepSecuredObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Takes the repository from the archive context when there is one; otherwise the query keeps the
// one it had.
void TRepQuery::deserialize(QvArchive& ar, TObject*) {
    TRepSecuredObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

QvUString TRepQuery::getObjectTypeName() const {
    return QvUString(u"Query");
}

// Builds the text only. The user id is not used, and the cast gives %d the int it expects.
int TRepQuery::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    query = QvUString::format(u"SELECT LAST_SAVED FROM  OPB_CM_QUERY WHERE QUERY_ID = %d ",
                              static_cast<int>(id.objectId));
    return 0;
}

int TRepQuery::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// Copies the plain members and leaves criteria and results alone; copyObject and replaceObject are
// the calls that carry the lists.
void TRepQuery::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepQuery)) && source != this))
        return;
    const auto* other = dynamic_cast<const TRepQuery*>(source);
    if (!QVASSERT(other != nullptr)) return;
    TRepSecuredObject::bitwiseCopy(source);
    m_queryType = other->m_queryType;
    m_createTime = other->m_createTime;
    m_extraValue = other->m_extraValue;
    m_allowSave = other->m_allowSave;
}

// Returns 1 on success and 0 on failure. It is for a query without criteria or results: when
// either list has entries it gives up, though the base part has been copied by then. Use
// replaceObject for a query already filled.
int TRepQuery::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TRepQuery*>(source);
    if (!QVASSERT(source != nullptr && source != this && other != nullptr)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    if (!QVASSERT(m_params.isEmpty() && m_results.isEmpty())) return 0;
    TRepQueryParam::copyQueryParamList(&other->m_params, &m_params);
    TRepQueryResult::copyQueryResultList(&other->m_results, &m_results);
    return 1;
}

// Differs from copyObject in clearing the old criteria and results itself, so it also works on a
// filled query. Nothing is cleared when the base part refuses the source.
int TRepQuery::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TRepQuery*>(source);
    if (!QVASSERT(source != nullptr && source != this && other != nullptr)) return 0;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    m_params.clearAndDestroy();
    TRepQueryParam::copyQueryParamList(&other->m_params, &m_params);
    m_results.clearAndDestroy();
    TRepQueryResult::copyQueryResultList(&other->m_results, &m_results);
    return 1;
}

// Creates an object of the source's own class, so a derived query is not cut down. The caller owns
// the result; null means that the source was unsuitable or the copy failed, and the half-made
// object has been deleted.
TRepQuery* TRepQuery::copyObjectWithoutLock(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepQuery)))) return nullptr;
    TRuntimeClass* rtClass = source->GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepQuery*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    // The copy takes the source's contents but keeps a fresh object's status, lock and version.
    const TRepositObject fresh(*copy);
    if (copy->copyObject(source, flags, copyEngine) != 1) {
        delete copy;
        return nullptr;
    }
    // Puts back the base part saved before copyObject overwrote it. The members declared further
    // down the hierarchy keep the source's contents.
    static_cast<TRepositObject&>(*copy) = fresh;
    // Has to follow the restoration above, which could otherwise overwrite the repository again.
    copy->m_repository = source->getRepository();
    return copy;
}

int TRepQuery::assignIds(TCacheManager* cacheManager) {
    return assignDeployObjectId(*this, m_repository, cacheManager, kQuerySequence);
}

int TRepQuery::updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) {
    return updateDeployObjectPermissions(*this, m_repository, permissions, log, kTrepqryMsgPermissionsStored,
                                         kTrepqryMsgPermissionsNotStored);
}

int TRepQuery::checkReservedWord(const QvUString& name) {
    return checkDeployObjectReservedWord(*this, name, kObjectType);
}

// Any type other than private or public gets the third text, so the name is chosen even for an
// unknown value.
QvUString TRepQuery::getQueryTypeName() const {
    return qvGetMsg(m_queryType == kPrivate  ? kMsgTypePrivate
                    : m_queryType == kPublic ? kMsgTypePublic
                                             : kMsgTypeOther);
}

void TRepQuery::makeName() {
    setObjectName(qvGetMsg(kMsgDefaultName));
}

int TRepQuery::checkGeneralName(const QvUString& name, QvUString& reason) const {
    return checkDeployObjectGeneralName(name, kObjectType, reason);
}

// The variant for a user's change of name: it forgets the previous error first, which
// checkQueryName does not do.
int TRepQuery::canChangeQueryName(const QvUString& name, int checkDuplicates, uint32_t scope) {
    clearError();
    return checkQueryName(name, checkDuplicates, scope);
}

// Goes from the local rules to the repository and stops at the first failure, so a malformed name
// costs no lookup. With checkDuplicates 0 no repository is needed, which validate makes use of.
int TRepQuery::checkQueryName(const QvUString& name, int checkDuplicates, uint32_t scope) {
    QvUString reason;
    if (!checkGeneralName(name, reason)) {
        setError(reason);
        return 0;
    }
    if (!checkReservedWord(name)) return 0;
    return checkDuplicates ? checkDuplicateQueryName(name, scope) : 1;
}

// Returns 1 when the name is free to use. A scope other than 0 is handed to the lookup and also
// selects the message that mentions the query's type.
int TRepQuery::checkDuplicateQueryName(const QvUString& name, uint32_t scope) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0;
    // A lookup that could not be answered proves nothing about the name: it fails the check.
    if (m_repository->findQueryIdbyName(name.c_str(), id, static_cast<int>(scope)) != 0) {
        setError(deployLookupFailureText(m_repository));
        return 0;
    }
    // Id 0 means that no stored query has the name. Finding the query's own id is no clash either:
    // query 12 may keep the name stored under id 12.
    if (id == 0 || id == getObjectId()) return 1;
    if (scope != 0)
        setError(trepqryFormatMsg(kMsgDuplicateOfType, getQueryTypeName().c_str(), getObjectName().c_str()));
    else
        setError(trepqryFormatMsg(kMsgDuplicate, getObjectName().c_str()));
    return 0;
}

// The query owns the criterion from here on and deletes it in its destructor. The sorted list
// decides the position, not the order of the calls.
void TRepQuery::insertQueryParam(TRepQueryParam* param) {
    if (!QVASSERT(param != nullptr)) return;
    m_params.insert(param);
}

// Hands the criterion back without deleting it, so the caller owns it afterwards. Null means that
// it was not in the list.
TRepQueryParam* TRepQuery::removeQueryParam(const TRepQueryParam* param) {
    if (!QVASSERT(param != nullptr)) return nullptr;
    const size_t i = m_params.index(param);
    if (!QVASSERT(i != RW_NPOS)) return nullptr;
    return m_params.removeAt(i);
}

int TRepQuery::validate(const RWTPtrOrderedVector<TQryParam>* params, int addSummary, QvUString& report) {
    if (!QVASSERT(params != nullptr)) return 0;
    m_allowSave = 1;
    report.clear();
    int result = 1;
    const QvUString separator = qvGetMsg(kMsgSeparator);
    const QvUString lineFormat = qvGetMsg(kMsgCriterionLine);
    const QvUString undescribed = qvGetMsg(kMsgNotDescribed);
    const QvUString& name = getObjectName();
    report = trepqryFormatMsg(kMsgReportHeader, name.c_str());
    report += separator;
    // Checks the form of the name without a duplicate search, so validation works without a
    // repository. A failure also leaves its reason in the query's own error.
    if (!checkQueryName(name, 0, 0)) {
        report += trepqryFormatMsg(kMsgBadQueryName, name.c_str());
        m_allowSave = 0;
        result = 0;
    }
    // The limit is inclusive: comments of length 2000 pass, 2001 do not.
    if (getComments().length() > kLongestComments) {
        report += trepqryFormatMsg(kMsgLongComments, static_cast<int>(kLongestComments));
        m_allowSave = 0;
        result = 0;
    }
    int number = 1;
    for (TRepQueryParam* param : m_params) {
        if (!QVASSERT(param != nullptr)) continue;
        QvUString paramName;
        int saveOk = 1;
        const int answer = param->validate(params, paramName, saveOk);
        if (answer == 0 || saveOk == 0) {
            // Once 0, the result stays 0, whatever later criteria answer. m_allowSave is tracked
            // separately for the same reason.
            result = result && answer;
            if (m_allowSave && !saveOk) m_allowSave = 0;
            if (paramName.isEmpty()) paramName = undescribed;
            QvUString line;
            line.sprint(lineFormat.c_str(), number, paramName.c_str());
            report += line;
            report += param->m_errorText;
            report += separator;
        }
        // Valid criteria are counted too, so the number in the report is the position in the list
        // and not a count of the failures.
        ++number;
    }
    if (addSummary) report += trepqryFormatMsg(result ? kMsgQueryValid : kMsgQueryInvalid, name.c_str());
    return result;
}

// A null list is answered with null without an assertion. The first parameter with the id wins,
// and it still belongs to the list.
TQryParam* TRepQuery::getQueryParamDetails(const RWTPtrOrderedVector<TQryParam>* params, uint32_t paramId) {
    if (params == nullptr) return nullptr;
    for (TQryParam* param : *params)
        if (QVASSERT(param != nullptr) && param->m_paramId == paramId) return param;
    return nullptr;
}

// Null stands for an unknown parameter as well as for an unknown operator; a caller that must tell
// them apart has to look up the parameter itself.
TQryParamOp* TRepQuery::getOperatorDetails(const RWTPtrOrderedVector<TQryParam>* params, uint32_t paramId,
                                           uint32_t operatorId) {
    const TQryParam* param = getQueryParamDetails(params, paramId);
    return param ? getOperatorDetails(param, operatorId) : nullptr;
}

// The operator returned belongs to param and lives no longer than it does. validate uses the null
// answer to detect an operator that is missing or not offered by the parameter.
TQryParamOp* TRepQuery::getOperatorDetails(const TQryParam* param, uint32_t operatorId) {
    if (!QVASSERT(param != nullptr)) return nullptr;
    for (TQryParamOp* op : param->m_operators)
        if (QVASSERT(op != nullptr) && op->m_operatorId == operatorId) return op;
    return nullptr;
}
