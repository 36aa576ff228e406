/*
 * Keeps the stack of graphics states, the current path and the target of a drawing, and reports
 * bounds to an optional collector. Init or InitGroup pushes the first state, which saving, clip
 * tests and bounds rely on. Saves and restores move m_depth, while m_floorDepth marks a state that
 * RestoreState cannot remove, so nested content cannot unwind what surrounds it.
 */
#include "raster/graphics.h"

#include "raster/text_loader.h"
#include "raster/workspace.h"

namespace {

constexpr CPdfRect kUnitSquare{0, 0, 1, 1};

bool IsAddressable(const TPdfBitmap& bitmap)
{
    constexpr size_t kPixelLimit = size_t(1) << 31;
    // With both sides checked first, the product stays below 2^46 and cannot wrap in 64 bits. A
    // bitmap of 46341 by 46341 is just too large.
    return bitmap.width < kPdfDeviceLimit && bitmap.height < kPdfDeviceLimit &&
           bitmap.width * bitmap.height < kPixelLimit;
}

}  // namespace

CPdfGraphics::CPdfGraphics() = default;

CPdfGraphics::~CPdfGraphics()
{
    PopStatesAbove(0);
}

TPdfError CPdfGraphics::Init(const CPdfMatrix& matrix, const TPdfBitmap* bitmap, IPdfTextLoader* textLoader,
                             const CPdfSet<CPdfObjectIdentifier>* excludedObjects)
{
    if (m_state)
        return TPdfError::InUse;
    const TPdfBitmap target = bitmap && bitmap->pixels ? *bitmap : TPdfBitmap();
    if (!IsAddressable(target))
        return TPdfError::InvalidArgument;

    PDF_TRY(PdfCreate(m_ownWorkspace));
    PDF_TRY(PushState(nullptr));
    m_workspace = m_ownWorkspace.get();
    m_target = target;
    m_textLoader = textLoader;
    m_excludedObjects = excludedObjects;
    m_state->ModifyCTM(matrix);
    m_state->IntersectClipBox(TargetBox());
    return TPdfError::None;
}

TPdfError CPdfGraphics::InitNested(const CPdfMatrix& matrix, const TPdfBitmap& bitmap, CPdfGraphics& owner)
{
    PDF_TRY(Init(matrix, &bitmap));
    // Must follow Init, which sets m_excludedObjects itself and would overwrite the shared one.
    ShareServicesOf(owner);
    return TPdfError::None;
}

TPdfError CPdfGraphics::InitGroup(CPdfGraphics& parent, const TPdfPixelBox& box, const TPdfBitmap& bitmap,
                                  const TPdfGroupTarget& group)
{
    PDF_TRY(PushState(parent.m_state));
    ShareServicesOf(parent);
    // The workspace is borrowed, not owned, so the parent must outlive the group.
    m_workspace = parent.m_workspace;
    m_target = bitmap;
    m_group = group;
    m_state->EnterGroup(box.x0, box.y0);
    m_state->IntersectClipBox(TargetBox());
    return TPdfError::None;
}

void CPdfGraphics::ShareServicesOf(CPdfGraphics& owner)
{
    m_signal = owner.m_signal;
    m_excludedObjects = owner.m_excludedObjects;
    m_record = owner.m_record;
}

TPdfError CPdfGraphics::PushState(const CPdfGraphicsState* parent)
{
    if (m_depth == m_states.Size()) {
        // Real files leave thousands of states unrestored, but each costs hundreds of times its two bytes.
        constexpr size_t kMaxDepth = 1 << 18;
        if (m_depth == kMaxDepth)
            return TPdfError::Unexpected;
        // Popped states stay allocated for reuse, so only a new greatest depth allocates. Each
        // state has its own allocation, so `parent` stays valid when the vector grows.
        std::unique_ptr<CPdfGraphicsState> state;
        PDF_TRY(PdfCreate(state));
        PDF_TRY(m_states.Add(std::move(state)));
    }
    m_state = m_states[m_depth++].get();
    m_state->Init(*this, parent);
    return TPdfError::None;
}

void CPdfGraphics::PopStatesAbove(size_t depth)
{
    while (m_depth > depth)
        m_states[--m_depth]->Clear();
    m_state = m_depth > 0 ? m_states[m_depth - 1].get() : nullptr;
}

TPdfError CPdfGraphics::SaveState()
{
    PDF_TRY(CheckCancelled());
    return PushState(m_state);
}

