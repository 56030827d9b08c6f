// Initialisation properties of the external procedures and the custom transformation: the two
// built-in properties, user properties with their own indexes and ids, and the property counter
// the transformation keeps in step with them. Both kinds answer alike, so each member hands its
// property list to one shared step.

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/widgclassids.h"
#include "reposit/xml/impmgr.h"

namespace {

// MSG_NAME_USED, MSG_NOT_FOUND and MSG_BUILT_IN are format patterns that take the property name;
// the others are used as they stand.
enum : int {
    MSG_NO_NAME = 51292,
    MSG_NAME_USED = 51293,
    MSG_NOT_FOUND = 51294,
    MSG_BUILT_IN = 51295,
    MSG_DESCRIPTION_FIXED = 51296,
    MSG_NOT_DELETABLE = 51297,
    INITPROPS_MSG_NAME_TOO_LONG = 51298,
};

// The element id by which afterElement tells an initialisation property from the other children of
// a transformation.
enum : int { INITPROPS_XE_INITPROP = 31 };

// Indexes up to this belong to built-in properties.
constexpr uint32_t kLastBuiltInIndex = 20;
// Names are shorter than this.
constexpr size_t kInitpropsNameLimit = 80;

// The index of a row also becomes the property's id in builtIns, so it has to be unique in the
// table and no greater than kLastBuiltInIndex.
struct BuiltIn {
    uint32_t index;
    const QvUChar* name;
};
constexpr BuiltIn kBuiltIns[] = {
    {1, u"Programmatic Identifier for Class Factory"},
    {2, u"Constructor"},
};

// The message text itself is the format string, so a message used here must have exactly one place
// for a string.
QvUString initpropsFormatted(int number, const QvUString& name) {
    return QvUString::format(qvGetMsg(number).c_str(), name.c_str());
}

// The steps every member of the family shares: the transformation's error text and its
// property counter (m_assocSourceId) are reached through it, the list is handed in.
class PropertyOps {
  public:
    // Holds a reference and a borrowed pointer and owns neither. The callers below build one for a
    // single call, so it works on the list the transformation has at that moment.
    PropertyOps(TRepWidget& widget, TRepInitProps* props) : m_widget(widget), m_props(props) {}

    // Makes a new list on each call, so no two transformations share one. Ownership goes to the
    // caller, which passes it on to setInitProps.
    static TRepInitProps* builtIns() {
        auto* props = new TRepInitProps;
        for (const BuiltIn& b : kBuiltIns) {
            auto* prop = new TRepInitProp(b.index, QvUString(b.name), QvUString());
            prop->m_propId = b.index;
            prop->m_builtIn = 1;
            if (props->insert(prop) == 0) delete prop;  // a second entry with that id stays ours
        }
        // Both marks go back to 0 after the inserts; create sets them again before it asks for a
        // number.
        props->setHighestId(0);
        props->setHighestIndex(0);
        return props;
    }

    // Gives 1, or 0 with the reason in the transformation's error text. A null list gives 0
    // through the assertion and sets no text. A name of 79 characters passes the length test, one
    // of 80 does not.
    int canCreate(const QvUString& name) {
        if (!QVASSERT(m_props != nullptr)) return 0;
        if (name.isEmpty()) return refuse(qvGetMsg(MSG_NO_NAME));
        if (name.length() >= kInitpropsNameLimit) return refuse(qvGetMsg(INITPROPS_MSG_NAME_TOO_LONG));
        if (m_props->findByName(name) != nullptr) return refuse(initpropsFormatted(MSG_NAME_USED, name));
        return 1;
    }

    // Looks the name up with the shared function and copies its message to the transformation. The
    // message is empty when the list is null, and then the error text already there is kept.
    int canFind(const QvUString& name, TRepInitProp*& out) {
        QvUString error;
        if (widgetrules::findInitProperty(m_props, name, out, error)) return 1;
        if (!error.isEmpty()) refuse(error);
        return 0;
    }

