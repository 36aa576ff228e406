#pragma once

#include "core/containers/vector.h"
#include "core/ref.h"

class CPdfFilter;
class IPdfImageData;

/// The filters of one stream or inline image, in decoding order. Bytes written to it come out decoded at a sink.
class CPdfFilterChain {
public:
    class ISink {
    public:
        /// Called any number of times, and last with `final`, possibly without bytes. A failure ends the decoding.
        virtual TPdfError OnStreamData(TPdfBytes data, bool final) = 0;

        /// Takes the place of the final OnStreamData when a filter decodes pixels itself and the sink wants that.
        virtual TPdfError OnImageData(IPdfImageData&) { return TPdfError::Unexpected; }
        virtual bool ShouldProvideImageDataIfAvailable() const { return true; }

        /// Whether the sink needs no more data. The chain then makes its next call the final one, and ends as at an
        /// end-of-data mark, decoding nothing further.
        virtual bool IsSatisfied() const { return false; }

    protected:
        ~ISink() = default;
    };

    CPdfFilterChain();
    ~CPdfFilterChain();

    /// A null filter is left out. Unsupported for more filters than any real stream has.
    TPdfError Add(CPdfAutoReleasePtr<CPdfFilter> filter);
    void Clear();

    /// Null without filters.
    CPdfFilter* First() const { return m_filters.IsEmpty() ? nullptr : m_filters[0].Ptr(); }

    /// Decodes a block. When a filter meets its own end-of-data mark the block counts as final. After the final block
    /// further ones are ignored.
    TPdfError Write(TPdfBytes data, bool final, ISink& sink);

    /// Whether a filter passed over input that it could not decode.
    bool IsDamaged() const;

    /// Whether a filter has met its end-of-data mark.
    bool IsEndOfData() const { return m_isEndOfData; }

private:
    TPdfError Push(size_t index, TPdfBytes data, bool final, ISink& sink);

    CPdfVector<CPdfAutoReleasePtr<CPdfFilter>> m_filters;
    bool m_isEndOfData = false;
    bool m_hasEnded = false;
};
