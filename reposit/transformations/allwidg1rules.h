#pragma once
// Steps the simple transformation kinds share when they check and change their attributes and
// ports. Internal to the kinds' sources.

#include <cstdint>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/transformations/twidget.h"

class zostream;
class TRepInitProp;
class TRepInitProps;

namespace widgetrules {

// Marks of an attribute node that editing clients read (its check states).
enum : int { kMarkValueChanged = 1, kMarkFixed = 2, kMarkDisabled = 3, kMarkHidden = 4 };

// Port-type bits.
enum : int { kIn = 1, kOut = 2, kInOut = 3, kVariable = 0x20, kMessageId = 0x200 };

// The message number's text formatted with up to four texts.
QvUString message(int number, const QvUString& a = QvUString(), const QvUString& b = QvUString(),
                  const QvUString& c = QvUString(), const QvUString& d = QvUString());

// A port finding: to the log as a line when there is one, else into error when given.
void reportLine(zostream* log, QvUString* error, const QvUString& text);

// The given tree, else the transformation's own; reported when neither exists.
TRepObjectAttr* treeOf(const TRepWidget& widget, TRepObjectAttr* given);
// The attribute with that number; reported when missing (or when tree is null).
TRepObjectAttr* attrOf(TRepObjectAttr* tree, uint32_t number);
// The integer reading of the attribute's value.
int intValue(const TRepObjectAttr* node);
// The value read as a number, for range checks of integer texts of any size.
double numberValue(const QvUString& text);

// The common start of changeAttribute: the tree (given or own) gets its marks cleared and the node
// (given, or found by number) is returned with its number; null when something is missing.
TRepObjectAttr* beginChange(const TRepWidget& widget, const QvUChar* value, TRepObjectAttr* attribute,
                            uint32_t number, TRepObjectAttr*& root, uint32_t& found);

// The integer value of the tracing-level attribute of the transformation's own tree; 0 when it is
// missing. A value of 0 is reported.
int tracingLevel(const TRepWidget& widget, uint32_t number);

// The kinds whose ports all pass through: the first port (deleted ones too) whose type is not
// exactly input and output gives 22149 and 2; otherwise 0.
int checkPassThroughPorts(const TRepWidget& widget, zostream* log, QvUString* error);

// The expression attribute is about to take text: a different text (exact comparison) marks the
// transformation's expression changed and records the change as an invalidation reason.
void noteExpressionChange(TRepWidget& widget, const TRepObjectAttr* node, const QvUChar* text);

// An empty expression attribute fails the attribute check, unless the scope leaves it out:
// 1 passes, 0 reported with logMessage (formatted with name) or textMessage.
int checkExpressionNotEmpty(TRepObjectAttr* node, int mode, zostream* log, QvUString* error,
                            const QvUString& name, int logMessage, int textMessage, const QvUChar* prefix);

// True when every character of the text is ASCII.
bool isAsciiText(const QvUString& text);
// A module, function or procedure identifier that counts under the scope must be filled and ASCII
// only (the runtime that reads it takes nothing else). 1 passes, 0 reported with the empty or the
// non-ASCII pair of messages (the log one formatted with name).
int checkIdentifier(const TRepObjectAttr* node, int mode, zostream* log, QvUString* error,
                    const QvUString& name, const QvUChar* prefix, int emptyLog, int emptyText, int asciiLog,
                    int asciiText);

// Initialisation properties by name, for the transformations that have them and their
// instances alike (each keeps its own error text). The property of that name: 1, or 0 with out
// null and the refusal in error (51292 no name, 51294 unknown name).
int findInitProperty(TRepInitProps* props, const QvUString& name, TRepInitProp*& out, QvUString& error);
// Sets the value of the property of that name and marks it modified: 0, or -1 with
// findInitProperty's refusal in error.
[[nodiscard]] int updateInitPropertyValue(TRepInitProps* props, const QvUString& name, const QvUString& value,
                                          QvUString& error);

// The bounds of the cache sizes: 1024 to 2^48 - 1.
inline constexpr int32_t kCacheMinimum = 1024;
inline constexpr int64_t kCacheMaximum = 0xFFFFFFFFFFFFLL;
// Writes the cache-size bounds into the node (when there is one).
void setCacheBounds(TRepObjectAttr* node);
// A new cache size against the bounds stored in the node: 0, 12224 not an integer, below or above.
int checkCacheSize(const TRepObjectAttr* node, const QvUString& text, int below, int above);
// The attribute check of a stored cache size: not an integer, then outside the bounds. 1 or 0.
int validateCacheSize(TRepObjectAttr* node, const QvUString& name, zostream* log, QvUString* error,
                      const QvUChar* prefix, int notIntLog, int notIntText, int rangeLog, int rangeText);

// The evaluation objects tied to the port, in list order.
template <class F>
void forEachEvalOf(const TRepWidget& widget, const TTableField* port, F&& f) {
    TEvalObjectList* evals = widget.getEvalObjects();
    if (evals == nullptr) return;
    for (TEvalObject* e : *evals)
        if (e->m_outputFieldId == port->m_fieldId && !f(e)) return;
}

}  // namespace widgetrules
