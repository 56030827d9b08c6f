/*
 * Reads a deployment control file into a tree of parameter objects and lets that tree be written
 * to and read from an archive. TDeployControl::init stores the repositories, the log and the
 * document type path in static members and must come before getInputFromFile is given a file. That
 * method builds the document tree and passes its root to handleElement, which works from parent to
 * child: it creates the object for an element, lets constructUsing read and check the attributes
 * and attach the object to its parent, then descends. Parents own what is attached to them. The
 * first refusal abandons the whole read, and the shared result is replaced only after the last
 * element has been accepted.
 */
#include "reposit/copy/depcntl.h"

#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL_ABSTRACT(TControlObject, TObject, CLASSID_TControlObject)
QV_IMPLEMENT_SERIAL(TDeployFolderParams, TControlObject, CLASSID_TDeployFolderParams)
QV_IMPLEMENT_SERIAL(TDeployReplaceFolder, TControlObject, CLASSID_TDeployReplaceFolder)
QV_IMPLEMENT_SERIAL(TDeployOverrideFolder, TControlObject, CLASSID_TDeployOverrideFolder)
QV_IMPLEMENT_SERIAL(TDeployGroupParams, TControlObject, CLASSID_TDeployGroupParams)
QV_IMPLEMENT_SERIAL(TDeployLabelPair, TControlObject, CLASSID_TDeployLabelPair)
QV_IMPLEMENT_SERIAL(TDeployParams, TControlObject, CLASSID_TDeployParams)

