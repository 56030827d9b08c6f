#pragma once
// Coded values of the repository and the words the export document writes for them, both ways,
// so that export writes and import reads the same words; checks of attribute texts; and a few
// lookups by name that exports and imports share. Words are written exactly as the tables hold
// them and read back ignoring case unless a function says otherwise.

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class IRepositAttrObject;
class TRepositoryBase;
class TRepositObject;
class TRepObjectAttr;
class TRepTable;
class TTableField;
class TXMLNode;
class zostream;

// ---- code to word ----

// "SOURCE", "TARGET", "MAPPLET", else "TRANSFORMATION".
void getInstanceTypeName(unsigned objectType, QvUString& out);
// "NONE", "SINGLE", "DOUBLE"; another code is reported and gives "ERROR".
QvUString quoteCharacterToText(unsigned short code);
// "ELEMITEM", "GRPITEM"; another code is reported and gives "ERROR".
void fieldItemTypeToText(int code, QvUString& out);
// "DIM", "FACT"; empty for another code.
QvUString tableTypeToText(int code);
// The key words of a field's key flags for an owner kind (1 source field, 2 target field),
// joined with "/" and followed by " KEY": "NOT A KEY" for no flags, "UNKNOWN KEY" when no word
// applies. Always 1.
int keyTypeToText(unsigned flags, int ownerKind, QvUString& out);
// The port words of the flags in table order, upper case, joined with "/"; an empty text (after
// a report) when no bit has a word.
QvUString portTypeToText(unsigned flags);
// Empty for an unknown code.
QvUString expressionTypeToText(int code);
// 1 with the word in out; 0 and out unchanged for an unknown code. The code is masked with
// 0x800f first.
int usageFlagsToText(unsigned code, QvUString& out);
// The sign words of the flags, joined with ","; out is emptied first.
void signFlagsToText(unsigned flags, QvUString& out);
// Empty (after a report) for an unknown code.
QvUString partitionTypeToText(int code);
QvUString xmlInfoTypeToText(int code);
QvUString attrDefTypeToText(int code);
QvUString attrDefDatatypeToText(int code);
// The word of an IDoc field attribute number; empty for another number.
void getIdocFieldAttributeName(int number, QvUString& out);
// The display name of the object type in the repository's object-type registry; empty (after a
// report) for a type the registry does not list.
void objectTypeToText(TRepositoryBase* repository, unsigned objectType, QvUString& out);

// ---- word to code ----

// The flags of the "/"-separated words; unknown words add nothing. "Return" also sets Output,
// and "Local Variable" ends the scan.
unsigned portTypeFromText(const QvUString& text);
// code receives the word's code, 0 when unknown; the result is 0 either way.
int expressionTypeFromText(const QvUString& text, int& code);
// -1 for an unknown word.
int usageFlagsFromText(const QvUString& text);
// flags receives the bits of the ","-separated words; 1 when every word is known, else 0 (flags
// then holds the bits of the words before the unknown one).
int signFlagsFromText(const QvUString& text, int& flags);
// -1 for an unknown word.
int partitionTypeFromText(const QvUString& text);
// 0 for an unknown word.
int xmlInfoTypeFromText(const QvUString& text);
// -1 for an unknown word.
int attrDefTypeFromText(const QvUString& text);
int attrDefDatatypeFromText(const QvUString& text);
// 0 for an unknown word.
int sapParamTypeFromText(const QvUString& text);
int sapParamDataTypeFromText(const QvUString& text);
int sapParamValueTypeFromText(const QvUString& text);
// An IDoc word as attribute name becomes "SAP IDOC Field Attribute" with the word's number as
// value; under that name already, the value becomes the number of its word ("0" for none).
void convertIdocFieldAttribute(QvUString& name, QvUString& value);

// ---- lookups ----

// 0 with the id of the sort order of that name; -1 when unknown.
[[nodiscard]] int getSortOrderId(const QvUString& name, int& id);
// 0 with the name of the sort order; -1 when unknown.
[[nodiscard]] int getSortOrderName(int id, QvUString& name);
// The registry's subtype id for the database type and name, with the old names of SAP table
// types renamed first.
unsigned getDbSubTypeFromName(unsigned dbType, const QvUString& name, TRepositoryBase* repository);
// 0 with id set to the extension subtype of that name; -1 when the listing fails or none matches.
[[nodiscard]] int getExtensionSubTypeId(TRepositoryBase* repository, unsigned extensionType, int* id,
                                        const QvUString& name);

class TExpHelper {
  public:
    // With subtype non-zero, name receives its name; with subtype 0 and a name, subtype receives
    // the id of the subtype of that name (ignoring case). 0, or -1 with message 32183 (no match)
    // or 32184 (listing failed) in error.
    [[nodiscard]] static int getConnectionSubType(TRepositoryBase* repository, unsigned connectionType,
                                                  unsigned& subtype, QvUString& name, QvUString& error);
};

// ---- checks of texts (each reports a null text) ----

// Digits of any script, the first character may be "-"; also the empty text and "-" alone.
int isIntegerText(const QvUChar* text);
// The same with the digits 0 to 9 only.
int isIntegerValue(const QvUChar* text);
// Exactly "0" or "1".
int isBooleanDigit(const QvUChar* text);
// Whether the text is a display format of the data type (numeric or date and time, as the
// type's flags in the repository's registry say); 1 for a type without display format.
int isValidDisplayFormat(const QvUChar* text, int dataType, TRepositoryBase* repository);
// The same for a transformation datatype, as its own flags say; 0 for a type without one.
int isValidDisplayFormatForType(const QvUChar* text, int dataType);

// ---- other helpers ----

// Appends the word in upper case, preceded by the separator unless text is empty.
void appendWithSeparator(QvUString& text, const QvUString& word, QvUChar separator);
// Appends the pieces between the one-character delimiter; two delimiters in a row give an empty
// piece, a trailing delimiter none.
void splitString(const QvUString& text, RWTValOrderedVector<QvUString>& list, const QvUString& delimiter);
// 1 when an import step produced its object, else a report and 0.
int checkChildObject(const TRepositObject* object);
int checkPostCreateObject(const TRepositObject* object, zostream* log);
// 1 when the table has a group with that id.
int hasGroupWithId(TRepTable* table, unsigned groupId);
// Marks not null every field of the sibling chain from field, and of every chain below them,
// that is a primary key. Nothing for a null field.
void markPrimaryKeyFields(TTableField* field);

// ---- export of attribute values ----

// Lets the object prepare its attributes, then writes its attribute list (exportAttributeList).
[[nodiscard]] int exportObjectAttributes(TXMLNode* node, IRepositAttrObject* object, int mode,
                                         unsigned partitionId, unsigned partitionCount);
// Writes each attribute of the list that is applicable and used, and that mode bit 1, a bit shared
// between mode and the attribute's override scope, or a change selects, as an "ATTRIBUTE" child
// of node. With a partition id every element is named for that partition; without one, an
// attribute of a partition's tree is named for its partition when there is more than one. Takes
// the list (not its attributes) and deletes it. 0, or -1 at the first attribute that fails.
[[nodiscard]] int exportAttributeList(TXMLNode* node, IRepositAttrObject* object,
                                      RWTPtrOrderedVector<TRepObjectAttr>* list, int mode,
                                      unsigned partitionId, unsigned partitionCount);
