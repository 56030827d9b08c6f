// The session variables an instance's settings use, and the resolution of the special connection
// values "$Source" and "$Target" of the session's lookups and stored procedures.

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"

namespace {

// The longest name a session variable keeps.
constexpr size_t kSesvarNameLimit = 239;
// The instance's file-name attribute, whose variable is listed first.
constexpr uint32_t kSesvarInstanceFileAttr = 2;
// The session configuration's error-log connection.
constexpr uint32_t kSesvarConfigLogConnectionAttr = 210;

// Chooses which of the two flags sesvarMake sets on a new variable.
enum class SesvarKind { File, Connection };

// The special values are matched exactly: a differently cased text is an ordinary value.
const QvUString& sesvarSourceValue() {
    // Built at the first call and then shared by reference, so comparing with it makes no new
    // string.
    static const QvUString value(u"$Source");
    return value;
}
const QvUString& sesvarTargetValue() {
    static const QvUString value(u"$Target");
    return value;
}

// Adds one variable to out and its token to names; the two must grow together, because the
// duplicate test looks at names alone. The variable is a raw allocation, so whoever holds out has
// to release it.
void sesvarMake(const QvUString& token, SesvarKind kind, RWTValOrderedVector<QvUString>& names,
                RWTPtrOrderedVector<TSessVariable>& out) {
    auto* variable = new TSessVariable;
    // A token of 300 characters is stored as its first 239. The names list gets the whole token,
    // so duplicates are judged on the uncut text.
    variable->setName(token.length() > kSesvarNameLimit ? token.subString(0, kSesvarNameLimit) : token);
    if (kind == SesvarKind::File)
        variable->m_fileType = 1;
    else
        variable->m_cnxType = 1;
    out.append(variable);
    names.append(token);
}

}  // namespace

// ---- session variables ----

int TSessionInstance::isSessionVariableDuplicate(const RWTValOrderedVector<QvUString>* names,
                                                 const QvUString& name) const {
    // Case is ignored, so "$PMFile" and "$pmfile" count as one variable and the spelling met first
    // is kept.
    if (!QVASSERT(names != nullptr)) return 0;
    for (const QvUString& known : *names)
        if (known.equalsIgnoreCase(name) != 0) return 1;
    return 0;
}

// Lists the variables of one attribute tree as file variables. Each attribute is searched once, so
// it adds at most one, and a token already in names is skipped. A null root adds nothing.
void TSessionInstance::getSessionVariablesFromAttrRoot(TRepObjectAttr* root,
                                                       RWTValOrderedVector<QvUString>& names,
                                                       RWTPtrOrderedVector<TSessVariable>& out) const {
    if (root == nullptr) return;
    // The list is ours, the attributes stay the tree's.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (flat == nullptr) return;
    for (TRepObjectAttr* attr : *flat) {
        if (attr == nullptr || attr->isSessionVarAllowed() == 0) continue;
        QvUString token;
        size_t position = 0;
        if (TSessVariable::findValidTokenSyntax(attr->getAttrValue(), 0, attr->getVarPrefix(),
                                                attr->isVarPrefix() != 0 ? 1 : 0, token, position) != 0 &&
            isSessionVariableDuplicate(&names, token) == 0)
            sesvarMake(token, SesvarKind::File, names, out);
    }
    // Drops the pointers before the list itself is deleted, so the attributes are left to their
    // tree.
    flat->clear();
}

// Does for connection references what the method above does for attributes, sharing the same
// names. The first use therefore settles the kind: a token already listed as a file variable is
// not added again as a connection.
void TSessionInstance::getSessionVariablesFromCnxRefsList(const TRepSessionExtension* extension,
                                                          const RWTPtrOrderedVector<TRepCnxRef>* references,
                                                          RWTValOrderedVector<QvUString>& names,
                                                          RWTPtrOrderedVector<TSessVariable>& out) const {
    if (extension == nullptr || references == nullptr) return;
    for (const TRepCnxRef* reference : *references) {
        if (reference == nullptr) continue;
        // A reference that serves the other side of a source and its qualifier is not used here.
        if ((reference->getReferenceLevel() == TRepCnxRef::kDSQLevel &&
             extension->isSourceSessionExtension() != 0) ||
            (reference->getReferenceLevel() == TRepCnxRef::kSourceLevel &&
             extension->isDSQSessionExtension() != 0))
            continue;
        QvUString token;
        size_t position = 0;
        if (TSessVariable::findValidTokenSyntax(reference->getVariable(), 0, reference->getVarPrefix(), 1,
                                                token, position) != 0 &&
            isSessionVariableDuplicate(&names, token) == 0)
            sesvarMake(token, SesvarKind::Connection, names, out);
    }
}

