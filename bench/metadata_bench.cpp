// Reading the document information of a file whose XMP packet is hostile: a list of N items, past the bound of a
// million elements for the larger N; N elements of a thousand attributes each; deep scopes of many namespaces over
// many elements; many properties under a description of many namespaces, none of them the one looked up; or many
// properties that the Info dictionary's value replaces. Each should end within the ten seconds of an event, in well
// under a gigabyte; a set-aside packet, or one whose properties the Info dictionary replaces, reads "info".

#include "navigation/metadata/document_info.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kHead = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                          "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>"
                          "<pdf:Producer>packet</pdf:Producer>";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

void ReadProducer(benchmark::State& state, const std::string& properties,
                  const std::string& infoDictionary = "<< /Producer (info) >>")
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    pdf.AddTrailerEntries("/Info " + Ref(pdf.Add(infoDictionary)));
    pdf.AddCatalogEntries("/Metadata " +
                          Ref(pdf.AddStream("/Type /Metadata /Subtype /XML", kHead + properties + kTail)));
    const std::string file = pdf.Build();
    for (auto _ : state) {
        const CPdfDocumentPtr document = OpenDocument(file);
        CPdfAutoReleasePtr<CPdfDocumentInfo> info;
        CPdfStringBuffer producer;
        if (Failed(document->GetDocumentInfo(info)) || Failed(info->GetProducer(producer)))
            state.SkipWithError("the producer was not read");
        state.SetLabel(producer.View() == u"info" ? "reads info" : "reads the packet");
    }
}

void PacketOfManyItems(benchmark::State& state)
{
    ReadProducer(state, "<dc:subject><rdf:Bag>" + Repeated("<rdf:li>k</rdf:li>", size_t(state.range())) +
                            "</rdf:Bag></dc:subject>");
}

void ElementsOfManyAttributes(benchmark::State& state)
{
    std::string attributes;
    for (int i = 0; i < 999; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    ReadProducer(state, "<pdf:Wide>" + Repeated("<e" + attributes + "/>", size_t(state.range())) + "</pdf:Wide>");
}

void PropertiesUnderManyNamespaces(benchmark::State& state)
{
    std::string declarations;
    for (int i = 0; i < 990; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
    ReadProducer(state, "</rdf:Description><rdf:Description rdf:about='' xmlns:q='urn:q'" + declarations + ">" +
                            Repeated("<q:Producer/>", size_t(state.range())));
}

// The Info dictionary is newer, so that its producer replaces every one of the packet's.
void ManyPropertiesReplaced(benchmark::State& state)
{
    ReadProducer(state,
                 "</rdf:Description><rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' "
                 "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:ModifyDate='2000-01-01T00:00:00Z'>" +
                     Repeated("<pdf:Producer>x</pdf:Producer>", size_t(state.range())),
                 "<< /Producer (info) /ModDate (D:20200101000000Z) >>");
}

void NamespaceScopes(benchmark::State& state)
{
    ReadProducer(state, "<dc:x>" + NestedNamespaceScopes("dc:a", "<dc:b/>") + "</dc:x>");
}

}  // namespace

BENCHMARK(PacketOfManyItems)->Arg(900000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ElementsOfManyAttributes)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PropertiesUnderManyNamespaces)->Arg(240000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ManyPropertiesReplaced)->Arg(200000)->Arg(900000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(NamespaceScopes)->Unit(benchmark::kMillisecond)->Iterations(1);
