/*
 * Passes data through a list of filters by recursion, one level for each filter, until the level
 * past the last one hands it to the sink. Write is the way in, and the two flags outlive it, so a
 * chain that has ended ignores later blocks until Clear.
 */
#include "core/streams/filter_chain.h"

#include "filters/filter.h"

namespace {

/// Each filter costs a level of recursion and buffers of its own.
constexpr size_t kMaxFilterCount = 64;

}  // namespace

CPdfFilterChain::CPdfFilterChain() = default;

CPdfFilterChain::~CPdfFilterChain() = default;

TPdfError CPdfFilterChain::Add(CPdfFilterPtr filter)
{
    if (!filter)
        return TPdfError::None;
    return m_filters.Size() < kMaxFilterCount ? m_filters.Add(std::move(filter)) : TPdfError::Unsupported;
}

void CPdfFilterChain::Clear()
{
    m_filters.Clear();
    // With m_hasEnded still set, a refilled chain would ignore its new data.
    m_isEndOfData = false;
    m_hasEnded = false;
}

bool CPdfFilterChain::IsDamaged() const
{
    return std::ranges::any_of(m_filters, [](const CPdfFilterPtr& filter) { return filter->IsDamaged(); });
}

TPdfError CPdfFilterChain::Write(TPdfBytes data, bool final, ISink& sink)
{
    return m_hasEnded || (data.empty() && !final) ? TPdfError::None : Push(0, data, final, sink);
}

// Each piece of output goes all the way to the sink before the next is read, so no filter piles up input.
TPdfError CPdfFilterChain::Push(size_t index, TPdfBytes data, bool final, ISink& sink)
{
    if (index == m_filters.Size()) {
        m_hasEnded = final;
        PDF_TRY(sink.OnStreamData(data, final));
        if (final || !sink.IsSatisfied())
            return TPdfError::None;
        m_hasEnded = m_isEndOfData = true;
        return sink.OnStreamData({}, true);
    }

    CPdfFilter& filter = *m_filters[index];
    PDF_TRY(filter.Write(data, final));
    // Pixels are held back until the final block, and no bytes are read from this filter.
    if (IPdfImageData* const image = sink.ShouldProvideImageDataIfAvailable() ? filter.ImageData() : nullptr) {
        m_hasEnded = final;
        return final ? sink.OnImageData(*image) : TPdfError::None;
    }

    for (;;) {
        TPdfBytes output;
        PDF_TRY(filter.Read(output));
        if (output.empty())
            break;
        PDF_TRY(Push(index + 1, output, false, sink));
        // A later filter or the sink has ended the data, so the remaining output is dropped.
        if (m_hasEnded)
            return TPdfError::None;
    }
    m_isEndOfData |= filter.IsEndOfData();
    if (final)
        return Push(index + 1, {}, true, sink);
    // The second pass, empty but final, lets this filter finish and carries the end on to the
    // sink.
    return filter.IsEndOfData() ? Push(index, {}, true, sink) : TPdfError::None;
}
