// The database-type tables' data file: a file written from the library's own rows reads back
// into a registry with the same content; damaged files are refused whole.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "tests/host/refassert.h"

namespace {

// Writes rows in the file's layout.
class Image {
  public:
    // The writers index into this buffer and never grow it, so it has to span the whole file,
    // zero-filled, before the first of them runs.
    std::vector<unsigned char> bytes;

    // Least significant byte first whatever the host's order: 1108, which is 0x454, is stored as
    // 54 04 00 00.
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    // Copies no terminator: the zeros already in the buffer end the text, so it must be shorter
    // than its field. A null text leaves the field all zero.
    void text(size_t at, const char* t) {
        if (t != nullptr) std::memcpy(&bytes[at], t, std::strlen(t));
    }
    // Four words take the first 16 bytes, the name has the 80 bytes up to 96, and the description
    // gets the rest of the 352-byte step used by typeRow.
    void fieldAttr(size_t at, const NFieldAttrEntry& e) {
        u32(at, e.id);
        u32(at + 4, static_cast<uint32_t>(e.valueType));
        u32(at + 8, e.kindMask);
        u32(at + 12, e.flags);
        text(at + 16, e.name);
        text(at + 96, e.description);
    }
    void widgetAttr(size_t at, const NWidgetAttrEntry& e) {
        u32(at, e.objectType);
        u32(at + 4, e.attrId);
        u32(at + 8, e.flags);
        for (size_t i = 0; i < kNDBAllowedValues; ++i) u32(at + 12 + 4 * i, static_cast<uint32_t>(e.allowedValues[i]));
    }
    // Offsets count from the start of the row, and unused array slots are written too, so each
    // section keeps its place: nine field attributes from 292 end at 292 + 9 * 352 = 3460, where
    // the subtypes start.
    void typeRow(size_t at, const NDatabaseTypes& r) {
        u32(at, static_cast<uint32_t>(r.id));
        text(at + 4, r.name);
        u32(at + 84, static_cast<uint32_t>(r.baseId));
        u32(at + 88, r.kindMask);
        u32(at + 92, r.hasWord);
        u32(at + 96, r.editWord);
        u32(at + 100, r.infoWord);
        u32(at + 104, r.defaultSubType);
        text(at + 108, r.separator);
        text(at + 113, r.nullTextSet);
        text(at + 133, r.nullTextClear);
        text(at + 153, r.dateTimeFormat);
        u32(at + 236, r.dsqWidgetType);
        text(at + 240, r.invalidChars);
        text(at + 280, r.invalidFirstChars);
        for (size_t i = 0; i < kNDBTypeFieldAttrs; ++i) fieldAttr(at + 292 + 352 * i, r.fieldAttrs[i]);
        for (size_t s = 0; s < kNDBSubTypes; ++s) {
            // Subtype 1 starts at 3460 + 3272 = 6732 within the row, and its field attributes 100
            // bytes later, at 6832.
            const size_t sub = at + 3460 + 3272 * s;
            const NDatabaseSubTypes& st = r.subTypes[s];
            u32(sub, st.id);
            text(sub + 4, st.name);
            u32(sub + 84, st.kindMask);
            u32(sub + 88, st.hasWord);
            u32(sub + 92, st.editWord);
            u32(sub + 96, st.infoWord);
            for (size_t i = 0; i < kNDBSubTypeFieldAttrs; ++i) fieldAttr(sub + 100 + 352 * i, st.fieldAttrs[i]);
            for (size_t i = 0; i < kNDBWidgetAttrs; ++i) widgetAttr(sub + 2916 + 44 * i, st.widgetAttrs[i]);
        }
        for (size_t k = 0; k < kNDBKeyTypes; ++k) {
            u32(at + 29636 + 92 * k, r.keyTypes[k].kind);
            u32(at + 29636 + 92 * k + 4, r.keyTypes[k].code);
            text(at + 29636 + 92 * k + 8, r.keyTypes[k].name);
        }
        for (size_t i = 0; i < kNDBWidgetAttrs; ++i) widgetAttr(at + 31016 + 44 * i, r.widgetAttrs[i]);
    }
};

// The library's rows (without their ending rows) as a file image.
std::vector<unsigned char> libraryImage() {
    auto tables = qvGetDBTypeTables();
    // The ending rows are found differently: type 0 makes 0 a legal type id, so a type row ends
    // the table by its base id, while a data type row does so by id 0.
    size_t types = 0, dataTypes = 0;
    while (types < tables->dbTypeCount && tables->dbTypes[types].baseId > 0) ++types;
    while (dataTypes < tables->dataTypeCount && tables->dataTypes[dataTypes].id != 0) ++dataTypes;
    Image image;
    image.bytes.assign(kNDBFileHeaderSize + types * kNDBFileTypeRowSize + dataTypes * kNDBFileDataTypeRowSize, 0);
    std::memcpy(image.bytes.data(), "NRTSTBL1", 8);
    image.u32(8, static_cast<uint32_t>(types));
    image.u32(12, static_cast<uint32_t>(dataTypes));
    // The position runs on through both loops, so the data type rows follow the last type row
    // without a gap.
    size_t at = kNDBFileHeaderSize;
    for (size_t i = 0; i < types; ++i, at += kNDBFileTypeRowSize) image.typeRow(at, tables->dbTypes[i]);
    for (size_t i = 0; i < dataTypes; ++i, at += kNDBFileDataTypeRowSize) {
        const NDataTypes_t& r = tables->dataTypes[i];
        image.u32(at, r.id);
        // Signed fields pass through uint32_t to keep their bit pattern: -1 is stored as four FF
        // bytes.
        image.u32(at + 4, static_cast<uint32_t>(r.odbcType));
        image.text(at + 8, r.name);
        image.u32(at + 64, static_cast<uint32_t>(r.precision));
        image.u32(at + 68, static_cast<uint32_t>(r.scale));
        image.u32(at + 72, r.flags);
        image.u32(at + 76, static_cast<uint32_t>(r.printType));
    }
    return image.bytes;
}

// Flattens texts and counts in list order, so two registries compare equal only if their lists are
// also in the same order. Ids and flag words are left out.
std::vector<std::u16string> summary(NRTS& registry) {
    std::vector<std::u16string> out;
    for (const TRepDBType* type : registry.getDBTypeList()) {
        out.push_back(type->getName().str() + type->getNullTextSet().str() + type->getInvalidFirstChars().str());
        for (const TRepDBSubType* sub : type->getSubTypes()) out.push_back(sub->getName().str());
        for (const TRepKeyType* key : type->getKeyTypes()) out.push_back(key->getName().str());
        // A widget attribute adds one v per allowed value: three values give "vvv", and none gives
        // an empty line that still counts.
        for (const TRepDbtyp2WidgetAttr* attr : type->getWidgetAttrs())
            out.push_back(std::u16string(attr->getValues().entries(), u'v'));
    }
    for (const TRepDataType* type : registry.getDataTypes()) out.push_back(type->getName().str());
    return out;
}

}  // namespace

