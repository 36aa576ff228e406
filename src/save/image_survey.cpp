/*
 * Measures in inches how large each image XObject is drawn, by running the content of every page
 * while tracking only the transformation matrix. SurveyPage starts an executor with a matrix that
 * maps user space to inches, and each form drawn gets an executor of its own. They all write to
 * one map, which keeps the largest width and height per image. Errors in content are reduced to
 * the fatal ones at each level, so a damaged form does not stop the page around it.
 */
#include "save/image_survey.h"

#include "content/content_stream.h"
#include "content/operator_executor.h"
#include "content/operators/operator_table.h"
#include "core/environment/cancellation.h"
#include "document/document.h"
#include "document/page.h"
#include "raster/nesting.h"

#include <cmath>

namespace {

using TScale = CPdfImageSurvey::TScale;

/// Follows "q", "Q" and "cm" of one content stream and measures what its "Do" operators draw. Forms are run at once
/// by an executor of their own; the drawing record refuses a form that draws itself, one nested too deeply, and the
/// rest of a page whose forms have used up its budget.
class CSurveyExecutor final : public CPdfOperatorExecutor {
public:
    CSurveyExecutor(CPdfDocument& document, const IPdfCancellationSignal* signal, TPdfDrawingRecord& record,
                    CPdfMap<CPdfObjectIdentifier, TScale>& scales, const CPdfMatrix& ctm)
        : CPdfOperatorExecutor(document, nullptr, signal), m_record(record), m_scales(scales), m_ctm(ctm)
    {}

    /// Only NoMemory and Canceled: damaged content ends only itself.
    TPdfError RunForm(CPdfObjectIdentifier id)
    {
        CPdfContentStream stream(*this, true);
        return OnlyFatal(Document().LoadObject(id, stream, CancellationSignal()));
    }

protected:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override
    {
        if (name == "q")
            return Save();
        if (name == "Q") {
            Restore();
            return TPdfError::None;
        }
        if (name == "cm") {
            // The new matrix goes on the left, so it applies to points before the matrix in force.
            // With fewer than six numbers the operator is ignored.
            if (const auto numbers = PdfLeadingNumbers<6>(operands))
                m_ctm = PdfMatrixOf(*numbers) * m_ctm;
            return TPdfError::None;
        }
        if (name == "Do" && operands.size() == 1 && operands[0].Name())
            return OnlyFatal(DrawXObject(*operands[0].Name()));
        return TPdfError::None;
    }

    // An inline image has no object identifier under which a size could be kept.
    TPdfError OnEndImage(const CPdfInlineImageLoader&) override { return TPdfError::None; }

private:
    // A "q" beyond what any real content nests is only counted, so that its "Q" restores nothing.
    static constexpr size_t kMaxSavedStates = 1 << 16;

    TPdfError Save()
    {
        // Once one save has only been counted, later ones must be too, or the "Q" operators would
        // pair up wrongly. After 65536 stored saves and two more, the first two "Q" only lower the
        // count and the third restores a matrix.
        if (m_saved.Size() == kMaxSavedStates || m_uncountedSaves > 0) {
            ++m_uncountedSaves;
            return TPdfError::None;
        }
        return m_saved.Add(m_ctm);
    }

    void Restore()
    {
        // A "Q" without a matching "q" changes nothing.
        if (m_uncountedSaves > 0) {
            --m_uncountedSaves;
        } else if (!m_saved.IsEmpty()) {
            m_ctm = m_saved.Last();
            m_saved.RemoveLast();
        }
    }

    TPdfError DrawXObject(std::string_view name)
    {
        PDF_TRY(PdfCheckCancelled(CancellationSignal()));
        CPdfConstObjectPtr entry;
        CPdfObjectIdentifier id;
        PDF_TRY(LoadResource("XObject", name, entry));
        // The entry's reference supplies the identifier that sizes and nesting are recorded under.
        PDF_TRY(entry->GetValueEx(id));
        CPdfDictionaryPtr dictionary;
        PDF_TRY(Document().LoadDictionary(id, dictionary, CancellationSignal()));
        CPdfResolver resolver(Document());
        CPdfName subtype;
        PDF_TRY(dictionary->GetValueEx("Subtype", subtype, resolver));
        if (subtype == "Image")
            return Measure(id);
        return subtype == "Form" ? DrawForm(id, *dictionary) : TPdfError::None;
    }