namespace {

// Attribute ids of the control file's vocabulary.
enum : int {
    // These must equal the ids that getAttributeIdByName gives, because the constructUsing methods
    // compare them with getAttributeID. An id that matched nothing would not fail the read; the
    // attribute would just be ignored.
    kAttrFolderName = 82,
    kAttrClearSrcDeployGroup = 477,
    kAttrCopyAsReadOnly = 478,
    kAttrCopyDependency = 479,
    kAttrCopyMapVarPerVals = 480,
    kAttrCopyProgramInfo = 481,
    kAttrCopyWflowSessLogs = 482,
    kAttrCopyWflowVarPerVals = 483,
    kAttrDefaultServerName = 484,
    kAttrNewFolderName = 486,
    kAttrLatestVersionOnly = 487,
    kAttrModifiedManually = 488,
    kAttrRetainMapVarPerVals = 489,
    kAttrRetainGeneratedVal = 490,
    kAttrRetainServerNetVals = 491,
    kAttrRetainWflowSessLogs = 492,
    kAttrRetainWflowVarPerVals = 493,
    kAttrSourceFolderName = 494,
    kAttrSourceFolderType = 495,
    kAttrSourceLabelName = 496,
    kAttrSourceMoveLabel = 497,
    kAttrTargetFolderName = 498,
    kAttrTargetFolderType = 499,
    kAttrTargetLabelName = 500,
    kAttrTargetMoveLabel = 501,
};

// checkName applies its folder rules to exactly this number, so it must stay equal to kFolderType
// in cntlvalid.cpp.
constexpr uint32_t kFolderObjectType = 29;
constexpr uint32_t kLabelObjectType = 95;
constexpr uint32_t kServerObjectType = 41;
// Tells isFolderExist to skip the frozen state; it must remain the same all-ones value that the
// method compares with.
constexpr unsigned kAnyFrozenState = static_cast<unsigned>(-1);
// Used for the target folder of an override only; the source folder and a replaced folder are
// accepted in any frozen state.
constexpr unsigned kFrozenRefusedAsTarget = 2;

// A boolean attribute and the flag bit it drives: a true value sets the bit, or a false value
// clears it.
struct DepcntlFlagAttribute {
    int attributeId;
    uint32_t bit;
    // Each row works in one direction. The opposite value, like a missing attribute, leaves the
    // bit as it was, so the starting value of the flags acts as the default.
    bool trueSets;  // else: a false value clears
};

// A row marked false can only clear its bit, so it has an effect only if the bit is already set
// when the attribute is read; a row marked true needs its bit to start clear in the same way.
const DepcntlFlagAttribute kDeployParamsFlags[] = {
    {kAttrCopyProgramInfo, TDeployParams::kCopyProgramInfo, false},
    {kAttrCopyMapVarPerVals, TDeployParams::kCopyMapVarPerVals, true},
    {kAttrCopyWflowVarPerVals, TDeployParams::kCopyWfVarPerVals, true},
    {kAttrCopyWflowSessLogs, TDeployParams::kCopyWfSessLogs, true},
    {kAttrCopyDependency, TDeployParams::kCopyDependency, false},
    {kAttrLatestVersionOnly, TDeployParams::kLatestVersionOnly, true},
    {kAttrRetainGeneratedVal, TDeployParams::kRetainGeneratedVal, false},
    {kAttrRetainServerNetVals, TDeployParams::kRetainServerNetVals, false},
};

// With flags at 0x03, a false kAttrRetainWflowVarPerVals clears 0x02 and leaves 0x01, while a true
// one changes nothing. A true kAttrRetainMapVarPerVals sets 0x01, and a false one leaves it alone.
const DepcntlFlagAttribute kReplaceFolderFlags[] = {
    {kAttrRetainMapVarPerVals, 0x01, true},
    {kAttrRetainWflowVarPerVals, 0x02, false},
    {kAttrRetainWflowSessLogs, 0x04, true},
    {kAttrModifiedManually, 0x08, true},
};

// Applies the row of attributeId, if any, to flags; true when there was one.
template <size_t N>
bool depcntlApplyFlag(const DepcntlFlagAttribute (&table)[N], int attributeId, int value, uint32_t& flags) {
    // The first row with the id decides, so an attribute that had two rows would only ever use the
    // earlier one.
    for (const DepcntlFlagAttribute& row : table) {
        if (row.attributeId != attributeId) continue;
        if (row.trueSets && value) flags |= row.bit;
        if (!row.trueSets && !value) flags &= ~row.bit;
        // Tells the caller that the attribute is known to the table, even when its value changed
        // no bit.
        return true;
    }
    return false;
}

// Where each element may stand: the element id of its parent (0: outermost).
struct DepcntlNesting {
    int elementId;
    int parentId;
};
// An element allowed in two places has two rows, as the override folder does. Only
// kDeployParamsElement may be outermost, and no row leads below the third level, which also limits
// how deep handleElement can recurse.
const DepcntlNesting kDeployNesting[] = {
    {kDeployParamsElement, 0},
    {kDeployFolderElement, kDeployParamsElement},
    {kDeployReplaceFolderElement, kDeployFolderElement},
    {kDeployGroupElement, kDeployParamsElement},
    {kDeployLabelPairElement, kDeployGroupElement},
    {kDeployOverrideFolderElement, kDeployFolderElement},
    {kDeployOverrideFolderElement, kDeployGroupElement},
};

// Both ids must match in the same row. An element whose name is not in the vocabulary has no row
// at all and is refused wherever it stands.
bool depcntlMayStandUnder(int elementId, int parentId) {
    for (const DepcntlNesting& row : kDeployNesting)
        if (row.elementId == elementId && row.parentId == parentId) return true;
    return false;
}

template <class... A>
QvUString depcntlMessage(int number, const A&... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args.c_str()...);
}

// A folder type word: LOCAL or GLOBAL ignoring case; 0 for any other.
uint32_t depcntlFolderType(const QvUString& word) {
    // The zero for any other word is a refusal: the override folder reports the word with 32884
    // and fails.
    if (word.equalsIgnoreCase(QvUString(u"LOCAL"))) return kDeployLocalFolder;
    if (word.equalsIgnoreCase(QvUString(u"GLOBAL"))) return kDeployGlobalFolder;
    return 0;
}

const QvUString& depcntlEmptyText() {
    // The getters below return references and need a text that outlives the call when the object
    // they would ask is absent.
    static const QvUString s_empty;
    return s_empty;
}

}  // namespace

// Gives a class its archive methods from its s_fields table. The base block goes first and the
// class's own block second, and reading follows the same order; changing one side alone would make
// the reader take one block for the other.
#define DEPCNTL_ARCHIVE(Class)                         \
    void Class::serialize(QvArchive& ar) const {       \
        TControlObject::serialize(ar);                 \
        qvWriteBlock(ar, *this, s_fields);             \
    }                                                  \
    void Class::deserialize(QvArchive& ar, TObject*) { \
        TControlObject::deserialize(ar, nullptr);      \
        qvReadBlock(ar, *this, s_fields);              \
    }

