#include "reposit/copy/rescflts.h"

#include "reposit/deployment/trepqry.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TResolution, TObject, CLASSID_TResolution)
QV_IMPLEMENT_SERIAL(TQryResolution, TResolution, CLASSID_TQryResolution)
QV_IMPLEMENT_SERIAL(TLabelResolution, TResolution, CLASSID_TLabelResolution)
QV_IMPLEMENT_SERIAL(TTypeResolution, TResolution, CLASSID_TTypeResolution)
QV_IMPLEMENT_SERIAL(TConflictsByFolder, TObject, CLASSID_TConflictsByFolder)
QV_IMPLEMENT_SERIAL(TApplyConflicts, TObject, CLASSID_TApplyConflicts)
QV_IMPLEMENT_SERIAL(TConfigInfo, TObject, CLASSID_TConfigInfo)

#define RESCFLTS_ARCHIVE(Class, Base)                  \
    void Class::serialize(QvArchive& ar) const {       \
        Base::serialize(ar);                           \
        qvWriteBlock(ar, *this, s_fields);             \
    }                                                  \
    void Class::deserialize(QvArchive& ar, TObject*) { \
        Base::deserialize(ar, nullptr);                \
        qvReadBlock(ar, *this, s_fields);              \
    }

// ---- resolutions ----

const QvField<TResolution> TResolution::s_fields[] = {
    {1, &TResolution::m_resolution},
    {2, &TResolution::m_secondValue},
};
RESCFLTS_ARCHIVE(TResolution, TObject)

TQryResolution::TQryResolution(uint32_t resolution, TRepQuery* query)
    : TResolution(resolution), m_pQuery(query) {}

TQryResolution::~TQryResolution() {
    delete m_pQuery;
}

// The query is claimed as a TRepQuery: an object of any other class fails the read.
const QvField<TQryResolution> TQryResolution::s_fields[] = {
    qvField<&TQryResolution::m_pQuery>(1, qvIfNotEmpty),
};
RESCFLTS_ARCHIVE(TQryResolution, TResolution)

const QvField<TLabelResolution> TLabelResolution::s_fields[] = {
    {1, &TLabelResolution::m_labelName},
};
RESCFLTS_ARCHIVE(TLabelResolution, TResolution)

const QvField<TTypeResolution> TTypeResolution::s_fields[] = {
    {1, &TTypeResolution::m_objectType},
};
RESCFLTS_ARCHIVE(TTypeResolution, TResolution)

// ---- named objects ----

TConfigInfo::TConfigInfo(const QvUString& objectName, const QvUChar* dbdName, uint32_t objectType,
                         uint32_t objectSubtype, uint32_t resolution)
    : m_objectName(objectName),
      m_pDbdName(dbdName ? std::make_unique<QvUString>(dbdName) : nullptr),
      m_objectType(objectType),
      m_objectSubtype(objectSubtype),
      m_resolution(resolution) {}

TConfigInfo::TConfigInfo(const TConfigInfo& other)
    : TObject(other),
      m_objectName(other.m_objectName),
      m_pDbdName(other.m_pDbdName ? std::make_unique<QvUString>(*other.m_pDbdName) : nullptr),
      m_objectType(other.m_objectType),
      m_objectSubtype(other.m_objectSubtype),
      m_resolution(other.m_resolution) {}

TConfigInfo& TConfigInfo::operator=(const TConfigInfo& other) {
    if (this != &other) {
        m_objectName = other.m_objectName;
        m_pDbdName = other.m_pDbdName ? std::make_unique<QvUString>(*other.m_pDbdName) : nullptr;
        m_objectType = other.m_objectType;
        m_objectSubtype = other.m_objectSubtype;
        m_resolution = other.m_resolution;
    }
    return *this;
}

TConfigInfo::~TConfigInfo() = default;

// The database-definition name is a text that may be absent, which a plain text field cannot
// tell from an empty one.
struct TConfigInfoFields {
    static void write(QvArchive& ar, const TConfigInfo& o, short tag) { ar.writeString(tag, *o.m_pDbdName); }
    static void read(QvArchive& ar, TConfigInfo& o) {
        auto text = std::make_unique<QvUString>();
        if (ar.readString(*text) == 0) o.m_pDbdName = std::move(text);
    }
    static bool isEmpty(const TConfigInfo& o) { return !o.m_pDbdName; }
    static constexpr QvFieldOps<TConfigInfo> s_dbdName{&write, &read, &isEmpty};
};

const QvField<TConfigInfo> TConfigInfo::s_fields[] = {
    {1, &TConfigInfo::m_objectName}, {2, &TConfigInfoFields::s_dbdName, qvIfNotEmpty},
    {3, &TConfigInfo::m_objectType}, {4, &TConfigInfo::m_objectSubtype},
    {5, &TConfigInfo::m_resolution},
};
RESCFLTS_ARCHIVE(TConfigInfo, TObject)

// ---- folders and the whole record ----

TConflictsByFolder::~TConflictsByFolder() {
    if (m_pConfigs) m_pConfigs->clearAndDestroy();
    m_readConfigs.clearAndDestroy();
}

void TConflictsByFolder::appendConfig(TConfigInfo* config) {
    if (!m_pConfigs) m_pConfigs = std::make_unique<RWTPtrOrderedVector<TConfigInfo>>();
    m_pConfigs->append(config);
}

void TConflictsByFolder::appendReadConfig(TConfigInfo* config) {
    if (!m_pConfigs) m_pConfigs = std::make_unique<RWTPtrOrderedVector<TConfigInfo>>();
    m_readConfigs.append(config);
}

const QvField<TConflictsByFolder> TConflictsByFolder::s_fields[] = {
    {1, &TConflictsByFolder::m_folderId},
    qvField<&TConflictsByFolder::m_pConfigs>(2, qvIfNotEmpty),
};
RESCFLTS_ARCHIVE(TConflictsByFolder, TObject)

TApplyConflicts::~TApplyConflicts() {
    if (m_pResolutions) m_pResolutions->clearAndDestroy();
    if (m_pFolderConflicts) m_pFolderConflicts->clearAndDestroy();
}

void TApplyConflicts::appendResolution(TResolution* resolution) {
    if (!m_pResolutions) m_pResolutions = std::make_unique<RWTPtrOrderedVector<TResolution>>();
    m_pResolutions->append(resolution);
}

void TApplyConflicts::appendFolderConflicts(TConflictsByFolder* conflicts) {
    if (!m_pFolderConflicts) m_pFolderConflicts = std::make_unique<RWTPtrOrderedVector<TConflictsByFolder>>();
    m_pFolderConflicts->append(conflicts);
}

const QvField<TApplyConflicts> TApplyConflicts::s_fields[] = {
    qvField<&TApplyConflicts::m_pResolutions>(1, qvIfNotEmpty),
    qvField<&TApplyConflicts::m_pFolderConflicts>(2, qvIfNotEmpty),
    {3, &TApplyConflicts::m_defaultResolution},
};
RESCFLTS_ARCHIVE(TApplyConflicts, TObject)
#undef RESCFLTS_ARCHIVE
