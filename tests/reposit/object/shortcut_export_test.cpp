// The SHORTCUT element: what a shortcut writes for the source, target, transformation or mapping
// that carries it, and that import reads the same shortcut back from it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/support/xmlimport.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A repository that knows the object types the shortcuts name.
class ShortcutExportTypeRepository : public TRefRepository {
  public:
    ShortcutExportTypeRepository() {
        // The numbers are the subtypes that the shortcuts carry, and the names are what appears in
        // OBJECTSUBTYPE. A test that uses another subtype needs a row here.
        for (auto [type, name] : {std::pair{1u, u"Source Definition"}, std::pair{2u, u"Target Definition"},
                                  std::pair{5u, u"Expression"}, std::pair{97u, u"Custom Transformation"}}) {
            auto* t = new TRepObjectType();
            t->setObjectType(type);
            t->setObjectName(QvUString(name));
            m_types.append(t);
        }
    }
    // The vector holds plain pointers to objects made with new, so they are destroyed explicitly.
    ~ShortcutExportTypeRepository() override { m_types.clearAndDestroy(); }
    // The two lookups serve opposite directions: export turns subtype 1 into "Source Definition",
    // and import turns that text back into 1. The returned object still belongs to the repository.
    TRepObjectType* getObjectType(unsigned type) const override {
        for (TRepObjectType* t : m_types)
            if (t->getObjectType() == type) return t;
        return nullptr;
    }
    TRepObjectType* getObjectType(const QvUString& name) const override {
        for (TRepObjectType* t : m_types)
            if (t->getObjectName().equalsIgnoreCase(name)) return t;
        return nullptr;
    }

  private:
    RWTPtrOrderedVector<TRepObjectType> m_types;
};

class ShortcutExport : public ::testing::Test {
  protected:
    // A shortcut of the type and subtype to a shared object, as a fetch gives one.
    static TRepShortCut* shortcut(int32_t type, uint32_t subtype) {
        // The caller takes over the result, either by attaching it to a carrier or by holding it
        // in a unique_ptr.
        auto* s = new TRepShortCut;
        s->m_shortcutType = type;
        s->m_objectSubType = subtype;
        s->m_name = u"SHARED_OBJ";
        s->m_refFolderName = u"Shared";
        s->m_refRepositoryName = u"global_rep";
        s->m_referenceType = TRepShortCut::REF_GLOBAL;
        s->setVersionNumber(3, 0);
        return s;
    }
    // The SHORTCUT element the shortcut writes for its carrier, as (attribute, value) pairs.
    Pairs exportFor(TRepShortCut& s, TRepositObject* carrier) {
        ximport::XmlDoc doc;
        TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
        // The carrier reaches the export only through the context. NAME and COMMENTS are taken
        // from it, while REFOBJECTNAME comes from the shortcut.
        context.setParentObject(carrier);
        TXMLNode written;
        EXPECT_EQ(s.exportXMLNode(&doc.root, context, &written), 0);
        EXPECT_FALSE(written.isEmpty());
        // Kept in the fixture for importBack, which therefore has to run after an export and sees
        // just the latest one.
        element = ximport::toElement(written);
        Pairs out;
        std::unique_ptr<const TXMLElementLite> lite(written.getElement());
        // Pairs are collected in the order written, so comparing whole lists also checks the order
        // of the attributes.
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            out.emplace_back(lite->getAttribute(i)->getName().toUtf8(),
                             lite->getAttribute(i)->getValue().toUtf8());
        return out;
    }
    // Reads the last element written back into a new shortcut.
    int importBack(TRepShortCut& back) {
        // The context receives the address of this list and of the log, so both are locals that
        // outlive the constructUsing call. A result of 1 means that the shortcut was read.
        const TXMLAttributeList list = element.getXMLAttributes();
        zostrstream log;
        TImportContext context(QvUString(u"SHORTCUT"), 0, &list, nullptr, &repository, &log, nullptr, nullptr,
                               0);
        return back.constructUsing(&context);
    }

    ShortcutExportTypeRepository repository;
    TXMLElement element;
};

// Builds the full chain that a source shortcut looks through: the source sits in a definition,
// which has a shortcut of its own. DBDNAME is the definition's name, DBD_LOCAL, and REFERENCEDDBD
// is the name held by the definition's shortcut, DBD_SHARED.
TEST_F(ShortcutExport, ASourceShortcutNamesItsDefinitionsShortcut) {
    auto dbd = std::make_unique<TRepDBD>();
    dbd->setName(u"DBD_LOCAL");
    auto* dbdShortcut = new TRepShortCut;
    dbdShortcut->m_name = u"DBD_SHARED";
    dbd->setShortcutObject(dbdShortcut);
    auto* source = new TRepSource;
    source->setName(u"SC_ORDERS");
    source->setDescription(u"orders from the shared folder");
    dbd->setSource(source);
    TRepShortCut* s = shortcut(TRepShortCut::SC_SOURCE, 1);
    // The source takes the shortcut over, and s stays usable below for as long as the definition
    // holding the source lives.
    source->setShortcutObject(s);
    EXPECT_EQ(exportFor(*s, source), (Pairs{{"NAME", "SC_ORDERS"},
                                            {"REPOSITORYNAME", "global_rep"},
                                            {"REFOBJECTNAME", "SHARED_OBJ"},
                                            {"REFERENCETYPE", "GLOBAL"},
                                            {"OBJECTTYPE", "SOURCE"},
                                            {"OBJECTSUBTYPE", "Source Definition"},
                                            {"REFERENCEDDBD", "DBD_SHARED"},
                                            {"DBDNAME", "DBD_LOCAL"},
                                            {"FOLDERNAME", "Shared"},
                                            {"COMMENTS", "orders from the shared folder"},
                                            {"VERSIONNUMBER", "3"}}));
    TRepShortCut back;
    ASSERT_EQ(importBack(back), 1);
    EXPECT_EQ(back.getShortCutType(), TRepShortCut::SC_SOURCE);
    EXPECT_EQ(back.getObjectSubType(), 1u);
    // The element's NAME is the carrier's; the referenced name is not read back.
    EXPECT_EQ(back.m_name, QvUString(u"SC_ORDERS"));
    EXPECT_EQ(back.m_refFolderName, s->m_refFolderName);
    EXPECT_EQ(back.m_refRepositoryName, s->m_refRepositoryName);
    EXPECT_EQ(back.isGlobal(), 1);
}