// ---- TControlObject ----

void TControlObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    // The base writes an empty block, which deserialize expects to find. Leaving it out would make
    // the reader open the derived class's block in its place.
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void TControlObject::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // The base block has no fields to declare in a table: whatever a later writer puts in it is
    // skipped.
    while (!ar.isFailed() && !ar.isEndOfObject()) {
        ar.readTag();
        // A field that cannot be skipped ends the loop. Together with the failure test above, this
        // keeps a damaged archive from being read round and round without ever reaching the end of
        // the object.
        if (ar.skipField() != 0) break;
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- TDeployOverrideFolder ----

const QvField<TDeployOverrideFolder> TDeployOverrideFolder::s_fields[] = {
    {1, &TDeployOverrideFolder::m_srcFolderName},
    {2, &TDeployOverrideFolder::m_srcFolderType},
    {3, &TDeployOverrideFolder::m_targFolderName},
    {4, &TDeployOverrideFolder::m_targFolderType},
};
DEPCNTL_ARCHIVE(TDeployOverrideFolder)

int TDeployOverrideFolder::operator==(const TDeployOverrideFolder& other) const {
    // Only the source side counts: two overrides of the same source folder are equal even when
    // they lead to different targets.
    return m_srcFolderType == other.m_srcFolderType && m_srcFolderName.equalsIgnoreCase(other.m_srcFolderName)
               ? 1
               : 0;
}

bool TDeployOverrideFolder::operator<(const TDeployOverrideFolder& other) const {
    // The folder type decides first, and names are compared only within one type.
    if (m_srcFolderType != other.m_srcFolderType) return m_srcFolderType < other.m_srcFolderType;
    return m_srcFolderName.compare(other.m_srcFolderName) < 0;
}

// Reads the attributes, then checks the parent, the source folder and the target folder, and
// attaches last. The order matters for ownership: until the parent's list has taken the object,
// handleElement still owns it and deletes it when this returns -1.
int TDeployOverrideFolder::constructUsing(TControlImportContext& context) {
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        switch (attribute.getAttributeID()) {
            case kAttrSourceFolderName:
                m_srcFolderName = attribute.getValue();
                break;
            case kAttrTargetFolderName:
                m_targFolderName = attribute.getValue();
                break;
            case kAttrSourceFolderType:
            case kAttrTargetFolderType: {
                // Both type attributes share this branch, and source selects the name for the
                // message and the member to be set.
                const bool source = attribute.getAttributeID() == kAttrSourceFolderType;
                const uint32_t type = depcntlFolderType(attribute.getValue());
                // Any word but LOCAL or GLOBAL fails the element at once, before a repository is
                // asked anything.
                if (type == 0) {
                    context << depcntlMessage(32884, source ? m_srcFolderName : m_targFolderName,
                                              attribute.getValue());
                    return -1;
                }
                (source ? m_srcFolderType : m_targFolderType) = type;
                break;
            }
            case kAttrModifiedManually:
                // Sets the bit and never clears it, in line with the 0x08 row of
                // kReplaceFolderFlags for the same attribute.
                if (attribute.getBoolValue()) m_flags |= 8u;
                break;
            default:
                break;
        }
    }
    TControlValidator check;
    zostream* log = context.getOstream();
    TRepositoryBase* src = context.getSrcReposit();
    TRepositoryBase* targ = context.getTargReposit();
    // At most one of the two casts succeeds, and a null parent gives null for both, so the test
    // below also covers an element with no parent.
    auto* folderParent = dynamic_cast<TDeployFolderParams*>(context.getParent());
    auto* groupParent = dynamic_cast<TDeployGroupParams*>(context.getParent());
    if (!folderParent && !groupParent) {
        QVASSERT(!"an override folder stands under a folder or a group");
        return -1;
    }
    // A missing source name attribute is caught here too, since the name is then empty and
    // checkName answers 0 for an empty folder name.
    if (check.checkName(m_srcFolderName, kFolderObjectType, log, -1, nullptr) == 0) return -1;
    // Under a group, a folder may not be mapped onto itself. Within one repository, source Sales
    // and target SALES are refused; the same pair is accepted when the two repositories are
    // different objects.
    if (groupParent && src == targ && m_srcFolderName.equalsIgnoreCase(m_targFolderName)) {
        context << depcntlMessage(22642, m_targFolderName, m_srcFolderName);
        return -1;
    }
    // Compared with 0 because -1, a global folder that could not be looked up, is to be accepted.
    if (check.isFolderExist(m_srcFolderName, src, log, m_srcFolderType == kDeployGlobalFolder,
                            kAnyFrozenState) == 0)
        return -1;
    if (check.checkName(m_targFolderName, kFolderObjectType, log, -1, nullptr) == 0) return -1;
    // Unlike the source, the target must not be in frozen state 2, which isFolderExist reports
    // with 22607.
    if (check.isFolderExist(m_targFolderName, targ, log, m_targFolderType == kDeployGlobalFolder,
                            kFrozenRefusedAsTarget) == 0)
        return -1;
    const int added =
        folderParent ? folderParent->addOverrideFolder(this) : groupParent->addOverrideFolder(this);
    // A refused duplicate was not added to the list, so returning -1 leaves it with handleElement
    // to delete.
    if (added != 0) {
        context << depcntlMessage(32882, m_srcFolderName);
        return -1;
    }
    return 0;
}

