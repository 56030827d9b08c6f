// The two elements the import context reads itself: "FLATFILE" and "TABLEATTRIBUTE".

#include "reposit/xml/impreaders.h"

#include <cstdarg>
#include <memory>

#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlelemhlp.h"

namespace {

// Boolean "FLATFILE" attributes and the flag each sets when "YES".
struct ImpreadersFlagAttribute {
    // A row only turns its flag on: createFlatFile passes over it when the value is not YES, so NO
    // leaves the flag as the descriptor had it.
    const QvUChar* name;
    uint32_t flag;
};
constexpr ImpreadersFlagAttribute kImpreadersFlagAttributes[] = {
    {u"CONSECDELIMITERSASONE", TRepFileDesc::kConsecutiveDelimitersAsOne},
    {u"DELIMITED", TRepFileDesc::kDelimited},
    {u"KEEPESCAPECHAR", TRepFileDesc::kKeepEscapeChar},
    {u"LINESEQUENTIAL", TRepFileDesc::kLineSequential},
    {u"REPEATABLE", TRepFileDesc::kNullCharRepeated},
    {u"STRIPTRAILINGBLANKS", TRepFileDesc::kStripTrailingBlanks},
};

// Attribute names of older documents, by the owner's object type; an empty new name drops it.
struct ImpreadersNameMap {
    int ownerType;
    const QvUChar* oldName;
    const QvUChar* newName;
};
constexpr ImpreadersNameMap kLegacyNames[] = {
    {2, u"DTD/Schema Reference", u"DTD Reference"},
    {97, u"Type", u""},
    {97, u"Configuration File", u""},
    {97, u"Module/Programmatic Identifier", u"Module Identifier"},
    {97, u"Procedure Name", u"Function Identifier"},
    {97, u"Inputs May Block", u"Inputs Must Block"},
    {12, u"Joiner Input Order", u""},
    {12, u"Join Algorithm", u"Sorted Input"},
    {11, u"Location Information", u"Connection Information"},
    {11, u"Recache from Database", u"Re-cache from lookup source"},
};

// Object types paired with the id of the attribute that gets special treatment. Ids repeat between
// types (4 is used for both 55 and 11), so an id means something only when the type is tested with
// it.
constexpr int kImpreadersJoinerType = 12;
constexpr uint32_t kJoinerSortedInput = 15;
constexpr int kXmlQualifierType = 55;
constexpr uint32_t kXmlValidation = 4;
constexpr int kLookupType = 11;
constexpr uint32_t kLookupConnection = 4;

// The first three are compared with getAttrType, the last with getAttrDataType.
// handleTableAttribute tests the boolean and multi-value kinds first, so the integer data type
// counts only for attributes of other kinds.
constexpr int kKindBoolean = 5;
constexpr int kKindMultiValue = 6;
constexpr int kKindPassword = 7;
constexpr int kDataTypeInteger = 1;

// Default message numbers for a refused value. A table's or owner's rule can replace the first
// with its own; the second is used only for integers that no table or owner checks.
constexpr int kRejectedValue = 32107;
constexpr int kRejectedInteger = 32108;

using xmlhlp::msgText;

// Gives "type: name - " to put in front of a warning, or an empty text when either part is
// missing, so callers can always prepend the result.
QvUString warningPrefix(const QvUChar* contextType, const QvUChar* contextName) {
    if (contextType == nullptr || contextName == nullptr) return QvUString();
    return QvUString::format(u"%s: %s - ", contextType, contextName);
}

// The codes of delimiter characters in the stored form: each code and a comma, then "0".
QvUString delimiterCodes(const QvUString& characters) {
    // The characters ",;" give "44,59,0"; the closing 0 has no comma after it.
    QvUString codes;
    for (size_t i = 0; i < characters.length(); ++i)
        codes += QvUString::format(u"%d,", static_cast<int>(characters[i]));
    codes += QvUString(u"0");
    return codes;
}

}  // namespace

uint32_t readUnsignedAttribute(TImportContext* context, const TXmlImpAttribute& attribute, uint32_t kept) {
    QvUString text = attribute.getValue();
    text.strip();
    // Tested before the validity check, which would refuse an empty text with a warning and so
    // answer kept instead of 0.
    if (text.isEmpty()) return 0;
    if (!isValidUnsignedText(context, text, xmlhlp::attrName(attribute.getAttributeID()), nullptr, 0))
        return kept;
    return attribute.getULValue();
}