TEST_F(ShortcutExport, TargetsWriteNoDefinitionNamesAndMappingsNoSubtype) {
    TRepTarget target;
    target.setName(u"SC_SALES");
    target.setDescription(u"sales");
    // This shortcut is never attached to the target, which is only named as the carrier during
    // export, so the test keeps ownership.
    std::unique_ptr<TRepShortCut> toTarget(shortcut(TRepShortCut::SC_TARGET, 2));
    toTarget->m_referenceType = TRepShortCut::REF_LOCAL;
    EXPECT_EQ(exportFor(*toTarget, &target), (Pairs{{"NAME", "SC_SALES"},
                                                    {"REPOSITORYNAME", "global_rep"},
                                                    {"REFOBJECTNAME", "SHARED_OBJ"},
                                                    {"REFERENCETYPE", "LOCAL"},
                                                    {"OBJECTTYPE", "TARGET"},
                                                    {"OBJECTSUBTYPE", "Target Definition"},
                                                    {"FOLDERNAME", "Shared"},
                                                    {"COMMENTS", "sales"},
                                                    {"VERSIONNUMBER", "3"}}));
    TRepShortCut backTarget;
    ASSERT_EQ(importBack(backTarget), 1);
    EXPECT_EQ(backTarget.getShortCutType(), TRepShortCut::SC_TARGET);
    EXPECT_EQ(backTarget.isLocal(), 1);

    TLoaderMapping mapping(u"SC_M_LOAD", 7);
    mapping.setDescription(u"loads");
    std::unique_ptr<TRepShortCut> toMapping(shortcut(TRepShortCut::SC_MAPPING, 0));
    const Pairs written = exportFor(*toMapping, &mapping);
    // The target above writes nine attributes. A mapping writes the same ones without
    // OBJECTSUBTYPE, which leaves eight and moves FOLDERNAME up to index 5.
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written[4], (std::pair<std::string, std::string>{"OBJECTTYPE", "MAPPING"}));
    EXPECT_EQ(written[5].first, "FOLDERNAME") << "no subtype for a mapping";
    EXPECT_EQ(written[6], (std::pair<std::string, std::string>{"COMMENTS", "loads"}));
    TRepShortCut backMapping;
    ASSERT_EQ(importBack(backMapping), 1);
    EXPECT_EQ(backMapping.getShortCutType(), TRepShortCut::SC_MAPPING);
    // With no OBJECTSUBTYPE to read, the subtype of the new shortcut is 0.
    EXPECT_EQ(backMapping.getObjectSubType(), 0u);
}

TEST_F(ShortcutExport, ACustomTransformationShortcutCarriesItsTemplate) {
    TMGExternalProcWidget custom;
    custom.setName(u"SC_CT");
    std::unique_ptr<TRepShortCut> s(shortcut(TRepShortCut::SC_TRANSFORMATION, 97));
    // The template id is written for this subtype as the closing attribute, after those that the
    // other shortcuts also write, and the import restores it as a number.
    s->m_templateId = 200001;
    const Pairs written = exportFor(*s, &custom);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[4], (std::pair<std::string, std::string>{"OBJECTTYPE", "TRANSFORMATION"}));
    EXPECT_EQ(written[5], (std::pair<std::string, std::string>{"OBJECTSUBTYPE", "Custom Transformation"}));
    EXPECT_EQ(written.back(), (std::pair<std::string, std::string>{"TEMPLATEID", "200001"}));
    TRepShortCut back;
    ASSERT_EQ(importBack(back), 1) << "a custom transformation's template is taken back";
    EXPECT_EQ(back.getShortCutType(), TRepShortCut::SC_TRANSFORMATION);
    EXPECT_EQ(back.getObjectSubType(), 97u);
    EXPECT_EQ(back.m_templateId, 200001u);
}

TEST_F(ShortcutExport, MisuseIsReportedAndAnEmptyParentWritesNothing) {
    TRepTarget target;
    std::unique_ptr<TRepShortCut> s(shortcut(TRepShortCut::SC_SOURCE, 1));
    {
        // A source shortcut carried by a target: reported, and the definition names are left out.
        AssertRecorder asserts;
        // The mismatch does not stop the export: exportFor still expects a result of 0 and a
        // written element, so only the report and the absent DBDNAME give it away.
        const Pairs written = exportFor(*s, &target);
        EXPECT_EQ(asserts.count(), 1u);
        for (const auto& [name, value] : written) EXPECT_NE(name, "DBDNAME");
    }
    {
        AssertRecorder asserts;
        TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
        context.setParentObject(&target);
        TXMLNode empty;
        TXMLNode out;
        // The same mismatched pair as above, yet nothing is reported: an empty parent node ends
        // the export with success before the carrier is looked at.
        EXPECT_EQ(s->exportXMLNode(&empty, context, &out), 0);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(asserts.count(), 0u);
    }
}

}  // namespace