// Keeps a set of keys beside the list, made of source type and folded source name, so that a
// duplicate is found without walking the list. A second override with both parts equal is refused;
// the same name with the other folder type is a different key and is accepted. The list takes
// ownership only when the result is 0.
int TDeployOverrideIndex::addUnique(TDeployOverrideList& list, TDeployOverrideFolder* folder) {
    // The list may have grown or been read from an archive since the keys were made.
    if (m_indexed != list.entries()) {
        m_keys.clear();
        for (const TDeployOverrideFolder* entry : list)
            m_keys.emplace(entry->getSrcFolderType(), qvUFoldText(entry->getSrcFolderName()));
        // Counts list entries and not keys. If a list read from an archive has three entries of
        // which two share a key, the set holds two, yet 3 is stored and the next call does not
        // rebuild the set for nothing.
        m_indexed = list.entries();
    }
    // The insertion is also the test: when the key is already there, neither the set nor the list
    // changes.
    if (!m_keys.emplace(folder->getSrcFolderType(), qvUFoldText(folder->getSrcFolderName())).second)
        return -1;
    list.append(folder);
    // Keeps the count in step with the append above; without it the next call would rebuild every
    // key.
    ++m_indexed;
    return 0;
}

// ---- TDeployReplaceFolder ----

const QvField<TDeployReplaceFolder> TDeployReplaceFolder::s_fields[] = {
    {1, &TDeployReplaceFolder::m_folderName},
    {2, &TDeployReplaceFolder::m_flags},
};
DEPCNTL_ARCHIVE(TDeployReplaceFolder)

int TDeployReplaceFolder::constructUsing(TControlImportContext& context) {
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        // An attribute that is neither the folder name nor in the flag table is ignored, as the
        // result of depcntlApplyFlag is not used.
        const int id = attribute.getAttributeID();
        if (id == kAttrFolderName)
            m_folderName = attribute.getValue();
        else
            depcntlApplyFlag(kReplaceFolderFlags, id, attribute.getBoolValue(), m_flags);
    }
    auto* parent = dynamic_cast<TDeployFolderParams*>(context.getParent());
    if (!parent) {
        QVASSERT(!"a replace folder stands under a folder");
        return -1;
    }
    // Handled before checkName so that a missing or empty name is reported with this element's own
    // message instead of the general 58013.
    if (m_folderName.isEmpty()) {
        context << qvGetMsg(22643);
        return -1;
    }
    TControlValidator check;
    zostream* log = context.getOstream();
    if (check.checkName(m_folderName, kFolderObjectType, log, -1, nullptr) == 0) return -1;
    // The folder to be replaced is looked up directly in the target repository, never in a global
    // one, and its frozen state is not fetched.
    if (check.isFolderExist(m_folderName, context.getTargReposit(), log, 0, kAnyFrozenState) == 0) return -1;
    // Must stay the last step: from here on the parent owns this object, and a failure afterwards
    // would have it deleted by two owners.
    parent->setReplaceFolder(this);
    return 0;
}

