/*
 * Builds and edits the layout tree of one page and hands the content it regenerates back to that
 * page. Create loads the tree; an insertion adds a block at the end, gives it a group of its own
 * and lifts it to the top level. Changes in the tree arrive at NotifyChanged, which sets the
 * modified flag that SaveChanges tests and clears. Operations that need the page or its host ask
 * FindPage or Attached first, because Detach can clear both pointers. A new text block is also
 * remembered as pending, so that SaveChanges can take it back while it is empty.
 */
#include "layout/page_layout.h"

#include "content/graphics_operator_executor.h"
#include "core/failure_note.h"
#include "document/page.h"
#include "fonts/editing/layout_font.h"
#include "layout/form_content_layout.h"
#include "layout/layout_loader.h"
#include "layout/q_block.h"
#include "layout/structure_links.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "richtext/style.h"

#include <cmath>

namespace {

/// Rotations turn by the single-precision pi, so that a quarter turn leaves the same tiny remainders everywhere.
constexpr double kPi = 3.1415927410125732;

// The matrix turns counterclockwise for positive degrees. At 90 it is about (0, 1, -1, 0, 0, 0),
// so the point (1, 0) goes to (0, 1); the first entry is not exactly 0 but about -4.4e-8.
CPdfMatrix Rotation(int32_t degrees)
{
    const double angle = degrees * kPi / 180;
    return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
}

TPdfError GetNumber(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver, double& value)
{
    // A missing key is told apart from a value that cannot be read as a number: the first gives
    // NotFound, the second InvalidArgument.
    const CPdfObject* entry = dictionary.Find(key);
    if (!entry)
        return TPdfError::NotFound;
    return Failed(dictionary.GetValueEx(key, value, resolver)) ? TPdfError::InvalidArgument : TPdfError::None;
}

/// The family, weight and slant of the font, as a style of text.
TPdfError DescribeFont(const CPdfLayoutFont& font, CPdfRichTextStyle& style)
{
    const CPdfFontDescriptor& descriptor = font.GetFontDescriptor();
    // A font without a family name leaves the family of the style unset. The weight is likewise
    // set only where the descriptor has one, and loses its fraction; the slant is set either way.
    if (!font.FamilyName().empty())
        PDF_TRY(style.SetFontFamily(font.FamilyName()));
    if (const std::optional<double> weight = descriptor.GetWeight())
        PDF_TRY(style.SetFontWeight(int32_t(*weight)));
    style.SetFontStyle(HasFlag(descriptor.Flags(), CPdfFontDescriptor::EFlags::Italic));
    return TPdfError::None;
}

/// Whether our drawing of the content stops before its end, at an operator that is unknown, out of place or whose
/// operands or resource are wrong, where other readers go on.
TPdfError StopsTheDrawing(CPdfDocument& document, const CPdfDictionary& resources, std::string_view content,
                          bool& stops)
{
    CPdfPixelGraphics pixel;
    PDF_TRY(pixel.Init(document, nullptr));
    CPdfGraphicsOperatorExecutor executor(document, pixel.Graphics());
    executor.SetResources(&resources);
    const TPdfError error = executor.Exec(AsBytes(content), true);
    // A fatal error says nothing about the content, so it goes to the caller. Any other failure is
    // the answer itself and ends up in `stops`.
    PDF_TRY(OnlyFatal(error));
    stops = Failed(error);
    return TPdfError::None;
}

}  // namespace

// The crop box is copied once, so BoundingBox keeps answering with the box the page had when the
// layout was made.
CPdfPageLayout::CPdfPageLayout(CPdfPage& page, IPdfPageLayoutHost* host, CPdfAutoReleasePtr<IPdfSyncLock> lock)
    : m_lock(std::move(lock)), m_page(&page), m_host(host), m_pageBox(page.CropBox())
{}

