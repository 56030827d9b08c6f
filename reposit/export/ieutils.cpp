/*
 * Turns one object into XML text and builds objects from such text. Export lets the object add its
 * element to a scratch tree, writes that element alone and cuts what precedes its start tag.
 * Import wraps the text in a frame element and parses it; a filter drops the frame's own events,
 * and the handler builds an object per top-level element, keeping a stack so that each nested
 * element goes to the object that encloses it. Finished objects join the caller's list, while
 * failures gather as lines that end up in the repository's error text.
 */
#include "reposit/export/ieutils.h"

#include <string>

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element ids as getElementName and getElementIdByName use them. The first gives the frame its
// name on import and the scratch root its name on export; the other two pick the nested objects
// that get a finishing of their own.
constexpr int kIeElemFolder = 24;
constexpr int kIeElemSession = 88;
constexpr int kIeElemTransformation = 113;

// A text of object elements side by side is not a document: it is read inside a frame element
// that this filter keeps from the handler. The frame also keeps a document type (and with it
// every entity declaration) out of the text: one inside the frame is not well-formed.
class TObjectIEFrame : public TXMLSAXHandler {
  public:
    explicit TObjectIEFrame(TObjectIEHandler& handler) : m_handler(handler) {}

    // The level is tested before it is raised, and in endElement after it is lowered, so both skip
    // exactly the outermost element. With frame F around A, F finds level 0 and is dropped, A
    // finds 1 and passes; closing A leaves 1 and passes, closing F leaves 0 and is dropped.
    void startElement(const TXMLElement& element, const TXMLElementPath& path) override {
        if (m_level++ > 0) m_handler.startElement(element, path);
    }
    void endElement(const TXMLElement& element, const TXMLElementPath& path) override {
        if (m_level > 0 && --m_level > 0) m_handler.endElement(element, path);
    }
    // The parser is given this filter and not the handler, so the handler's wish to stop has to be
    // passed on here.
    int terminate() override { return m_handler.terminate(); }

  private:
    TObjectIEHandler& m_handler;
    unsigned m_level = 0;
};

// Shortens the list to its first kept entries, last one first. Each entry leaves the list before
// it is deleted, so the list holds no dangling pointer; with 5 entries and kept 2, three are
// deleted.
void deleteFrom(RWTValOrderedVector<TRepositObject*>& objects, size_t kept) {
    while (objects.entries() > kept) TObjectIEUtils::deleteObject(objects.removeLast());
}

}  // namespace

// ---- the handler ----

TObjectIEHandler::TObjectIEHandler(TRepositoryBase* repository, RWTValOrderedVector<TRepositObject*>& objects)
    : m_repository(repository), m_objects(objects), m_stack(16) {}

TObjectIEHandler::~TObjectIEHandler() {
    abandon();
}

// Only the bottom of the stack is deleted, because the entries above it belong to their parents.
// That entry may be null after a failed build, which deleteObject accepts.
void TObjectIEHandler::abandon() {
    if (!m_stack.isEmpty()) TObjectIEUtils::deleteObject(m_stack[0]);
    m_stack.clear();
    m_depth = 0;
    m_inside = 0;
}

// Overriding this changes which objects top-level elements give. startElement takes over the
// result and deletes it when its construction fails.
TRepositObject* TObjectIEHandler::createTopObject(TImportContext& context, int elementId) {
    return context.createObject(elementId, -1);
}

// startElement can only set these flags; the parse ends early because they are answered here.
int TObjectIEHandler::terminate() {
    return m_tooDeep || m_tooManyAttributes;
}

