// The comparers of connection references and of flat-file descriptions.

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcmpdiffpair.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"

namespace {

// The row labels among these ids do double duty: FileRows looks a row up by its label id, so two
// labels with the same number would collapse into one row. The ids for delimited, fixed width,
// numeric null and no connection type supply value texts instead.
enum : int {
    kMsgConnections = 22703,
    kMsgNoConnectionType = 51262,
    kMsgFileFormat = 22815,
    kMsgSkipRows = 22816,
    kMsgCodePage = 22817,
    kMsgDelimited = 22818,
    kMsgFixedWidth = 22819,
    kMsgDelimiters = 22820,
    kMsgConsecutiveDelimiters = 22821,
    kMsgQuote = 22822,
    kMsgEscape = 22823,
    kMsgNumericNull = 22824,
    kMsgLineSequential = 22825,
    kMsgNullCharType = 22826,
    kMsgNullChar = 22827,
    kMsgNullCharRepeated = 22828,
    kMsgPadBytes = 22829,
    kMsgStripTrailingBlanks = 22830,
};

// A bit tested in a reference's variable flags, whereas kSourceFile below is compared with the
// whole file type.
constexpr uint32_t kSessionVarsAllowed = 0x02;
constexpr uint32_t kSourceFile = 1;
constexpr unsigned char kYesNo = 1;

// Quote kinds and the character each shows as.
struct QuoteRow {
    uint16_t kind;
    const char16_t* text;
};
constexpr QuoteRow kQuotes[] = {{1, u"'"}, {2, u"\""}};

QvUString quoteText(uint16_t kind) {
    // A kind outside the table gives an empty text, so a file with kind 0 or 3 shows no quote
    // character instead of raising an assertion.
    for (const QuoteRow& row : kQuotes)
        if (row.kind == kind) return QvUString(row.text);
    return QvUString();
}

QvUString oneChar(QvUChar c) {
    return QvUString(std::u16string(1, c));
}

QvUString number(uint32_t value) {
    return QvUString::format(u"%d", static_cast<int>(value));
}

// The label a partition-level reference is paired and shown by.
QvUString partitionLabel(TRepCnxRef* reference) {
    // The partition's own name wins; only when it is empty does the reference look a name up by
    // partition id. A reference without a partition gets an empty label.
    TExtnPartition* partition = reference->getPartition();
    if (!QVASSERT(partition != nullptr)) return QvUString();
    QvUString name = partition->getObjectName();
    if (name.isEmpty()) name = reference->getPartitionName(partition->getPartitionId());
    return name;
}

// What a partition-level reference names: its connection, or else its variable.
QvUString partitionValue(TRepCnxRef* reference) {
    // Connection id 0 means that no connection is set, which is why the variable is shown. A
    // non-zero id whose connection object is missing is asserted and shown as an empty text,
    // without falling back to the variable.
    if (reference->getConnectionId() == 0) return reference->getVariable();
    if (!QVASSERT(reference->getConnection() != nullptr)) return QvUString();
    return reference->getConnection()->getObjectName();
}

QvUString codePageText(const TRepFileDesc* file) {
    const QvLocaleManager* manager = getLocaleManager();
    // A missing locale manager ends in the same null info as an unknown code page, so the one
    // assertion below covers both. The file must not be null here; FileSide tests that before it
    // calls.
    const QvCodePageInfo* info = manager != nullptr ? manager->getCodePageInfo(file->getCodePageId()) : nullptr;
    // An unknown code page is a data fault: reported, and shown as an empty text.
    if (!QVASSERT(info != nullptr)) return QvUString();
    return info->getDescription();
}

// What one side of a file comparison shows; a side without a description, or without the
// format a row belongs to, shows empty texts and false.
struct FileSide {
    bool present = false;
    bool delimited = false;
    bool fixed = false;
    QvUString format, skipRows, codePage, delimiters, quote, escape, nullType, nullChar, padBytes;
    int consecutive = 0, nullRepeated = 0, lineSequential = 0, stripBlanks = 0;

