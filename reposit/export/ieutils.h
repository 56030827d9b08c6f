#pragma once
// Single repository objects as XML text and back, outside an export or import run: no dependency
// graph, no caches, no folder frame, no conflicts, no look-ups of existing objects. The text of
// one object is its own element as its exportXMLNode builds it; a text read may hold several
// object elements side by side.

#include <cstddef>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlsax.h"

class TRepositObject;
class TRepositoryBase;
class TImportContext;
class TXMLElement;
class zostream;

// Builds an object for each top-level element through the import protocol (constructUsing,
// handleElement for the nested elements, onPostCreate) and appends the finished ones to the
// caller's list. The top-level object being built belongs to the handler until it is appended;
// the handler deletes one still unfinished when it goes, and one whose onPostCreate fails.
class TObjectIEHandler : public TXMLSAXHandler {
  public:
    // The deepest nesting of elements read; a deeper text stops the parse.
    static constexpr unsigned s_maxDepth = 256;
    // The most attributes an element may have; one with more stops the parse, and the
    // repository's error text says so.
    static constexpr unsigned s_maxAttributes = 1000;

    // repository is borrowed; objects is the caller's list, borrowed for the handler's life.
    TObjectIEHandler(TRepositoryBase* repository, RWTValOrderedVector<TRepositObject*>& objects);
    TObjectIEHandler(const TObjectIEHandler&) = delete;
    TObjectIEHandler& operator=(const TObjectIEHandler&) = delete;
    ~TObjectIEHandler() override;

    void startElement(const TXMLElement& element, const TXMLElementPath& path) override;
    void endElement(const TXMLElement& element, const TXMLElementPath& path) override;
    // Non-zero once the text nests deeper than s_maxDepth or an element has more than
    // s_maxAttributes attributes.
    int terminate() override;

    // After a parse that stopped early: deletes the top-level object being built and forgets the
    // open elements, so that the next text starts afresh.
    void abandon();

    // 1 once an object failed to be built.
    int getError() const { return m_error; }
    // What failed, one line per object left out or failed in part, each naming its element and
    // object with what its reader said; empty while nothing failed.
    const QvUString& getProblems() const { return m_problems; }
    RWTValOrderedVector<TRepositObject*>& getObjects() { return m_objects; }
    TRepositoryBase* getRepository() const { return m_repository; }

  protected:
    // A new, empty object for a top-level element (owned by the caller), or null when the element
    // names none.
    virtual TRepositObject* createTopObject(TImportContext& context, int elementId);
    // Runs the object's onPostCreate with flag; -1 when it reported an error, else 0.
    [[nodiscard]] virtual int finishObject(TRepositObject* object, int flag, const TXMLElement& element);

  private:
    // Notes a failure of the element's object with what its reader said.
    void noteFailure(const TXMLElement& element, const char16_t* what, const QvUString& said);

    int m_error = 0;
    QvUString m_problems;
    QvUString m_finishSaid;  // what the last finishing's reader said
    int m_inside = 0;
    int m_tooDeep = 0;
    int m_tooManyAttributes = 0;
    unsigned m_depth = 0;
    TRepositoryBase* m_repository;                    // borrowed
    RWTValOrderedVector<TRepositObject*>& m_objects;  // the caller's
    // The objects of the open elements, innermost last, null where an element gave none. The first
    // is the top-level object (the handler's until appended); the others belong to their parents.
    RWTValOrderedVector<TRepositObject*> m_stack;
};

class TObjectIEUtils {
  public:
    // The longest text importObjectsLite reads, in 16-bit units.
    static constexpr size_t s_maxTextLength = size_t(64) << 20;

    TObjectIEUtils() = default;
    TObjectIEUtils(const TObjectIEUtils&) = default;
    TObjectIEUtils& operator=(const TObjectIEUtils&) = default;

    // Writes the object's own element, and nothing around it, to out. object and out must be
    // given. 0, or -1 on failure.
    [[nodiscard]] static int exportObject(TRepositObject* object, TRepositoryBase* repository, zostream* out);
    // The same into text, which is left as it was on failure.
    [[nodiscard]] static int exportObject(TRepositObject* object, TRepositoryBase* repository,
                                          QvUString& text);

    // Appends to objects one object per top-level element of text, in document order; the caller
    // owns them (a source through the definition it builds, which deleteObject frees with it). -1 when any
    // object failed (those that did not are still appended), and -1 with nothing appended when the text is
    // not well-formed, too long or too deep; else 0. On -1 the repository's error text says what failed.
    [[nodiscard]] static int importObjectsLite(const QvUString& text, TRepositoryBase* repository,
                                               RWTValOrderedVector<TRepositObject*>& objects);
    // The same through the given handler, which holds the repository and the list.
    [[nodiscard]] static int importObjectsLite(const QvUString& text, TObjectIEHandler& handler);

    // The single object of text, owned by the caller; null when the text holds none, more than one
    // (all of them are deleted) or a failed one.
    static TRepositObject* createObjectFromString(const QvUString& text, TRepositoryBase* repository);

    // Deletes an object these operations built: a source goes with the definition that owns it.
    static void deleteObject(TRepositObject* object);
};