void TObjectIEHandler::startElement(const TXMLElement& element, const TXMLElementPath&) {
    // The readers look attributes up by name, each look-up a walk over them all: no object writes
    // anywhere near this many.
    if (element.getAttributeCount() > s_maxAttributes) {
        m_tooManyAttributes = 1;
        m_error = 1;
        if (m_repository != nullptr)
            m_repository->setError(
                QvUString::format(u"The element %s has more than %u attributes; the object text is not read.",
                                  element.getName().c_str(), s_maxAttributes));
        return;
    }
    // The depth counts elements already open, so the 256th nested element is still read and the
    // 257th is refused. A refused element raises the depth but puts nothing on the stack;
    // endElement undoes just that for depths above the limit. The error text is set for the first
    // one only.
    if (m_depth >= s_maxDepth) {
        ++m_depth;
        if (m_tooDeep == 0 && m_repository != nullptr)
            m_repository->setError(QvUString::format(
                u"The element %s nests deeper than %u elements; the object text is not read.",
                element.getName().c_str(), s_maxDepth));
        m_tooDeep = 1;
        m_error = 1;
        return;
    }
    const int elementId = getElementIdByName(element.getName());
    RWTPtrOrderedVector<TRepositObject> made(64);
    zostrstream said;
    // Each element gets a context and a message stream of its own, so an error found below belongs
    // to this element and not to an earlier one.
    TImportContext context(element.getName(), static_cast<unsigned>(elementId), &element.getXMLAttributes(),
                           &made, m_repository, &said, nullptr, nullptr, 0);
    context.setHandler(nullptr);

    if (m_depth == 0) {
        m_inside = 1;
        m_depth = 1;
        TRepositObject* object = createTopObject(context, elementId);
        if (object == nullptr) {
            noteFailure(element, u"names no object", said.str());
            // With no object there is nothing to put on the stack. Clearing this flag makes the
            // nested elements and the end tag change the depth only, until the next top-level
            // element sets it again.
            m_inside = 0;
            return;
        }
        if (object->constructUsing(&context) == 0 || context.getError() != 0) {
            noteFailure(element, u"was not built", said.str());
            TObjectIEUtils::deleteObject(object);
            // The null still goes on the stack below. Nested elements then find no parent and are
            // skipped without further failure lines, and the end tag has an entry to remove.
            object = nullptr;
        } else {
            object->setNew(1);
        }
        m_stack.append(object);
        return;
    }

    // Counted even when the top-level element gave no object; otherwise the first nested end tag
    // would bring the depth to 0 and the next sibling would be taken for a top-level element.
    ++m_depth;
    if (!m_inside) return;
    TRepositObject* child = nullptr;
    if (TRepositObject* top = m_stack.isEmpty() ? nullptr : m_stack.last()) {
        context.setCurrentObject(top);
        // What the parent answers stays its own (or is the parent itself).
        child = top->handleElement(&context);
        if (context.getError() != 0) noteFailure(element, u"was refused", said.str());
        if (child != nullptr) child->setNew(1);
    }
    // Null is pushed as well, so that the stack has one entry per open element and each end tag
    // removes its own.
    m_stack.append(child);
}

// Adds one line to the problems, with the value of the first NAME attribute in quotes if there is
// one. For an element A named X that was not built, with the reader saying "bad", the line is: The
// element A "X" was not built: bad. With nothing said it ends in a full stop.
void TObjectIEHandler::noteFailure(const TXMLElement& element, const char16_t* what, const QvUString& said) {
    m_error = 1;
    QvUString line = QvUString(u"The element ") + element.getName();
    for (unsigned i = 0; i < element.getAttributeCount(); ++i)
        if (const TXMLAttribute* attribute = element.getAttribute(i);
            attribute != nullptr && attribute->getName() == u"NAME") {
            line += QvUString(u" \"") + attribute->getValue() + QvUString(u"\"");
            break;
        }
    line += QvUString(u" ") + QvUString(what);
    // What the reader said, on one line.
    QvUString because;
    for (char16_t c : said.str()) {
        const bool space = c == u'\n' || c == u'\r' || c == u'\t' || c == u' ';
        // Runs of white space shrink to one space and leading ones vanish: "bad", a line feed, a
        // tab and "type" become "bad type". One trailing space can remain, which the loop below
        // removes.
        if (space && (because.isEmpty() || because.str().back() == u' ')) continue;
        because += space ? u' ' : c;
    }
    while (!because.isEmpty() && because.str().back() == u' ')
        because = because.subString(0, because.length() - 1);
    line += because.isEmpty() ? QvUString(u".") : QvUString(u": ") + because;
    if (!m_problems.isEmpty()) m_problems += u"\n";
    m_problems += line;
}

