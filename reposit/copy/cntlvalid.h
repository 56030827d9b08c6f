#pragma once
// What the deployment and import control files share: the context a control object reads its
// element through, the reader of one attribute, the checks every control element applies to
// names, folders, labels, queries and object types, and the one way a control file becomes a
// document tree.
//
// A control file is outside input. Its tree is built from a file no larger than
// kMaxControlFileBytes, of at most kMaxControlElements elements, validated against the document
// type the host installed, and no other entity, path or address is ever opened on the
// document's say.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"

class TControlObject;
class TRepositoryBase;
class TRepLabel;
class TRepQuery;
class TXMLDOMModel;
class zostream;

// Writes text as one line (text, line end, flush) to log; nothing when log is null.
void controlWriteLine(zostream* log, const QvUString& text);

// The element being read, as its control object sees it. Lives on the reader's stack for one
// element; the repositories, the log, the parent and the attributes are borrowed.
class TControlImportContext {
  public:
    TControlImportContext(TRepositoryBase* srcReposit, TRepositoryBase* targReposit,
                          const QvUString& elementName, const TXMLAttributeLiteList* attributes,
                          zostream* log);
    TControlImportContext(const TControlImportContext&) = default;
    TControlImportContext& operator=(const TControlImportContext&) = default;

    // The vocabulary id of the element's name; 165 when unknown.
    int getElementId() const;
    unsigned getAttributeCount() const;
    // Null past the end.
    const TXMLAttributeLite* getAttribute(unsigned i) const;
    // A new control object for an element id of 151 to 156 (the caller owns it); any other id
    // is reported and gives null.
    TControlObject* createObject(int elementId) const;
    // Writes text as one line to the log.
    TControlImportContext& operator<<(const QvUString& text);

    TRepositoryBase* getSrcReposit() const { return m_pSrcReposit; }
    TRepositoryBase* getTargReposit() const { return m_pTargReposit; }
    TControlObject* getParent() const { return m_pParent; }
    void setParent(TControlObject* parent) { m_pParent = parent; }
    const QvUString& getElementName() const { return m_elementName; }
    zostream* getOstream() const { return m_pOstream; }

  private:
    TRepositoryBase* m_pSrcReposit;
    TRepositoryBase* m_pTargReposit;
    TControlObject* m_pParent = nullptr;  // null for the outermost element
    QvUString m_elementName;
    zostream* m_pOstream;                        // may be null
    const TXMLAttributeLiteList* m_pAttributes;  // may be null: no attributes
};

// Reads one attribute of a control element. The attribute is borrowed; a reader without one
// (reported when built) reads as an unknown, empty attribute.
class TXmlImpAttributeLite {
  public:
    explicit TXmlImpAttributeLite(const TXMLAttributeLite* attribute);
    TXmlImpAttributeLite(const TXmlImpAttributeLite&) = default;
    TXmlImpAttributeLite& operator=(const TXmlImpAttributeLite&) = default;
    virtual ~TXmlImpAttributeLite() = default;

    // The vocabulary id of the attribute's name; 517 when unknown.
    int getAttributeID() const;
    const QvUString& getValue() const;
    // 1 when the value is "YES" ignoring case, else 0.
    int getBoolValue() const;
    // The value as a whole decimal number; 0 when it is none or does not fit.
    unsigned int getULValue() const;
    int getLValue() const;

    int operator==(const TXmlImpAttributeLite& other) const {
        return m_attribute == other.m_attribute ? 1 : 0;
    }

  private:
    const TXMLAttributeLite* m_attribute;
};

// The checks of control elements. Each writes its own message, if any, as one line to the log
// when there is one. Repositories must not be null.
class TControlValidator {
  public:
    // 1 when acceptable. A folder name (type 29) is refused with 0 when empty (58013) or longer
    // than 79 characters (58014). Any other name refused by the general or the reserved-word
    // check has that check's text written and gives -1: callers refuse only on 0, so such a
    // name is reported and the element goes on.
    [[nodiscard]] int checkName(const QvUString& name, uint32_t objectType, zostream* log, int dbType,
                                TRepositoryBase* repository);
    // The label's id, or 0 with message 32879 (label, repository).
    unsigned isLabelExist(const QvUString& name, TRepositoryBase* repository, zostream* log);
    // 1 when the folder exists and its frozen state is not refusedFrozenState ((unsigned)-1:
    // not fetched at all); 0 with 32880 or 22607 when not. With global set, the folder is looked
    // up in the global repository of a local repository; for any other repository (32883), or
    // when the global repository cannot be connected, -1 without a look-up, which callers accept.
    [[nodiscard]] int isFolderExist(const QvUString& name, TRepositoryBase* repository, zostream* log,
                                    int global, unsigned refusedFrozenState);
    // 0 with 32881 when a listed folder of the repository has the name ignoring case, else 1.
    int isFolderNew(const QvUString& name, TRepositoryBase* repository, zostream* log);
    // 0 with a new label (the caller's), or -1 with 32879.
    [[nodiscard]] int getLabelObject(const QvUString& name, TRepositoryBase* repository, TRepLabel*& label,
                                     zostream* log);
    // 0 with a new query (the caller's), or -1 with 32886.
    [[nodiscard]] int getQueryObject(const QvUString& name, TRepositoryBase* repository, TRepQuery*& query,
                                     zostream* log);
    // 0 with the object type of the registry entry of that name, or -1 with 32887 (objectType 0).
    [[nodiscard]] int getObjectType(const QvUString& name, TRepositoryBase* repository, uint32_t& objectType,
                                    zostream* log);
    // 0 with the import mask of the export element of that name; -1 with 32888 when the mask
    // is 0 or the element is SHORTCUT.
    [[nodiscard]] int getFilterType(const QvUString& name, uint32_t& mask, zostream* log);
};

// Bounds of a control file.
constexpr size_t kMaxControlFileBytes = size_t(1) << 20;
constexpr size_t kMaxControlElements = 4096;

// Builds the tree of the control file fileName into model: the file must be a regular file of
// at most kMaxControlFileBytes, the document is validated against the document type it
// declares, which must be one of dtdNames (bare names, compared exactly) and is served from the
// file dtdPath (a document that declares none is validated against that file too); every other
// entity is refused unopened. Parse problems go to log through the XML error handler; a file
// that cannot be read, is not a regular file, is too large or holds more than kMaxControlElements
// elements writes 12454 (file name) followed, on the same line, by the reason: the bound and the
// file's value, or "not a regular file". A file that grows past the byte bound while it is read
// fails the parse with an error naming the bound. 0, or -1 (the model then holds its previous
// tree, or none after a tree that was too large).
[[nodiscard]] int buildControlFileTree(TXMLDOMModel& model, const QvUString& fileName,
                                       const QvUString& dtdPath,
                                       std::initializer_list<const QvUChar*> dtdNames, zostream* log);

// The document type file for dtdPath: dtdPath itself when it is a regular file; when it is a
// directory, the first of dtdNames found in it as a regular file. Empty when there is none.
QvUString findControlFileDTD(const QvUString& dtdPath, std::initializer_list<const QvUChar*> dtdNames);
