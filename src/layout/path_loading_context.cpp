/*
 * Takes content elements one at a time and builds a path block from them until a painting operator
 * sets `done`. The first "m" or "re" opens the block with the loader, later coordinates update its
 * current point, and state operators go on to the graphics state. An operator with no place in a
 * path closes the block early and sets a flag, after which the remaining elements reach the state
 * alone. After a normal close, any "cm" noted on the way is hoisted into the parent.
 */
#include "layout/path_loading_context.h"

#include "layout/layout_root.h"

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

/// The point of operands `index` and `index` + 1.
TPdfError GetPoint(const CElement& element, size_t index, CPdfPoint& point)
{
    PDF_TRY(element.GetNumber(index, point.x));
    return element.GetNumber(index + 1, point.y);
}

/// Operands up to `count` are numbers.
TPdfError CheckNumbers(const CElement& element, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        double value = 0;
        PDF_TRY(element.GetNumber(i, value));
    }
    return TPdfError::None;
}

/// The state operators that content may put inside a path.
bool IsStateInPath(TType type)
{
    if (CElement::CategoryOf(type) == CElement::kGeneralState)
        return true;
    return type == TType::cm || (CElement::CategoryOf(type) == CElement::kColor && type != TType::cs &&
                                 type != TType::CS && type != TType::sh);
}

/// Operators that begin or end a group or a text object, which the content outside a path follows.
bool IsGroupOrText(TType type)
{
    return type == TType::q || type == TType::Q || type == TType::BT || type == TType::ET;
}

}  // namespace

bool CPdfPathLayout::LoadingContext::BeginsPath(const CElement& element)
{
    return Succeeded(CheckNumbers(element, element.Type() == TType::re ? 4 : 2));
}

TPdfError CPdfPathLayout::LoadingContext::ProcessElement(CPdfLayoutRoot& root, CElement& element,
                                                         CPdfLayoutGraphicsState& state, bool& done)
{
    done = false;
    // Tested before the switch because `m_path` is still held after the early close: a later "l"
    // would otherwise change the current point of a closed path.
    if (m_isFailed)
        return PassOver(root, element, state, done);
    CPdfPoint point;
    switch (element.Type()) {
    case TType::m:
    case TType::re:
        PDF_TRY(GetPoint(element, 0, point));
        if (element.Type() == TType::re)
            PDF_TRY(CheckNumbers(element, 4));
        // Operands are checked first, so bad coordinates open no block. A second "m" or "re"
        // continues the same path.
        if (!m_path) {
            PDF_TRY(CPdfPathLayout::Create(m_path));
            PDF_TRY(Loader().OpenBlock(*m_path));
        }
        break;
    case TType::l: PDF_TRY(GetPoint(element, 0, point)); break;
    case TType::c:
        PDF_TRY(CheckNumbers(element, 6));
        // The end point follows two control points: in "1 2 3 4 5 6 c" it is (5, 6).
        PDF_TRY(GetPoint(element, 4, point));
        break;
    case TType::v:
    case TType::y:
        PDF_TRY(CheckNumbers(element, 4));
        PDF_TRY(GetPoint(element, 2, point));
        break;
    case TType::h:
    case TType::W:
    case TType::WStar: return TPdfError::None;
    default:
        if (!m_path)
            return TPdfError::Unexpected;
        if (CPdfPathLayout::IsPainting(element)) {
            done = true;
            // Closing comes before hoisting, which needs the path's final run and takes the block
            // then on top as its parent.
            PDF_TRY(Loader().CloseBlockWith(element, true));
            if (m_hasMatrix)
                HoistMatrices(Loader().TopBlock());
            return TPdfError::None;
        }
        if (!IsStateInPath(element.Type())) {
            if (IsGroupOrText(element.Type()))
                return TPdfError::Unexpected;
            // In "0 0 m 5 5 l /X Do 9 9 l S" the block ends after the first "l", and "S" ends the
            // passing over.
            PDF_TRY(Loader().CloseBlock(false));
            m_isFailed = true;
            return PassOver(root, element, state, done);
        }
        m_hasMatrix |= element.Type() == TType::cm;
        bool handled = false;
        return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
    }
    // Without an opened path the point is dropped.
    if (m_path)
        m_path->SetCurrentPoint(point);
    return TPdfError::None;
}

TPdfError CPdfPathLayout::LoadingContext::PassOver(CPdfLayoutRoot& root, CElement& element,
                                                   CPdfLayoutGraphicsState& state, bool& done)
{
    if (IsGroupOrText(element.Type()))
        return TPdfError::Unexpected;  // The content outside takes it.
    done = CPdfPathLayout::IsPainting(element);
    bool handled = false;
    return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
}

void CPdfPathLayout::LoadingContext::HoistMatrices(CPdfLayoutBlock& parent)
{
    // A "cm" behind the last construction operator stays where it is.
    CElement* lastConstruction = nullptr;
    for (CElement* element = m_path->First(); element; element = element->Next()) {
        if (element->Category() == CElement::kPathConstruction)
            lastConstruction = element;
        if (element == m_path->Last())
            break;
    }
    for (CElement* element = m_path->First(); element && element != lastConstruction;) {
        CElement* const next = element->Next();
        if (element->Type() == TType::cm) {
            const CPdfContentElementPtr keep = PdfRetain(element);
            // The run must not begin at an element about to be unlinked.
            if (element == m_path->First())
                m_path->SetRange(next, m_path->Last());
            CElement::Unlink(*element);
            // Inserting right before the path's first element each time keeps several matrices in
            // their order.
            parent.InsertBefore(*element, *m_path->First());
        }
        element = next;
    }
}