void TObjectIEHandler::endElement(const TXMLElement& element, const TXMLElementPath&) {
    if (m_depth > s_maxDepth) {
        --m_depth;
        return;
    }
    if (!QVASSERT(m_depth > 0)) return;
    --m_depth;
    if (!m_inside) return;
    // From here the object is off the stack, so abandon can no longer delete it; the code below
    // must append or delete it when it is a top-level one.
    TRepositObject* popped = m_stack.isEmpty() ? nullptr : m_stack.removeLast();
    if (popped == nullptr) return;
    if (m_depth > 0) {
        const int elementId = getElementIdByName(element.getName());
        // A nested object that fails its finishing fails the text; its owner is still handed out,
        // as after any nested error.
        m_finishSaid.clear();
        // Nested objects close before their owner, so these are finished with flag 1 before the
        // top-level object gets its turn with flag 0.
        if ((elementId == kIeElemTransformation || elementId == kIeElemSession) &&
            finishObject(popped, 1, element) != 0)
            noteFailure(element, u"failed its checks", m_finishSaid);
        return;
    }
    // A failed object is not handed out, and the text fails with it.
    m_finishSaid.clear();
    if (finishObject(popped, 0, element) == 0) {
        m_objects.append(popped);
        return;
    }
    TObjectIEUtils::deleteObject(popped);
    noteFailure(element, u"failed its checks and was left out", m_finishSaid);
}

// The stream is local, so its text is kept in m_finishSaid for the caller's failure line. Callers
// clear that member first, so an override that sets nothing leaves no older message there.
int TObjectIEHandler::finishObject(TRepositObject* object, int flag, const TXMLElement& element) {
    RWTPtrOrderedVector<TRepositObject> made(64);
    zostrstream said;
    TImportContext context(QvUString(), 0, &element.getXMLAttributes(), &made, m_repository, &said, nullptr,
                           nullptr, 0);
    context.setCurrentObject(object);
    context.setHandler(nullptr);
    object->onPostCreate(flag, &context);
    m_finishSaid = said.str();
    return context.getError() != 0 ? -1 : 0;
}

// ---- the utilities ----

namespace {

// The object's element written by the document writer, which starts every element on a new,
// indented line.
[[nodiscard]] int writeElement(TRepositObject* object, TRepositoryBase* repository, zostream& out) {
    TXMLGenerate generator;
    if (generator.createNewDOMTree() != 0) return -1;
    // The root only gives the object a parent to add its element to. Its first child alone is
    // written, and an object that adds none is a failure.
    TXMLNode root = generator.addRootNode(getElementName(kIeElemFolder)->c_str());
    if (!QVASSERT(!root.isEmpty())) return -1;
    TXMLExportContext context(repository, nullptr, nullptr, nullptr);
    if (object->exportXMLNode(&root, context, nullptr) != 0) return -1;
    const TXMLNode element = root.getFirstChild();
    if (!QVASSERT(!element.isEmpty())) return -1;
    return generator.outputXMLFile(out, &element, nullptr) != 0 ? -1 : 0;
}

// The text from the element's start tag on.
QvUString fromStartTag(const QvUString& written) {
    const size_t start = written.str().find(u'<');
    return start == std::u16string::npos ? QvUString() : QvUString(written.str().substr(start));
}

}  // namespace

int TObjectIEUtils::exportObject(TRepositObject* object, TRepositoryBase* repository, zostream* out) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(out != nullptr)) return -1;
    QvUString text;
    // The text is built completely before anything goes to the stream, so a failed export writes
    // nothing to it.
    if (exportObject(object, repository, text) != 0) return -1;
    *out << text;
    out->flush();
    return out->good() ? 0 : -1;
}

int TObjectIEUtils::exportObject(TRepositObject* object, TRepositoryBase* repository, QvUString& text) {
    if (!QVASSERT(object != nullptr)) return -1;
    zostrstream out(1, 256);
    if (writeElement(object, repository, out) != 0) return -1;
    text = fromStartTag(out.str());
    return 0;
}