int isValidUnsignedText(TImportContext* context, QvUString& text, const QvUString& name,
                        const QvUChar* detail, int number) {
    text.strip();
    uint32_t value = 0;
    // Requires a digit first, or directly after a leading plus sign, so a minus sign is refused
    // here whatever follows it.
    const bool digits = !text.isEmpty() && text[0] != u'-' && qvUIsDigit(text[text[0] == u'+' ? 1 : 0]);
    int ok = 1;
    // Stops at the first character that is neither a digit nor a plus sign in first place: "+12"
    // passes, "1+2" and "12a" do not.
    for (size_t i = 0; i < text.length() && ok; ++i) ok = (i == 0 && text[i] == u'+') || qvUIsDigit(text[i]);
    // The digit tests say nothing about size: "4294967296" passes them and is refused only here,
    // because it needs 33 bits.
    if (digits && ok && qvUParseUInt32(text.c_str(), &value)) return 1;
    if (context != nullptr) {
        if (detail != nullptr)
            context->reportWarning(msgText(32174, text.c_str(), name.c_str(), detail, number), 1);
        else
            context->reportWarning(msgText(32173, name.c_str(), text.c_str()), 1);
    }
    return 0;
}

// Builds a file description from the attributes of the current element in two stages: the loop
// stores independent settings at once and collects delimiters and null character texts, which are
// interpreted afterwards because they depend on each other and attributes may come in any order.
// The caller owns the result. Null means that nothing was built; a bad code page, delimiter or
// binary null character also sets the error state.
TRepFileDesc* TImportContext::createFlatFile(int ignoreShiftSensitive) {
    // Held by a unique_ptr so that each early return frees the half-filled description; release()
    // hands it over at the end.
    auto desc = std::make_unique<TRepFileDesc>();
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    desc->setRepository(m_repository);
    QvUString delimiters, binaryDelimiters, nullChar, nullType;
    for (unsigned i = 0; i < getAttributeCount(); ++i) {
        const TXMLAttribute* raw = getAttribute(i);
        if (raw == nullptr) continue;
        const TXmlImpAttribute attr(raw);
        const QvUString& name = raw->getName();
        const QvUString& value = raw->getValue();
        if (name == u"CODEPAGE") {
            const QvLocaleManager* manager = getLocaleManager();
            // Without a locale manager no name can be looked up, so a given code page then fails
            // like an unknown one.
            const QvCodePageInfo* page = manager ? manager->getCodePageInfoByName(value) : nullptr;
            if (page == nullptr) {
                setError(1);
                reportError(msgText(32105, value.c_str()), 1);
                return nullptr;
            }
            desc->setCodePageId(page->getID());
        } else if (name == u"DELIMITERS") {
            delimiters = value;
        } else if (name == u"DELIMITERS_IN_BINARY") {
            binaryDelimiters = value;
        } else if (name == u"ESCAPE_CHARACTER") {
            // Only the first character counts; an empty value leaves the descriptor's own escape
            // character.
            if (!value.isEmpty()) desc->setEscapeChar(value[0]);
        } else if (name == u"NULL_CHARACTER") {
            nullChar = value;
        } else if (name == u"NULLCHARTYPE") {
            nullType = value;
        } else if (name == u"PADBYTES") {
            // The current value is passed as the fallback, so a malformed number costs a warning
            // and changes nothing, while an empty one sets 0.
            desc->setPadBytes(readUnsignedAttribute(this, attr, desc->getPadBytes()));
        } else if (name == u"QUOTE_CHARACTER") {
            desc->setQuoteKind(value.equalsIgnoreCase(u"SINGLE")   ? 1
                               : value.equalsIgnoreCase(u"DOUBLE") ? 2
                                                                   : 0);
        } else if (name == u"SHIFTSENSITIVEDATA") {
            if (!ignoreShiftSensitive) desc->setShiftSensitive(attr.getBoolValue());
        } else if (name == u"SKIPROWS") {
            desc->setSkipRows(readUnsignedAttribute(this, attr, desc->getSkipRows()));
        } else {
            // A name that matches no row is passed over without a message.
            for (const ImpreadersFlagAttribute& row : kImpreadersFlagAttributes)
                if (name == row.name && attr.getBoolValue()) desc->setFlag(row.flag);
        }
    }

    // The binary form wins whenever it is not empty, even if DELIMITERS is given too.
    const bool binary = !binaryDelimiters.isEmpty();
    const QvUString& chosen = binary ? binaryDelimiters : delimiters;
    if (!chosen.isEmpty()) {
        QvUString parsed;
        if (!doParseDelimiters(chosen, parsed, binary ? 1 : 0)) {
            setError(1);
            reportError(msgText(32018, chosen.c_str()), 1);
            return nullptr;
        }
        // The binary form decodes to the characters themselves; the codes field wants their codes.
        desc->setDelimiters(binary ? delimiterCodes(parsed) : parsed);
        desc->setDelimiterText(binary ? parsed : delimiters);
    }

    if (nullType.equalsIgnoreCase(u"BINARY")) {
        desc->setFlag(TRepFileDesc::kNullCharNumeric);
        // Strips nullChar in place, so the conversion below sees only the number. An empty text is
        // refused as well: a BINARY type without a NULL_CHARACTER fails the whole element.
        if (!isValidUnsignedText(this, nullChar, QvUString(u"NULL_CHARACTER"), nullptr, 0)) {
            setError(1);
            return nullptr;
        }
        desc->setNumericNullChar(qvUToUI(nullChar.c_str()));
        return desc.release();
    }
    // For a null type other than BINARY the first character is taken as it stands: "*" is stored
    // as that character, and a missing attribute as 0.
    desc->setNullChar(nullChar.isEmpty() ? QvUChar(0) : nullChar[0]);
    return desc.release();
}

