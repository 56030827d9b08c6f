/*
 * Saves and restores the options of a folder comparison, changes them bit by bit and starts the
 * comparison. The setters fill the option words first; compareFolders then hands the target
 * repository the source repository and the options object itself. One field table drives both
 * archive directions.
 */
#include "reposit/compare/cmpbase.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"

// The options travel alone: their runtime record names TObject as the base.
QV_IMPLEMENT_SERIAL(RClientCompareObject, TObject, CLASSID_RClientCompareObject)

TCompareObjectManagerTemp::~TCompareObjectManagerTemp() = default;

// RClientCompareObject does not override this, so a call on an options object lands here and
// changes none of its state.
void TCompareObjectManagerTemp::resetAllSeqIds() {
    qvassert(__FILE__, __LINE__);
}

int TCompareObjectManagerTemp::compareFolders(unsigned, const QvUString&, unsigned, const QvUString&,
                                              zostream*) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

// A member missing here is neither written nor read back; the two repository pointers are left
// out.
const QvField<RClientCompareObject> RClientCompareObject::s_fields[] = {
    {1, &RClientCompareObject::matches},         {2, &RClientCompareObject::notFound},
    {3, &RClientCompareObject::outdated},        {4, &RClientCompareObject::isDeployFolders},
    {5, &RClientCompareObject::nonReusableMode}, {6, &RClientCompareObject::notFoundTag},
    {7, &RClientCompareObject::outdatedTag},     {8, &RClientCompareObject::matchTag},
    {9, &RClientCompareObject::displayOptions},  {10, &RClientCompareObject::compareDirection},
    {11, &RClientCompareObject::compareObjects},
};

RClientCompareObject::~RClientCompareObject() = default;

void RClientCompareObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RClientCompareObject::deserialize(QvArchive& ar, TObject*) {
    // The base part is read first because serialize writes it first; both orders must change
    // together.
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int RClientCompareObject::setCompareDirection(int direction) {
    if (direction != 1 && direction != 2) return 0;
    compareDirection = direction;
    return 1;
}

int RClientCompareObject::setDisplayOptions(unsigned bits, int set) {
    // With displayOptions 0x3, clearing 0x2 leaves 0x1: differences stay shown, matches do not.
    displayOptions = set ? (displayOptions | bits) : (displayOptions & ~bits);
    return 1;
}

int RClientCompareObject::setCompareObjects(unsigned bits, int set) {
    // Bits outside the enum are kept too, and any one of them makes isNoObjectSelected answer 0.
    compareObjects = set ? (compareObjects | bits) : (compareObjects & ~bits);
    return 1;
}

int RClientCompareObject::compareFolders(unsigned sourceFolderId, const QvUString& sourceFolderName,
                                         unsigned targetFolderId, const QvUString& targetFolderName,
                                         zostream* log) {
    // Options just read into a new object stop here until a target repository is assigned.
    if (!QVASSERT(targetRepository != nullptr)) return -1;
    const int rc = targetRepository->compareFolders(sourceFolderId, sourceFolderName, targetFolderId,
                                                    targetFolderName, log, sourceRepository, this, nullptr);
    // Any answer but -1 is flattened, so 3 becomes 0.
    return rc == -1 ? -1 : 0;
}

ICompareFetcher::~ICompareFetcher() = default;