TPdfError CPdfPageLayout::Create(CPdfPage& page, IPdfPageLayoutHost* host, CPdfContentStreamElement* elements,
                                 const IPdfCancellationSignal* signal, CPdfAutoReleasePtr<CPdfPageLayout>& layout)
{
    CPdfAutoReleasePtr<IPdfSyncLock> lock;
    PDF_TRY(page.Document().TryCreateLock(lock));
    CPdfAutoReleasePtr<CPdfPageLayout> made = PdfMake<CPdfPageLayout>(page, host, std::move(lock));
    if (!made)
        return TPdfError::NoMemory;
    // `layout` is assigned only after loading has succeeded, so that a failed load leaves the
    // caller's pointer as it was.
    PDF_TRY(CPdfLayoutLoader::Load(*made, true, elements, signal, true));
    made->m_isModified = false;  // Merging blocks while loading changes nothing that must be saved.
    layout = std::move(made);
    return TPdfError::None;
}

// Both pointers are read under one lock, so that they belong together, and the outputs are written
// only on success. Asking for the host also fails for a layout made without one, even though its
// page is still there.
bool CPdfPageLayout::FindPage(CPdfPage*& page, IPdfPageLayoutHost** host) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_page || (host && !m_host))
        return false;
    page = m_page;
    if (host)
        *host = m_host;
    return true;
}

TPdfError CPdfPageLayout::Attached(CPdfPage*& page, IPdfPageLayoutHost** host) const
{
    return FindPage(page, host) ? TPdfError::None
                                : PdfNoteFailure(TPdfError::AccessDenied, "the layout no longer belongs to the page");
}

CPdfObjectIdentifier CPdfPageLayout::PageId() const
{
    return m_page ? m_page->Id() : CPdfObjectIdentifier();
}

void CPdfPageLayout::Detach()
{
    // The dispatcher is fetched while the host is still known, but used only after the lock is
    // released. Whatever SetFocus calls back then finds the layout already detached and can take
    // the lock itself. A second call finds no page and returns.
    CPdfPageModificationsDispatcher* dispatcher = nullptr;
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (!m_page)
            return;
        dispatcher = m_host ? m_host->PageModificationsDispatcher() : nullptr;
        m_page = nullptr;
        m_host = nullptr;
    }
    if (dispatcher && ContainsFocus())
        dispatcher->SetFocus(nullptr);
}

TPdfError CPdfPageLayout::GetDocument(CPdfDocument*& document) const
{
    CPdfPage* page = nullptr;
    PDF_TRY(Attached(page));
    document = &page->Document();
    return TPdfError::None;
}

TPdfError CPdfPageLayout::GetAnnotationTextBoxes(CPdfVector<CPdfRect>& boxes) const
{
    // Cleared before anything can fail, so that the caller never sees boxes of an earlier call.
    boxes.Clear();
    CPdfPage* page = nullptr;
    PDF_TRY(Attached(page));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(page->Document().LoadDictionary(page->Id(), dictionary));
    CPdfResolver resolver(page->Document());
    const CPdfArray* annots = nullptr;
    const TPdfError found = dictionary->GetValueEx("Annots", annots, resolver);
    PDF_TRY(OnlyFatal(found));
    // A page whose Annots entry is missing or is no array has no boxes, which is a success.
    if (Failed(found))
        return TPdfError::None;
    // A field's appearance shows its value, a free text annotation's its text; both stand over the content where a
    // viewer shows them (neither Hidden nor NoView), and only where they have an appearance to show.
    constexpr int64_t kHidden = 0x2;
    constexpr int64_t kNoView = 0x20;
    for (size_t i = 0; i < annots->Size(); ++i) {
        const CPdfDictionary* annotation = nullptr;
        CPdfName subtype;
        CPdfRect rect;
        const CPdfDictionary* appearance = nullptr;
        // An annotation that fails one of these tests is skipped without ending the loop. For the
        // flags, F = 4 passes, while F = 6 has the bit 0x2 set and is left out. A rectangle
        // without area would cover nothing.
        if (Failed(annots->GetValueEx(i, annotation, resolver)) ||
            Failed(annotation->GetValueEx("Subtype", subtype, resolver)) ||
            (subtype != "Widget" && subtype != "FreeText") ||
            (annotation->GetValueOr("F", int64_t(0), resolver) & (kHidden | kNoView)) ||
            Failed(annotation->GetValueEx("AP", appearance, resolver)) || !appearance->Find("N") ||
            Failed(annotation->GetRect("Rect", rect, resolver)) || rect.Width() <= 0 || rect.Height() <= 0)
            continue;
        PDF_TRY(boxes.Add(rect));
    }
    return TPdfError::None;
}

