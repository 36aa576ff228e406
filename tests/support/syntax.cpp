/*
 * Feeds source text to the engine's parser and turns what comes back into strings. The token trace
 * listens to the parser's callbacks directly, while the object functions let an indirect object
 * collect them and then format its value. Listing a document loads the objects one by one through
 * the same formatting, and records errors in the text instead of stopping at them.
 */
#include "support/syntax.h"

#include "core/streams/buffered_stream.h"
#include "core/xref/xrefs.h"
#include "document/document_base.h"
#include "support/check.h"

#include <charconv>

namespace {

// Writes the callbacks it receives as words in one line. The marks around a word keep kinds apart
// that would otherwise look alike: the keyword abc gives 'abc, the name /abc and the string (abc).
struct CTracer final : CPdfParser::IDataHandler {
    void Add(std::string_view word, std::string_view before = "", std::string_view after = "")
    {
        trace.append(trace.empty() ? "" : " ").append(before).append(word).append(after);
    }

    void OnKeyword(CPdfParser&, std::string_view keyword) override { Add(keyword, "'"); }
    void OnName(CPdfParser&, std::string_view name) override { Add(name, "/"); }
    void OnInteger(CPdfParser&, int32_t value) override { Add(std::to_string(value)); }
    // The suffix tells a value that was reported as 64 bits from the same number reported as 32
    // bits.
    void OnLongInteger(CPdfParser&, int64_t value) override { Add(std::to_string(value), "", "L"); }
    void OnBoolean(CPdfParser&, bool value) override { Add(value ? "true" : "false"); }
    void OnNull(CPdfParser&) override { Add("null"); }
    void OnString(CPdfParser&, std::string_view bytes) override { Add(bytes, "(", ")"); }
    void OnArrayOpen(CPdfParser&) override { Add("["); }
    void OnArrayClose(CPdfParser&) override { Add("]"); }
    void OnDictionaryOpen(CPdfParser&) override { Add("<<"); }
    void OnDictionaryClose(CPdfParser&) override { Add(">>"); }
    void OnExpressionOpen(CPdfParser&) override { Add("{"); }
    void OnExpressionClose(CPdfParser&) override { Add("}"); }
    void OnEnd(CPdfParser&) override { Add("END"); }

    void OnReal(CPdfParser&, double value) override
    {
        char text[32];
        // Without a format, to_chars writes the shortest text that reads back as the same double,
        // so 0.5 gives 0.5f. It adds no terminating zero; the returned pointer marks the end.
        Add({text, std::to_chars(text, std::end(text), value).ptr}, "", "f");
    }

    std::string trace;
};

struct CAnyObject final : CPdfIndirectObjectWithData {
    using CPdfIndirectObjectWithData::CPdfIndirectObjectWithData;

    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    TPdfError OnStreamData(TPdfBytes bytes, bool) override
    {
        // Loading stops with an error once more than 16 MiB have arrived, so a stream that expands
        // without end cannot exhaust the memory.
        constexpr size_t kMaxSize = 16 << 20;
        data += AsText(bytes);
        return data.size() > kMaxSize ? TPdfError::NoMemory : TPdfError::None;
    }

    std::string data;
};

}  // namespace

std::string TokenTrace(std::string_view source, std::initializer_list<size_t> pieceSizes)
{
    CTracer tracer;
    CPdfParser parser(&tracer);
    // The sizes are used in rotation: 7 bytes with sizes 1 and 3 arrive as 1, 3, 1 and 2. The list
    // must not be empty, and a list of zeros would never finish.
    for (size_t i = 0; !source.empty(); ++i) {
        // A copy, so that the sanitizer sees a read beyond the piece.
        const std::string_view text = source.substr(0, pieceSizes.begin()[i % pieceSizes.size()]);
        parser.Parse(std::vector<uint8_t>(text.begin(), text.end()), false);
        source.remove_prefix(text.size());
    }
    // The end is announced in a call of its own, so the last piece is passed like the ones before
    // it.
    parser.Parse({}, true);
    if (Failed(parser.GetError()))
        tracer.Add(parser.GetError() == TPdfError::Unexpected ? "UNEXPECTED" : "ERROR");
    return tracer.trace;
}

TPdfError TryParseObject(std::string_view source, CPdfObjectPtr& object)
{
    CPdfIndirectObject reader(nullptr);
    CPdfParser parser(&reader);
    parser.Parse(AsBytes("1 0 obj "), false);
    parser.Parse(AsBytes(source), false);
    // The line break keeps a source such as 12 from running into the keyword, and ends a comment
    // that the source may close with.
    parser.Parse(AsBytes("\nendobj"), true);
    // The object is handed over whether or not parsing failed, so the returned error has to be
    // checked first.
    object = reader.DetachObject();
    return parser.GetError();
}

CPdfObjectPtr ParseObject(std::string_view source)
{
    CPdfObjectPtr object;
    REQUIRE_OK(TryParseObject(source, object));
    return object;
}

std::string Formatted(const CPdfObject* object)
{
    CPdfAsciiStringBuffer text;
    REQUIRE_OK(object ? object->Format(text) : text.Set("null"));
    return std::string(text);
}

std::map<uint32_t, std::string> AllObjects(CPdfDocumentBase& document)
{
    std::map<uint32_t, std::string> objects;
    for (const CPdfXRefs::TEntry& entry : document.XRefs().Entries()) {
        // A fresh reader for each entry, since stream data is appended to what the reader already
        // holds.
        CAnyObject reader(&document);
        const TPdfError error = document.LoadObject(entry.id, reader);
        // On an error, the number of the error takes the place of any data that arrived before it.
        objects[entry.id.number] =
            Formatted(reader.Object()) + (Failed(error) ? " error " + std::to_string(int(error)) : reader.data);
    }
    return objects;
}