// ---- TDeployFolderParams ----

TDeployFolderParams::TDeployFolderParams() : m_pOverrideFolders(std::make_unique<TDeployOverrideList>(10)) {}

// The unique_ptr frees only the list itself; the folders in it are plain pointers and have to be
// destroyed first.
TDeployFolderParams::~TDeployFolderParams() {
    delete m_pReplaceFolder;
    if (m_pOverrideFolders) m_pOverrideFolders->clearAndDestroy();
}

void TDeployFolderParams::setReplaceFolder(TDeployReplaceFolder* folder) {
    // A second replace folder deletes the first. The comparison keeps a call with the current
    // object from deleting what it is about to store.
    if (folder != m_pReplaceFolder) delete m_pReplaceFolder;
    m_pReplaceFolder = folder;
}

int TDeployFolderParams::addOverrideFolder(TDeployOverrideFolder* folder) {
    // The constructor makes a list, but the member is one of the archive's fields, so its presence
    // is not taken for granted here or in the destructor.
    if (!m_pOverrideFolders) m_pOverrideFolders = std::make_unique<TDeployOverrideList>(10);
    return m_overrideIndex.addUnique(*m_pOverrideFolders, folder);
}

// The override index has no field of its own. After a read its count no longer matches a list with
// entries, and addUnique then makes the keys again from that list.
const QvField<TDeployFolderParams> TDeployFolderParams::s_fields[] = {
    {1, &TDeployFolderParams::m_newFolderName},
    {2, &TDeployFolderParams::m_copyAsReadOnly},
    qvField<&TDeployFolderParams::m_pReplaceFolder>(3, qvIfNotEmpty),
    qvField<&TDeployFolderParams::m_pOverrideFolders>(4, qvIfNotEmpty),
};
DEPCNTL_ARCHIVE(TDeployFolderParams)

int TDeployFolderParams::constructUsing(TControlImportContext& context) {
    // Separates an attribute that is absent, which is allowed and leaves the folder without a new
    // name, from one that is present but empty, which is refused with 22645.
    bool named = false;
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        switch (attribute.getAttributeID()) {
            case kAttrNewFolderName:
                m_newFolderName = attribute.getValue();
                named = true;
                break;
            case kAttrCopyAsReadOnly:
                m_copyAsReadOnly = attribute.getBoolValue();
                break;
            default:
                break;
        }
    }
    auto* parent = dynamic_cast<TDeployParams*>(context.getParent());
    if (!parent) {
        QVASSERT(!"folder parameters stand under the deployment parameters");
        return -1;
    }
    if (named && m_newFolderName.isEmpty()) {
        context << qvGetMsg(22645);
        return -1;
    }
    // A new folder must not exist yet in the target repository, the reverse of the test for a
    // replace folder. A name that only differs in case from a listed folder is refused as well.
    if (!m_newFolderName.isEmpty()) {
        TControlValidator check;
        zostream* log = context.getOstream();
        if (check.checkName(m_newFolderName, kFolderObjectType, log, -1, nullptr) == 0) return -1;
        if (check.isFolderNew(m_newFolderName, context.getTargReposit(), log) == 0) return -1;
    }
    // Attached before its children are read, which is what lets a replace or override folder find
    // this object as its parent.
    parent->setFolderParams(this);
    return 0;
}

// ---- TDeployLabelPair ----

const QvField<TDeployLabelPair> TDeployLabelPair::s_fields[] = {
    {1, &TDeployLabelPair::m_srcLabelName}, {2, &TDeployLabelPair::m_targLabelName},
    {3, &TDeployLabelPair::m_srcMoveLabel}, {4, &TDeployLabelPair::m_targMoveLabel},
    {5, &TDeployLabelPair::m_targLabelId},
};
DEPCNTL_ARCHIVE(TDeployLabelPair)

