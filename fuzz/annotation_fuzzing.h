/*
 * Puts the annotations of one page through hit testing, edits, copying and flattening, for a
 * document of two pages that the caller has loaded. Most calls may fail, since the input decides
 * what is possible. What must hold is that an annotation found by a hit belongs to the page, and
 * that a saved copy opens with both pages.
 */
#pragma once

#include "annotations/annotation.h"
#include "annotations/remove_annotations_task.h"
#include "core/files/file_mem.h"
#include "page_fuzzing.h"
#include "support/test_document.h"

/// Draws the page with its annotations, hits each annotation at its centre, edits it, and pastes a copy of it onto
/// the other page. Both pages are written and the document saved, then flattened and saved again: what is saved must
/// open again.
inline void EditAnnotations(CPdfDocument& document, CPdfPage& page, CPdfPage& other)
{
    using enum CPdfPage::TLoadContentFlags;
    PdfIgnore(RunPageTask(page, DrawContent | DrawAnnotations));
    CPdfPage::TAnnotations annotations;
    if (Failed(page.GetAnnotations(annotations)))
        return;
    for (CPdfAnnotation* annotation : annotations) {
        const CPdfRect rect = annotation->Rect();
        const CPdfPoint centre{(rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2};
        CPdfAutoReleasePtr<CPdfAnnotation> hit;
        // Annotations may overlap, so the hit need not be this one; it only has to be among the
        // page's own.
        if (annotation->ContainsPoint(centre, 2, page.Rotation()) &&
            Succeeded(page.GetAnnotation(centre, 2, TPdfAnnotationType::Count, hit)))
            FuzzRequire(page.FindAnnotation(*hit));

        // Moves three edges by different amounts: left 10, bottom 10, right 30, top 30 becomes 15,
        // 5, 40, 30.
        PdfIgnore(annotation->SetRect({rect.left + 5, rect.bottom - 5, rect.right + 10, rect.top}));
        PdfIgnore(annotation->SetColor(0x20, 0x40, 0xF0));
        PdfIgnore(annotation->SetBorder(1, 1, 2));
        PdfIgnore(annotation->SetContents(u"edited\r\ntext"));
        CPdfByteVector bytes;
        if (Succeeded(page.CopyAnnotation(*annotation, bytes)))
            PdfIgnore(other.PasteAnnotation(bytes, {40, 60}, nullptr));
    }
    PdfIgnore(RunPageTask(other, DrawContent | DrawAnnotations));
    // Both pages have to be written before the state is pushed and a copy saved; if either fails,
    // there is nothing to check.
    if (Failed(page.Serialize()) || Failed(other.Serialize()))
        return;
    PdfIgnore(document.PushState());
    const auto file = CPdfFileMem::Create();
    CPdfDocumentPtr saved;
    if (Succeeded(document.SaveCopy(*file)))
        FuzzRequire(Succeeded(TryOpenDocument(AsText(file->Contents()), saved)) && saved->PageCount() == 2);

    CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> flattening;
    if (Failed(CPdfEmbedAnnotationsTask::Create(document, nullptr, {}, false, 0, 0, nullptr, nullptr, flattening)) ||
        Failed(flattening->Execute()))
        return;
    // A new file, so that the flattened copy does not mix with the first one.
    const auto flat = CPdfFileMem::Create();
    if (Succeeded(document.SaveCopy(*flat)))
        FuzzRequire(Succeeded(TryOpenDocument(AsText(flat->Contents()), saved)) && saved->PageCount() == 2);
}