// Collects in a fixed order: the instance's file attribute, each extension with its partitions,
// the instance's two connection attributes, then the error-log connection. That order decides
// which use of a repeated token is listed. The result is 0 even when nothing was found. Since
// names starts empty, variables already in out on entry are not seen by the duplicate test.
int TSessionInstance::getSessionVariables(RWTPtrOrderedVector<TSessVariable>& out) const {
    // 64 is the starting capacity, not a limit.
    RWTValOrderedVector<QvUString> names(64);
    // Without a tree of its own the instance sets no file or connection text of its own.
    TRepObjectAttr* root = getAttributeRoot();
    TRepObjectAttr* fileAttr = root != nullptr ? root->find(kSesvarInstanceFileAttr) : nullptr;
    if (root != nullptr && QVASSERT(fileAttr != nullptr)) {
        QvUString token;
        size_t position = 0;
        // No duplicate test is needed, because names is still empty at this point.
        if (TSessVariable::findValidTokenSyntax(fileAttr->getAttrValue(), 0, fileAttr->getVarPrefix(), 0,
                                                token, position) != 0)
            sesvarMake(token, SesvarKind::File, names, out);
    }
    for (TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr) continue;
        getSessionVariablesFromAttrRoot(extension->getAttributeRoot(0), names, out);
        getSessionVariablesFromCnxRefsList(extension, extension->getCnxRefs(), names, out);
        if (extension->getPartitions() == nullptr) continue;
        for (TExtnPartition* partition : *extension->getPartitions()) {
            if (partition == nullptr) continue;
            getSessionVariablesFromAttrRoot(partition->getAttributeRoot(0), names, out);
            // The extension is passed along with the partition's references, because it is the
            // extension that tells whether they belong to a source or a qualifier.
            getSessionVariablesFromCnxRefsList(extension, partition->getCnxRefs(), names, out);
        }
    }
    for (uint32_t id : {TSessionTask::kSourceConnectionAttr, TSessionTask::kTargetConnectionAttr}) {
        // Leaves the loop rather than the method, so the error-log connection below is still
        // looked at when the instance has no tree.
        if (root == nullptr) break;
        TRepObjectAttr* attr = root->find(id);
        if (!QVASSERT(attr != nullptr)) continue;
        QVASSERT(attr->isSessionVarAllowed() != 0 && attr->isVarPrefix() != 0);
        QvUString token;
        size_t position = 0;
        if (TSessVariable::findValidTokenSyntax(attr->getAttrValue(), 0, attr->getVarPrefix(), 1, token,
                                                position) != 0 &&
            isSessionVariableDuplicate(&names, token) == 0)
            sesvarMake(token, SesvarKind::Connection, names, out);
    }
    // The first session configuration counts; with none, logAttr stays null and the block below is
    // skipped.
    const TComponentInstance* config = nullptr;
    for (const TComponentInstance* component : m_components)
        if (component != nullptr && component->m_componentType == TComponentInstance::kSessionConfig) {
            config = component;
            break;
        }
    TRepObjectAttr* logAttr = config != nullptr && config->m_attributeRoot != nullptr
                                  ? config->m_attributeRoot->find(kSesvarConfigLogConnectionAttr)
                                  : nullptr;
    if (QVASSERT(config != nullptr && logAttr != nullptr)) {
        QvUString token;
        size_t position = 0;
        if (TSessVariable::findValidTokenSyntax(logAttr->getAttrValue(), 0, logAttr->getVarPrefix(), 1, token,
                                                position) != 0 &&
            isSessionVariableDuplicate(&names, token) == 0)
            sesvarMake(token, SesvarKind::Connection, names, out);
    }
    return 0;
}

// ---- "$Source" and "$Target" ----

int TSessionInstance::changeWidgPartitionAttrVal(uint32_t attributeId, const QvUString& value,
                                                 TSessWidgetInstance* instance) {
    // Hands the value to each partition's own changeAttribute and stops at the first failure;
    // partitions before it keep the new value. An instance without partitions succeeds with
    // nothing done.
    if (!QVASSERT(instance != nullptr)) return -1;
    for (TWidgetPartition* partition : instance->getPartitions()) {
        if (partition == nullptr) continue;
        if (partition->changeAttribute(value.c_str(), nullptr, attributeId, nullptr) != 0) return -1;
    }
    return 0;
}