int TDeployLabelPair::constructUsing(TControlImportContext& context) {
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        switch (attribute.getAttributeID()) {
            case kAttrSourceLabelName:
                m_srcLabelName = attribute.getValue();
                break;
            case kAttrSourceMoveLabel:
                m_srcMoveLabel = attribute.getBoolValue();
                break;
            case kAttrTargetLabelName:
                m_targLabelName = attribute.getValue();
                break;
            case kAttrTargetMoveLabel:
                m_targMoveLabel = attribute.getBoolValue();
                break;
            default:
                break;
        }
    }
    auto* parent = dynamic_cast<TDeployGroupParams*>(context.getParent());
    if (!parent) {
        QVASSERT(!"a label pair stands under a group");
        return -1;
    }
    TControlValidator check;
    zostream* log = context.getOstream();
    // A label is optional, but a request to move one is not accepted without a name. No source
    // name with a false move flag passes, and no source name with a true one is refused with
    // 22665.
    if (!m_srcLabelName.isEmpty()) {
        if (check.checkName(m_srcLabelName, kLabelObjectType, log, -1, nullptr) == 0) return -1;
        // This look-up decides, since checkName never answers 0 for a label: a name it dislikes is
        // reported and still searched for.
        if (check.isLabelExist(m_srcLabelName, context.getSrcReposit(), log) == 0) return -1;
    } else if (m_srcMoveLabel) {
        context << qvGetMsg(22665);
        return -1;
    }
    // The same rule for the target label, looked up in the target repository and with 22666 as its
    // message.
    if (!m_targLabelName.isEmpty()) {
        if (check.checkName(m_targLabelName, kLabelObjectType, log, -1, nullptr) == 0) return -1;
        // The id found here is kept and archived with the names; 0 means that the label was not
        // found.
        m_targLabelId = check.isLabelExist(m_targLabelName, context.getTargReposit(), log);
        if (m_targLabelId == 0) return -1;
    } else if (m_targMoveLabel) {
        context << qvGetMsg(22666);
        return -1;
    }
    parent->setLabelPair(this);
    return 0;
}

// ---- TDeployGroupParams ----

TDeployGroupParams::TDeployGroupParams() : m_pOverrideFolders(std::make_unique<TDeployOverrideList>(10)) {}

// As with the folder parameters, the listed overrides must be destroyed before the list goes.
TDeployGroupParams::~TDeployGroupParams() {
    delete m_pLabelPair;
    if (m_pOverrideFolders) m_pOverrideFolders->clearAndDestroy();
}

// Takes ownership. A second label pair under the same group replaces and deletes the first.
void TDeployGroupParams::setLabelPair(TDeployLabelPair* pair) {
    if (pair != m_pLabelPair) delete m_pLabelPair;
    m_pLabelPair = pair;
}

// On -1 the folder still belongs to the caller, because addUnique has not appended it.
int TDeployGroupParams::addOverrideFolder(TDeployOverrideFolder* folder) {
    if (!m_pOverrideFolders) m_pOverrideFolders = std::make_unique<TDeployOverrideList>(10);
    return m_overrideIndex.addUnique(*m_pOverrideFolders, folder);
}

const QvField<TDeployGroupParams> TDeployGroupParams::s_fields[] = {
    {1, &TDeployGroupParams::m_clearSrcDepGrp},
    qvField<&TDeployGroupParams::m_pLabelPair>(2, qvIfNotEmpty),
    qvField<&TDeployGroupParams::m_pOverrideFolders>(3, qvIfNotEmpty),
};
DEPCNTL_ARCHIVE(TDeployGroupParams)

int TDeployGroupParams::constructUsing(TControlImportContext& context) {
    // No value here needs a repository check, so a group can only be refused for standing under
    // the wrong parent.
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        if (attribute.getAttributeID() == kAttrClearSrcDeployGroup)
            m_clearSrcDepGrp = attribute.getBoolValue();
    }
    auto* parent = dynamic_cast<TDeployParams*>(context.getParent());
    if (!parent) {
        QVASSERT(!"group parameters stand under the deployment parameters");
        return -1;
    }
    parent->setGroupParams(this);
    return 0;
}

// ---- TDeployParams ----

TDeployParams::~TDeployParams() {
    // Deleting these two frees the whole tree, as each in turn deletes the objects attached to it.
    delete m_pFolderParams;
    delete m_pGroupParams;
}

// A later folder element replaces and deletes an earlier one together with everything attached to
// it.
void TDeployParams::setFolderParams(TDeployFolderParams* params) {
    if (params != m_pFolderParams) delete m_pFolderParams;
    m_pFolderParams = params;
}

