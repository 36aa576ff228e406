// What a document does with the annotations of all its pages: flattening them, applying redactions, and the
// standard icons that they are drawn with.

#include "annotations/appearance.h"
#include "annotations/remove_annotations_task.h"
#include "api/background.h"
#include "content/color/color_space.h"
#include "core/environment/document_environment.h"
#include "document/document.h"
#include "pdf/bitmap.h"
#include "pdf/document.h"
#include "raster/graphics.h"

#include <algorithm>

namespace PDF {

namespace {

// Converts the ids into the set type that the engine's flattening task takes. An insertion that
// fails goes to Check, so a task is not started with only some of the ids.
CPdfPageModificationsDispatcher::TIds EngineIds(const std::vector<ObjectId>& ids)
{
    CPdfPageModificationsDispatcher::TIds engine;
    for (const ObjectId& id : ids)
        Check(engine.Insert(ToEngine(id)));
    return engine;
}

/// The icon names of the environment are plain bytes; anything else cannot name one.
std::string_view Ascii(const std::string& text)
{
    // The cast matters where char is signed: the byte 0xE9 would be -23 there, which is below 0x80
    // and would pass as ASCII. An empty string passes, as all_of holds for an empty range.
    if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        Check(TPdfError::InvalidArgument, "not an ASCII name");
    // The view points into text, so the caller's string has to outlive it. The callers pass their
    // own parameters, which last for the whole call.
    return text;
}

/// The task on a pool thread, with the document kept open until it has ended.
Task<> Started(Document& document, CPdfDocumentTask& task)
{
    // The lambda refers to task without holding it, so it has to be called before the caller's
    // smart pointer goes out of scope.
    return KeepingAlive(
        document.shared_from_this(),
        StartTask(document.Environment().get(), [&](CPdfTaskHandlePtr* handle) { return task.ExecuteAsync(handle); }));
}

/// The flattening task, told of the token and of progress.
CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> FlatteningTask(CPdfDocument& document, const std::vector<ObjectId>& ids,
                                                            bool included, std::stop_token cancellationToken,
                                                            Progress progress)
{
    CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> task;
    // The signal and the listener are temporaries that last until the end of this statement, so
    // their raw pointers are good only while Create runs.
    Check(CPdfEmbedAnnotationsTask::Create(document, document.PageModifications(), EngineIds(ids), included, 0, 0,
                                           CPdfCancellationSignalImpl::Create(std::move(cancellationToken)).Ptr(),
                                           CPdfProgressListenerImpl::Create(std::move(progress)).Ptr(), task));
    return task;
}

}  // namespace

// Runs the task on the calling thread and returns when it has ended. The result goes to
// CheckCompleted instead of Check, as in the other blocking calls that take a cancellation token.
void Document::EmbedAnnotations(const std::vector<ObjectId>& ids, bool included, std::stop_token cancellationToken,
                                Progress progress)
{
    CheckCompleted(
        FlatteningTask(PdfDocument(), ids, included, std::move(cancellationToken), std::move(progress))->Execute());
}

Task<> Document::EmbedAnnotationsAsync(const std::vector<ObjectId>& ids, bool included,
                                       std::stop_token cancellationToken, Progress progress)
{
    // The temporary smart pointer lives until the end of the full expression, so the task that it
    // yields stays valid throughout Started.
    return Started(*this,
                   *FlatteningTask(PdfDocument(), ids, included, std::move(cancellationToken), std::move(progress)));
}

// Takes no ids: the annotations to flatten are left to CreateForQuickSign. From there on it runs
// like EmbedAnnotationsAsync.
Task<> Document::EmbedQuickSignAnnotationsAsync(std::stop_token cancellationToken, Progress progress)
{
    CPdfDocument& document = PdfDocument();
    CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> task;
    Check(CPdfEmbedAnnotationsTask::CreateForQuickSign(document, document.PageModifications(),
                                                       CPdfCancellationSignalImpl::Create(cancellationToken).Ptr(),
                                                       CPdfProgressListenerImpl::Create(progress).Ptr(), task));
    return Started(*this, *task);
}

void Document::ApplyRedactions()
{
    CPdfDocument& document = PdfDocument();
    CPdfAutoReleasePtr<CPdfApplyRedactTask> task;
    // The null pointer stands where ApplyRedactAsync passes its listener, so this blocking form
    // reports no progress.
    Check(PdfCreate(task, document, document.PageModifications(), nullptr));
    Check(task->Execute());
}

// Builds the same task as ApplyRedactions, but with a listener, and returns while a pool thread
// does the work. There is no token, so a caller cannot cancel through this method.
Task<> Document::ApplyRedactAsync(Progress progress)
{
    CPdfDocument& document = PdfDocument();
    CPdfAutoReleasePtr<CPdfApplyRedactTask> task;
    Check(PdfCreate(task, document, document.PageModifications(), CPdfProgressListenerImpl::Create(progress).Ptr()));
    return Started(*this, *task);
}

std::vector<std::string> Document::GetAnnotationIconNames(const std::string& category) const
{
    // Tests m_pDocument itself, since PdfDocument() throws once the document is disposed; here
    // that case gives an empty list. A category that is not ASCII still raises an error, because
    // Ascii runs before its result reaches PdfIgnore.
    CPdfDocumentEnvironment* const environment = m_pDocument ? m_pDocument->Environment() : nullptr;
    if (!environment)
        return {};
    CPdfStringArray<char> names;
    // A kind without icons, or icons that cannot be read, have no names to offer.
    PdfIgnore(environment->GetSystemXObjectNames(Ascii(category), names));
    return {names.begin(), names.end()};
}

// Draws a standard icon in the given colour into a new bitmap of maxWidth by maxHeight pixels,
// scaled to fit with its proportions kept.
std::shared_ptr<Bitmap> Document::GetAnnotationIcon(const std::string& category, const std::string& name,
                                                    const Rgb& color, std::int32_t maxWidth,
                                                    std::int32_t maxHeight) const
{
    CPdfDocument& document = PdfDocument();
    CPdfColorSpacePtr fill;
    Check(CPdfColorSpace::Create(&document, "DeviceRGB", fill));
    const std::uint8_t components[] = {color.R, color.G, color.B};
    // Colour components go from 0..255 to the 0..1 of DeviceRGB, so 51 becomes 0.2. The divisor is
    // a double, as an integer division would turn every value below 255 into 0.
    for (size_t i = 0; i < std::size(components); ++i)
        Check(fill->SetComponentF(i, components[i] / 255.0));
    CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance> icon;
    Check(
        CPdfBufferedAnnotationAppearance::CreateFromSystemXObject(document, Ascii(category), Ascii(name), *fill, icon));

    const CPdfRect box = icon->BoundingBox();
    // Fits the width first and falls back to the height if the icon would be too tall. With a
    // limit of 100 by 100, a box of 20 by 40 first gets 5, which makes it 200 high, so the scale
    // becomes 100 / 40 = 2.5 and the icon 50 by 100.
    double scale = maxWidth / box.Width();
    if (box.Height() * scale > maxHeight)
        scale = maxHeight / box.Height();
    // The bitmap has the full size asked for, even where the scaled icon covers only part of it.
    const auto bitmap = std::make_shared<Bitmap>(maxWidth, maxHeight);
    bitmap->LockPixels();
    const TPdfBitmap target{bitmap->Pixels(), size_t(maxWidth), size_t(maxHeight)};
    // Page space has y upwards from the bitmap's bottom edge; the icon takes its top left corner.
    CPdfGraphics graphics;
    // The matrix maps y to maxHeight - y, because bitmap rows run downwards: with a height of 100,
    // y = 100 lands on row 0.
    Check(graphics.Init({1, 0, 0, -1, 0, double(maxHeight)}, &target));
    // The top edge is fixed at maxHeight and the lower one follows from the scaled height. A box
    // of 40 by 20 within 100 by 100 gets the scale 2.5 and is placed from y = 50 to y = 100, the
    // upper half of the bitmap.
    const CPdfRect placed{0, maxHeight - box.Height() * scale, box.Width() * scale, double(maxHeight)};
    Check(icon->Draw(graphics, placed, 0));
    return bitmap;
}

}  // namespace PDF