    TPdfError Measure(CPdfObjectIdentifier id)
    {
        // The image fills the unit square of its space: its edges are the images of the unit vectors.
        const TScale drawn{std::hypot(m_ctm.a, m_ctm.b), std::hypot(m_ctm.c, m_ctm.d)};
        // An infinite size would otherwise remain the maximum for good.
        if (!std::isfinite(drawn.width) || !std::isfinite(drawn.height))
            return TPdfError::None;
        // With a matrix of 1/72, "144 0 0 72 0 0 cm" gives 2 by 1 inches, also when turned by 90
        // degrees. A second drawing of 1 by 3 raises the record to 2 by 3.
        if (TScale* known = m_scales.Find(id)) {
            known->width = std::max(known->width, drawn.width);
            known->height = std::max(known->height, drawn.height);
            return TPdfError::None;
        }
        return m_scales.SetEx(id, drawn);
    }

    TPdfError DrawForm(CPdfObjectIdentifier id, const CPdfDictionary& dictionary)
    {
        // Must be a named local, so that it lasts until RunForm below has returned.
        const CPdfNestingScope nesting(m_record, id);
        if (nesting.IsRefused())
            return TPdfError::None;
        CPdfMatrix matrix;
        PDF_TRY(ResourceCache().ReadMatrix(dictionary, matrix));
        CPdfConstObjectPtr resources;
        PDF_TRY(OnlyFatal(ResourceCache().Resolve(dictionary, "Resources", resources)));

        // The form's own matrix applies before the matrix at the "Do". The new executor has its
        // own stack of saves, so unbalanced "q" and "Q" inside the form cannot disturb the
        // caller's matrix.
        auto form =
            PdfMakeUnique<CSurveyExecutor>(Document(), CancellationSignal(), m_record, m_scales, matrix * m_ctm);
        if (!form)
            return TPdfError::NoMemory;
        form->ShareResourceCache(ResourceCache());
        // A form without a Resources dictionary looks names up in the resources of the content
        // that draws it.
        form->SetResources(resources && resources->Dictionary() ? resources->Dictionary() : Resources());
        return form->RunForm(id);
    }

    TPdfDrawingRecord& m_record;
    CPdfMap<CPdfObjectIdentifier, TScale>& m_scales;
    CPdfMatrix m_ctm;
    CPdfVector<CPdfMatrix> m_saved;
    size_t m_uncountedSaves = 0;
};

TPdfError SurveyPage(CPdfDocument& document, CPdfObjectIdentifier id, const IPdfCancellationSignal* signal,
                     CPdfMap<CPdfObjectIdentifier, TScale>& scales)
{
    CPdfAutoReleasePtr<CPdfPage> page;
    // An error that is not fatal leaves `page` null, and the page is skipped.
    PDF_TRY(OnlyFatal(CPdfPage::Create(document, id, nullptr, page)));
    if (!page)
        return TPdfError::None;
    // A default user space unit is 1/72 inch, so a page with a UserUnit of 2 starts at 2/72 inch
    // per unit.
    const double inchesPerUnit = page->UserUnit() / 72;
    // A fresh record gives each page its own budget for forms.
    TPdfDrawingRecord record;
    CSurveyExecutor executor(document, signal, record, scales, CPdfMatrix::Scaling(inchesPerUnit, inchesPerUnit));
    return OnlyFatal(page->ProcessContents(executor, CPdfPage::TLoadContentFlags::DrawContent));
}

}  // namespace

TPdfError CPdfImageSurvey::Run(CPdfDocument& document, const IPdfCancellationSignal* signal)
{
    // Results of an earlier run are dropped first. If this run ends early, the map holds only part
    // of the sizes and IsDone stays false.
    m_scales = {};
    m_isDone = false;
    for (size_t page = 0; page < document.PageCount(); ++page) {
        PDF_TRY(PdfCheckCancelled(signal));
        CPdfObjectIdentifier id;
        if (Succeeded(document.GetPageId(page, id)))
            PDF_TRY(SurveyPage(document, id, signal, m_scales));
    }
    m_isDone = true;
    return TPdfError::None;
}

TPdfError CPdfImageSurvey::Find(CPdfObjectIdentifier id, TScale& scale) const
{
    // Does not look at IsDone: before a complete run, NotFound may just mean that the drawing was
    // not reached.
    const TScale* found = m_scales.Find(id);
    if (!found)
        return TPdfError::NotFound;
    scale = *found;
    return TPdfError::None;
}