    // Gives 0, or -1 when the name is refused, the object cannot be made or the list does not take
    // it. The checks of canCreate come first, so they have already shown that m_props is not null.
    [[nodiscard]] int create(const QvUString& name, const QvUString& value, const QvUString& description) {
        if (!canCreate(name)) return -1;
        // The object is made through the runtime class of its id rather than with new, so the
        // result has to be cast and may be of another class or null.
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_TRepInitProp);
        TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
        auto* prop = dynamic_cast<TRepInitProp*>(made);
        if (!QVASSERT(prop != nullptr)) {
            // made, not prop, is deleted: after a failed cast prop is null while an object of the
            // wrong class may still exist. Deleting null does nothing.
            delete made;
            return -1;
        }
        prop->m_name = name;
        prop->m_value = value;
        prop->m_description = description;
        // The mark is raised to 20 before the next index is asked for, to keep user properties out
        // of the built-in range. editUserProperty relies on this, as it refuses an index of 20 or
        // less.
        m_props->setHighestIndex(kLastBuiltInIndex);
        prop->m_index = m_props->getNextIndex();
        // Ids are numbered apart from indexes, from a mark of 0 instead of 20.
        m_props->setHighestId(0);
        prop->m_propId = m_props->getNextId();
        m_widget.m_assocSourceId = prop->m_propId;
        // The list owns the property once insert gives non-zero; on 0 it is still ours to delete.
        // The insert is done inside the assertion, so QVASSERT must evaluate its argument in every
        // build.
        if (!QVASSERT(m_props->insert(prop) != 0)) {
            delete prop;
            return -1;
        }
        return 0;
    }

    // Open to built-in properties too, unlike a change of description or a deletion: the property
    // is looked up by name and m_builtIn is not asked.
    [[nodiscard]] int updateValue(const QvUString& name, const QvUString& value) {
        QvUString error;
        if (widgetrules::updateInitPropertyValue(m_props, name, value, error) == 0) return 0;
        if (!error.isEmpty()) refuse(error);
        return -1;
    }

    // A user property is described or deleted by edit; a built-in one refuses with fixedMessage.
    template <class Edit>
    [[nodiscard]] int editUserProperty(const QvUString& name, int fixedMessage, Edit edit) {
        TRepInitProp* prop = nullptr;
        if (!canFind(name, prop)) return -1;
        // Both conditions must hold. A property with index 21 and m_builtIn 0 is edited; one with
        // index 2 is refused, and so is one with index 20 even if its m_builtIn is 0.
        if (prop->m_builtIn == 0 && prop->m_index > kLastBuiltInIndex) {
            edit(*prop);
            return 0;
        }
        // The error text has two lines: the first says which property is built in, the second
        // which action is denied.
        refuse(initpropsFormatted(MSG_BUILT_IN, name) + QvUString(u"\n") + qvGetMsg(fixedMessage));
        return -1;
    }

    // After the base handled an element: an imported property moves the counter on.
    TRepositObject* afterElement(TImportContext* context, TRepositObject* child) {
        // The child goes back to the caller unchanged on every path; only the counter can change.
        // A failed import, a null child or an element of another kind leaves the counter alone.
        if (context == nullptr || context->getError() != 0 || child == nullptr ||
            context->getElementId() != INITPROPS_XE_INITPROP)
            return child;
        auto* prop = dynamic_cast<TRepInitProp*>(child);
        if (!QVASSERT(prop != nullptr && m_props != nullptr)) return child;
        // A user property always moves the counter to the list's next id. A built-in one does so
        // only while the counter is still 0.
        if (m_widget.m_assocSourceId == 0 || prop->m_builtIn == 0)
            m_widget.m_assocSourceId = m_props->getNextId();
        return child;
    }

  private:
    // Gives 0 so that the members answering 1 or 0 can return it directly; those answering 0 or -1
    // ignore it and return -1 themselves.
    int refuse(const QvUString& text) {
        m_widget.setError(text);
        return 0;
    }

    TRepWidget& m_widget;
    TRepInitProps* m_props;
};

}  // namespace

// Gives 1 with out set, or 0 with out null. error is written for an empty or unknown name; for a
// null list it stays as the caller passed it, which is why callers test it for being empty.
int widgetrules::findInitProperty(TRepInitProps* props, const QvUString& name, TRepInitProp*& out,
                                  QvUString& error) {
    out = nullptr;
    if (name.isEmpty()) {
        error = qvGetMsg(MSG_NO_NAME);
        return 0;
    }
    if (!QVASSERT(props != nullptr)) return 0;
    out = props->findByName(name);
    if (out != nullptr) return 1;
    error = initpropsFormatted(MSG_NOT_FOUND, name);
    return 0;
}

// Gives 0, or -1 with error as findInitProperty left it. The value is not checked, so an empty one
// is stored as well.
[[nodiscard]] int widgetrules::updateInitPropertyValue(TRepInitProps* props, const QvUString& name,
                                                       const QvUString& value, QvUString& error) {
    TRepInitProp* prop = nullptr;
    if (!findInitProperty(props, name, prop, error)) return -1;
    prop->m_value = value;
    // A save writes modified properties only.
    prop->setModified(1);
    return 0;
}

