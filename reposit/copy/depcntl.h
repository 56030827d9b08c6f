#pragma once
// The deployment control file: a document that says how a folder or a deployment group is to be
// deployed without a user (new folder name, folder to replace, shared folders to map onto
// others, labels, copy and retain options, default server), its reader TDeployControl, and the
// tree of control objects the reader builds, which the host queries while it answers the
// deployment's questions.
//
// The reader takes the file as outside input: bounded in size and elements, validated against
// the document type the host installed, and every element checked under its parent itself, so
// an element in the wrong place fails the read (32891) and is never attached. A failed read
// frees what it built and leaves the current parameters as they were.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "reposit/copy/cntlvalid.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;
class TXMLDOMModel;
class TXMLDOMNode;
class zostream;
template <class T>
struct QvField;

enum : unsigned short {
    CLASSID_TControlObject = 6070,
    CLASSID_TDeployFolderParams = 6071,
    CLASSID_TDeployReplaceFolder = 6072,
    CLASSID_TDeployOverrideFolder = 6073,
    CLASSID_TDeployGroupParams = 6074,
    CLASSID_TDeployLabelPair = 6075,
    CLASSID_TDeployParams = 6076,
};

// Element ids of the control file's vocabulary.
enum : int {
    kDeployLabelPairElement = 151,       // APPLYLABEL
    kDeployFolderElement = 152,          // DEPLOYFOLDER
    kDeployGroupElement = 153,           // DEPLOYGROUP
    kDeployOverrideFolderElement = 154,  // OVERRIDEFOLDER
    kDeployParamsElement = 155,          // DEPLOYPARAMS
    kDeployReplaceFolderElement = 156,   // REPLACEFOLDER
};

// Folder types of an override.
enum : uint32_t { kDeployLocalFolder = 1, kDeployGlobalFolder = 2 };

// One element of a control file, built from its element. Not copyable: it owns its children.
class TControlObject : public TObject {
    QV_DECLARE_SERIAL(TControlObject)

  public:
    ~TControlObject() override = default;
    TControlObject(const TControlObject&) = delete;
    TControlObject& operator=(const TControlObject&) = delete;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Reads the element's attributes, checks them and attaches the object to its parent: 0, or
    // -1 (with the check's message written) leaving the object unattached.
    [[nodiscard]] virtual int constructUsing(TControlImportContext& context) = 0;

  protected:
    TControlObject() = default;
};

class TDeployOverrideFolder : public TControlObject {
    QV_DECLARE_SERIAL(TDeployOverrideFolder)

  public:
    TDeployOverrideFolder() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;
    // Same source folder type and source folder names equal ignoring case.
    virtual int operator==(const TDeployOverrideFolder& other) const;
    // By source folder type, then source folder name (case-sensitive).
    virtual bool operator<(const TDeployOverrideFolder& other) const;

    const QvUString& getSrcFolderName() const { return m_srcFolderName; }
    uint32_t getSrcFolderType() const { return m_srcFolderType; }
    const QvUString& getTargFolderName() const { return m_targFolderName; }
    uint32_t getTargFolderType() const { return m_targFolderType; }
    int isUsed() const { return m_isUsed; }
    void setUsed(int used) { m_isUsed = used; }
    // 8 when modified manually, else 0.
    uint32_t isManuallyModified() const { return m_flags & 8u; }
    void set(const QvUString& srcName, uint32_t srcType, const QvUString& targName, uint32_t targType,
             uint32_t flags = 0) {
        m_srcFolderName = srcName;
        m_srcFolderType = srcType;
        m_targFolderName = targName;
        m_targFolderType = targType;
        m_flags = flags;
    }

  private:
    QvUString m_srcFolderName;
    uint32_t m_srcFolderType = kDeployLocalFolder;
    QvUString m_targFolderName;
    uint32_t m_targFolderType = kDeployLocalFolder;
    int m_isUsed = 0;      // not written
    uint32_t m_flags = 0;  // 8 modified manually; not written
    static const QvField<TDeployOverrideFolder> s_fields[];
};

using TDeployOverrideList = RWTPtrOrderedVector<TDeployOverrideFolder>;

// The override folders under one element, with a look-up of the entries already there so that
// a long list is checked for duplicates in log n.
class TDeployOverrideIndex {
  public:
    // Takes folder into list unless an equal entry is there: 0, or -1 (nothing taken).
    [[nodiscard]] int addUnique(TDeployOverrideList& list, TDeployOverrideFolder* folder);

  private:
    std::set<std::pair<uint32_t, std::u16string>> m_keys;
    size_t m_indexed = 0;  // entries of the list the keys cover
};

class TDeployReplaceFolder : public TControlObject {
    QV_DECLARE_SERIAL(TDeployReplaceFolder)