// Rewrites name in place and leaves it alone when no row fits. The loop goes on after a match, so
// a new row whose old name equals an earlier row's new name for the same type would rename twice;
// no present rows chain like that.
void TImportContext::mapAttributeName(int ownerObjectType, QvUString& name) {
    for (const ImpreadersNameMap& row : kLegacyNames)
        if (row.ownerType == ownerObjectType && name.equalsIgnoreCase(row.oldName)) name = row.newName;
}

TRepObjectAttr* TImportContext::handleTableAttribute(TRepObjectAttr* root, TRepTable* table,
                                                     IRepositAttrObject* owner, int trackChanges,
                                                     int keepReference, const QvUChar* contextType,
                                                     const QvUChar* contextName) {
    // At most one of the two may be given, because only one rule can decide about a value.
    QVASSERT(table == nullptr || owner == nullptr);
    QvUString name, value;
    for (unsigned i = 0; i < getAttributeCount(); ++i) {
        const TXMLAttribute* attr = getAttribute(i);
        if (attr == nullptr) continue;
        if (attr->getName() == u"NAME") name = attr->getValue();
        if (attr->getName() == u"VALUE") value = attr->getValue();
    }
    // An object whose type has no attributes knows none of the names a document may give it.
    if (root == nullptr) {
        // As in the other overloads, the warning depends on a log being present; the null result
        // does not.
        if (m_log != nullptr) reportWarning(msgText(32019, name.c_str()), 1);
        return nullptr;
    }
    return handleTableAttribute(root, name, value, table, owner, trackChanges, keepReference, contextType,
                                contextName);
}

// Second step of three: turns the document's name and value into current ones, finds the attribute
// in root, then passes both to the overload that stores. Null means the name was missing, unknown
// or dropped.
TRepObjectAttr* TImportContext::handleTableAttribute(TRepObjectAttr* root, const QvUString& name,
                                                     const QvUString& value, TRepTable* table,
                                                     IRepositAttrObject* owner, int trackChanges,
                                                     int keepReference, const QvUChar* contextType,
                                                     const QvUChar* contextName) {
    if (!QVASSERT(root != nullptr)) return nullptr;
    // The name comes from the document: a missing one is an unknown attribute, not a caller's fault.
    if (name.isEmpty()) {
        if (m_log != nullptr) reportWarning(msgText(32019, name.c_str()), 1);
        return nullptr;
    }
    QvUString mapped(name);
    mapAttributeName(root->getObjectTypeOfAttr(), mapped);
    // A name mapped to nothing is dropped without a warning, unlike one that root does not know.
    if (mapped.isEmpty()) return nullptr;

    TRepObjectAttr* attribute = root->find(mapped);
    if (attribute == nullptr) {
        if (m_log != nullptr) reportWarning(msgText(32019, mapped.c_str()), 1);
        return nullptr;
    }

    QvUString newValue(value);
    // The value is translated only when the name was renamed on the way in. "Join Algorithm" with
    // "Sorted-Merge" becomes "Sorted Input" with "YES", whereas a document that already says
    // "Sorted Input" keeps its value.
    if (attribute->getObjectTypeOfAttr() == kImpreadersJoinerType &&
        attribute->getAttrId() == kJoinerSortedInput && !mapped.equalsIgnoreCase(name)) {
        if (value.equalsIgnoreCase(u"Sorted-Merge")) {
            newValue = u"YES";
        } else {
            // An unknown algorithm is treated as "Nested-Loop" and stored as NO; the warning names
            // that substitute.
            if (!value.equalsIgnoreCase(u"Nested-Loop") && m_log != nullptr)
                reportWarning(warningPrefix(contextType, contextName) +
                                  msgText(kRejectedValue, value.c_str(), name.c_str(), u"Nested-Loop"),
                              1);
            newValue = u"NO";
        }
    }
    // Here the name plays no part: a plain NO or YES is replaced by the longer wording, and other
    // values pass through unchanged.
    if (attribute->getObjectTypeOfAttr() == kXmlQualifierType && attribute->getAttrId() == kXmlValidation) {
        if (value.equalsIgnoreCase(u"NO"))
            newValue = u"Do not validate";
        else if (value.equalsIgnoreCase(u"YES"))
            newValue = u"Validate only if DTD/Schema is present";
    }
    return handleTableAttribute(root, attribute, mapped, newValue, table, owner, trackChanges, keepReference,
                                contextType, contextName);
}

