// Parse and tree-building costs of the XML layer on export-sized input.
//   BM_ParseSAXModel   : a generated export-like document (~50 MB) through TXMLSAXModel
//   BM_ParseBareXerces : the same bytes through a bare Xerces-C SAX2 reader whose handler does nothing
//   BM_BuildAndFreeTree: 500,000 elements with attributes built in a TXMLDOMModel, then freed
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlsax.h"

namespace {

// Elements with 5 to 15 attributes, six levels deep:
// QUARVELIN / REPOSITORY / FOLDER / SOURCE / SOURCEFIELD / FIELDATTRIBUTE.
const std::string& exportDocument() {
    static const std::string doc = [] {
        std::string s;
        s.reserve(56u << 20);
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUARVELIN CREATION_DATE=\"12/13/2026 14:00:00\" "
             "REPOSITORY_VERSION=\"162.0\">\n";
        s += "<REPOSITORY NAME=\"rep_dev\" VERSION=\"162\" CODEPAGE=\"UTF-8\" DATABASETYPE=\"Oracle\">\n";
        unsigned n = 0;
        for (int f = 0; s.size() < (50u << 20); ++f) {
            s += "<FOLDER NAME=\"Folder_" + std::to_string(f) +
                 "\" GROUP=\"\" OWNER=\"admin\" SHARED=\"NOTSHARED\" DESCRIPTION=\"Sales &amp; marketing\" "
                 "PERMISSIONS=\"rwx---r--\" UUID=\"6d1f0c2a-" +
                 std::to_string(f) + "\">\n";
            for (int t = 0; t < 200 && s.size() < (50u << 20); ++t) {
                s += "    <SOURCE BUSINESSNAME=\"\" DATABASETYPE=\"Oracle\" DBDNAME=\"ORA_SRC\" "
                     "DESCRIPTION=\"\" "
                     "NAME=\"CUSTOMER_" +
                     std::to_string(t) +
                     "\" OBJECTVERSION=\"1\" OWNERNAME=\"SALES\" VERSIONNUMBER=\"3\" CRCVALUE=\"" +
                     std::to_string(2608022668u - t) + "\">\n";
                for (int c = 0; c < 40; ++c, ++n) {
                    s += "        <SOURCEFIELD BUSINESSNAME=\"\" DATATYPE=\"varchar2\" DESCRIPTION=\"\" "
                         "FIELDNUMBER=\"" +
                         std::to_string(c + 1) +
                         "\" FIELDPROPERTY=\"0\" FIELDTYPE=\"ELEMITEM\" HIDDEN=\"NO\" "
                         "KEYTYPE=\"" +
                         (c == 0 ? "PRIMARY KEY" : "NOT A KEY") +
                         "\" LENGTH=\"0\" LEVEL=\"0\" NAME=\"COLUMN_" + std::to_string(c) +
                         "\" NULLABLE=\"NULL\" OCCURS=\"0\" OFFSET=\"" + std::to_string(c * 10) +
                         "\" PRECISION=\"10\">\n";
                    s += "            <FIELDATTRIBUTE NAME=\"Reference\" VALUE=\"&lt;none&gt;\" TYPE=\"1\" "
                         "ID=\"" +
                         std::to_string(n) + "\" ISDEFAULT=\"YES\"/>\n";
                    s += "        </SOURCEFIELD>\n";
                }
                s += "    </SOURCE>\n";
            }
            s += "</FOLDER>\n";
        }
        s += "</REPOSITORY>\n</QUARVELIN>\n";
        return s;
    }();
    return doc;
}

class CountingHandler : public TXMLSAXHandler {
  public:
    size_t elements = 0;
    size_t attributes = 0;
    void startElement(const TXMLElement& e, const TXMLElementPath&) override {
        ++elements;
        attributes += e.getAttributeCount();
    }
};

void BM_ParseSAXModel(benchmark::State& state) {
    const std::string& doc = exportDocument();
    TXMLSAXModel model;
    CountingHandler handler;
    model.addSAXHandler(&handler);
    for (auto _ : state) {
        handler.elements = 0;
        if (model.parseBuffer(doc.data(), doc.size()) != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(handler.elements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["elements"] = double(handler.elements);
    state.counters["MB"] = double(doc.size()) / (1 << 20);
}
BENCHMARK(BM_ParseSAXModel)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ParseBareXerces(benchmark::State& state) {
    using namespace XERCES_CPP_NAMESPACE;
    const std::string& doc = exportDocument();
    TXMLSAXModel starter;  // initialises the parser library
    for (auto _ : state) {
        SAX2XMLReaderImpl reader;
        DefaultHandler handler;
        reader.setContentHandler(&handler);
        reader.setErrorHandler(&handler);
        MemBufInputSource in(reinterpret_cast<const XMLByte*>(doc.data()), doc.size(), u"bench");
        reader.parse(in);
        if (reader.getErrorCount() != 0) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ParseBareXerces)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BuildAndFreeTree(benchmark::State& state) {
    const int kElements = 500000;
    // Names and values as an export builds them: a small vocabulary, short values.
    std::vector<std::u16string> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(u"VALUE_" + std::u16string(1, QvUChar(u'A' + i % 26)) +
                         std::u16string(1, QvUChar(u'0' + i % 10)));
    double bytesPerElement = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        auto model = std::make_unique<TXMLDOMModel>(TXMLBaseEnums::eDOMGenerate);
        TXMLDOMNode* root = model->createXMLRootNode(u"QUARVELIN");
        TXMLElementLite folderEl(20), tableEl(20), fieldEl(20);
        folderEl.setName(u"FOLDER");
        tableEl.setName(u"SOURCE");
        fieldEl.setName(u"SOURCEFIELD");
        int made = 1;
        for (int f = 0; made < kElements; ++f) {
            TXMLDOMNode* folder = model->createXMLChildNode(root, folderEl, nullptr, 0);
            folder->setAttribute(u"NAME", values[f % 1000].c_str());
            ++made;
            for (int t = 0; t < 100 && made < kElements; ++t) {
                TXMLDOMNode* table = model->createXMLChildNode(folder, tableEl, nullptr, 0);
                ++made;
                table->setAttribute(u"NAME", values[t % 1000].c_str());
                table->setAttribute(u"DBDNAME", u"ORA_SRC");
                table->setAttribute(u"VERSIONNUMBER", u"3");
                table->setAttribute(u"OWNERNAME", u"SALES");
                table->setAttribute(u"CRCVALUE", u"2608022668");
                for (int c = 0; c < 40 && made < kElements; ++c, ++made) {
                    TXMLDOMNode* field = model->createXMLChildNode(table, fieldEl, nullptr, 0);
                    field->setAttribute(u"NAME", values[c].c_str());
                    field->setAttribute(u"DATATYPE", u"varchar2");
                    field->setAttribute(u"FIELDNUMBER", values[(c * 7) % 1000].c_str() + 6);
                    field->setAttribute(u"KEYTYPE", u"NOT A KEY");
                    field->setAttribute(u"PRECISION", u"10");
                }
            }
        }
        size_t after = mallinfo2().uordblks;
        bytesPerElement = double(after - before) / double(model->getNodeCount());
        benchmark::DoNotOptimize(root);
        model.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
    state.counters["bytes_per_element"] = bytesPerElement;
}
BENCHMARK(BM_BuildAndFreeTree)->Unit(benchmark::kMillisecond);

}  // namespace