  public:
    TDeployReplaceFolder() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;

    const QvUString& getFolderName() const { return m_folderName; }
    uint32_t retainMapVarPerVals() const { return m_flags & 1u; }
    uint32_t retainWfVarPerVals() const { return m_flags & 2u; }
    uint32_t retainWfSessLogs() const { return m_flags & 4u; }
    uint32_t manuallyModified() const { return m_flags & 8u; }

  private:
    QvUString m_folderName;
    uint32_t m_flags = 2;
    static const QvField<TDeployReplaceFolder> s_fields[];
};

class TDeployFolderParams : public TControlObject {
    QV_DECLARE_SERIAL(TDeployFolderParams)

  public:
    TDeployFolderParams();
    ~TDeployFolderParams() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;

    const QvUString& getNewFolderName() const { return m_newFolderName; }
    int isCopyAsReadOnly() const { return m_copyAsReadOnly; }
    TDeployReplaceFolder* getReplaceFolder() const { return m_pReplaceFolder; }
    // Takes folder, freeing the one it replaces.
    void setReplaceFolder(TDeployReplaceFolder* folder);
    TDeployOverrideList* getOverrideFolders() const { return m_pOverrideFolders.get(); }
    // Takes folder unless an equal one is listed: 0, or -1.
    [[nodiscard]] int addOverrideFolder(TDeployOverrideFolder* folder);

  private:
    QvUString m_newFolderName;
    int m_copyAsReadOnly = 1;
    TDeployReplaceFolder* m_pReplaceFolder = nullptr;         // owned
    std::unique_ptr<TDeployOverrideList> m_pOverrideFolders;  // owned with its entries
    TDeployOverrideIndex m_overrideIndex;
    static const QvField<TDeployFolderParams> s_fields[];
};

class TDeployLabelPair : public TControlObject {
    QV_DECLARE_SERIAL(TDeployLabelPair)

  public:
    TDeployLabelPair() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;

    const QvUString& getSrcLabelName() const { return m_srcLabelName; }
    const QvUString& getTargLabelName() const { return m_targLabelName; }
    int isSrcMoveLabel() const { return m_srcMoveLabel; }
    int isTargMoveLabel() const { return m_targMoveLabel; }
    uint32_t getTargLabelId() const { return m_targLabelId; }

  private:
    QvUString m_srcLabelName;
    QvUString m_targLabelName;
    int m_srcMoveLabel = 0;
    int m_targMoveLabel = 0;
    uint32_t m_targLabelId = 0;  // found while reading
    static const QvField<TDeployLabelPair> s_fields[];
};

class TDeployGroupParams : public TControlObject {
    QV_DECLARE_SERIAL(TDeployGroupParams)

  public:
    TDeployGroupParams();
    ~TDeployGroupParams() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;

    int isClearSrcDepGrp() const { return m_clearSrcDepGrp; }
    TDeployLabelPair* getLabelPair() const { return m_pLabelPair; }
    // Takes pair, freeing the one it replaces.
    void setLabelPair(TDeployLabelPair* pair);
    TDeployOverrideList* getOverrideFolders() const { return m_pOverrideFolders.get(); }
    [[nodiscard]] int addOverrideFolder(TDeployOverrideFolder* folder);

  private:
    int m_clearSrcDepGrp = 0;
    TDeployLabelPair* m_pLabelPair = nullptr;  // owned
    std::unique_ptr<TDeployOverrideList> m_pOverrideFolders;
    TDeployOverrideIndex m_overrideIndex;
    static const QvField<TDeployGroupParams> s_fields[];
};

// The parameters of one deployment; every query answers its default when the part of the tree
// it reads is missing.
class TDeployParams : public TControlObject {
    QV_DECLARE_SERIAL(TDeployParams)

  public:
    // Bits of the flags word; the default has 0x01, 0x10, 0x40 and 0x80 set.
    enum : uint32_t {
        kCopyProgramInfo = 0x01,
        kCopyMapVarPerVals = 0x02,
        kCopyWfVarPerVals = 0x04,
        kCopyWfSessLogs = 0x08,
        kCopyDependency = 0x10,
        kLatestVersionOnly = 0x20,
        kRetainGeneratedVal = 0x40,
        kRetainServerNetVals = 0x80,
        kDefaultFlags = 0xD1,
    };

    TDeployParams() = default;
    ~TDeployParams() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int constructUsing(TControlImportContext& context) override;

    uint32_t getFlags() const { return m_flags; }
    TDeployFolderParams* getFolderParams() const { return m_pFolderParams; }
    TDeployGroupParams* getGroupParams() const { return m_pGroupParams; }
    // Each takes what it is given, freeing what it replaces.
    void setFolderParams(TDeployFolderParams* params);
    void setGroupParams(TDeployGroupParams* params);

