#include "text/page_text_loader.h"

#include "content/color/color_space.h"
#include "content/graphics_state.h"
#include "fonts/type0_font.h"

#include <cmath>
#include <utility>

namespace {

/// Runs end where a string starts further from the end of the previous one than this, in ems.
constexpr double kJoinGap = 0.2f;

TPdfError ReadFontStyle(const CPdfFont& font, CPdfTextCharSequence& run)
{
    const CPdfFreeTypeFont* const program = PdfFontProgramOf(font);
    if (!program)
        return TPdfError::None;
    run.weight = program->Descriptor().GetWeight().value_or(CPdfFontDescriptor::kNormalWeight);
    if (program->IsBold())
        run.weight = CPdfFontDescriptor::kBoldWeight;
    run.isItalic = program->IsItalic();
    return run.fontFamily.Set(program->GetFamilyName());
}

/// A run that carries on where `run` ends, in its style.
TPdfError ContinueRun(const CPdfTextCharSequence& run, CPdfTextCharSequence& next)
{
    PDF_TRY(next.fontName.Set(run.fontName));
    next.fontSize = run.fontSize;
    next.form = run.form;
    next.markedContent = run.markedContent;
    next.height = run.height;
    next.descentDepth = run.descentDepth;
    next.color = run.color;
    next.matrix = CPdfMatrix::Translation(run.Width(), 0) * run.matrix;
    next.ordinals.Clear();
    return run.ordinals.IsEmpty() ? TPdfError::None : next.ordinals.Add(run.ordinals[0]);
}

}  // namespace

bool CPdfTextLoader::Continues(const CPdfGraphicsState& state, uint32_t color, int32_t markedContent) const
{
    return state.GetFont() && m_run->fontName == state.GetFontName() && m_run->form == CurrentForm() &&
           m_run->markedContent == markedContent && m_run->fontSize == std::abs(state.fontSize) &&
           m_run->color == color;
}

int32_t CPdfTextLoader::CurrentMarkedContent() const
{
    const CPdfMarkedContentCollector* const collector = m_text->MarkedContentCollector();
    return collector ? collector->CurrentIndex() : -1;
}

TPdfError CPdfTextLoader::BeginTextShow(const CPdfMatrix& shown, const CPdfGraphicsState& state, double ascent,
                                        double descent, uint32_t ordinal)
{
    // A negative size turns the glyphs by half a turn and runs the text backwards, a negative horizontal scaling
    // mirrors them and runs it backwards: the run reads it in the turned or mirrored space, where the size and the
    // advances are positive and the descent line lies where the matrix puts it.
    const double across = state.fontSize < 0 ? -1 : 1;
    m_direction = state.horizontalScaling < 0 ? -across : across;
    const CPdfMatrix matrix = across < 0 || m_direction < 0 ? CPdfMatrix::Scaling(m_direction, across) * shown : shown;
    const double fontSize = std::abs(state.fontSize);
    // Every string of a watermark is dropped, the first too: no run is open until the next string elsewhere. So is a
    // string flattened to a line or a point, which shows nothing and has no box to read it in.
    const CPdfMarkedContentCollector* collector = m_text->MarkedContentCollector();
    if ((collector && collector->IsInBackgroundArtifact()) || !std::isnormal(matrix.Determinant())) {
        PDF_TRY(FlushRun());
        m_run.reset();
        return TPdfError::None;
    }
    m_pendingSpace = 0;  // The gap to a string that showed nothing is measured again from the run's end.
    m_glyphEndedRun = false;
    // Down a column, character spacing moves the next glyph up, closer, whatever the horizontal scaling.
    const bool isColumn = state.GetFont() && !state.GetFont()->IsHorizontal();
    m_letterSpacing = m_direction * (isColumn ? -state.charSpacing : state.charSpacing * state.horizontalScaling);
    if (!m_run)
        PDF_TRY(PdfCreate(m_run));
    const uint32_t color = state.ColorSpace().RGB();
    const int32_t markedContent = CurrentMarkedContent();
    if (!m_run->IsEmpty() && Continues(state, color, markedContent)) {
        const CPdfPoint end = m_run->matrix.Transform({m_run->Width(), 0});
        const CPdfPoint start = matrix.Transform({});
        const CPdfPoint limit = matrix.Transform({kJoinGap * fontSize, 0}) - start;
        CPdfMatrix inverse;
        if (end.y == start.y && std::abs(start.x - end.x) < std::sqrt(limit.LenSq()) && matrix.Inverse(inverse)) {
            // A narrow gap is folded into the last advance, so that the run's characters keep their places; a
            // wide one becomes a space in front of the next character, unless one of the two is a space already.
            const double gap = inverse.a * (start.x - end.x);
            if (gap > kPdfWordGap * m_run->height && m_run->Text().back() != u' ')
                m_pendingSpace = gap;
            else
                FoldIntoLastAdvance(gap);
            return m_run->ordinals.Add(ordinal);
        }
    }

    PDF_TRY(FlushRun());
    CPdfTextCharSequence& run = *m_run;
    run.fontSize = fontSize;
    if (const CPdfFont* const font = state.GetFont()) {
        PDF_TRY(run.fontName.Set(state.GetFontName()));
        PDF_TRY(ReadFontStyle(*font, run));
    }
    run.form = CurrentForm();
    run.markedContent = markedContent;
    run.height = fontSize * (ascent - descent);
    run.descentDepth = -descent * fontSize;
    run.color = color;
    run.matrix = matrix;
    run.ordinals.Clear();
    PDF_TRY(run.ordinals.Add(ordinal));
    m_text->lastRunMatrix = matrix;
    m_text->lastFontSize = fontSize;
    return TPdfError::None;
}

