/*
 * Runs content operators against a CPdfGraphics by looking up each name in the operator table and
 * calling its handler. While it lives, it keeps the clip-only flag of the graphics in step with
 * optional content, and puts the old value back at the end. Nested executors find the resource
 * cache of the outermost one through the drawing record.
 */
#include "content/graphics_operator_executor.h"

#include "content/inline_image_loader.h"
#include "content/marked_content_collector.h"
#include "content/operators/operator_table.h"
#include "raster/text_loader.h"

CPdfGraphicsOperatorExecutor::CPdfGraphicsOperatorExecutor(CPdfDocument& document, CPdfGraphics& graphics)
    : CPdfOperatorExecutor(document, graphics.ExcludedObjects(), graphics.CancellationSignal()),
      m_graphics(graphics),
      m_wasClipOnly(graphics.IsClipOnly()),
      m_isOutermost(!graphics.DrawingRecord().resourceCache)
{
    SetDefaultMatrix(graphics.State().ctm);
    // A reference to the record's own pointer, so the assignment below publishes the cache to
    // later executors. m_isOutermost was settled before that, while the pointer could still be
    // null.
    CPdfResourceCache*& shared = graphics.DrawingRecord().resourceCache;
    if (m_isOutermost)
        shared = &ResourceCache();
    else
        ShareResourceCache(*shared);
}

CPdfGraphicsOperatorExecutor::~CPdfGraphicsOperatorExecutor()
{
    // A hidden section that was never closed ends with the content that opened it.
    m_graphics.SetClipOnly(m_wasClipOnly);
    // A nested executor leaves the pointer alone, because the outer one is still using it.
    if (m_isOutermost)
        m_graphics.DrawingRecord().resourceCache = nullptr;
}

IPdfMarkedContentCollector* CPdfGraphicsOperatorExecutor::MarkedContentCollector() const
{
    IPdfTextLoader* const loader = m_graphics.TextLoader();
    return loader ? loader->MarkedContentCollector() : nullptr;
}

TPdfError CPdfGraphicsOperatorExecutor::BeginSection(std::string_view tag, const CPdfOperand* properties)
{
    PDF_TRY(m_visibility.BeginMarkedContent(tag, properties));
    m_graphics.SetClipOnly(m_wasClipOnly || !IsContentVisible());
    return TPdfError::None;
}

void CPdfGraphicsOperatorExecutor::EndSection()
{
    m_visibility.EndMarkedContent();
    // Worked out again, not just cleared: an enclosing section may still be hidden, or the
    // graphics may have been clip-only from the start.
    m_graphics.SetClipOnly(m_wasClipOnly || !IsContentVisible());
}

TPdfError CPdfGraphicsOperatorExecutor::PushStructParents(int32_t key)
{
    IPdfMarkedContentCollector* const collector = MarkedContentCollector();
    return collector ? collector->PushStructParents(key) : TPdfError::None;
}

bool CPdfGraphicsOperatorExecutor::PopStructParents()
{
    IPdfMarkedContentCollector* const collector = MarkedContentCollector();
    return collector && collector->PopStructParents();
}

TPdfError CPdfGraphicsOperatorExecutor::MarkState()
{
    m_mark.reset();
    return m_mark.emplace(m_graphics).Enter();
}

void CPdfGraphicsOperatorExecutor::ReturnToMark()
{
    // Besides the mark, the unfinished path and any open BX are dropped, so that an unclosed BX
    // does not excuse unknown operators in what follows.
    m_mark.reset();
    m_graphics.ClearPath();
    m_compatibilityDepth = 0;
}

TPdfError CPdfGraphicsOperatorExecutor::ExecOperator(std::string_view name, TPdfOperands operands)
{
    const TPdfOperatorHandler handler = PdfFindOperator(name);
    return handler ? handler(*this, operands) : ExecUnknownOperator(name);
}

TPdfError CPdfGraphicsOperatorExecutor::ExecUnknownOperator(std::string_view name)
{
    // BX nests: after BX BX EX the depth is 1 and unknown names still pass. An EX at depth 0 is
    // Unexpected, as the depth is tested before the name.
    if (name == "BX")
        ++m_compatibilityDepth;
    else if (m_compatibilityDepth == 0)
        return TPdfError::Unexpected;
    else if (name == "EX")
        --m_compatibilityDepth;
    return TPdfError::None;
}

TPdfError CPdfGraphicsOperatorExecutor::OnEndImage(const CPdfInlineImageLoader& imageLoader)
{
    if (imageLoader.IsFailed() || m_graphics.IsClipOnly())
        return TPdfError::None;
    return imageLoader.Image()->DoCached(*this, m_graphics, TPdfXObjectUse::Paint);
}
