#pragma once
// The export query handler: questions that the library otherwise answers from the repository,
// bundled as hooks a client may override when it exports or validates objects from another
// store. The library makes a default handler at load; a client installs its own subclass.

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepositObject;
class TRepSource;
class TRepTarget;
class TSourceField;
class TTargetField;
class TTableField;
class TGenericObject;
class TMapTargetInfo;
class TWidgetInstance;
class TRepObjectAttr;
class TLoaderMapping;
class TRouterWidget;
class TRepWidget;
class zostream;

class TQueryHandler {
  public:
    TQueryHandler() = default;
    TQueryHandler(const TQueryHandler&) = default;
    TQueryHandler& operator=(const TQueryHandler&) = default;
    // Clients derive from the handler; the library itself never deletes one.
    virtual ~TQueryHandler() = default;

    // The sources (targets) that the object refers to through foreign keys, appended to the
    // caller's list; done becomes 1 unless the call fails early. The caller owns each target; a
    // source belongs to its database definition (getDBD), which the caller owns and deletes in
    // its place.
    [[nodiscard]] virtual int getSourceDependencies(TRepSource* source,
                                                    RWTPtrOrderedVector<TRepSource>& sources, int& done);
    [[nodiscard]] virtual int getTargetDependencies(TRepTarget* target,
                                                    RWTPtrOrderedVector<TRepTarget>& targets, int& done);
    // What a foreign-key field refers to: field, table and database-definition names.
    virtual int getSourceFKInfo(TSourceField* field, QvUString& fieldName, QvUString& tableName,
                                QvUString& dbdName);
    virtual int getTargetFKInfo(TTargetField* field, QvUString& fieldName, QvUString& tableName);
    // New copies owned by the caller, or null.
    virtual TRepositoryBase* deepCopy(TRepositoryBase* repository);
    virtual TRepositObject* deepCopy(TRepositObject* object);
    virtual int setDefaultFields(TRepTarget* target);
    virtual int setDefaultFields(TRepSource* source);
    virtual int parseSessFileDelimiters(QvUString delimiters, QvUString& parsed, int flag);
    virtual TRepositObject* fetchActualObject(const QvUString& name, const QvUString& folderName, unsigned objectType,
                                              unsigned objectSubType, TRepositoryBase* repository);
    virtual int validateObject(TRepositObject* object, QvUString& message, int& valid);
    [[nodiscard]] virtual int fetchSourcesInMapping(RWTPtrOrderedVector<TGenericObject>& sources,
                                                    unsigned mappingId, TRepositoryBase* repository);
    virtual int isRelationalSource(unsigned sourceType);
    virtual int hideAttribute(const RWTPtrOrderedVector<TMapTargetInfo>& targetInfo, TWidgetInstance* instance,
                              TRepObjectAttr* attribute, int flag, int flag2);
    virtual int hidePartitionAttribute(TWidgetInstance* instance, TRepObjectAttr* attribute, int flag);
    virtual int isWidgetOfDSQType(unsigned widgetType);
    // Deletes every object of the list and empties it.
    virtual void cleanUp(RWTPtrOrderedVector<TRepositObject>& objects);
    virtual int regenerateWidgetsAndLinks(TLoaderMapping* mapping, zostream* log);
    [[nodiscard]] virtual int updateRouterPorts(TRouterWidget* router);
    [[nodiscard]] virtual int validateWidgetInfo(TRepWidget* widget, zostream* log, int flag);
    virtual int isFilePartitionAttribute(unsigned attrId);
    virtual unsigned getMappingId(const QvUString& name, const QvUString& folderName, unsigned& id, int& flag);

  protected:
    // The referenced field's names, from the repository that answers for the field's table;
    // sourceSide 1 for source fields, 0 for target fields.
    int getRefFieldInfo(int sourceSide, TTableField* field, QvUString& fieldName, QvUString& tableName,
                        QvUString& dbdName);
};

// Installs handler (which must not be null) and returns the previous one; the caller keeps
// ownership of both.
TQueryHandler* setExportQueryHandler(TQueryHandler* handler);
TQueryHandler* getExportQueryHandler();
