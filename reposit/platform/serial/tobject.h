#pragma once
// Runtime classes: the root of every serialisable object, its class record and the registry that
// re-creates objects by class id.
//
// A serialisable class declares its runtime class in its header with one line and registers it in
// its .cpp with one line:
//
//     class TFoo : public TBar {
//         QV_DECLARE_SERIAL(TFoo)
//     public:
//         void serialize(QvArchive& ar) const override;
//         void deserialize(QvArchive& ar, TObject* parent) override;
//         ...
//     };
//
//     QV_IMPLEMENT_SERIAL(TFoo, TBar, 417)          // in tfoo.cpp
//
// A class whose C++ base is not serialisable names TObject as its base. A class that cannot be
// instantiated uses QV_IMPLEMENT_SERIAL_ABSTRACT (no creation function). A class written under
// another class's id (a writer-side "part" that the reader re-creates as the other class) uses
// QV_IMPLEMENT_SERIAL_PART(TFooPart, TFoo): its record takes TFoo's id and reports TFoo as its
// base, and the registry keeps answering TFoo for that id.

#include <cstdint>
#include <new>
#include <vector>

class QvArchive;
class TObject;
class TRepCacheId;
class TRepAgentCache;

// The class record. Plain data so that every record is constant-initialised: records are
// complete before any dynamic initialiser (and so any registration) runs.
struct TRuntimeClass {
    const char* m_lpszClassName;            // 8-bit class name
    unsigned short m_wClassId;              // 0: never created by id
    TObject* (*m_pfnCreateObject)();        // null for abstract classes
    TRuntimeClass* (*m_pfnGetBaseClass)();  // null only for TObject

    // A new default-constructed instance, or null when the class has no creation function or
    // allocation fails. The caller owns the object.
    TObject* CreateObject() const;
    // 1 when this class is baseClass or reaches it through the registered base-class functions.
    int IsDerivedFrom(const TRuntimeClass* baseClass) const;
    TRuntimeClass* getBaseClass() const { return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr; }
    const char* getClassName() const { return m_lpszClassName; }
    unsigned short getClassId() const { return m_wClassId; }
};

class TObject {
  public:
    static TRuntimeClass classTObject;

    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;

    // The virtual operations, in this order; classes rely on the order being stable.
    virtual TRuntimeClass* GetRuntimeClass() const;
    virtual ~TObject();
    // The root part of every object carries no data: it writes and reads nothing. Defined here so
    // that every class's call to its root part compiles to nothing rather than a call into the
    // library for each object read or written.
    virtual void serialize(QvArchive&) const {}
    virtual void deserialize(QvArchive&, TObject*) {}
    // Agent-cache hooks; the root answers "not cached" and keeps no key.
    virtual int isRACachingSupported() const;
    virtual TRepCacheId* getCacheId() const;
    virtual void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id);
    virtual void setObjectRACached(int cached);
    virtual int isObjectRACached() const;
    // Same class, compared by class name.
    virtual int IsInstanceOf(const TRuntimeClass* rtClass) const;
    // Same class or a registered descendant of it (follows the base-class functions, not C++
    // inheritance).
    virtual int IsKindOf(const TRuntimeClass* rtClass) const;

    static TObject* CreateObject();

  protected:
    static TRuntimeClass* _GetBaseClass();
};

// The registry of class records by id. It lives in a function-local static, so registrations
// from any translation unit may run in any order.
class QvRuntimeClassManager {
  public:
    // The record registered under classId: the first primary record, else the first record
    // completed from another class; null for id 0 or an unknown id.
    static TRuntimeClass* getRuntimeClass(unsigned short classId);
    // The first record registered under this class name, or null.
    static TRuntimeClass* getRuntimeClass(const char* className);
    // 1 while the registry exists and every registration was accepted.
    static int isInValidState();
    // Every registered record, in registration order (tests walk it to round-trip each class).
    static std::vector<TRuntimeClass*> getRegisteredClasses();

    // secondary: the record was completed from another class and shares its id.
    static void registerClass(TRuntimeClass* rtClass, bool secondary = false);
    static void unregisterClass(TRuntimeClass* rtClass);
};