void CPdfPageLayout::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    CPdfLayoutRoot::NotifyChanged(source, mask);
    m_isModified = true;
    if (!m_pendingTextBlock)
        return;
    // The pending block stays pending only while changes come from itself or from something inside
    // it. A source with no such ancestor means that the layout holds another edit, and dropping
    // the block could then no longer reset the modified flag.
    for (const CPdfLayoutElement* element = &source; element; element = element->Parent()) {
        if (element == m_pendingTextBlock)
            return;
    }
    m_pendingTextBlock = nullptr;
}

TPdfError CPdfPageLayout::SetFocusedElement(CPdfLayoutElement* element)
{
    CPdfPage* page = nullptr;
    IPdfPageLayoutHost* host = nullptr;
    PDF_TRY(Attached(page, &host));
    // Without a dispatcher there is no focus to move, and the call still succeeds.
    if (CPdfPageModificationsDispatcher* dispatcher = host->PageModificationsDispatcher())
        dispatcher->SetFocus(element);
    return TPdfError::None;
}

void CPdfPageLayout::InvalidateArea(CPdfLayoutElement& element)
{
    CPdfPage* page = nullptr;
    IPdfPageLayoutHost* host = nullptr;
    if (!FindPage(page, &host))
        return;
    CPdfPageModificationsDispatcher* dispatcher = host->PageModificationsDispatcher();
    CPdfMatrix matrix;
    CPdfPageModificationsDispatcher::CPageModifications* record = nullptr;
    // The rectangle is recorded before saving, because SaveChanges clears the modified flag and
    // may delete a pending block that is `element` itself. After this step `element` is not used
    // again.
    if (m_isModified && dispatcher && Succeeded(CalcCTM(element, matrix)) &&
        Succeeded(dispatcher->GetPageModifications(page->Id(), record)))
        record->AddModifiedRect(matrix.TransformBounds(element.BoundingBox()));

    // The foreground element is ended first, so that SaveChanges finds none to restore afterwards.
    // If either step fails, the dispatcher reports the error and restores; without a dispatcher
    // the error goes no further.
    TPdfError error = SetForegroundElement(nullptr);
    if (Succeeded(error))
        error = SaveChanges();
    if (Failed(error) && dispatcher)
        dispatcher->ReportErrorAndRestore(error);
}

TPdfError CPdfPageLayout::SetResource(std::string_view category, std::string_view name, CPdfObject& value)
{
    CPdfPage* page = nullptr;
    PDF_TRY(Attached(page));
    PDF_TRY(page->SetResource(category, name, &value));
    // Dropped only after the page has accepted the new value, so that later lookups do not find
    // what was cached before it.
    DropCachedResources();
    return TPdfError::None;
}

TPdfError CPdfPageLayout::GetResources(CPdfDictionaryPtr& resources) const
{
    CPdfPage* page = nullptr;
    PDF_TRY(Attached(page));
    return page->GetResources(resources);
}

TPdfError CPdfPageLayout::SetContents(TPdfBytes content)
{
    CPdfPage* page = nullptr;
    IPdfPageLayoutHost* host = nullptr;
    PDF_TRY(Attached(page, &host));
    CPdfFontCache fonts;
    // The fonts that are not committed yet go to the host before the content that may name them,
    // since this layout defers committing fonts until SaveChanges.
    PDF_TRY(AddPendingFonts(fonts));
    PDF_TRY(host->SetContentFonts(fonts));
    return host->SetContents(content);
}

