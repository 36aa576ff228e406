#pragma once

#include "core/files/file.h"
#include "core/objects/object.h"
#include "core/parsing/signature_loader.h"
#include "core/version.h"

class CPdfDocumentBase;
class CPdfSecurityHandler;
class IPdfStreamWriter;
struct TPdfStreamWriterOptions;

/// The least version that a changed or saved file declares, because what the engine writes, such as object and
/// cross-reference streams, may need it.
inline constexpr CPdfVersion kPdfWrittenVersion(107);

/// The line end with which WriteObjectBegin opens an object's frame, so that the frame may follow anything. The object
/// itself, where a cross-reference points, begins after it.
inline constexpr uint64_t kPdfFrameLead = 2;

/// How the strings inside a value are written. The Contents of every signature inside it, which is stored in the
/// clear, is written in hexadecimal and never encrypted.
struct TPdfStringStyle {
    TPdfStringSyntax syntax = TPdfStringSyntax::Literal;
    bool encrypt = true;
};

/// Writes PDF syntax at a file's current position, with CR LF as the line end. A small value for one thread; the file,
/// the document and the handler must outlive it. What was written before a failure stays in the file.
///
/// The identifier that the value operations take is that of the enclosing indirect object, from which the key for
/// its strings is derived.
class CPdfWriter {
public:
    /// Never encrypts.
    explicit CPdfWriter(CPdfFile& file) : m_file(&file) {}

    /// Encrypts as the document is encrypted.
    CPdfWriter(CPdfFile& file, CPdfDocumentBase& document) : m_file(&file), m_document(&document) {}

    CPdfWriter(CPdfFile& file, CPdfSecurityHandler& handler) : m_file(&file), m_handler(&handler) {}

    CPdfFile& File() const { return *m_file; }

    /// The handler that encrypts the output, or null when the output is not encrypted.
    TPdfError GetSecurityHandler(CPdfAutoReleasePtr<CPdfSecurityHandler>& result) const;

    /// A null pointer is written as the null object.
    TPdfError WriteValue(CPdfObjectIdentifier id, const CPdfObject* value, TPdfStringStyle style = {}) const;

    /// Writes every Contents, also of nested dictionaries, in hexadecimal and unencrypted. Unexpected when one is
    /// not a string.
    TPdfError WriteSignatureDictionary(CPdfObjectIdentifier id, const CPdfDictionary& dictionary) const;

    TPdfError WriteName(std::string_view name) const;

    /// A whole indirect object that has no stream, framed as WriteObjectBegin frames it.
    TPdfError WriteObject(CPdfObjectIdentifier id, const CPdfObject* value, TPdfStringStyle style = {}) const;

    TPdfError CreateStreamWriter(CPdfObjectIdentifier id, const TPdfStreamWriterOptions& options,
                                 std::unique_ptr<IPdfStreamWriter>& result) const;

    /// A whole stream object whose data are in memory.
    TPdfError WriteStream(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                          const TPdfStreamWriterOptions& options) const;

    TPdfError WriteHeader(std::string_view version) const;
    /// Opens an object's frame: kPdfFrameLead bytes of line end, then "N G obj".
    TPdfError WriteObjectBegin(CPdfObjectIdentifier id) const;
    TPdfError WriteObjectEnd() const;

    /// The keyword, and the free entry of object 0.
    TPdfError WriteXRefHeader() const;
    TPdfError WriteXRefSubsection(uint32_t firstNumber, uint32_t count) const;
    TPdfError WriteXRefEntry(uint64_t offset, uint32_t generation) const;
    TPdfError WriteTrailerKeyword() const;

    /// Ends the file.
    TPdfError WriteStartXRef(uint64_t offset) const;
    TPdfError WriteNewLine() const;

private:
    CPdfFile* m_file;
    CPdfDocumentBase* m_document = nullptr;
    CPdfSecurityHandler* m_handler = nullptr;
};

/// Stores the value's digits and a zero byte at the start of the buffer. Unexpected when they do not fit.
TPdfError PdfUIntToDecimal(uint64_t value, std::span<char> buffer);