void TDeployParams::setGroupParams(TDeployGroupParams* params) {
    if (params != m_pGroupParams) delete m_pGroupParams;
    m_pGroupParams = params;
}

// Without folder parameters the result is an empty text, so callers need not test for the object
// first; it looks the same as a folder element without a new name.
const QvUString& TDeployParams::getNewName() const {
    return m_pFolderParams ? m_pFolderParams->getNewFolderName() : depcntlEmptyText();
}

const QvUString& TDeployParams::getReplacedFolderName() const {
    return replace() ? replace()->getFolderName() : depcntlEmptyText();
}

// Folder parameters take precedence: when both kinds are present, the overrides of the group are
// not returned. The list stays with its owner.
TDeployOverrideList* TDeployParams::getOverrideFolders() const {
    if (m_pFolderParams) return m_pFolderParams->getOverrideFolders();
    if (m_pGroupParams) return m_pGroupParams->getOverrideFolders();
    return nullptr;
}

const QvUString& TDeployParams::getSrcLabelName() const {
    return label() ? label()->getSrcLabelName() : depcntlEmptyText();
}

const QvUString& TDeployParams::getTargLabelName() const {
    return label() ? label()->getTargLabelName() : depcntlEmptyText();
}

const QvField<TDeployParams> TDeployParams::s_fields[] = {
    {1, &TDeployParams::m_serverName},
    {2, &TDeployParams::m_flags},
    qvField<&TDeployParams::m_pFolderParams>(3, qvIfNotEmpty),
    qvField<&TDeployParams::m_pGroupParams>(4, qvIfNotEmpty),
};
DEPCNTL_ARCHIVE(TDeployParams)
#undef DEPCNTL_ARCHIVE

int TDeployParams::constructUsing(TControlImportContext& context) {
    // The outermost object has no parent to look for or attach to; handleElement takes charge of
    // it once this returns 0.
    for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
        TXmlImpAttributeLite attribute(context.getAttribute(i));
        const int id = attribute.getAttributeID();
        if (id == kAttrDefaultServerName)
            m_serverName = attribute.getValue();
        else
            depcntlApplyFlag(kDeployParamsFlags, id, attribute.getBoolValue(), m_flags);
    }
    // The server name is optional and only its form is checked; no repository is asked whether the
    // server exists.
    if (!m_serverName.isEmpty()) {
        TControlValidator check;
        if (check.checkName(m_serverName, kServerObjectType, context.getOstream(), -1, nullptr) == 0)
            return -1;
    }
    return 0;
}

// ---- TDeployControl ----

TRepositoryBase* TDeployControl::m_pSrcReposit = nullptr;
// The static members are shared by all TDeployControl objects, so a call to init on one changes
// what the others work with. The repositories and the log are plain pointers that must stay alive
// while a file is read.
TRepositoryBase* TDeployControl::m_pTargReposit = nullptr;
zostream* TDeployControl::m_pOstream = nullptr;
QvUString TDeployControl::m_dtdPath;
// Holds the last result read completely, by whichever object; a failed read leaves it as it was.
std::unique_ptr<TDeployParams> TDeployControl::m_pDeployParams;

namespace {
// The names a deployment control file may give its document type.
constexpr const QvUChar* kDeployDTDName = u"depcntl.dtd";
// Either name is accepted in a file. The first is listed first in the calls below because the
// entity handler uses it for a document that declares no type.
constexpr const QvUChar* kDeployDTDOtherName = u"deploycntl.dtd";
}  // namespace

TDeployControl::TDeployControl() = default;
// Defined here, where the types held by the unique_ptr members are complete, as their deletion
// requires.
TDeployControl::~TDeployControl() = default;

// Without this call the document type path is empty, and getInputFromFile refuses every named file
// with 12454 before opening it.
void TDeployControl::init(TRepositoryBase* srcReposit, TRepositoryBase* targReposit, zostream* log,
                          const QvUString& dtdPath) {
    m_pSrcReposit = srcReposit;
    m_pTargReposit = targReposit;
    m_pOstream = log;
    m_dtdPath = dtdPath;
}