TPdfError CPdfPageLayout::UpdateContents()
{
    CPdfAsciiStringBuffer content;
    CPdfVector<size_t> ends;
    // `ends[i]` is the offset in `content` just after child i, so a cut at one of these offsets
    // falls between two children.
    PDF_TRY(Serialize(content, ends));
    // Where our drawing stops inside the leading groups, that end what they begin, the shortest run of them in which
    // it stops is drawn from a form of its own, so that what is written after them, as blocks added at the end, shows
    // here as in other readers. Nothing that they set outlives them, so that the rest draws as before.
    const size_t groups = std::min(LeadingGroups(), ChildrenCount() - 1);  // Something must come after them.
    if (groups == 0 || ends.Size() != ChildrenCount())
        return SetContents(AsBytes(content.View()));
    const std::string_view run = content.View().substr(0, ends[groups - 1]);
    // Running the content is costly, so the result for the same leading run is reused, and an edit
    // behind the leading groups does not start a new check.
    if (m_stopped.checked.View() != run) {
        CPdfPage* page = nullptr;
        PDF_TRY(Attached(page));
        CPdfDictionaryPtr resources;
        PDF_TRY(GetResources(resources));
        const auto stops = [&](size_t group, bool& stopped) {
            return StopsTheDrawing(page->Document(), *resources, content.View().substr(0, ends[group]), stopped);
        };
        m_stopped.length = 0;
        bool stopped = false;
        // The whole run is tried first. If the drawing reaches its end, no shorter run needs a
        // test and the length stays 0.
        PDF_TRY(stops(groups - 1, stopped));
        if (stopped) {
            size_t low = 0, high = groups - 1;  // The drawing stops in the groups up to `high`.
            // A run that contains a stopping one stops too, which allows halving. With four groups
            // and a stop in group 2, counted from 0, the middle 1 does not stop and gives low = 2;
            // the middle 2 stops and gives high = 2, which ends the search.
            while (low < high) {
                const size_t middle = low + (high - low) / 2;
                PDF_TRY(stops(middle, stopped));
                (stopped ? high : low) = stopped ? middle : middle + 1;
            }
            const std::string_view leading = content.View().substr(0, ends[high]);
            // The check may have run for a longer or changed run whose stopping part is the same;
            // the form already written then serves again.
            if (m_stopped.content.View() != leading) {
                PDF_TRY(PdfWriteContentForm(page->Document(), page->MediaBox(), *resources, AsBytes(leading),
                                            m_stopped.id));
                if (m_stopped.name.IsEmpty())
                    PDF_TRY(AddReference("Content", "XObject", m_stopped.id, m_stopped.name));
                PDF_TRY(m_stopped.content.Set(leading));
            }
            m_stopped.length = leading.size();
        }
        // Stored last, so that after a failure above this run does not count as checked and is
        // tried again.
        PDF_TRY(m_stopped.checked.Set(run));
    }
    if (m_stopped.length == 0)
        return SetContents(AsBytes(content.View()));
    CPdfAsciiStringBuffer drawn;
    // The form replaces exactly the first `length` bytes. With 500 bytes of content and a length
    // of 120, the page gets this short group, then the bytes from 120 on.
    PDF_TRY(drawn.AppendFormatted("q\n/%.*s Do\nQ\n", int(m_stopped.name.Length()), m_stopped.name.Data()));
    PDF_TRY(drawn.Append(content.View().substr(m_stopped.length)));
    return SetContents(AsBytes(drawn.View()));
}

TPdfError CPdfPageLayout::SetForegroundContents(TPdfBytes content)
{
    CPdfPage* page = nullptr;
    IPdfPageLayoutHost* host = nullptr;
    PDF_TRY(Attached(page, &host));
    CPdfFontCache fonts;
    PDF_TRY(AddPendingFonts(fonts));
    PDF_TRY(host->SetContentFonts(fonts));
    return host->SetForegroundContents(content);
}