TPdfError CPdfGraphics::ChargeMaskMemory(size_t size)
{
    constexpr size_t kLeastBudget = 256 << 20;
    constexpr size_t kWholeMasks = 128;
    // The size stays charged even when it is refused. A target of 1000 by 1000 gets the least
    // budget of 256 MiB, one of 2000 by 2000 gets 512,000,000 bytes.
    m_maskMemory += size;
    const size_t budget = std::max(kLeastBudget, kWholeMasks * m_target.width * m_target.height);
    return m_maskMemory <= budget ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfGraphics::RestoreState()
{
    PDF_TRY(CheckCancelled());
    // A restore without a matching save is ignored, not an error. With a floor depth of 1, depth 3
    // drops to 2, and depth 2 stays.
    if (m_depth > m_floorDepth + 1)
        PopStatesAbove(m_depth - 1);
    return TPdfError::None;
}

TPdfError CPdfGraphics::SaveFloorState()
{
    PDF_TRY(SaveState());
    m_floorDepth = m_depth - 1;
    return TPdfError::None;
}

void CPdfGraphics::ResetToFloorState()
{
    // Also removes the state that SaveFloorState pushed, but keeps the very first one.
    PopStatesAbove(std::max<size_t>(m_floorDepth, 1));
    m_floorDepth = 0;
    ClearPath();
}

TPdfError CPdfGraphics::CNestedFloor::Enter()
{
    // Read before SaveFloorState overwrites it, so that Leave can put the outer floor back.
    const size_t floorDepth = m_graphics.m_floorDepth;
    PDF_TRY(m_graphics.SaveFloorState());
    m_outerDepth = m_graphics.m_floorDepth;
    m_outerFloorDepth = floorDepth;
    // Nested content starts with the two text matrices only, and the outer text state waits for
    // Leave.
    m_outerText = std::exchange(m_graphics.m_text, {m_graphics.m_text.matrix, m_graphics.m_text.lineMatrix});
    return TPdfError::None;
}

void CPdfGraphics::CNestedFloor::Leave()
{
    // Zero means that Enter did not succeed or Leave has already run, so a second call does
    // nothing.
    if (m_outerDepth == 0)
        return;
    m_graphics.PopStatesAbove(std::exchange(m_outerDepth, 0));
    m_graphics.m_floorDepth = m_outerFloorDepth;
    m_graphics.m_text = std::move(m_outerText);
}

TPdfError CPdfGraphics::MoveTo(CPdfPoint point)
{
    PDF_TRY(CheckCancelled());
    return m_path.MoveTo(point);
}

TPdfError CPdfGraphics::LineTo(CPdfPoint point)
{
    PDF_TRY(CheckCancelled());
    return m_path.LineTo(point);
}

TPdfError CPdfGraphics::CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    PDF_TRY(CheckCancelled());
    return m_path.CurveTo(control1, control2, end);
}

TPdfError CPdfGraphics::AddRectangle(const CPdfRect& rect)
{
    // Only this first step checks for cancellation. A later failure leaves part of the rectangle
    // in the path.
    PDF_TRY(MoveTo({rect.left, rect.bottom}));
    PDF_TRY(m_path.LineTo({rect.right, rect.bottom}));
    PDF_TRY(m_path.LineTo({rect.right, rect.top}));
    PDF_TRY(m_path.LineTo({rect.left, rect.top}));
    return m_path.Close();
}

bool CPdfGraphics::IsUnitSquareVisible() const
{
    const TPdfPixelBox& clip = m_state->clipBox;
    const CPdfRect box = m_state->ctm.TransformBounds(kUnitSquare);
    // The right side has its own test: with clip.x1 at 100, a square of no width at x 100 still
    // counts as visible, while one from 100 to 110 with (1, 1) at 110 does not.
    return !clip.IsEmpty() && !(box.right <= clip.x0 || box.top <= clip.y0 || box.bottom >= clip.y1) &&
           !(box.left >= clip.x1 && m_state->ctm.Transform({1, 1}).x > clip.x1);
}

IPdfGraphicsCollector* CPdfGraphics::Collector() const
{
    return m_textLoader ? m_textLoader->GraphicsCollector() : nullptr;
}

TPdfError CPdfGraphics::CollectBox(const CPdfRect& box)
{
    IPdfGraphicsCollector* const collector = Collector();
    return collector ? collector->AddBox(box) : TPdfError::None;
}

TPdfError CPdfGraphics::CollectPathBounds()
{
    if (!Collector() || m_path.IsEmpty())
        return TPdfError::None;
    PDF_TRY(CheckCancelled());
    // Overwrites the workspace's device path, which groups share with their parent, so nothing may
    // rely on its earlier content.
    PDF_TRY(m_workspace->devicePath.SetTransformed(m_path, m_state->ctm));
    const CPdfRect box = m_workspace->devicePath.Bounds();
    // Half the line width on every side leaves room for a stroke: width 4 widens 10 to 20 into 8
    // to 22.
    const double margin = m_state->EffectiveLineWidth() / 2;
    return CollectBox({box.left - margin, box.bottom - margin, box.right + margin, box.top + margin});
}

TPdfError CPdfGraphics::CollectImageBounds(int32_t width, int32_t height)
{
    IPdfGraphicsCollector* const collector = Collector();
    if (!collector)
        return TPdfError::None;
    const bool hasSize = width > 0 && height > 0;
    if (hasSize)
        PDF_TRY(collector->PushImageSize(width, height));
    // The result is held back so that the image size is popped even when AddBox fails. If the push
    // itself fails, there is nothing to pop.
    const TPdfError result = collector->AddBox(m_state->ctm.TransformBounds(kUnitSquare));
    if (hasSize)
        collector->PopImageSize();
    return result;
}