    const QvUString& getServerName() const { return m_serverName; }
    const QvUString& getNewName() const;
    int isFolderReadOnly() const { return m_pFolderParams ? m_pFolderParams->isCopyAsReadOnly() : 1; }
    const QvUString& getReplacedFolderName() const;
    uint32_t retainMapVarPerVals() const { return replace() ? replace()->retainMapVarPerVals() : 0; }
    uint32_t retainWfVarPerVals() const { return replace() ? replace()->retainWfVarPerVals() : 1; }
    uint32_t retainWfSessLogs() const { return replace() ? replace()->retainWfSessLogs() : 0; }
    uint32_t isManuallyModified() const { return replace() ? replace()->manuallyModified() : 0; }
    uint32_t copyProgramInfo() const { return m_flags & kCopyProgramInfo; }
    uint32_t copyMapVarPerVals() const { return m_flags & kCopyMapVarPerVals; }
    uint32_t copyWfVarPerVals() const { return m_flags & kCopyWfVarPerVals; }
    uint32_t copyWfSessLogs() const { return m_flags & kCopyWfSessLogs; }
    uint32_t copyDependency() const { return m_flags & kCopyDependency; }
    uint32_t isLatestVersionOnly() const { return m_flags & kLatestVersionOnly; }
    uint32_t retainGeneratedVal() const { return m_flags & kRetainGeneratedVal; }
    uint32_t retainServerNetVals() const { return m_flags & kRetainServerNetVals; }
    // The folder parameters' list, else the group parameters', else null.
    TDeployOverrideList* getOverrideFolders() const;
    const QvUString& getSrcLabelName() const;
    const QvUString& getTargLabelName() const;
    uint32_t getTargLabelId() const { return label() ? label()->getTargLabelId() : 0; }
    int isSrcMoveLabel() const { return label() ? label()->isSrcMoveLabel() : 0; }
    int isTargMoveLabel() const { return label() ? label()->isTargMoveLabel() : 0; }
    int isClearSrcDepGrp() const { return m_pGroupParams ? m_pGroupParams->isClearSrcDepGrp() : 0; }

  private:
    TDeployReplaceFolder* replace() const {
        return m_pFolderParams ? m_pFolderParams->getReplaceFolder() : nullptr;
    }
    TDeployLabelPair* label() const { return m_pGroupParams ? m_pGroupParams->getLabelPair() : nullptr; }

    QvUString m_serverName;
    uint32_t m_flags = kDefaultFlags;
    TDeployFolderParams* m_pFolderParams = nullptr;  // owned
    TDeployGroupParams* m_pGroupParams = nullptr;    // owned
    static const QvField<TDeployParams> s_fields[];
};

// Reads a deployment control file into a TDeployParams tree. The repositories, the log, the
// document type and the current parameters are process-wide: one control file is read and used
// at a time, on the host's thread.
class TDeployControl {
  public:
    TDeployControl();
    ~TDeployControl();
    TDeployControl(const TDeployControl&) = delete;
    TDeployControl& operator=(const TDeployControl&) = delete;

    // Must precede getInputFromFile. The repositories and the log (may be null) are borrowed.
    // dtdPath is the document type file, or a directory that holds it as "depcntl.dtd" or
    // "deploycntl.dtd"; without one a named control file is refused.
    static void init(TRepositoryBase* srcReposit, TRepositoryBase* targReposit, zostream* log,
                     const QvUString& dtdPath = QvUString());
    // Reads the file: 0 with new current parameters (the previous ones freed), or -1 leaving
    // them as they were. A null name gives parameters with every default.
    [[nodiscard]] int getInputFromFile(const QvUChar* fileName);
    // Builds the control object of node, attached to the current parent, and those of its
    // children: 0 or -1.
    [[nodiscard]] int handleElement(TXMLDOMNode* node);

    // The parameters of the last good read; a later good read frees them.
    static TDeployParams* getDeployParams() { return m_pDeployParams.get(); }
    static zostream* getOutputStream() { return m_pOstream; }

  private:
    std::unique_ptr<TXMLDOMModel> m_pDOMModel;
    TControlObject* m_pCurrentParent = nullptr;
    int m_currentParentId = 0;                  // element id of m_pCurrentParent; 0 at the top
    std::unique_ptr<TDeployParams> m_pReading;  // the tree a read is building

    static TRepositoryBase* m_pSrcReposit;
    static TRepositoryBase* m_pTargReposit;
    static zostream* m_pOstream;
    static QvUString m_dtdPath;
    static std::unique_ptr<TDeployParams> m_pDeployParams;
};