void CPdfPageLayout::ResetForegroundContents()
{
    CPdfPage* page = nullptr;
    IPdfPageLayoutHost* host = nullptr;
    if (FindPage(page, &host))
        host->ResetForegroundContents();
}

int32_t CPdfPageLayout::GetRotation() const
{
    CPdfPage* page = nullptr;
    return FindPage(page) ? page->Rotation() : 0;
}

TPdfError CPdfPageLayout::InsertImage(CPdfPoint point, CPdfObjectIdentifier image, double scale,
                                      CPdfAutoReleasePtr<CPdfImageLayout>& block)
{
    CPdfDocument* document = nullptr;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(LoadDictionary(image, document, dictionary));
    CPdfResolver resolver(*document);
    double width = 0;
    double height = 0;
    PDF_TRY(GetNumber(*dictionary, "Width", resolver, width));
    PDF_TRY(GetNumber(*dictionary, "Height", resolver, height));

    if (scale == 0) {
        CPdfPage* page = nullptr;
        PDF_TRY(Attached(page));
        double pageWidth = 0;
        double pageHeight = 0;
        page->GetContentSize(pageWidth, pageHeight);
        const double half = std::min(pageWidth, pageHeight) / 2;
        // On a page of 600 by 800, half is 300. An image of 1200 by 400 gets the scale 0.25 and
        // becomes 300 by 100. One of 400 by 1200 first gets 0.75, is still 900 high, and so ends
        // at 0.25 with 100 by 300. An image that fits keeps the scale 1 and is not enlarged.
        scale = width > half ? half / width : 1;
        if (half < height * scale)
            scale = half / height;
    }
    // The unit square is scaled first and turned afterwards, so the image keeps its proportions.
    // The point is put in after the rotation and is therefore not turned itself; it is where the
    // corner (0, 0) of the square lands.
    CPdfMatrix matrix = CPdfMatrix(width * scale, 0, 0, height * scale, 0, 0) * Rotation(GetRotation());
    matrix.e = point.x;
    matrix.f = point.y;
    return InsertImage(matrix, image, block);
}

