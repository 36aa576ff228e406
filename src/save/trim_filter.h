#pragma once

#include "core/objects/object_filter.h"
#include "save/image_survey.h"
#include "save/options.h"

class CPdfDocument;
struct TPdfSampleLayout;

/// The filter of an optimised save: leaves out pages that are no longer in the page tree, replaces images by smaller
/// JPEG streams when the options give a quality or a resolution, and reports one step of progress for each object.
/// With a resolution, an image is first reduced to what its largest drawing needs; the pages are surveyed for that
/// once, when the first image asks.
class CPdfObjectTrimFilter final : public IPdfObjectFilter {
public:
    /// The caller sets the listener's maximum.
    CPdfObjectTrimFilter(CPdfDocument& source, const CPdfCompressionOptions& options, IPdfProgressListener* progress)
        : m_document(source), m_options(options), m_progress(progress)
    {}

    /// InvalidArgument for a dictionary whose Type is not a name.
    TPdfError FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                           std::optional<CPdfObjectIdentifier>& replacement) override;

    /// Succeeds only for an image whose JPEG form is shorter than its stored one.
    TPdfError FilterStream(const CPdfDictionary& dictionary, CPdfObjectIdentifier id,
                           const IPdfCancellationSignal* signal, CPdfDictionaryPtr& newDictionary,
                           CPdfFilePtr& newData) override;

private:
    TPdfError RecompressImage(const CPdfDictionary& dictionary, CPdfObjectIdentifier id,
                              const IPdfCancellationSignal* signal, CPdfDictionaryPtr& newDictionary,
                              CPdfFilePtr& newData);

    /// Narrows `layout` to what the largest drawing of the image needs at the maximum resolution. Only NoMemory and
    /// Canceled fail: an image that is never drawn keeps its size.
    TPdfError LimitResolution(CPdfObjectIdentifier id, const IPdfCancellationSignal* signal, TPdfSampleLayout& layout);

    CPdfDocument& m_document;
    CPdfCompressionOptions m_options;
    IPdfProgressListener* m_progress;
    uint64_t m_counter = 0;
    CPdfImageSurvey m_survey;
};
