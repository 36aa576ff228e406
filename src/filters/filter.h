#pragma once

#include "core/containers/vector.h"
#include "core/ref.h"

class CPdfDictionary;
class CPdfDocumentBase;
class CPdfFilter;
class IPdfImageData;

using CPdfFilterPtr = CPdfAutoReleasePtr<CPdfFilter>;

/// Decodes, decrypts or encrypts the bytes of one stream or string: input is pushed with Write, and after each Write
/// the output is pulled with Read until that gives nothing. One thread uses a filter at a time, and not after an error.
class CPdfFilter : public CPdfRefObjectBase {
public:
    /// What the caller of Create is able to take.
    enum class TOutput { BytesOnly, BytesOrImageData };

    /// The decode filter for a name in a stream's Filter entry. The document, which may be null, resolves references
    /// among the parameters. "Crypt" succeeds without making a filter. NotImplemented for an unknown name and for
    /// "Crypt" with parameters; Unsupported for "JPXDecode" when only bytes are wanted. The dictionary of the stream,
    /// when given, tells a filter the size of the image that it decodes.
    static TPdfError Create(std::string_view name, CPdfDocumentBase* document, const CPdfDictionary* decodeParms,
                            TOutput output, CPdfFilterPtr& result, const CPdfDictionary* stream = nullptr);

    /// Takes all of `data`. `final` marks the last call, which need not carry bytes. Input that follows the end-of-data
    /// mark of the filter's format is ignored.
    virtual TPdfError Write(TPdfBytes data, bool final) = 0;

    /// The next piece of output; empty when more input is needed or all has been delivered.
    /// The bytes belong to the filter and are valid until its next Write or Read.
    virtual TPdfError Read(TPdfBytes& data) = 0;

    /// Whether the end-of-data mark has been met, so that no further input matters. Output may still be waiting.
    /// A filter may decode as it is read, so ask after each Read.
    virtual bool IsEndOfData() const { return false; }

    /// Whether the filter passed over input that it could not decode, so that its output lacks what that held.
    /// Drawing goes on with what is left; what would write the data back must not.
    virtual bool IsDamaged() const { return false; }

    /// Whether the format marks its own end, so that a stream without a usable Length can be decoded.
    virtual bool CanDetectEndOfData() const { return false; }
    /// The bytes of that mark, which complete data that lack it; empty for a format without one.
    virtual TPdfBytes EndMark() const { return {}; }

    /// A stream whose Length is below this cannot be in the filter's format.
    virtual size_t MinimumEncodedLength() const { return 0; }

    /// Of a filter that decodes pixels itself: the image, to be used in place of Read after the final Write.
    virtual IPdfImageData* ImageData() { return nullptr; }

    /// Writes `input` as the final block and appends all the output to `output`.
    TPdfError Process(TPdfBytes input, CPdfByteVector& output);
};