int TObjectIEUtils::importObjectsLite(const QvUString& text, TRepositoryBase* repository,
                                      RWTValOrderedVector<TRepositObject*>& objects) {
    TObjectIEHandler handler(repository, objects);
    return importObjectsLite(text, handler);
}

int TObjectIEUtils::importObjectsLite(const QvUString& text, TObjectIEHandler& handler) {
    // Checked before the text is copied and converted. The limit is 64 times 1,048,576, or
    // 67,108,864 units, and a text of exactly that length is still read.
    if (text.length() > s_maxTextLength) {
        if (handler.getRepository() != nullptr)
            handler.getRepository()->setError(QvUString::format(
                u"The object text has %llu characters, more than the %llu it may have; it is not read.",
                static_cast<unsigned long long>(text.length()),
                static_cast<unsigned long long>(s_maxTextLength)));
        return -1;
    }
    const QvUString& frameName = *getElementName(kIeElemFolder);
    const std::string frame = frameName.toUtf8();
    std::string bytes;
    // The 5 is for the brackets and slash of both frame tags. Text outside ASCII takes more bytes
    // than units, and the string then grows.
    bytes.reserve(text.length() + 2 * frame.size() + 5);
    bytes.append("<").append(frame).append(">");
    bytes.append(text.toUtf8());
    bytes.append("</").append(frame).append(">");

    RWTValOrderedVector<TRepositObject*>& objects = handler.getObjects();
    // The caller's list may already hold objects; a failed parse removes only those added after
    // this point.
    const size_t kept = objects.entries();
    // What the repository says meanwhile (an object that cannot draw its ids) joins the answer.
    const QvUString saidBefore =
        handler.getRepository() != nullptr ? handler.getRepository()->getError() : QvUString();
    TXMLParse parser(nullptr);
    TXMLDefaultErrorHandler problems;
    parser.setErrorHandler(&problems);
    TObjectIEFrame filter(handler);
    (void)parser.addSAXHandler(&filter);  // a new parser takes its first handler
    const int parsed = parser.parseBuffer(bytes.data(), bytes.size());
    (void)parser.removeSAXHandler(&filter);  // added above
    if (parsed != 0) {
        // Objects of a text that is not whole are not handed out. The repository keeps why, unless
        // the handler stopped the parse and said so already.
        handler.abandon();
        deleteFrom(objects, kept);
        if (problems.getErrorCount() != 0 && handler.getRepository() != nullptr)
            handler.getRepository()->setError(
                QvUString::format(u"The object text was not read: %s",
                                  problems.getLastException().getFormattedMessage().c_str()));
        return -1;
    }
    if (handler.getError() == 0) return 0;
    if (TRepositoryBase* repository = handler.getRepository()) {
        QvUString why = QvUString(u"Not every object of the text was read:\n") + handler.getProblems();
        const QvUString said = repository->getError();
        // An unchanged text dates from before the parse and would be a misleading reason, so only
        // a new one is added.
        if (!said.isEmpty() && said != saidBefore) why += QvUString(u"\n") + said;
        repository->setError(why);
    }
    return -1;
}

// Null is accepted. For a source held by its definition the early return matters: deleting the
// source as well would free it twice.
void TObjectIEUtils::deleteObject(TRepositObject* object) {
    if (auto* source = dynamic_cast<TRepSource*>(object)) {
        TRepDBD* dbd = source->getDBD();
        // The definition frees the sources it holds; a source it does not hold is freed alone.
        if (dbd != nullptr && dbd->getSource() == source) {
            delete dbd;
            return;
        }
    }
    delete object;
}

TRepositObject* TObjectIEUtils::createObjectFromString(const QvUString& text, TRepositoryBase* repository) {
    RWTValOrderedVector<TRepositObject*> objects(1);
    const int result = importObjectsLite(text, repository, objects);
    // Both tests are needed: an object with a failed nested part is in the list although the
    // result is -1, and an empty text gives 0 with no object. Whatever was built is then deleted.
    if (result == 0 && objects.entries() == 1) return objects[0];
    deleteFrom(objects, 0);
    return nullptr;
}