int TDeployControl::getInputFromFile(const QvUChar* fileName) {
    // No file means default parameters: the shared result is replaced by a fresh object and no
    // repository is needed.
    if (!fileName) {
        m_pDeployParams = std::make_unique<TDeployParams>();
        return 0;
    }
    const QvUString name(fileName);
    const QvUString dtd = findControlFileDTD(m_dtdPath, {kDeployDTDName, kDeployDTDOtherName});
    // Settled before the control file is touched, as there would be nothing to validate it
    // against.
    if (dtd.isEmpty()) {
        controlWriteLine(m_pOstream,
                         depcntlMessage(12454, m_dtdPath.isEmpty() ? QvUString(kDeployDTDName) : m_dtdPath));
        return -1;
    }
    m_pDOMModel = std::make_unique<TXMLDOMModel>(2);
    if (buildControlFileTree(*m_pDOMModel, name, dtd, {kDeployDTDName, kDeployDTDOtherName}, m_pOstream) != 0)
        return -1;
    TXMLDOMNode* root = m_pDOMModel->getXMLRootNode();
    // The document element is the one candidate: without DEPLOYPARAMS there is nothing to read,
    // and a caller left with only -1 could not tell that from a file it never found.
    if (!root || getElementIdByName(QvUString(root->getName())) != kDeployParamsElement) {
        controlWriteLine(m_pOstream, QvUString(u"The deployment control file ") + name +
                                         QvUString(u" has no DEPLOYPARAMS root element: nothing was read "
                                                   u"from it."));
        return -1;
    }
    // The parent id 0 is what the nesting table expects for the outermost element; left at another
    // value, the root would be refused.
    m_pCurrentParent = nullptr;
    m_currentParentId = 0;
    const int rc = handleElement(root);
    // After a failure this frees the partly built tree. After a success the pointer is already
    // empty, since handleElement has moved the tree into the shared result.
    m_pReading.reset();
    m_pCurrentParent = nullptr;
    m_currentParentId = 0;
    return rc;
}

// Handles one element and, through recursion, everything below it. The parent's object is finished
// and attached before the first child is read, because each child looks up its parent through the
// context and hands itself over to it.
int TDeployControl::handleElement(TXMLDOMNode* node) {
    if (!node || !m_pDOMModel) return -1;
    // Must outlive the context below, which only borrows the attribute list.
    std::unique_ptr<TXMLElementLite> element(m_pDOMModel->getXMLElement(node));
    if (!element) return -1;
    const int id = getElementIdByName(element->getName());
    // Nesting is checked here, not left to the document type: an element in the wrong place is
    // never attached to an object of another kind.
    if (!depcntlMayStandUnder(id, m_currentParentId)) {
        controlWriteLine(m_pOstream, depcntlMessage(32891, element->getName()));
        return -1;
    }
    TControlImportContext context(m_pSrcReposit, m_pTargReposit, element->getName(),
                                  &element->getXMLAttributes(), m_pOstream);
    context.setParent(m_pCurrentParent);
    // Holds the object while it may still be refused, so the return below deletes it when
    // constructUsing fails.
    std::unique_ptr<TControlObject> object(context.createObject(id));
    if (!object || object->constructUsing(context) != 0) return -1;
    // Kept as a plain pointer because both branches below release the unique_ptr, while the
    // children still need the object as their parent.
    TControlObject* self = object.get();
    if (id == kDeployParamsElement)
        m_pReading.reset(static_cast<TDeployParams*>(object.release()));
    else
        object.release();  // its parent owns it now

    std::vector<TXMLDOMNode*> children;
    node->getChildren(children, TXMLDOMNode::eXMLElementNode, nullptr);
    TControlObject* const outerParent = m_pCurrentParent;
    const int outerParentId = m_currentParentId;
    // The parent fields are set for each child and restored straight after it, also when it fails,
    // so that deeper levels of the recursion leave them as this one found them.
    for (TXMLDOMNode* child : children) {
        m_pCurrentParent = self;
        m_currentParentId = id;
        const int rc = handleElement(child);
        m_pCurrentParent = outerParent;
        m_currentParentId = outerParentId;
        // One refused child fails its parent too, and so on up to the root: a control file is
        // taken whole or not at all.
        if (rc != 0) return -1;
    }
    // Reached only after every child has succeeded, and only once per file, since the nesting
    // table allows this element nowhere but at the root.
    if (id == kDeployParamsElement) m_pDeployParams = std::move(m_pReading);
    return 0;
}