// Last step: checks the value by the attribute's kind and stores it, directly or through the
// table's or owner's rule. The attribute is returned even when the value was refused, so a result
// that is not null does not mean the value was taken.
TRepObjectAttr* TImportContext::handleTableAttribute(TRepObjectAttr* root, TRepObjectAttr* attribute,
                                                     const QvUString& /*name*/, const QvUString& value,
                                                     TRepTable* table, IRepositAttrObject* owner,
                                                     int trackChanges, int keepReference,
                                                     const QvUChar* contextType, const QvUChar* contextName) {
    if (!QVASSERT(attribute != nullptr)) return nullptr;
    // Read before anything changes, so that a warning can name the value that stays in force.
    QvUString kept = attribute->getAttrValue();
    int messageNumber = kRejectedValue;
    bool rejected = false;

    // The table's or the owner's rule decides; a number other than -1 names its message.
    auto askOwner = [&](const QvUString& text, bool tableToo) {
        // Needs a table or an owner: with tableToo the table goes first, otherwise the owner must
        // not be null. An answer of 0 accepts, -1 refuses with the default message, and another
        // number refuses with that message.
        const uint32_t id = attribute->getAttrId();
        const int answer = tableToo && table != nullptr
                               ? table->changeAttribute(text.c_str(), attribute, id, root)
                               : owner->changeAttribute(text.c_str(), attribute, id, root);
        if (answer != 0) {
            rejected = true;
            if (answer != -1) messageNumber = answer;
        }
    };
    auto store = [&](const QvUString& text) {
        // The old value is saved before the new one overwrites it; the modified test at the end
        // compares the two.
        attribute->setPrevValue(attribute->getAttrValue());
        attribute->setValue(text);
    };

    QvUString text(value);
    if (attribute->getAttrType() == kKindBoolean) {
        text.strip();
        const bool yes = text.equalsIgnoreCase(u"YES");
        if (!yes && !text.equalsIgnoreCase(u"NO")) {
            rejected = true;
            // Booleans are held as numbers, so the kept value is turned back into the YES or NO
            // that the document uses.
            kept = qvUToL(attribute->getAttrValue().c_str()) != 0 ? u"YES" : u"NO";
        } else if (owner != nullptr) {
            // Only an owner is asked about a boolean. With a table alone, the value is stored
            // directly as 1 or 0.
            askOwner(QvUString(yes ? u"1" : u"0"), false);
        } else {
            store(QvUString::format(u"%d", yes ? 1 : 0));
        }
    } else if (attribute->getAttrType() == kKindMultiValue) {
        // A nonzero answer means refusal; kept is passed by address, so the call can replace the
        // text shown in the warning.
        rejected = attribute->setMultiValueAttribute(text, &kept) != 0;
    } else if (attribute->getAttrDataType() == kDataTypeInteger) {
        text.strip();
        if (table != nullptr || owner != nullptr) {
            // With a table or an owner, its rule judges the number, and the integer test below is
            // not applied.
            askOwner(text, true);
        } else if (text.isEmpty() || !isIntegerText(text.c_str())) {
            rejected = true;
            messageNumber = kRejectedInteger;
        } else {
            store(text);
        }
    } else if (table != nullptr || owner != nullptr) {
        askOwner(text, true);
    } else {
        store(text);
    }

    if (rejected) {
        if (m_log != nullptr) {
            // For this attribute the warning shows an empty text as the kept value.
            if (table != nullptr && table->getObjectType() == static_cast<uint32_t>(kLookupType) &&
                attribute->getAttrId() == kLookupConnection)
                kept.clear();
            // Passwords stay out of logs, rejected or not.
            QvUString shownValue(value), shownKept(kept);
            if (attribute->getAttrType() == kKindPassword) {
                shownValue = u"********";
                shownKept = u"********";
            }
            reportWarning(warningPrefix(contextType, contextName) + msgText(messageNumber, shownValue.c_str(),
                                                                            attribute->getAttrName().c_str(),
                                                                            shownKept.c_str()),
                          1);
        }
        // Leaves before the tracking below, so a refused value touches neither the modified mark
        // nor, at that point, the previous value.
        return attribute;
    }
    // Has to come before the next line, which makes both values equal and would hide the change.
    // Going from "5" to "7" marks the attribute modified; storing "5" again clears the mark.
    if (trackChanges) attribute->setModified(attribute->getPrevValue() == attribute->getAttrValue() ? 0 : 1);
    // Without keepReference the new value becomes its own reference, so the old one is forgotten.
    if (!keepReference) attribute->setPrevValue(attribute->getAttrValue());
    return attribute;
}