// Enters a record into the registry when constructed (at load) and removes it when destroyed.
class QvRunTimeRegistration {
  public:
    explicit QvRunTimeRegistration(TRuntimeClass* rtClass, bool secondary = false);
    // Completes rtClass from primary before registering it: it takes primary's class id, keeps
    // its own creation function and reports primary as its base class.
    QvRunTimeRegistration(TRuntimeClass* rtClass, TObject* (*createFn)(), TRuntimeClass* (*baseFn)(),
                          const TRuntimeClass* primary);
    ~QvRunTimeRegistration();
    QvRunTimeRegistration(const QvRunTimeRegistration&) = delete;
    QvRunTimeRegistration& operator=(const QvRunTimeRegistration&) = delete;

  private:
    TRuntimeClass* m_class;
    bool m_registered;  // guards against a second removal
};

// In the class body. Leaves the access at public.
#define QV_DECLARE_SERIAL(ClassName)                 \
  public:                                            \
    static TRuntimeClass class##ClassName;           \
    static QvRunTimeRegistration s_runtimeMgrRegObj; \
    static TObject* CreateObject();                  \
    static const TRuntimeClass* staticRuntimeClass() \
    {                                                \
        return &class##ClassName;                    \
    }                                                \
    TRuntimeClass* GetRuntimeClass() const override; \
                                                     \
  protected:                                         \
    static TRuntimeClass* _GetBaseClass();           \
                                                     \
  public:

#define QV_IMPLEMENT_SERIAL_COMMON_(ClassName, BaseClassName) \
    TRuntimeClass* ClassName::_GetBaseClass() {               \
        return &BaseClassName::class##BaseClassName;          \
    }                                                         \
    TRuntimeClass* ClassName::GetRuntimeClass() const {       \
        return &ClassName::class##ClassName;                  \
    }

// In the class's .cpp: the record, its functions and its registration at load.
#define QV_IMPLEMENT_SERIAL(ClassName, BaseClassName, classId)                                         \
    TRuntimeClass ClassName::class##ClassName = {#ClassName, static_cast<unsigned short>(classId),     \
                                                 &ClassName::CreateObject, &ClassName::_GetBaseClass}; \
    TObject* ClassName::CreateObject() {                                                               \
        return new (std::nothrow) ClassName;                                                           \
    }                                                                                                  \
    QV_IMPLEMENT_SERIAL_COMMON_(ClassName, BaseClassName)                                              \
    QvRunTimeRegistration ClassName::s_runtimeMgrRegObj(&ClassName::class##ClassName);

// A class that is never instantiated by id (abstract): no creation function.
#define QV_IMPLEMENT_SERIAL_ABSTRACT(ClassName, BaseClassName, classId)                                     \
    TRuntimeClass ClassName::class##ClassName = {#ClassName, static_cast<unsigned short>(classId), nullptr, \
                                                 &ClassName::_GetBaseClass};                                \
    TObject* ClassName::CreateObject() {                                                                    \
        return nullptr;                                                                                     \
    }                                                                                                       \
    QV_IMPLEMENT_SERIAL_COMMON_(ClassName, BaseClassName)                                                   \
    QvRunTimeRegistration ClassName::s_runtimeMgrRegObj(&ClassName::class##ClassName);

// A class written and read under PrimaryClassName's id: its record starts with id 0 and no
// functions and is completed when registered (the primary's id, its own creation function, the
// primary as base). The registry keeps answering the primary for that id.
#define QV_IMPLEMENT_SERIAL_PART(ClassName, PrimaryClassName)                                                \
    TRuntimeClass ClassName::class##ClassName = {#ClassName, 0, nullptr, nullptr};                           \
    TObject* ClassName::CreateObject() {                                                                     \
        return new (std::nothrow) ClassName;                                                                 \
    }                                                                                                        \
    QV_IMPLEMENT_SERIAL_COMMON_(ClassName, PrimaryClassName)                                                 \
    QvRunTimeRegistration ClassName::s_runtimeMgrRegObj(&ClassName::class##ClassName,                        \
                                                        &ClassName::CreateObject, &ClassName::_GetBaseClass, \
                                                        &PrimaryClassName::class##PrimaryClassName);

// The record of a class, as a pointer: RUNTIME_CLASS(TFoo) == &TFoo::classTFoo.
#define QV_RUNTIME_CLASS(ClassName) (&ClassName::class##ClassName)
