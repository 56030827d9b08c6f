/*
 * Checks template objects: identity, the query for the last saved time, attributes taken from a
 * type registry, and copying and archiving. A registry repository supplies one type with two
 * linked attributes, and an object must have that repository and type set before it can take its
 * attributes. Version properties and attributes belong to the object that holds them, so the copy,
 * assignment and read tests compare pointers as well as values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/ttmplobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

// The context has to be set before the read, because the new object receives its repository from
// it. The caller owns the result, which is null when the bytes hold another kind of object.
std::unique_ptr<TRepTemplateObject> tmplobjRoundTrip(const TRepTemplateObject& object,
                                                     QvArchContext* context) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    in.setArchContext(context);
    TObject* read = in.readRootObject();
    auto* typed = dynamic_cast<TRepTemplateObject*>(read);
    if (!typed) delete read;
    return std::unique_ptr<TRepTemplateObject>(typed);
}

// The caller gets a new attribute and has to place it in a tree or delete it.
TRepObjectAttr* attribute(uint32_t id, const char16_t* value) {
    auto* a = new TRepObjectAttr();
    a->setAttrId(id);
    a->setValue(QvUString(value));
    return a;
}

}  // namespace

TEST(TemplateObject, DefaultsIdentityAndVersionNumber) {
    TRepTemplateObject a;
    EXPECT_EQ(a.getObjectType(), 35u);
    EXPECT_EQ(a.isObjectVersioned(), 1);
    EXPECT_EQ(a.getObjectTypeName(), QvUString(u"template object"));
    a.setObjectId(4);
    TRepTemplateObject b;
    b.setObjectId(4);
    b.setName(u"other");
    // The id and the type make up the identity, so a different name still compares equal, while
    // type 36 against 35 does not.
    EXPECT_EQ(a == b, 1);
    b.setObjectType(36);
    EXPECT_EQ(a == b, 0);

    a.setVersionProps(new TRepVersionProps());
    // Called through the base class to show that a version set there reaches both the object and
    // its version properties.
    TRepositObject& base = a;
    base.setVersionNumber(6, 0);
    EXPECT_EQ(base.getVersionNumber(1), 6u);
    EXPECT_EQ(a.getVersionProps(0)->getVersionNumber(), 6u);
}

TEST(TemplateObject, LastSavedQueryIsTheExactText) {
    TRepTemplateObject obj;
    QvUString query;
    // The id is written into the query as a signed number: 0x80000005 minus 2^32 is -2147483643.
    // The 12 becomes the check-out user in both halves of the union, and 35 is the type sought
    // among the shortcuts.
    EXPECT_EQ(obj.getLastSavedQuery(query, RObjectID(35, 1, 2, 0x80000005u, 1), 12), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // Compared character by character, so the double spaces and the trailing space count as well.
    EXPECT_EQ(query.toUtf8(),
              "SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_GENERAL_OBJECT B WHERE B.OBJECT_ID = -2147483643 AND "
              "(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 12)) UNION SELECT B.CREATION_TIME, "
              "B.IS_VISIBLE FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = -2147483643  AND B.OBJECT_TYPE = 35 AND "
              "(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 12)) ORDER BY 2 DESC ");
}

// A repository whose registry holds one type with a two-attribute tree.
class RegistryRepository : public TRefRepository {
  public:
    RegistryRepository() {
        m_type.setObjectType(36);
        TRepObjectAttr* root = attribute(1, u"a");
        root->setNext(attribute(2, u"b"));
        m_type.setFirstAttr(root);
    }
    TRepObjectType* getObjectType(unsigned typeId) const override {
        // The method is const but returns a changeable pointer to the registry's own type, hence
        // the cast. A change made through it would affect every later object of type 36.
        return typeId == 36 ? const_cast<TRepObjectType*>(&m_type) : nullptr;
    }
    using TRepositoryBase::getObjectType;

  private:
    TRepObjectType m_type;
};

TEST(TemplateObject, AttributesComeFromTheRegistryAndChangeById) {
    RegistryRepository rep;
    TRepTemplateObject obj;
    obj.changeReposit(&rep);
    obj.setObjectType(36);
    // Looks the type up in the repository, so changeReposit and setObjectType both have to come
    // first.
    obj.setAttributes();
    ASSERT_NE(obj.getAttributes(), nullptr);
    EXPECT_NE(obj.getAttributes(), rep.getObjectType(36u)->getFirstAttr()) << "a copy of its own";

    EXPECT_EQ(obj.changeAttribute(u"B", nullptr, 2, nullptr), 0);
    EXPECT_EQ(obj.getAttributes()->find(2u)->getAttrValue(), QvUString(u"B"));
    // The registry still holds the lowercase value, so the change reached only the object's own
    // copy.
    EXPECT_EQ(rep.getObjectType(36u)->getFirstAttr()->find(2u)->getAttrValue(), QvUString(u"b"));

    AssertRecorder rec;
    // Id 9 is not in the tree, so the call gives -1 and one report, and attribute 1 keeps its
    // value.
    EXPECT_EQ(obj.changeAttribute(u"Z", nullptr, 9, nullptr), -1);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_EQ(obj.getAttributes()->find(1u)->getAttrValue(), QvUString(u"a"));
    TRepTemplateObject bare;
    EXPECT_EQ(bare.changeAttribute(u"x", nullptr, 1, nullptr), -1) << "no tree";

    QvUString message;
    EXPECT_EQ(obj.validateAtts(nullptr, nullptr, message, nullptr, 0, nullptr), 1);
}

TEST(TemplateObject, CopiesAndReadsNeverShareOwnedParts) {
    RegistryRepository rep;
    TRepTemplateObject obj;
    obj.changeReposit(&rep);
    // Has to be 36, the one type the registry answers for, or there would be no attributes to copy
    // and archive.
    obj.setObjectType(36);
    obj.setObjectId(8);
    obj.setName(u"gen");
    obj.setSecondText(u"second");
    obj.setFurtherValue(3);
    obj.setAttributes();
    auto* props = new TRepVersionProps();
    props->setComments(u"c1");
    // The object takes over the properties, so the test does not delete them.
    obj.setVersionProps(props);
    obj.setVersionNumber(2, 0);

    TRepTemplateObject copy(obj);
    EXPECT_NE(copy.getVersionProps(0), obj.getVersionProps(0));
    EXPECT_NE(copy.getAttributes(), obj.getAttributes());
    EXPECT_EQ(copy.getVersionProps(0)->getComments(), QvUString(u"c1"));
    // Assignment is checked apart from the copy constructor, because either could leave two
    // objects with the same properties pointer.
    TRepTemplateObject assigned;
    assigned = obj;
    EXPECT_NE(assigned.getVersionProps(0), obj.getVersionProps(0));
    EXPECT_EQ(assigned.getSecondText(), QvUString(u"second"));

    QvArchContext context(&rep);
    auto back = tmplobjRoundTrip(obj, &context);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectId(), 8u);
    EXPECT_EQ(back->getObjectType(), 36u);
    EXPECT_EQ(back->getDispName(), QvUString(u"gen"));
    EXPECT_EQ(back->getSecondText(), QvUString(u"second"));
    EXPECT_EQ(back->getFurtherValue(), 3u);
    EXPECT_EQ(back->getVersionNumber(0), 2u);
    EXPECT_EQ(back->getRepository(), &rep);
    ASSERT_NE(back->getAttributes(), nullptr);
    EXPECT_EQ(back->getAttributes()->find(2u)->getAttrValue(), QvUString(u"b"));
    ASSERT_NE(back->getVersionProps(0), nullptr);
    EXPECT_EQ(back->getVersionProps(0)->getComments(), QvUString(u"c1"));

    // Reading into an object that already holds version properties replaces them.
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    out->writeObject(1, &obj);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    // Consumes the tag given to writeObject, after which the object can be read into the existing
    // holder.
    ASSERT_EQ(in.readTag(), 1);
    TRepTemplateObject holder;
    auto* old = new TRepVersionProps();
    old->setComments(u"old");
    // The holder now owns the old properties. The read has to leave the "c1" ones in their place,
    // so the comments tell which object is held.
    holder.setVersionProps(old);
    ASSERT_EQ(in.readEmbeddedObject(&holder), 0);
    ASSERT_NE(holder.getVersionProps(0), nullptr);
    EXPECT_EQ(holder.getVersionProps(0)->getComments(), QvUString(u"c1"));
}
