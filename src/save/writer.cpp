/*
 * Turns values and the fixed pieces of PDF file structure into bytes at the file's current
 * position. A value, name or signature dictionary is first built in memory by a formatter made for
 * that one call, then handed to the file in a single Write, while frames, cross-reference lines
 * and the trailer keyword go out directly. During formatting, each string to be encrypted fetches
 * its handler through GetSecurityHandler.
 */
#include "save/writer.h"

#include "core/strings/text.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"
#include "save/stream_writer.h"

#include <charconv>
#include <cinttypes>

namespace {

constexpr TPdfStringStyle kSignatureContentsStyle{.syntax = TPdfStringSyntax::Hexadecimal, .encrypt = false};

/// Puts one value together in memory, so that the file gets it in one piece or not at all.
class CValueFormatter {
public:
    CValueFormatter(const CPdfWriter& writer, CPdfObjectIdentifier id) : m_writer(writer), m_id(id) {}

    std::string_view Text() const { return m_text; }

    TPdfError AppendValue(const CPdfObject* value, TPdfStringStyle style)
    {
        // Object 0 heads the free list and is never an object: "0 0 R", which a copy makes of a reference to an
        // object that it cannot find, means null, and is written so, since some readers refuse it.
        if (CPdfObjectIdentifier id; !value || (Succeeded(value->GetValueEx(id)) && id.IsNull()))
            return m_text.Append("null");
        switch (value->Type()) {
        case CPdfObject::TType::Dictionary: return AppendDictionary(*value->Dictionary(), style);
        case CPdfObject::TType::Array: return AppendArray(*value->Array(), style);
        case CPdfObject::TType::String: return AppendString(*value, style);
        default: return value->Format(m_text);
        }
    }

    // The key alone marks a Contents here, where AppendDictionary asks PdfIsSignatureContents. A
    // Contents that is not a string fails the whole call before WriteSignatureDictionary has
    // written a byte.
    TPdfError AppendSignatureDictionary(const CPdfDictionary& dictionary)
    {
        return AppendEntries(dictionary, [&](std::string_view key, const CPdfObject* value) {
            if (key == "Contents") {
                const bool isString = value && value->Type() == CPdfObject::TType::String;
                return isString ? AppendString(*value, kSignatureContentsStyle) : TPdfError::Unexpected;
            }
            // Through AppendValue, a nested Contents would depend on PdfIsSignatureContents again.
            if (value && value->Dictionary())
                return AppendSignatureDictionary(*value->Dictionary());
            return AppendValue(value, {});
        });
    }

    TPdfError AppendName(std::string_view name)
    {
        PDF_TRY(m_text.AppendChar('/'));
        return PdfAppendEscapedName(name, m_text);
    }

private:
    // Both dictionary forms share this frame and differ in the callback, which gets the key
    // because Contents is treated apart. Entries A = 1 and B = 2 give "<</A 1 /B 2>>".
    template <typename AppendEntryValue>
    TPdfError AppendEntries(const CPdfDictionary& dictionary, AppendEntryValue appendValue)
    {
        PDF_TRY(m_text.Append("<<"));
        for (const CPdfDictionary::TEntry& entry : dictionary) {
            // The loop must bind by reference: a copy's address would not equal begin(), and a
            // space would precede the first key too.
            if (&entry != dictionary.begin())
                PDF_TRY(m_text.AppendChar(' '));
            PDF_TRY(AppendName(entry.key));
            PDF_TRY(m_text.AppendChar(' '));
            PDF_TRY(appendValue(entry.key, entry.value));
        }
        return m_text.Append(">>");
    }

    TPdfError AppendDictionary(const CPdfDictionary& dictionary, TPdfStringStyle style)
    {
        return AppendEntries(dictionary, [&](std::string_view key, const CPdfObject* value) {
            return AppendValue(value, PdfIsSignatureContents(dictionary, key) ? kSignatureContentsStyle : style);
        });
    }

    TPdfError AppendArray(const CPdfArray& array, TPdfStringStyle style)
    {
        PDF_TRY(m_text.AppendChar('['));
        for (const CPdfObjectPtr& element : array) {
            if (&element != array.begin())
                PDF_TRY(m_text.AppendChar(' '));
            PDF_TRY(AppendValue(element, style));
        }
        return m_text.AppendChar(']');
    }

    // Encryption comes before escaping or hexadecimal, since a reader undoes the syntax first and
    // then decrypts. With encrypt off, or no handler in force, the string formats its own bytes.
    TPdfError AppendString(const CPdfObject& string, TPdfStringStyle style)
    {
        CPdfSecurityHandlerPtr handler;
        if (style.encrypt)
            PDF_TRY(m_writer.GetSecurityHandler(handler));
        if (!handler)
            return string.Format(m_text, style.syntax);

        CPdfByteString clear;
        CPdfByteVector encrypted;
        PDF_TRY(string.GetValueEx(clear));
        PDF_TRY(handler->CryptString(CPdfSecurityHandler::TCryptDirection::Encrypt, m_id, AsBytes(clear), encrypted));
        // The encrypted bytes may hold parentheses or backslashes, so they go through a temporary
        // string object whose Format makes them valid syntax.
        const CPdfObjectPtr stored = CPdfSimpleObject::Create(CPdfByteString(AsText(encrypted)));
        return stored ? stored->Format(m_text, style.syntax) : TPdfError::NoMemory;
    }