    // The three switches limit what is copied: readSourceOnly the escape character,
    // readConsecutive the consecutive-delimiter flag, readFixedSourceOnly the last three
    // fixed-width values. A value that is not read keeps its empty or zero default.
    FileSide(const TRepFileDesc* file, bool readSourceOnly, bool readConsecutive, bool readFixedSourceOnly) {
        // Set before the null test, so a side without a description still holds the delimited text
        // here, while its other texts stay empty. The row's node type tells which sides exist.
        format = qvGetMsg(kMsgDelimited);
        if (file == nullptr) return;
        present = true;
        delimited = file->isDelimited() != 0;
        fixed = !delimited;
        if (fixed) format = qvGetMsg(kMsgFixedWidth);
        skipRows = number(file->getSkipRows());
        codePage = codePageText(file);
        if (delimited) {
            delimiters = file->getDelimiters();
            quote = quoteText(file->getQuoteKind());
            if (readConsecutive) consecutive = file->isConsecutiveDelim();
            // A zero escape character means none, so the text stays empty instead of holding a
            // zero character.
            if (readSourceOnly && file->getEscapeChar() != 0) escape = oneChar(file->getEscapeChar());
        } else {
            // One flag decides both the type text and which getter supplies the null character: a
            // numeric 42 is shown as the digits 42, otherwise the character itself is shown.
            const int numeric = (file->getFlags() & TRepFileDesc::kNullCharNumeric) != 0;
            nullType = numeric ? qvGetMsg(kMsgNumericNull) : QvUString(u"ASCII");
            nullChar = numeric ? number(file->getNumericNullChar()) : oneChar(file->getNullChar());
            nullRepeated = file->isNullCharRepeated();
            if (readFixedSourceOnly) {
                lineSequential = file->isLineSequential();
                padBytes = number(file->getPadBytes());
                stripBlanks = file->isStripTrailingBlanks();
            }
        }
    }
};

// The rows of a file comparison by label, made on first need and kept in the order made.
class FileRows {
  public:
    FileRows(TDiffNODE* parent, unsigned char nodeType) : m_parent(parent), m_nodeType(nodeType) {}
    // Asking again for a label returns the row made before, so two sides of the same format share
    // their rows. The parent owns the rows; m_rows only borrows them.
    TDiffNODE* need(int label) {
        for (const auto& [known, row] : m_rows)
            if (known == label) return row;
        TDiffNODE* row = m_parent->addChild(static_cast<unsigned>(label), m_nodeType);
        m_rows.push_back({label, row});
        return row;
    }
    // A null answer means that neither side needed the row, which compareFlatFile uses to tell
    // whether a whole format section exists.
    TDiffNODE* get(int label) const {
        for (const auto& [known, row] : m_rows)
            if (known == label) return row;
        return nullptr;
    }
    // The rows one side's format needs, in their fixed order.
    void needFormatRows(const FileSide& side, bool isSource, bool consecutiveRow) {
        // A side without a description has both format flags false and so adds nothing here.
        if (side.delimited) {
            need(kMsgDelimiters);
            if (consecutiveRow) need(kMsgConsecutiveDelimiters);
            need(kMsgQuote);
            if (isSource) need(kMsgEscape);
        }
        if (side.fixed) {
            need(kMsgNullCharType);
            need(kMsgNullChar);
            need(kMsgNullCharRepeated);
            if (isSource) {
                need(kMsgLineSequential);
                need(kMsgPadBytes);
                need(kMsgStripTrailingBlanks);
            }
        }
    }

  private:
    TDiffNODE* m_parent;
    unsigned char m_nodeType;
    std::vector<std::pair<int, TDiffNODE*>> m_rows;
};

}  // namespace

// ---- connection references ----

int TDiffNODE::compareCnxReferences(RWTPtrOrderedVector<TRepCnxRef>& first, RWTPtrOrderedVector<TRepCnxRef>& second,
                                    RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto* group = new (std::nothrow) TDiffNODE(kMsgConnections, NONE);
    if (!QVASSERT(group != nullptr)) return 0;
    // The group joins the results before its children are compared, so it stays there even when a
    // child comparison fails.
    results->append(group);
    RWTPtrOrderedVector<TDiffNODE>* children = group->requestChildList();
    if (children == nullptr) return 0;
    auto keys = [](TRepCnxRef* reference, cmpdiff::KeySet& set) {
        if (!QVASSERT(reference != nullptr)) return false;
        set.addExact(u'n', reference->getName());
        return true;
    };
    int result = 0;
    // Duplicate names pair one to one in list order: with A, A in the first list and a single A in
    // the second, the first A gets the partner and the other is compared as FIRST with a null
    // partner.
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TRepCnxRef* reference, TRepCnxRef* partner) {
            // A failure is remembered but does not stop the walk, so the remaining references
            // still get their comparison.
            if (reference->compareDiff(partner, *children, partner != nullptr ? BOTH : FIRST, 0) != 0)
                result = -1;
        },
        [&](TRepCnxRef* reference) {
            // The leftover second reference is itself the receiver, with no partner; SECOND tells
            // compareDiff which side it belongs to.
            if (reference->compareDiff(nullptr, *children, SECOND, 0) != 0) result = -1;
        });
    return result;
}

int TDiffNODE::compareExtnCnxReferences(RWTPtrOrderedVector<TRepCnxRef>& first,
                                        RWTPtrOrderedVector<TRepCnxRef>& second,
                                        RWTPtrOrderedVector<TDiffNODE>& results) {
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto keys = [](TRepCnxRef* reference, cmpdiff::KeySet& set) {
        if (!QVASSERT(reference != nullptr)) return false;
        // References with an empty label share one key, so nameless ones of both lists pair with
        // each other in list order.
        set.addExact(u'p', partitionLabel(reference));
        return true;
    };
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TRepCnxRef* reference, TRepCnxRef* partner) {
            auto* row = new (std::nothrow) TDiffNODE(partitionLabel(reference), BOTH);
            // A row that cannot be allocated is skipped and the walk goes on.
            if (!QVASSERT(row != nullptr)) return;
            results.append(row);
            if (partner != nullptr)
                row->setValues(partitionValue(reference), partitionValue(partner), BOTH);
            else
                row->setValues(partitionValue(reference), QvUString(), FIRST);
        },
        [&](TRepCnxRef* reference) {
            auto* row = new (std::nothrow) TDiffNODE(partitionLabel(reference), SECOND);
            if (!QVASSERT(row != nullptr)) return;
            results.append(row);
            row->setValues(partitionValue(reference), SECOND);
        });
    return 0;
}