// Replaces the special values in two ways: a lookup gets a connection object on its first
// reference, a stored procedure gets the resolved text in its tree and partitions. The first
// failure returns -1, and instances already handled keep their changes, so the update is not all
// or nothing. An absent attribute tree matters just when a special value is actually met.
int TSessionInstance::updateSpecialInstanceValues() {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    TRepObjectAttr* root = getAttributeRoot();
    // The connection text a special value stands for: the instance's own value when it has one,
    // else what the pipeline's qualifier or targets use. 0, or -1.
    auto resolve = [&](const QvUString& special, TSessWidgetInstance* instance, QvUString& text) -> int {
        // The callers below let through the two special values alone, so whatever is not the
        // source is the target.
        const bool source = special == sesvarSourceValue();
        TRepObjectAttr* own = root != nullptr ? root->find(source ? TSessionTask::kSourceConnectionAttr
                                                                  : TSessionTask::kTargetConnectionAttr)
                                              : nullptr;
        if (!QVASSERT(own != nullptr)) return -1;
        text = own->getAttrValue();
        // The instance's own text wins, and the pipeline is then not consulted. With "$Source" and
        // an own source value of "Sales", the answer is "Sales".
        if (!text.isEmpty()) return 0;
        const uint32_t pipeline = instance->getPipelineId();
        // Without a pipeline there is no qualifier or target to ask, so the special value cannot
        // be resolved and the whole update fails.
        if (pipeline == 0) return -1;
        return source ? getCnxNameFromDSQ(pipeline, text) : getCnxNameFromTarget(pipeline, text);
    };
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances()) {
        if (instance == nullptr) continue;
        TRepObjectAttr* tree = instance->getAttributeRoot(0);
        if (tree == nullptr) continue;
        if (instance->getWidgetType() == TSessionTask::kLookupType) {
            TRepObjectAttr* sourceType = tree->find(TSessionTask::kLookupSourceTypeAttr);
            // Lookups whose source type does not read as 1 are passed over without an error.
            if (sourceType == nullptr || qvUToI(sourceType->getAttrValue().c_str()) != 1) continue;
            QVASSERT(tree->find(TSessionTask::kLookupConnectionAttr) != nullptr);
            // The instance id and extension id together are the key; a null result is caught by
            // the assertion below, which skips this lookup.
            TRepSessionExtension* extension =
                getSessionExtension(instance->getInstanceId(), instance->getExtensionId());
            RWTPtrOrderedVector<TRepCnxRef>* references =
                extension != nullptr ? extension->getCnxRefs() : nullptr;
            if (!QVASSERT(references != nullptr && !references->isEmpty())) continue;
            // The first reference alone is examined and bound, and the check above guarantees that
            // there is one.
            TRepCnxRef* first = (*references)[0];
            // A reference that already has a connection yields no variable here, so the next test
            // skips it and its binding is left alone.
            const QvUString variable = first->getConnection() == nullptr ? first->getVariable() : QvUString();
            if (variable != sesvarSourceValue() && variable != sesvarTargetValue()) continue;
            QvUString text;
            if (resolve(variable, instance, text) != 0) return -1;
            // A resolved text with nothing in it names no connection, so it fails here, before the
            // fetch.
            if (!QVASSERT(!text.isEmpty())) return -1;
            TRepConnection* connection = nullptr;
            if (fetchConnectionForWidget(text, instance, connection) != 0) return -1;
            first->setConnection(connection);
        } else if (instance->getWidgetType() == TSessionTask::kStoredProcedureType) {
            // A stored procedure keeps its connection as attribute text, so it needs no reference
            // and no fetch, unlike the lookup above.
            TRepObjectAttr* attr = tree->find(TSessionTask::kStoredProcedureConnectionAttr);
            if (!QVASSERT(attr != nullptr)) continue;
            const QvUString value = attr->getAttrValue();
            if (value != sesvarSourceValue() && value != sesvarTargetValue()) continue;
            QvUString text;
            if (resolve(value, instance, text) != 0) return -1;
            // The tree is changed first, then the partitions, which hold values of their own. With
            // "$Target" and an own target value of "Stage", both end up with "Stage", and a later
            // run passes this instance over. If a partition refuses, the tree already has the new
            // text.
            tree->setAttrValue(TSessionTask::kStoredProcedureConnectionAttr, text);
            if (changeWidgPartitionAttrVal(TSessionTask::kStoredProcedureConnectionAttr, text, instance) != 0)
                return -1;
        }
    }
    return 0;
}