TEST(NrtsTableFile, AFileOfTheLibraryRowsBuildsTheSameRegistry) {
    const std::vector<unsigned char> image = libraryImage();
    // The process id keeps test runs going on at the same time from writing over each other's
    // file.
    const std::string path = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                             "nrts_tables_" + std::to_string(::getpid()) + ".bin";
    {
        // The block closes the stream, which flushes the last bytes to disk before the file is
        // loaded.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // Built before the load, so that it holds the library's rows and not those of the file.
    NRTS fromLibrary;
    std::string error;
    ASSERT_EQ(qvLoadDBTypeTablesFile(path.c_str(), error), 0) << error;
    {
        NRTS fromFile;
        EXPECT_EQ(summary(fromFile), summary(fromLibrary));
        unsigned id = 0;
        // The exact name has to win here: without a matching name, code 1 would give the block's
        // first type, 1101.
        EXPECT_EQ(fromFile.getBestNativeType(1, 1, id, u"char"), 0);
        EXPECT_EQ(id, 1108u);
    }
    // The loaded tables serve the whole process, so they are put back for later tests, after the
    // inner block has destroyed the registry built from them.
    qvResetDBTypeTables();
    std::remove(path.c_str());
    EXPECT_EQ(qvLoadDBTypeTablesFile("/nonexistent/nrts.bin", error), -1);
}

TEST(NrtsTableFile, DamagedFilesAreRefusedWhole) {
    const std::vector<unsigned char> good = libraryImage();
    std::shared_ptr<QvDBTypeTables> tables;
    std::string error;
    // The undamaged image must parse first, or the refusals below would prove nothing.
    ASSERT_EQ(qvParseDBTypeTables(good.data(), good.size(), tables, error), 0) << error;
    EXPECT_EQ(tables->dbTypeCount, 17u);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.end() - 1)});
    cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 16)});
    // Copied afresh from the good image before each change, so that a case carries one kind of
    // damage.
    auto bad = good;
    bad[0] = 'X';
    cases.push_back({"magic", bad});
    bad = good;
    bad[8] = 18;  // more type rows than slots
    cases.push_back({"too many rows", bad});
    bad = good;
    // The count becomes 4294967295, large enough to make a size computed in 32 bits wrap around.
    bad[12] = 0xFF, bad[13] = 0xFF, bad[14] = 0xFF, bad[15] = 0xFF;
    cases.push_back({"huge count", bad});
    bad = good;
    // 16 is the header and 4 the name's offset in the row. The 80 bytes reach up to the base id at
    // 84, so no zero is left in the field.
    std::memset(&bad[16 + 4], 'A', 80);  // the first type's name never ends
    cases.push_back({"unended text", bad});
    bad = good;
    bad.push_back(0);
    cases.push_back({"trailing byte", bad});
    for (const Case& c : cases) {
        // Cleared so that a null afterwards comes from this call and not from the good parse or an
        // earlier case.
        tables.reset();
        EXPECT_EQ(qvParseDBTypeTables(c.bytes.data(), c.bytes.size(), tables, error), -1) << c.what;
        EXPECT_EQ(tables, nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Rows the registry could not file under their own type are refused when the file is read, so a
// registry built from a file never meets them.
TEST(NrtsTableFile, RowsTheRegistryCannotFileAreRefused) {
    const std::vector<unsigned char> good = libraryImage();
    // The data type rows start behind the header and all 17 type rows.
    const size_t dataAt = kNDBFileHeaderSize + 17 * kNDBFileTypeRowSize;
    // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    auto idAt = [](const std::vector<unsigned char>& bytes, size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    auto setId = [](std::vector<unsigned char>& bytes, size_t at, uint32_t id) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(id >> (8 * i));
    };
    const uint32_t firstId = idAt(good, dataAt);
    // The last two cases move the second row relative to the first, which needs both to start out
    // as neighbours in one block.
    ASSERT_EQ(idAt(good, dataAt + kNDBFileDataTypeRowSize), firstId + 1);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    auto bad = good;
    setId(bad, kNDBFileHeaderSize + kNDBFileTypeRowSize, 5);  // row 1 says it is type 5
    cases.push_back({"type row without its own id", bad});
    // Cutting the rows off and setting their count at offset 12 to 0 keeps size and counts in
    // step, so the refusal is for the missing data types and not for the length.
    bad.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(dataAt));
    setId(bad, 12, 0);
    cases.push_back({"no native data types", bad});
    bad = good;
    setId(bad, dataAt, 0);
    cases.push_back({"first native data type ends the table", bad});
    bad = good;
    setId(bad, dataAt, 0x7FFFFF00);
    cases.push_back({"block that no type opens", bad});
    bad = good;
    // A block holds 99 ids, so one that opens at 1001 ends at 1099, and 1001 + 99 = 1100 is the
    // first id outside it.
    setId(bad, dataAt + kNDBFileDataTypeRowSize, firstId + 99);
    cases.push_back({"data type past its block", bad});
    bad = good;
    setId(bad, dataAt + kNDBFileDataTypeRowSize, firstId - 1);
    cases.push_back({"data type before its block", bad});

    RefAssertScope asserts;
    for (const Case& c : cases) {
        std::shared_ptr<QvDBTypeTables> tables;
        std::string error;
        EXPECT_EQ(qvParseDBTypeTables(c.bytes.data(), c.bytes.size(), tables, error), -1) << c.what;
        EXPECT_EQ(tables, nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Reached only when a refusal above has failed. Building a registry then lets the
        // assertion count below show the reports it makes.
        if (tables != nullptr) {
            // What the registry meets when such a file is accepted.
            qvInstallDBTypeTables(tables->dbTypes, tables->dbTypeCount, tables->dataTypes,
                                  tables->dataTypeCount);
            { NRTS registry; }
            qvResetDBTypeTables();
        }
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}