TPdfError CPdfTextLoader::AddChar(char16_t unit, uint16_t code, double shownAdvance)
{
    if (!m_run)
        return TPdfError::None;
    const double advance = m_direction * shownAdvance;
    const bool startsCode = code != 0 || advance != 0;  // The further units of one code come with neither.
    if (m_glyphEndedRun && !startsCode)
        return m_text->Runs().back()->AddChar(unit, code, advance);  // "بيت" drawn by one glyph stays one word.
    m_glyphEndedRun = false;
    if (startsCode && unit != u' ' && m_spacedLetter.spacing > 0) {
        const TSpacedLetter spaced = std::exchange(m_spacedLetter, {});
        // The spacing after the letter before moves into a space in front of this character.
        m_run->Advances()[spaced.index] -= spaced.spacing;
        m_run->Widen(-spaced.spacing);
        m_pendingSpace += spaced.spacing;
    }
    if (const double gap = std::exchange(m_pendingSpace, 0); gap > 0) {
        if (unit == u' ')
            FoldIntoLastAdvance(gap);
        else
            PDF_TRY(m_run->AddChar(u' ', 0, gap));
    }
    // Nor does it join the text before it, which may be read in the other direction, or a space before it, which
    // is read after it; and the spaces after a right-to-left glyph stand apart from what follows them, which is
    // read before them where that reads the other way.
    const bool isRightToLeft = PdfIsRightToLeftChar(unit);
    if (std::exchange(m_areSpacesAfterRightToLeft, m_areSpacesAfterRightToLeft && unit == u' ') && unit != u' ' &&
        startsCode && !m_run->IsEmpty())
        PDF_TRY(StartNextRun());
    if (isRightToLeft && startsCode) {
        // So do the spaces that end the words before it, in this string's run or in the run of a string before.
        CPdfText::CRunPtr spaces;
        if (!m_run->IsEmpty()) {
            PDF_TRY(PartTrailingSpaces(*m_run, spaces));
            PDF_TRY(StartNextRun());
            if (spaces) {
                PDF_TRY(m_text->AddRun(std::move(spaces)));
                PDF_TRY(ContinueRun(*m_text->Runs().back(), *m_run));
            }
        } else if (!m_text->Runs().empty()) {
            PDF_TRY(PartTrailingSpaces(*m_text->Runs().back(), spaces));
            if (spaces)
                PDF_TRY(m_text->AddRun(std::move(spaces)));
        }
    }
    const size_t index = m_run->Length();
    PDF_TRY(m_run->AddChar(unit, code, advance));
    if (startsCode)
        m_spacedLetter = {index,
                          unit != u' ' && m_letterSpacing > kPdfLetterGap * m_run->fontSize && advance > m_letterSpacing
                              ? m_letterSpacing
                              : 0};
    if (!isRightToLeft)
        return TPdfError::None;

    // Each right-to-left glyph is a run of its own, so that the reading order can place it; the further characters
    // of its code follow it there.
    m_spacedLetter = {};
    PDF_TRY(StartNextRun());
    m_glyphEndedRun = startsCode;
    m_areSpacesAfterRightToLeft = true;
    return TPdfError::None;
}

TPdfError CPdfTextLoader::StartNextRun()
{
    CPdfText::CRunPtr ended = std::move(m_run);
    PDF_TRY(m_text->AddRun(std::move(ended)));
    PDF_TRY(PdfCreate(m_run));
    return ContinueRun(*m_text->Runs().back(), *m_run);
}

TPdfError CPdfTextLoader::PartTrailingSpaces(CPdfTextCharSequence& run, CPdfText::CRunPtr& spaces)
{
    spaces.reset();
    const std::u16string_view text = run.Text();
    const size_t words = text.find_last_not_of(u' ') + 1;
    if (words == 0 || words == text.size())
        return TPdfError::None;
    struct TSpace {
        uint16_t code = 0;
        double advance = 0;
    };
    CPdfVector<TSpace> taken;
    double width = 0;
    for (size_t i = words; i < text.size(); ++i) {
        PDF_TRY(taken.Add({run.Codes()[i], run.Advances()[i]}));
        width += run.Advances()[i];
    }
    for (size_t i = 0; i < taken.Size(); ++i)
        run.RemoveLastChar();
    run.Widen(-width);
    PDF_TRY(PdfCreate(spaces));
    PDF_TRY(ContinueRun(run, *spaces));
    for (const TSpace& space : taken)
        PDF_TRY(spaces->AddChar(u' ', space.code, space.advance));
    return TPdfError::None;
}

void CPdfTextLoader::FoldIntoLastAdvance(double gap)
{
    m_run->Advances()[m_run->Length() - 1] += gap;
    m_run->Widen(gap);
}

TPdfError CPdfTextLoader::FlushRun()
{
    m_pendingSpace = 0;
    m_spacedLetter = {};
    m_glyphEndedRun = false;
    m_areSpacesAfterRightToLeft = false;
    if (!m_run || m_run->IsEmpty())
        return TPdfError::None;
    PDF_TRY(m_text->AddRun(std::move(m_run)));
    return PdfCreate(m_run);
}