QvUString TDiffNODE::getConnectionTypeName(TRepCnxRef* reference, int typeOnly) {
    if (!QVASSERT(reference != nullptr)) return QvUString();
    // The order of the tests matters: type 0 answers first, even if a connection object is
    // present, then the connection, then the variable, and last the type record.
    if (reference->getConnectionType() == 0) return qvGetMsg(kMsgNoConnectionType);
    if (TRepConnection* connection = reference->getConnection()) {
        QvUString text = connection->getConnectionTypeName();
        // A connection C of type T gives "T: C", or just "T" with typeOnly.
        if (!typeOnly) {
            text += u": ";
            text += connection->getName();
        }
        return text;
    }
    // Reached only without a connection object. The variable is returned as it is, even when
    // typeOnly is set.
    if (reference->getVariableFlags() & kSessionVarsAllowed) return reference->getVariable();
    TRepositoryBase* repository = reference->getRepository();
    const TRepObjectType* record =
        repository != nullptr ? repository->getObjectType(reference->getConnectionType()) : nullptr;
    // Catches both a reference without a repository and a type the repository does not know.
    if (!QVASSERT(record != nullptr)) return QvUString();
    return record->getObjectName();
}

// ---- flat files ----

int TDiffNODE::compareFlatFile(TRepFileDesc* first, TRepFileDesc* second, TDiffNODE* parent, int isSource, int) {
    if (!QVASSERT(parent != nullptr)) return 0;
    // Gives 3 when both descriptions exist, 2 for the first alone and 1 for the second alone. With
    // neither, the parent gets no rows.
    const unsigned char p = getNodeType(BOTH, first != nullptr, second != nullptr);
    if (p == NONE) return 0;
    const bool source = isSource != 0;
    const FileSide one(first, source, source, source);
    // The second side's consecutive flag and fixed-width extras are read whatever isSource says;
    // they appear only if a row for them is made below.
    const FileSide two(second, source, true, true);

    FileRows rows(parent, p);
    rows.need(kMsgFileFormat);
    if (source) rows.need(kMsgSkipRows);
    rows.need(kMsgCodePage);
    rows.needFormatRows(one, source, source);
    // Row order follows first need. With isSource 0 and two delimited files, the second of the
    // source type, the first side makes delimiters and quote, and the second then adds the
    // consecutive-delimiters row after them.
    rows.needFormatRows(two, source, second != nullptr && second->getFileType() == kSourceFile);

    // This row and the code page row were requested unconditionally above, so they need no null
    // test; the skip-rows row exists only for a source.
    rows.get(kMsgFileFormat)->setValues(one.format, two.format, p);
    rows.get(kMsgCodePage)->setValues(one.codePage, two.codePage, p);
    if (TDiffNODE* row = rows.get(kMsgSkipRows)) row->setValues(one.skipRows, two.skipRows, p);

    // The delimiters and quote rows are made together, so this one test covers both. The other two
    // depend on further conditions and are tested separately.
    if (rows.get(kMsgDelimiters) != nullptr) {
        // Narrows the node type to the sides that have this format. With a delimited first file
        // and a fixed-width second one, p is 3, pd is 2 and pf below is 1, so each section counts
        // as one-sided.
        const unsigned char pd = getNodeType(p, one.delimited, two.delimited);
        rows.get(kMsgDelimiters)->setValues(one.delimiters, two.delimiters, pd);
        rows.get(kMsgQuote)->setValues(one.quote, two.quote, pd);
        if (TDiffNODE* row = rows.get(kMsgConsecutiveDelimiters))
            row->setBoolValues(one.consecutive, two.consecutive, kYesNo, pd);
        if (TDiffNODE* row = rows.get(kMsgEscape)) row->setValues(one.escape, two.escape, pd);
    }
    if (rows.get(kMsgNullCharType) != nullptr) {
        const unsigned char pf = getNodeType(p, one.fixed, two.fixed);
        rows.get(kMsgNullCharType)->setValues(one.nullType, two.nullType, pf);
        rows.get(kMsgNullChar)->setValues(one.nullChar, two.nullChar, pf);
        rows.get(kMsgNullCharRepeated)->setBoolValues(one.nullRepeated, two.nullRepeated, kYesNo, pf);
        // needFormatRows makes the three source-only rows together, so finding this one guarantees
        // the other two.
        if (TDiffNODE* row = rows.get(kMsgLineSequential)) {
            row->setBoolValues(one.lineSequential, two.lineSequential, kYesNo, pf);
            rows.get(kMsgStripTrailingBlanks)->setBoolValues(one.stripBlanks, two.stripBlanks, kYesNo, pf);
            rows.get(kMsgPadBytes)->setValues(one.padBytes, two.padBytes, pf);
        }
    }
    return 0;
}