TPdfError CPdfPageLayout::InsertImage(const CPdfMatrix& matrix, CPdfObjectIdentifier image,
                                      CPdfAutoReleasePtr<CPdfImageLayout>& block)
{
    CPdfAutoReleasePtr<CPdfImageLayout> made;
    // Checked before the block is added, so that a refusal leaves the tree unchanged. `block` is
    // set only once the host has accepted the new content.
    PDF_TRY(RefuseRestoresInTextObjects(0, ChildrenCount()));
    PDF_TRY(AddImage(image, made));
    PDF_TRY(made->WrapInQBlock());
    PDF_TRY(LiftToTopLevel(*made));
    PDF_TRY(Transform(*made, matrix));
    PDF_TRY(UpdateContents());
    block = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfPageLayout::InsertTextBlock(CPdfPoint point, const CPdfRichTextStyle& style,
                                          CPdfAutoReleasePtr<CPdfVariableTextBlock>& block)
{
    // Noted before the steps below, which mark the layout modified through NotifyChanged.
    const bool wasModified = m_isModified;
    CPdfLayoutGraphicsState state;
    PDF_TRY(GetGraphicsState(state));
    PDF_TRY(CalcGraphicsState(state));
    // A font that cannot be resolved does not prevent the insertion: only a fatal error returns,
    // and otherwise the block starts without a font description and with the size 1.
    if (const TPdfError error = state.ResolveFont(*this); OnlyFatal(error) != TPdfError::None)
        return error;

    CPdfRichTextStyle blockStyle;
    double size = 1;
    if (CPdfLayoutFont* font = state.Font()) {
        PDF_TRY(state.FontSize(size));
        PDF_TRY(DescribeFont(*font, blockStyle));
    }
    if (size < 0)
        return TPdfError::InvalidArgument;
    PDF_TRY(blockStyle.SetFontSize(size, CPdfRichTextStyle::Unit::Pt));
    PDF_TRY(blockStyle.Set(style, CPdfRichTextStyle::TOwnProperties::Keep));

    CPdfVariableTextBlockPtr made;
    PDF_TRY(RefuseRestoresInTextObjects(0, ChildrenCount()));
    PDF_TRY(AddTextBlock(&blockStyle, made));
    PDF_TRY(made->WrapInQBlock());
    PDF_TRY(LiftToTopLevel(*made));
    CPdfMatrix matrix = Rotation(GetRotation());
    matrix.e = point.x;
    matrix.f = point.y;
    PDF_TRY(Transform(*made, matrix));
    PDF_TRY(made->SetWordWrap(false));
    // Only a block put into an unmodified layout can be pending, because dropping it resets the
    // modified flag and would otherwise hide earlier edits. It is set last, since a change
    // notified from outside the block, such as from the group around it, would clear it.
    if (!wasModified)
        m_pendingTextBlock = made;
    block = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfPageLayout::DropPendingTextBlock()
{
    // The caller makes sure that a block is pending. The member is cleared before the deletion,
    // and the reference held here keeps the block alive until the end of the method.
    const CPdfLayoutBlockPtr block = PdfRetain(std::exchange(m_pendingTextBlock, nullptr));
    if (block->LayoutRoot() != this)
        return TPdfError::InvalidArgument;
    if (block == ForegroundElement())
        PDF_TRY(SetForegroundElement(nullptr));
    PDF_TRY(Delete(*block));
    // This is valid because the layout was unmodified when the block was inserted, and a change
    // elsewhere would have ended the pending state.
    m_isModified = false;
    return TPdfError::None;
}

/// The copies of tagged sections that the content gained belong to the structure elements of their originals.
TPdfError CPdfPageLayout::LinkMarkedContentCopies(const CPdfPage& page)
{
    if (const std::optional<int32_t> key = page.StructParents()) {
        for (const auto& [mcid, copy] : MarkedContentCopies())
            PDF_TRY(PdfLinkMarkedContentCopy(page.Document(), *key, mcid, copy));
    }
    // Also forgotten for a page without a StructParents key, where there is nothing to link to.
    // After a failed link the copies stay listed.
    ForgetMarkedContentCopies();
    return TPdfError::None;
}

TPdfError CPdfPageLayout::SaveChanges()
{
    if (!m_isModified)
        return TPdfError::None;
    CPdfPage* page = nullptr;
    PDF_TRY(Attached(page));
    // An empty pending block is taken out and the method ends there, without writing the page or
    // pushing an undo step. With text in it, the block becomes an ordinary edit.
    if (m_pendingTextBlock) {
        CPdfVariableTextBlock* text = m_pendingTextBlock->AsVariableTextBlock();
        if (text && text->ContentLength() == 0)
            return DropPendingTextBlock();
        m_pendingTextBlock = nullptr;
    }

    PDF_TRY(CommitFonts());
    const CPdfLayoutBlockPtr foreground = PdfRetain(ForegroundElement());
    // The page is handed its content even without a foreground element, so that no edit is lost.
    PDF_TRY(foreground ? SetForegroundElement(nullptr) : UpdateContents());
    // The order matters from here: the links and the new content must be in place before the page
    // is serialized, and the page before the undo step is pushed, so that one step holds them all.
    PDF_TRY(LinkMarkedContentCopies(*page));
    PDF_TRY(page->Serialize());
    // The element that was being edited comes back to the foreground, so that saving does not end
    // the editing.
    PDF_TRY(SetForegroundElement(foreground));
    PDF_TRY(page->Document().PushState());
    // Cleared only at the end, which also covers a change notified while the foreground element
    // was restored.
    m_isModified = false;
    return TPdfError::None;
}