// ==== the external procedures ====

void TExternalProcWidget::setInitProps() {
    // The overload with an argument receives the freshly built list.
    setInitProps(PropertyOps::builtIns());
}

int TExternalProcWidget::canCreateInitProperty(const QvUString& name) {
    return PropertyOps(*this, m_initProps).canCreate(name);
}

// On failure out is null, so the result must be tested before the property is used.
int TExternalProcWidget::canFindInitProperty(const QvUString& name, TRepInitProp*& out) {
    return PropertyOps(*this, m_initProps).canFind(name, out);
}

int TExternalProcWidget::iCreateInitProperty(const QvUString& name, const QvUString& value,
                                             const QvUString& description) {
    return PropertyOps(*this, m_initProps).create(name, value, description);
}

int TExternalProcWidget::iUpdateInitPropertyValue(const QvUString& name, const QvUString& value) {
    return PropertyOps(*this, m_initProps).updateValue(name, value);
}

int TExternalProcWidget::iUpdateInitPropertyDescription(const QvUString& name, const QvUString& description) {
    return PropertyOps(*this, m_initProps)
        .editUserProperty(name, MSG_DESCRIPTION_FIXED,
                          [&](TRepInitProp& p) { p.m_description = description; });
}

// Deleting only marks the property; nothing here takes it out of the list or frees it, so pointers
// to it stay valid.
int TExternalProcWidget::iDeleteInitProperty(const QvUString& name) {
    return PropertyOps(*this, m_initProps).editUserProperty(name, MSG_NOT_DELETABLE, [](TRepInitProp& p) {
        p.setDeleted(1);
    });
}

// Any answer of the base other than 1 becomes 0, and the counter is then left as it was.
int TExternalProcWidget::constructUsing(TImportContext* context) {
    if (TRepWidget::constructUsing(context) != 1) return 0;
    // With the counter no longer 0, built-in properties read afterwards do not move it in
    // afterElement; only user properties do.
    m_assocSourceId = 1;
    return 1;
}

TRepositObject* TExternalProcWidget::handleElement(TImportContext* context) {
    TRepositObject* child = TRepWidget::handleElement(context);
    // Built after the base call, so it sees m_initProps as the base left it.
    return PropertyOps(*this, m_initProps).afterElement(context, child);
}

// ==== the custom transformation ====

void TMGExternalProcWidget::setInitProps() {
    // Starts from the same two built-in properties as the external procedures, in a list of its
    // own.
    setInitProps(PropertyOps::builtIns());
}

int TMGExternalProcWidget::canCreateInitProperty(const QvUString& name) {
    return PropertyOps(*this, m_initProps).canCreate(name);
}

int TMGExternalProcWidget::canFindInitProperty(const QvUString& name, TRepInitProp*& out) {
    return PropertyOps(*this, m_initProps).canFind(name, out);
}

// Besides adding the property, this sets m_assocSourceId of this transformation to the new
// property's id.
int TMGExternalProcWidget::iCreateInitProperty(const QvUString& name, const QvUString& value,
                                               const QvUString& description) {
    return PropertyOps(*this, m_initProps).create(name, value, description);
}

int TMGExternalProcWidget::iUpdateInitPropertyValue(const QvUString& name, const QvUString& value) {
    return PropertyOps(*this, m_initProps).updateValue(name, value);
}

// The description of a built-in property cannot be changed: the answer is -1 and the error text
// gives the reason.
int TMGExternalProcWidget::iUpdateInitPropertyDescription(const QvUString& name,
                                                          const QvUString& description) {
    return PropertyOps(*this, m_initProps)
        .editUserProperty(name, MSG_DESCRIPTION_FIXED,
                          [&](TRepInitProp& p) { p.m_description = description; });
}

// As with the external procedures, the property is only marked as deleted, and a built-in one is
// refused with -1.
int TMGExternalProcWidget::iDeleteInitProperty(const QvUString& name) {
    return PropertyOps(*this, m_initProps).editUserProperty(name, MSG_NOT_DELETABLE, [](TRepInitProp& p) {
        p.setDeleted(1);
    });
}

// The base has to run first, since it supplies the child whose m_builtIn decides whether the
// counter moves.
TRepositObject* TMGExternalProcWidget::handleElement(TImportContext* context) {
    TRepositObject* child = TRepWidget::handleElement(context);
    return PropertyOps(*this, m_initProps).afterElement(context, child);
}