    const CPdfWriter& m_writer;
    CPdfObjectIdentifier m_id;
    CPdfAsciiStringBuffer m_text;
};

}  // namespace

// A document is asked anew at each call, and its answer takes the place of m_handler, which is
// null in such a writer.
TPdfError CPdfWriter::GetSecurityHandler(CPdfSecurityHandlerPtr& result) const
{
    result = PdfRetain(m_handler);
    if (m_document)
        PDF_TRY(m_document->GetSecurityHandler(result));
    // A handler that is not password-based counts as none, so strings are then written in the
    // clear.
    if (result && !result->IsPasswordBased())
        result = nullptr;
    return TPdfError::None;
}

TPdfError CPdfWriter::WriteValue(CPdfObjectIdentifier id, const CPdfObject* value, TPdfStringStyle style) const
{
    CValueFormatter formatter(*this, id);
    PDF_TRY(formatter.AppendValue(value, style));
    return m_file->Write(formatter.Text());
}

TPdfError CPdfWriter::WriteSignatureDictionary(CPdfObjectIdentifier id, const CPdfDictionary& dictionary) const
{
    CValueFormatter formatter(*this, id);
    PDF_TRY(formatter.AppendSignatureDictionary(dictionary));
    return m_file->Write(formatter.Text());
}

TPdfError CPdfWriter::WriteName(std::string_view name) const
{
    CValueFormatter formatter(*this, {});
    PDF_TRY(formatter.AppendName(name));
    return m_file->Write(formatter.Text());
}

TPdfError CPdfWriter::WriteObject(CPdfObjectIdentifier id, const CPdfObject* value, TPdfStringStyle style) const
{
    PDF_TRY(WriteObjectBegin(id));
    PDF_TRY(WriteValue(id, value, style));
    return WriteObjectEnd();
}

TPdfError CPdfWriter::WriteStream(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                                  const TPdfStreamWriterOptions& options) const
{
    std::unique_ptr<IPdfStreamWriter> stream;
    PDF_TRY(CreateStreamWriter(id, options, stream));
    PDF_TRY(stream->WriteDictionary(dictionary));
    PDF_TRY(stream->Write(data));
    return stream->Close();
}

TPdfError CPdfWriter::WriteHeader(std::string_view version) const
{
    return m_file->Printf("%%PDF-%.*s\r\n", int(version.size()), version.data());
}

TPdfError CPdfWriter::WriteObjectBegin(CPdfObjectIdentifier id) const
{
    // The leading CR LF is the two bytes that kPdfFrameLead counts, and the two must change
    // together. For object 12 0 framed at position 500, the "12" stands at 502.
    return m_file->Printf("\r\n%u %u obj ", id.number, id.generation);
}

TPdfError CPdfWriter::WriteObjectEnd() const
{
    return m_file->Write("\r\nendobj\r\n");
}

TPdfError CPdfWriter::WriteXRefHeader() const
{
    // Object 0 gets a subsection of its own here, so the subsections that follow must not list it
    // again.
    return m_file->Write("xref\r\n0 1\r\n0000000000 65535 f\r\n");
}

TPdfError CPdfWriter::WriteXRefSubsection(uint32_t firstNumber, uint32_t count) const
{
    return m_file->Printf("%u %u\r\n", firstNumber, count);
}

TPdfError CPdfWriter::WriteXRefEntry(uint64_t offset, uint32_t generation) const
{
    // Readers find an entry by its index times 20 bytes, hence the zero padding and the two-byte
    // line end: offset 1234 gives "0000001234 00000 n" and CR LF, which is 10 + 1 + 5 + 1 + 1 + 2
    // bytes.
    return m_file->Printf("%.10" PRIu64 " %.5u n\r\n", offset, generation);
}

TPdfError CPdfWriter::WriteTrailerKeyword() const
{
    return m_file->Write("\r\ntrailer\r\n");
}

TPdfError CPdfWriter::WriteStartXRef(uint64_t offset) const
{
    return m_file->Printf("\r\nstartxref\r\n%" PRIu64 "\r\n%%%%EOF\r\n", offset);
}

TPdfError CPdfWriter::WriteNewLine() const
{
    return m_file->Write("\r\n");
}

TPdfError PdfUIntToDecimal(uint64_t value, std::span<char> buffer)
{
    if (buffer.empty())
        return TPdfError::Unexpected;
    // The end passed is the address of the last character, which keeps that one free for the zero
    // byte: 1234 needs a buffer of five.
    const auto [end, error] = std::to_chars(buffer.data(), &buffer.back(), value);
    if (error != std::errc())
        return TPdfError::Unexpected;
    *end = '\0';
    return TPdfError::None;
}
