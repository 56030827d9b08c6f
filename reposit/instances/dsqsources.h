#pragma once
// What the two qualifiers that keep a list of source instances (the relational source qualifier
// and the ERP source qualifier) share about that list.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TSourceInstance;
class TWidgetInstance;
class TWidgetDependency;
class TXMLNode;
class TImportContext;
class TPartitionKeyRange;
class TPartitionType;
class TRepObjectAttr;

namespace dsqsources {

// Bit of the copy flags under which two lists are compared by identity.
constexpr int kCompareByIdentity = 2;

// 1 when each list has a counterpart for every instance of the other: the same object under
// kCompareByIdentity, else an instance of the same name (ignoring case) and widget type.
int sameSourceInstances(const RWTValOrderedVector<TSourceInstance*>& a,
                        const RWTValOrderedVector<TSourceInstance*>& b, int copyFlags);

// Two parts of a query joined by separator, each in parentheses, so that an OR inside either part
// cannot bind across the join: "(first)" separator "(second)". An empty part adds nothing and the
// other stays as written.
QvUString joinQueryParts(const QvUString& first, const QvUString& separator, const QvUString& second);

using SourceList = RWTValOrderedVector<TSourceInstance*>;

// ---- the query and partitioning ----
// The query that three attributes of root make: first alone when it is set (kind: its id);
// otherwise second and third joined with " AND " (kind: the id of second when it is set, else of
// third); kind 0 and an empty text when none is set.
void attributeQuery(TRepObjectAttr* root, uint32_t first, uint32_t second, uint32_t third, uint32_t& kind,
                    QvUString& text);
// Key range joins list when one of owner's database types is relational.
void appendKeyRangeIfRelational(const TWidgetInstance& owner, RWTValOrderedVector<TPartitionType>& list);

// Element id of "ASSOCIATED_SOURCE_INSTANCE", the child of the instance element that names a
// source the qualifier reads; also the id of the datum that parks a name until the mapping is
// read whole.
constexpr int kAssociatedSourceElement = 0;

// ---- the source list; owner is the qualifier that keeps it ----
// Appends source unless held; a change to what the qualifier reads invalidates the sessions of
// its mapping.
void insertSource(TWidgetInstance& owner, SourceList& sources, TSourceInstance* source);
// 1 when source was held and is removed (sessions invalidated as above), else 0.
int deleteSource(TWidgetInstance& owner, SourceList& sources, TSourceInstance* source);
// 1 when held (null is reported).
int containsSource(const SourceList& sources, const TSourceInstance* source);
// The held source with that instance id, or null (id 0 is reported).
TSourceInstance* containsSource(const SourceList& sources, uint32_t instanceId);
// After the owner took a link: the instance at the link's other end joins the sources when it is
// a source instance. A link that touches neither end is reported when reportStranger. Nothing
// without a mapping.
void noteLinkedSource(TWidgetInstance& owner, SourceList& sources, TWidgetDependency* link,
                      bool reportStranger);
// Appends each source to out, which is emptied first.
void inputInstances(const SourceList& sources, RWTValOrderedVector<TWidgetInstance*>& out);
// Appends the database type of each source's definition unless out holds it already.
void appendDbTypes(const SourceList& sources, RWTValOrderedVector<uint32_t>& out);

// ---- sources related by keys ----
// The sources linked into owner (each once, in link order), then their related sources into
// related, which is emptied first.
void buildSourceList(TWidgetInstance& owner, SourceList& related);
// Every instance reachable from a seed along the back edges of the mapping's key graph,
// breadth first from each seed in turn, each once; out is emptied first.
void relatedSources(TWidgetInstance& owner, const SourceList& seeds, SourceList& out);

// ---- XML ----
// An "ASSOCIATED_SOURCE_INSTANCE" child under instanceNode per source, in order: 0.
[[nodiscard]] int exportSources(const SourceList& sources, TXMLNode& instanceNode);
// Reads the current "ASSOCIATED_SOURCE_INSTANCE" element: a source the mapping already has joins
// the list; a name not known yet is parked on the context under owner. Returns owner.
TWidgetInstance* readSourceElement(TWidgetInstance& owner, SourceList& sources, TImportContext* context);
// Resolves a name parked by readSourceElement once the mapping is read: the source instance of
// that name joins the list unless held. 1 when it joined, else 0 (an unknown name is dropped).
int resolveSourceName(TWidgetInstance& owner, SourceList& sources, const QvUString& name);

// ---- sessions ----
// The key ranges of the session partition partitionId of the session instance owner is bound to.
void sourceKeyRange(TWidgetInstance& owner, uint32_t partitionId,
                    RWTValOrderedVector<TPartitionKeyRange*>* ranges, uint32_t& count);

}  // namespace dsqsources
