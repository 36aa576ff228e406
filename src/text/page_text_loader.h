#pragma once

#include "text/page_text.h"

/// Builds a CPdfText from what a CPdfGraphics shows: characters of one style that continue along one baseline make
/// one run, and each right-to-left character ends its run. Inside a run, a wide gap between two characters, whether the
/// string was placed there or character spacing put it there, becomes a space. What a watermark or background shows
/// is left out. Used by the thread that draws the page.
class CPdfTextLoader final : public IPdfTextLoader {
public:
    explicit CPdfTextLoader(CPdfText& text) : m_text(PdfRetain(&text)) {}

    TPdfError BeginTextShow(const CPdfMatrix& matrix, const CPdfGraphicsState& state, double ascent, double descent,
                            uint32_t ordinal) override;
    TPdfError AddChar(char16_t unit, uint16_t code, double advance) override;
    IPdfGraphicsCollector* GraphicsCollector() override { return m_text->GraphicsCollector(); }
    IPdfMarkedContentCollector* MarkedContentCollector() override { return m_text->MarkedContentCollector(); }
    TPdfError PushXObject(CPdfObjectIdentifier id) override { return m_forms.Add(id); }
    void PopXObject() override
    {
        if (!m_forms.IsEmpty())
            m_forms.RemoveLast();
    }

    /// Hands the run in progress to the text. The run that is still open when the loader goes is lost.
    TPdfError FlushRun();

private:
    /// Whether a string in this state may continue the run in progress, if it starts near its end.
    bool Continues(const CPdfGraphicsState& state, uint32_t color, int32_t markedContent) const;

    /// The innermost marked-content sequence open now, or -1.
    int32_t CurrentMarkedContent() const;

    /// Adds a gap between two strings of the run to its last character's advance.
    /// The spaces that end the run's words leave it for `spaces`, a run of their own that goes on where the run now
    /// ends, which the reading order places apart; `spaces` stays null where the run ends in none.
    TPdfError PartTrailingSpaces(CPdfTextCharSequence& run, CPdfText::CRunPtr& spaces);
    void FoldIntoLastAdvance(double gap);
    /// Hands the run in progress to the text, and starts one where it ends.
    TPdfError StartNextRun();

    CPdfObjectIdentifier CurrentForm() const { return m_forms.IsEmpty() ? CPdfObjectIdentifier{} : m_forms.Last(); }

    const CPdfAutoReleasePtr<CPdfText> m_text;
    CPdfText::CRunPtr m_run;
    /// A character of the run followed by character spacing as wide as a word space.
    struct TSpacedLetter {
        size_t index = 0;
        double spacing = 0;  ///< 0 when there is none.
    };

    double m_pendingSpace = 0;   ///< The width of the space that the run's next character follows, if any.
    double m_letterSpacing = 0;  ///< The character spacing of the string being shown, in its run's space.
    double m_direction = 1;      ///< -1 while a negative size or horizontal scaling shows the string backwards.
    TSpacedLetter m_spacedLetter;
    bool m_glyphEndedRun = false;  ///< The last run was ended by the first character of a right-to-left glyph.
    bool m_areSpacesAfterRightToLeft = false;  ///< The run holds only spaces that follow a right-to-left glyph.
    CPdfVector<CPdfObjectIdentifier> m_forms;
};
