/*
 * Drives the widgets of small forms through focus, typing, selection, geometry, undo and saving,
 * and checks field values, stored dictionaries, drawn pictures and events. The fixture writes each
 * form to a temporary file and opens it in an environment whose event handler logs its calls as
 * text. Typing into a focused widget changes its layout; the field takes the text when the focus
 * leaves, and PushState then makes the change a step for Undo and Redo. Opening another form
 * replaces the document, the page and the environment together, so a widget reference must not be
 * used across it.
 */
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "forms/widget_page.h"
#include "layout/variable_text_layout.h"
#include "navigation/actions/action.h"
#include "support/check.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

/// Scripts that finish at once, writing down what they were asked.
class CRecordingScripts final : public CPdfEventHandler {
public:
    // Returns the log and empties it, so that each check sees only what happened since the one
    // before.
    std::string Take() { return std::exchange(m_log, {}); }

private:
    // Reports success through the result before it returns, so the engine never waits for a
    // script. Each entry ends in a space, so two events read as "focus blur ".
    TPdfError Done(std::string entry, TResult& result)
    {
        m_log += entry + " ";
        result.OnResult(TPdfError::None);
        return TPdfError::None;
    }

    TPdfError OnOpen(CPdfDocument&, TResult& result) override { return Done("open", result); }
    TPdfError OnClose(CPdfDocument&, TResult& result) override { return Done("close", result); }
    TPdfError OnWillSave(CPdfDocument&, TResult& result) override { return Done("willsave", result); }
    TPdfError OnDidSave(CPdfDocument&, TResult& result) override { return Done("saved", result); }
    TPdfError OnWillPrint(CPdfDocument&, TResult& result) override { return Done("print", result); }
    TPdfError OnDidPrint(CPdfDocument&, TResult& result) override { return Done("printed", result); }
    TPdfError OnExec(std::u16string_view, std::u16string_view, TResult& result) override
    {
        return Done("exec", result);
    }
    TPdfError OnLostFocus(CPdfWidgetAnnotation&, bool edited, TResult& result) override
    {
        // Tells a loss of focus after typing from one without an edit, which is how the tests see
        // whether there was something to commit.
        return Done(edited ? "blur(edited)" : "blur", result);
    }
    TPdfError OnGotFocus(CPdfWidgetAnnotation&, TResult& result) override { return Done("focus", result); }
    TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result) override
    {
        std::string names;
        for (const auto& field : fields) {
            CPdfStringBuffer name;
            PDF_TRY(field->GetFullName(name));
            // Narrows each UTF-16 unit to a char, which is right for the ASCII field names used
            // here and for no others.
            names += std::string(name.View().begin(), name.View().end());
        }
        return Done("changed(" + names + ")", result);
    }
    TPdfError OnOptionSelected(CPdfWidgetAnnotation&, size_t option, TResult& result) override
    {
        return Done("option(" + std::to_string(option) + ")", result);
    }
    TPdfError OnMouseDown(CPdfWidgetAnnotation&, TResult& result) override { return Done("down", result); }
    TPdfError OnMouseUp(CPdfOutlineItem&, TResult& result) override { return Done("up", result); }
    TPdfError OnMouseUp(CPdfLinkAnnotation&, TResult& result) override { return Done("up", result); }
    TPdfError OnMouseUp(CPdfWidgetAnnotation&, TResult& result) override { return Done("up", result); }
    TPdfError OnFocusedPageChanged(CPdfDocument&, size_t, TResult& result) override { return Done("page", result); }
    // Done has finished each event by the time it returns, so none is ever pending.
    bool ProcessingEvent() const override { return false; }
    bool CanSaveWritableForm() const override { return true; }

    std::string m_log;
};

class Widget : public testing::Test {
protected:
    // Runs before the members are destroyed, while the document is still there to give up its
    // focus.
    ~Widget() override { LeaveFocus(); }

    /// The focus keeps what it holds, and so the document, until it leaves, as it does when the library closes one.
    void LeaveFocus()
    {
        // The result is ignored because this also runs in the destructor, where a failure could
        // not be reported. Before the first form is opened there is no document.
        if (document)
            PdfIgnore(document->ClearFocus());
    }

    void Open(const std::string& fields, const std::string& pageEntries = "")
    {
        OpenFile(WidgetPage(fields, pageEntries));
    }

    // Also used to reopen a saved document: the caller's bytes are complete before the old
    // document is replaced.
    void OpenFile(const std::string& bytes)
    {
        // Must come first, while the old document is still the current one.
        LeaveFocus();
        environment = PdfMake<CControlledEnvironment>();
        // The same recorder serves each new environment, so its log would carry on from one form
        // to the next.
        environment->eventHandler = scripts;
        document = environment->Open(dir.Write("form.pdf", bytes));
        page = LoadPage(*document);
        // Drops the events of opening, so that a test starts with an empty log.
        scripts->Take();
    }

    // Looks the annotation up afresh on each call, so it also works after an undo or a newly
    // opened form. Only the latest one is held by the fixture; an earlier reference lasts as long
    // as the page keeps its annotation.
    CPdfWidgetAnnotation& At(size_t index)
    {
        CPdfPage::TAnnotations annotations;
        REQUIRE_OK(page->GetAnnotations(annotations));
        // Checked before the cast below, which would be undefined for another type of annotation.
        // Throwing ends the test, where a plain expectation would carry on with a bad reference.
        if (index >= annotations.Size() || annotations[index]->Type() != TPdfAnnotationType::Widget)
            throw std::runtime_error("no widget at " + std::to_string(index));
        m_kept = annotations[index];
        return static_cast<CPdfWidgetAnnotation&>(*m_kept);
    }

    // For text fields only, as the cast is unchecked. It asks the field and not the widget's
    // layout, so typing that is not yet committed does not show.
    std::u16string Value(CPdfWidgetAnnotation& widget)
    {
        auto& field = static_cast<CPdfTextFormField&>(*widget.GetField());
        CPdfStringBuffer value;
        REQUIRE_OK(field.GetValue(value));
        return std::u16string(value.View());
    }

    /// Writes what the caller changed on the widget, as the application does after each edit, and pushes a state.
    void Push(CPdfWidgetAnnotation& widget)
    {
        REQUIRE_OK(widget.Serialize());
        REQUIRE_OK(document->PushState());
    }

    CPicture Drawn()
    {
        TRenderOptions options;
        options.annotations = true;
        return RenderPage(*page, options);
    }

    // The order matters for destruction, which runs backwards: the kept annotation and the page go
    // first, then the document, its environment and the scripts, and last the directory with the
    // file.
    CTempDir dir;
    CPdfAutoReleasePtr<CRecordingScripts> scripts = PdfMake<CRecordingScripts>();
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;

private:
    CPdfAutoReleasePtr<CPdfAnnotation> m_kept;
};

// Field and widget in one dictionary. Its value "old" has three characters, which the lengths and
// offsets in the tests rely on.
constexpr const char* kTextField = "/FT /Tx /T (name) /Rect [100 200 300 230] /V (old)";

}  // namespace

TEST_F(Widget, TypingCommitsAtLossOfFocusAndUndoRestoresValueAndLook)
{
    Open(kTextField);
    CPdfWidgetAnnotation& widget = At(0);
    const CPicture before = Drawn();

    ASSERT_OK(widget.Focus());
    EXPECT_EQ(scripts->Take(), "focus ");
    // The layout exists only while the widget has the focus: it is there now and gone again after
    // ClearFocus below.
    ASSERT_NE(widget.Layout(), nullptr);
    EXPECT_EQ(widget.ContentLength(), 3u);
    size_t caret = 0;
    // Replaces all three characters. The caret comes back behind the inserted text, at 0 + 8.
    ASSERT_OK(widget.Replace(0, 3, u"new text", caret));
    EXPECT_EQ(caret, 8u);
    EXPECT_EQ(Value(widget), u"old");  // Not committed before the focus leaves.

    ASSERT_OK(document->ClearFocus());
    EXPECT_EQ(scripts->Take(), "blur(edited) ");
    EXPECT_EQ(widget.Layout(), nullptr);
    EXPECT_EQ(Value(widget), u"new text");
    // Closes the step that Undo takes back below; the commit alone only changed the field.
    ASSERT_OK(document->PushState());
    const CPicture after = Drawn();
    EXPECT_NE(after, before);

    // One step must restore both the value and the appearance, so the whole picture is compared,
    // not just the text.
    ASSERT_OK(document->Undo());
    EXPECT_EQ(Value(At(0)), u"old");
    EXPECT_EQ(Drawn(), before);
    ASSERT_OK(document->Redo());
    EXPECT_EQ(Value(At(0)), u"new text");
    EXPECT_EQ(Drawn(), after);

    // Leaving without an edit says so.
    ASSERT_OK(At(0).Focus());
    ASSERT_OK(document->ClearFocus());
    EXPECT_EQ(scripts->Take(), "focus blur ");
}

TEST_F(Widget, SecondEditRewritesItsOwnAppearanceButNeverAForeignOne)
{
    Open(std::string(kTextField) + "\n/FT /Tx /T (foreign) /Rect [100 100 300 130] /AP << /N 4 0 R >>");
    // Types, commits and pushes, then returns the id of the normal appearance stream, which tells
    // whether the edit rewrote a stream or made a new one.
    const auto type = [&](CPdfWidgetAnnotation& widget, std::u16string_view text) {
        REQUIRE_OK(widget.Focus());
        size_t caret = 0;
        REQUIRE_OK(widget.Replace(0, widget.ContentLength(), text, caret));
        REQUIRE_OK(document->ClearFocus());
        REQUIRE_OK(document->PushState());
        CPdfObjectIdentifier id;
        REQUIRE_OK(widget.GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, {}, id));
        return id;
    };
    const CPdfObjectIdentifier first = type(At(0), u"one");
    EXPECT_TRUE(At(0).IsReusableAppearance(first));
    // An equal id means that the second edit wrote into the stream of the first, so repeated edits
    // do not pile up streams.
    EXPECT_EQ(type(At(0), u"two"), first);
    EXPECT_EQ(Value(At(0)), u"two");

    // A stream that another producer wrote stays as it is; the widget gets a stream of its own.
    const CPdfObjectIdentifier foreign{4, 0};
    // Object 4 is the form XObject that WidgetPage adds, which the second field names as its
    // appearance.
    EXPECT_FALSE(At(1).IsReusableAppearance(foreign));
    EXPECT_NE(type(At(1), u"mine"), foreign);
    CPdfDictionaryPtr stream;
    // A new id for the widget does not prove that the old stream was left alone, so its dictionary
    // is looked at as well.
    ASSERT_OK(document->LoadDictionary(foreign, stream));
    EXPECT_EQ(stream->Find("PieceInfo"), nullptr);  // What the engine writes carries its private data.
}

TEST_F(Widget, AHugeValueDrawsAsItsVisiblePartAloneAndStaysWhole)
{
    // Numbers, so that every part of the value looks different from every other.
    std::string value;
    // Stops at the first number that brings the length to 300,000 or more.
    for (int i = 0; value.size() < 300'000; ++i)
        value += std::to_string(i) + " ";
    const std::string head = value.substr(0, 1000);
    // One box for each kind of layout: left-aligned, right-aligned and wrapped. This local name
    // hides the fixture's page inside the test.
    const auto page = [](std::string_view left, std::string_view right, std::string_view notes) {
        return "/FT /Tx /T (left) /Rect [10 250 210 280] /V (" + std::string(left) + ")\n" +
               "/FT /Tx /T (right) /Q 2 /Rect [10 200 210 230] /V (" + std::string(right) + ")\n" +
               "/FT /Tx /T (notes) /Ff 4096 /Rect [10 50 210 150] /V (" + std::string(notes) + ")";
    };
    // What the box shows of a thousand characters is all that it shows of three hundred thousand: a line too long for
    // its box shows its start, right-aligned too.
    Open(page(head, head, head));
    // The reference picture: a thousand characters already overflow each box, so more text behind
    // them must not change what is seen.
    const CPicture expected = Drawn();
    Open(page(value, value, value));
    EXPECT_EQ(Drawn(), expected);
    for (size_t i = 0; i < 3; ++i) {
        CPdfAutoReleasePtr<CPdfVariableTextLayout> drawn;
        // Asks for the shown extent only. The layout must then hold less than a third of the text,
        // while the field still returns all of it.
        ASSERT_OK(At(i).CreateLayout(drawn, nullptr, CPdfWidgetAnnotation::TTextExtent::Shown));
        EXPECT_LT(drawn->TextBlock()->ContentLength(), 100'000u) << i;
        EXPECT_EQ(Value(At(i)).size(), value.size()) << i;
    }
}

TEST_F(Widget, CheckMarkCaptionSurvivesSavingAndShowsOnlyWhenOn)
{
    Open("/FT /Btn /T (box) /Rect [100 200 130 230] /V /Off /AS /Off /MK << /BC [0 0 1] /BG [1 1 0] >>");
    ASSERT_OK(At(0).SetNormalCaption(u"\u2714"));
    Push(At(0));

    // Reads the caption back from a saved file, so it cannot come from the widget object that set
    // it.
    OpenFile(SavedBytes(*document));
    CPdfStringBuffer caption;
    ASSERT_OK(At(0).GetNormalCaption(caption));
    EXPECT_EQ(caption.View(), u"\u2714");

    // Pixels inside the border and away from the mark's middle show the background; the middle shows the mark when on.
    const auto middle = [&] { return Drawn().Cropped(110, 80, 10, 10); };
    // The box spans x 100 to 130 and, on a page 300 high, y 70 to 100 from the top. The crop of 10
    // by 10 pixels at (110, 80) is therefore its central ninth.
    const CPicture off = middle();
    EXPECT_EQ(off.Count(0xFFFFFF00), 100) << "yellow background, no mark";
    EXPECT_EQ(Drawn().At(100, 85), 0xFF0000FFu) << "blue border";
    ASSERT_OK(At(0).SetIsChecked(true));
    Push(At(0));
    // Of the 100 pixels at least 11 must change; the exact shape of the mark is left open.
    EXPECT_LT(middle().Count(0xFFFFFF00), 90) << "the mark covers part of the middle";
    ASSERT_OK(At(0).SetIsChecked(false));
    Push(At(0));
    // Unchecking must bring back the very same picture, with no remains of the mark.
    EXPECT_EQ(middle(), off);
}

TEST_F(Widget, UndoingTheFirstCaptionAndRemovingTheActionLeaveNothingBehind)
{
    Open("/FT /Btn /Ff 65536 /T (push) /Rect [100 200 200 230] /A << /S /URI /URI (https://example.com) >>");
    ASSERT_NE(At(0).GetAction(), nullptr);
    ASSERT_OK(At(0).SetAction(nullptr));
    ASSERT_OK(At(0).SetNormalCaption(u"Go"));
    // Pushes the removed action and the new caption as one state, so the single Undo below takes
    // back both.
    Push(At(0));
    CPdfDictionaryPtr stored;
    ASSERT_OK(document->LoadDictionary(At(0).Id(), stored));
    // The key itself must be gone from the dictionary, not just be ignored by GetAction.
    EXPECT_EQ(stored->Find("A"), nullptr);
    EXPECT_EQ(At(0).GetAction(), nullptr);

    ASSERT_OK(document->Undo());
    CPdfStringBuffer caption;
    ASSERT_OK(At(0).GetNormalCaption(caption));
    // The file had no caption, so undoing the first one must give an empty caption again.
    EXPECT_TRUE(caption.IsEmpty());
    EXPECT_NE(At(0).GetAction(), nullptr);
    ASSERT_OK(document->Redo());
    ASSERT_OK(At(0).GetNormalCaption(caption));
    EXPECT_EQ(caption.View(), u"Go");
}

TEST_F(Widget, ListSelectionFollowsTheFieldFlagsAndCommitsWhenAsked)
{
    const struct {
        int flags;
        std::vector<size_t> selected;
        std::string events;
    } cases[] = {
        {0, {2}, "option(2) "},
        {0x200000, {0, 2}, "option(2) "},              // MultiSelect keeps the first.
        {0x4000000, {2}, "option(2) changed(list) "},  // CommitOnSelChange commits at once.
    };
    for (const auto& c : cases) {
        // Option 0 starts out selected, which shows whether a new choice replaces the old one or
        // joins it.
        Open("/FT /Ch /T (list) /Ff " + std::to_string(c.flags) +
             " /Rect [100 100 200 200] /Opt [(a) (b) (c) (d)] /I [0] /V (a)");
        CPdfWidgetAnnotation& widget = At(0);
        ASSERT_OK(widget.Focus());
        // Drops the "focus " entry, so that the log below holds the selection events alone.
        scripts->Take();
        EXPECT_EQ(widget.OptionsCount(), 4u);
        EXPECT_TRUE(widget.IsOptionSelected(0));
        ASSERT_OK(widget.SelectOption(2));
        ASSERT_OK(widget.SelectOption(2));  // Already selected: no second event.
        // Four options end at index 3, so 4 is the first index out of range. It must fail without
        // logging an event.
        EXPECT_EQ(widget.SelectOption(4), TPdfError::InvalidArgument);
        EXPECT_EQ(scripts->Take(), c.events) << c.flags;
        // Option 3 is not selected, and deselecting it is no error; the loop below shows that the
        // rest of the selection stays.
        EXPECT_EQ(widget.DeselectOption(3), TPdfError::None);
        for (size_t option = 0; option < 4; ++option)
            EXPECT_EQ(widget.IsOptionSelected(option), std::ranges::find(c.selected, option) != c.selected.end())
                << c.flags << " " << option;

        // A point above the list is the first option, one below it the last.
        size_t index = 99;
        // The box reaches from y = 100 to y = 200, so 250 lies above it and 50 below.
        ASSERT_OK(widget.GetOptionNumber({150, 250}, index));
        EXPECT_EQ(index, 0u);
        ASSERT_OK(widget.GetOptionNumber({150, 50}, index));
        EXPECT_EQ(index, 3u);
        CPdfQuadrilateral box;
        ASSERT_OK(widget.GetOptionBox(1, box));
        // The mean height of these two corners is the middle of the row, whichever of them is the
        // upper one, so the point cannot fall on a neighbouring option.
        ASSERT_OK(widget.GetOptionNumber({150, (box.corners[0].y + box.corners[2].y) / 2}, index));
        EXPECT_EQ(index, 1u);

        ASSERT_OK(document->ClearFocus());
        auto& list = static_cast<CPdfChoiceField&>(*widget.GetField());
        CPdfChoiceField::TSelection selection;
        // Once the focus has left, the field must hold the same indices that the widget showed,
        // also in the cases that sent no change event.
        ASSERT_OK(list.GetSelectedIndices(selection));
        EXPECT_EQ(std::vector<size_t>(selection.begin(), selection.end()), c.selected) << c.flags;
    }
}

TEST_F(Widget, ComboBoxOpensWhereTheVisibleAreaHasRoom)
{
    Open("/FT /Ch /T (combo) /Ff 131072 /Rect [100 100 200 120] /Opt [(a) (b) (c) (d) (e) (f)] /DA (/Helv 10 Tf 0 g)");
    CPdfWidgetAnnotation& widget = At(0);
    ASSERT_OK(widget.Focus());
    ASSERT_OK(widget.SelectOption(3));
    CPdfStringBuffer text;
    ASSERT_OK(widget.Extract(0, widget.ContentLength(), text));
    EXPECT_EQ(text.View(), u"d");  // The edit part shows the chosen option.

    const CPdfRect stored = widget.CollapsedRect();
    ASSERT_NE(widget.Layout(), nullptr);
    // The height of the list with all six options, measured while closed, from which the expected
    // rectangles are worked out.
    const double list = widget.Layout()->BorderedBoxHeight();
    // The edit part reaches from 100 to 120. In the second case 5 points are free below and 375
    // above, so the list goes up. In the third, 5 are free on either side, less than a third of
    // 30, so it goes down and ends at the visible bottom, 95.
    const struct {
        CPdfRect visible;
        CPdfRect expected;
    } cases[] = {
        {{0, -200, 400, 300}, {100, 100 - list, 200, 120}},  // Down, below the edit part.
        {{0, 95, 400, 495}, {100, 100, 200, 120 + list}},    // Up: no room below.
        {{0, 95, 400, 125}, {100, 95, 200, 120}},            // Neither, for a third of 30: cut at the bottom.
    };
    for (const auto& c : cases) {
        ASSERT_OK(widget.ExpandComboBox(c.visible));
        EXPECT_TRUE(widget.IsExpanded());
        const CPdfRect rect = widget.Rect();
        EXPECT_NEAR(rect.bottom, c.expected.bottom, 1e-9) << c.visible.bottom;
        EXPECT_NEAR(rect.top, c.expected.top, 1e-9) << c.visible.bottom;
        // The expanded rectangle is only for showing; the stored one stays available and comes
        // back on collapsing, so each case starts from the same place.
        EXPECT_EQ(widget.CollapsedRect(), stored);
        EXPECT_NEAR(widget.ListBoxHeight(), rect.Height() - stored.Height(), 1e-9);
        ASSERT_OK(widget.CollapseComboBox());
        EXPECT_EQ(widget.Rect(), stored);
    }

    // A taller box keeps its list below all of its edit part.
    ASSERT_OK(widget.SetRect({100, 100, 200, 160}));
    // The edit part is now 60 points high and its bottom is still at 100, so the first option must
    // not reach above that.
    ASSERT_OK(widget.ExpandComboBox({0, 0, 400, 300}));
    CPdfQuadrilateral first;
    ASSERT_OK(widget.GetOptionBox(0, first));
    EXPECT_LE(std::max(first.corners[0].y, first.corners[2].y), 100 + 1e-9);
    ASSERT_OK(widget.CollapseComboBox());

    // Typing drops the selection.
    size_t caret = 0;
    // Replaces the one character "d" of option 3, selected at the start of the test. The new text
    // is no longer that option.
    ASSERT_OK(widget.Replace(0, 1, u"typed", caret));
    EXPECT_FALSE(widget.IsOptionSelected(3));
}

TEST_F(Widget, TextGeometryIsInPageSpaceAndFitsOnlyWhatTheBoxHolds)
{
    // 8388608 is bit position 24, the flag for a field that does not scroll, so text has to fit
    // into the box. The border width of 1 fixes the inset checked below.
    Open("/FT /Tx /T (fixed) /Ff 8388608 /Rect [100 200 204 230] /V (ab) /MK << /BC [0 0 0] >> /BS << /W 1 >>");
    CPdfWidgetAnnotation& widget = At(0);
    // Without the focus there is no layout to measure. The two points are throwaway outputs, which
    // live until the end of this full expression.
    EXPECT_EQ(widget.GetCaretPosition(0, false, *std::make_unique<CPdfPoint>(), *std::make_unique<CPdfPoint>()),
              TPdfError::Unexpected);
    EXPECT_EQ(widget.ScrollToMakeCaretVisible(0, false), TPdfError::AccessDenied);
    ASSERT_OK(widget.Focus());
    CPdfPoint top, bottom;
    ASSERT_OK(widget.GetCaretPosition(0, false, top, bottom));
    EXPECT_TRUE(CPdfRect(100, 200, 204, 230).Contains(top) && CPdfRect(100, 200, 204, 230).Contains(bottom))
        << top.x << " " << top.y;
    size_t offset = 99;
    bool atEnd = false;
    // A tenth of a point right of the first caret position is still in the left half of the "a",
    // so the hit goes back to offset 0.
    ASSERT_OK(widget.GetContentOffset({top.x + 0.1, (top.y + bottom.y) / 2}, offset, atEnd));
    EXPECT_EQ(offset, 0u);
    size_t length = 0;
    EXPECT_EQ(widget.GetLineLength(1, length), TPdfError::InvalidArgument);
    EXPECT_EQ(widget.TextBoxWidth(), 100);  // 104 less twice the padding of twice the border width.

    bool fits = false;
    ASSERT_OK(widget.CanReplace(2, 0, u"c", fits));
    EXPECT_TRUE(fits);
    // Sixty capital W are far wider than the 100 points of the text box.
    ASSERT_OK(widget.CanReplace(2, 0, std::u16string(60, u'W'), fits));
    EXPECT_FALSE(fits);
    ASSERT_OK(widget.SetComb(true));
    ASSERT_OK(widget.CanReplace(2, 0, std::u16string(60, u'W'), fits));
    EXPECT_TRUE(fits);  // A comb field takes what its cells take.
}

TEST_F(Widget, PageTurnsAndScalesTheBoxesAndScrollOffsetsOfItsWidgets)
{
    // The "/UserUnit 2" of the page: its sizes and offsets are twice those of the widget.
    constexpr double kUnit = 2;
    for (const int32_t pageRotation : {0, 90, 180, 270})
        for (const int32_t own : {0, 180, 270})
            for (const bool noRotate : {false, true}) {
                // Names the combination in failure messages, as 4 page turns, 3 widget turns and 2
                // flags give 24 rounds.
                const std::string where =
                    std::to_string(pageRotation) + "/" + std::to_string(own) + (noRotate ? " NoRotate" : "");
                Open("/FT /Tx /Ff 4096 /T (notes) /Rect [100 100 200 160] /BS << /W 1 >> /F " +
                         std::to_string(noRotate ? 16 : 0) + " /MK << /R " + std::to_string(own) + " >> /V (" +
                         std::string(300, 'w') + ")",
                     "/Rotate " + std::to_string(pageRotation) + " /UserUnit 2");
                CPdfWidgetAnnotation& widget = At(0);
                ASSERT_OK(widget.Focus());
                // With NoRotate, flag 16, the widget stays upright whatever the turn of the page,
                // so it counts as a page turn of 0.
                const int32_t view = noRotate ? 0 : pageRotation;
                EXPECT_EQ(page->GetViewRotation(widget), view) << where;
                // Adding 360 keeps the remainder from being negative: a view of 90 and an own turn
                // of 270 give 180.
                EXPECT_EQ(page->WidgetContentRotation(widget), (view - own + 360) % 360) << where;
                EXPECT_EQ(page->TextBoxBorderWidth(widget), 4) << where;

                double width = 0, height = 0;
                page->TextBoxSize(widget, width, height);
                // A quarter turn of the view exchanges width and height, a half turn does not. The
                // widget's own turn plays no part in this.
                const bool exchanged = view % 180 != 0;
                EXPECT_EQ(width, kUnit * (exchanged ? widget.TextBoxHeight() : widget.TextBoxWidth())) << where;
                EXPECT_EQ(height, kUnit * (exchanged ? widget.TextBoxWidth() : widget.TextBoxHeight())) << where;
                page->TextBoxContentSize(widget, width, height);
                EXPECT_GT(std::max(width, height), 0) << where;

                if (view == 0 && own == 0) {  // Upright, the page moves the content against the layout's offset.
                    // The offset changes its sign and is scaled by the unit: a scroll of (3, -7)
                    // reads as (-6, 14) on the page.
                    ASSERT_OK(widget.Layout()->SetTextScroll({3, -7}));
                    const CPdfPoint offset = page->TextBoxContentOffset(widget);
                    EXPECT_EQ(offset.x, -3 * kUnit);
                    EXPECT_EQ(offset.y, 7 * kUnit);
                }
                // Setting and reading must undo each other in every rotation, which holds only if
                // both use matching turns and signs.
                ASSERT_OK(page->SetTextBoxContentOffset(widget, {5, -11}));
                const CPdfPoint back = page->TextBoxContentOffset(widget);
                EXPECT_NEAR(back.x, 5, 1e-9) << where;
                EXPECT_NEAR(back.y, -11, 1e-9) << where;
                // Losing the focus drops the layout. The offset then reads as zero, and setting
                // one is still accepted instead of failing.
                ASSERT_OK(document->ClearFocus());
                EXPECT_EQ(page->TextBoxContentOffset(widget), CPdfPoint{}) << "no layout, " << where;
                EXPECT_OK(page->SetTextBoxContentOffset(widget, {5, -11}));
            }
}

TEST_F(Widget, PageScrollsListsAndOpensComboBoxesWithinTheCropBox)
{
    // The turned list on a turned page checks that the list box offset survives the same round
    // trip as the text box offset.
    Open("/FT /Ch /T (list) /Rect [100 100 200 140] /Opt [(a) (b) (c) (d) (e) (f) (g) (h)] /MK << /R 270 >>",
         "/Rotate 90");
    ASSERT_OK(At(0).Focus());
    ASSERT_OK(page->SetListBoxContentOffset(At(0), {-6, 2}));
    const CPdfPoint back = page->ListBoxContentOffset(At(0));
    EXPECT_NEAR(back.x, -6, 1e-9);
    EXPECT_NEAR(back.y, 2, 1e-9);
    double width = 0, height = 0;
    page->ListBoxSize(At(0), width, height);
    // The page is turned by 90, so the width on the page is the height of the list in the widget.
    // There is no user unit here to scale it.
    EXPECT_EQ(width, At(0).ListBoxHeight());

    Open("/FT /Ch /T (combo) /Ff 131072 /Rect [100 100 200 120] /Opt [(a) (b) (c) (d) (e) (f)] /DA (/Helv 10 Tf 0 g)",
         "/CropBox [0 90 400 300]");
    CPdfWidgetAnnotation& combo = At(0);
    ASSERT_OK(combo.Focus());
    const double list = combo.Layout()->BorderedBoxHeight();
    // Without a visible area the crop box alone is the limit. It starts at 90, so only 10 points
    // are free below the box, and a third of its height is 70.
    ASSERT_OK(page->ComboBoxExpand(combo, nullptr));
    // Up, since the crop box leaves no room below, and at most a third of the crop box's height.
    EXPECT_NEAR(combo.Rect().top, 120 + std::min(list, (300 - 90) / 3.0), 1e-9);
    ASSERT_OK(page->ComboBoxCollapse(combo));
    const CPdfRect low{0, 0, 400, 125};  // Limited by the crop box too: room neither above nor below.
    // The two areas overlap from 90 to 125, a height of 35. Neither the 10 points below nor the 5
    // above reach a third of that, so the list goes down and is cut at 90.
    ASSERT_OK(page->ComboBoxExpand(combo, &low));
    EXPECT_NEAR(combo.Rect().bottom, 90, 1e-9);
    EXPECT_NEAR(combo.Rect().top, 120, 1e-9);
    ASSERT_OK(page->ComboBoxCollapse(combo));
    EXPECT_EQ(combo.Rect(), CPdfRect(100, 100, 200, 120));
}

TEST_F(Widget, AWidgetMergedWithItsFieldNeverWritesBackAnOlderValue)
{
    // Reads "V" from the stored dictionary, which widget and field share. Either of them can
    // therefore overwrite what the other wrote.
    const auto storedValue = [&] {
        CPdfDictionaryPtr stored;
        REQUIRE_OK(document->LoadDictionary(At(0).Id(), stored));
        CPdfStringBuffer value;
        REQUIRE_OK(stored->GetValueEx("V", value));
        return std::u16string(value.View());
    };
    // The form writes a widget that it loaded before the field changed.
    Open(kTextField);
    auto field = At(0).GetField();
    // Makes the form load and change its own widget while the value is still "old". Both changes
    // are written by the one PushState, and the widget must not bring the old value back.
    ASSERT_OK(field->SetBorderStyle(0, u"dashed"));
    ASSERT_OK(static_cast<CPdfTextFormField&>(*field).SetValue(u"new"));
    ASSERT_OK(document->PushState());
    EXPECT_EQ(storedValue(), u"new");

    // The page's widget, changed before the field, is written after it.
    Open(kTextField);
    // Here the widget that the page holds has a pending change from before the new value. Push
    // writes it last, which is the order in which an old copy would win.
    ASSERT_OK(At(0).SetBackgroundColorRGB(0xFFFF00));
    ASSERT_OK(static_cast<CPdfTextFormField&>(*At(0).GetField()).SetValue(u"new"));
    ASSERT_OK(document->PushState());
    Push(At(0));
    EXPECT_EQ(storedValue(), u"new");
}

TEST_F(Widget, WritesNoEmptyBorderStyleOrAppearanceCharacteristicsThatTheFileLacked)
{
    // Three starting points: neither entry, both entries with values that differ from the default,
    // and a border style that spells out the default.
    Open(std::string(kTextField) + "\n/FT /Tx /T (styled) /Rect [100 100 300 130] /BS << /W 2 >> /MK << /BG [1] >>" +
         "\n/FT /Tx /T (solid) /Rect [100 150 300 180] /BS << /S /S /W 1 >>");
    for (size_t index : {0, 1, 2}) {
        // A change that touches neither border nor colours, so that the widget is written anew and
        // any entry added on the way would show.
        ASSERT_OK(At(index).SetRect({100, 10, 300, 40}));
        Push(At(index));
    }
    CPdfDictionaryPtr plain, styled;
    ASSERT_OK(document->LoadDictionary(At(0).Id(), plain));
    EXPECT_EQ(plain->Find("BS"), nullptr);
    EXPECT_EQ(plain->Find("MK"), nullptr);
    // The background was the only content of "MK", so the dictionary has to go with it, while "BS"
    // stays.
    ASSERT_OK(At(1).ClearBackgroundColor());
    Push(At(1));
    ASSERT_OK(document->LoadDictionary(At(1).Id(), styled));
    ASSERT_NE(styled->Find("BS"), nullptr);
    EXPECT_EQ(styled->Find("MK"), nullptr) << "its only colour removed";

    // Readers that draw the border themselves draw none without "BS", so a style that repeats the default stays.
    CPdfDictionaryPtr solid;
    ASSERT_OK(document->LoadDictionary(At(2).Id(), solid));
    const CPdfDictionary* style = nullptr;
    // Fails if the entry was dropped because a solid border of width 1 equals the default.
    ASSERT_OK(solid->GetValueEx("BS", style));
    EXPECT_EQ(style->GetValueOr("W", 1.0), 1.0);
}

TEST_F(Widget, RadioButtonsMovedOneByOneIntoANewGroupMeetInOneFieldBesideTheOld)
{
    // Built by hand, because WidgetPage merges each widget with a field of its own and this test
    // needs three widgets under one field.
    CPdfBuilder pdf;
    // The ids are reserved up front, since parents list their kids and kids name their parents.
    const int group = pdf.Reserve(), radio = pdf.Reserve(), first = pdf.Reserve(), second = pdf.Reserve(),
              third = pdf.Reserve();
    const int page = pdf.AddPage(
        "", "", "/MediaBox [0 0 400 300] /Annots [" + Ref(first) + " " + Ref(second) + " " + Ref(third) + "]");
    for (const int widget : {first, second, third})
        pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /Parent " + Ref(radio) + " /P " + Ref(page) +
                            " /Rect [10 10 30 30] /AS /Off /AP << /N << /On 3 0 R /Off 3 0 R >> >> >>");
    pdf.Set(group, "<< /T (group) /Kids [" + Ref(radio) + "] >>");
    // 49152 is 32768 + 16384: a radio field in which one button always stays on. Its full name is
    // "group.a".
    pdf.Set(radio, "<< /T (a) /FT /Btn /Ff 49152 /Parent " + Ref(group) + " /Kids [" + Ref(first) + " " + Ref(second) +
                       " " + Ref(third) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(group) + "] >>");
    OpenFile(pdf.Build());

    // The first move has to create the field "b", the second has to find it and join it instead of
    // making another of the same name.
    ASSERT_OK(At(0).MoveToRadioGroup(u"b"));
    ASSERT_OK(At(1).MoveToRadioGroup(u"b"));
    CPdfStringBuffer name;
    ASSERT_OK(At(0).GetFullName(name));
    // Only the last part of the name changes, so the new field hangs under the same parent as the
    // old one.
    EXPECT_EQ(name.View(), u"group.b");
    // Equal pointers show one shared field object, which equal names alone would not prove.
    EXPECT_EQ(At(0).GetField().Ptr(), At(1).GetField().Ptr());
    EXPECT_EQ(At(0).GetField()->WidgetCount(), 2u);
    // The button that was not moved must keep its old field, although the others have left it.
    ASSERT_OK(At(2).GetFullName(name));
    EXPECT_EQ(name.View(), u"group.a");

    // Saving and opening again shows that the new field tree is in the file and not just in
    // memory.
    OpenFile(SavedBytes(*document));
    ASSERT_OK(At(1).GetFullName(name));
    EXPECT_EQ(name.View(), u"group.b");
    EXPECT_EQ(At(0).GetField().Ptr(), At(1).GetField().Ptr());
}

TEST(WidgetOnAPageWithoutObserver, FollowsWhatTheFormWrites)
{
    const CPdfDocumentPtr document = OpenEditableDocument(
        WidgetPage(std::string(kTextField) +
                   "\n/FT /Btn /T (box) /Rect [100 100 130 130] /V /Off /AS /Off /MK << /BG [1 1 0] >>"));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);  // No observer: it is not told of others' edits.
    TRenderOptions options;
    options.annotations = true;
    const CPicture before = RenderPage(*page, options);
    CPdfPage::TAnnotations annotations;
    ASSERT_OK(page->GetAnnotations(annotations));
    // These references are taken before any change and used to the end, so the checks on them show
    // whether objects loaded earlier keep up.
    auto& text = static_cast<CPdfWidgetAnnotation&>(*annotations[0]);
    auto& box = static_cast<CPdfWidgetAnnotation&>(*annotations[1]);

    // The fields change, and the form writes the widgets that it loaded itself.
    ASSERT_OK(static_cast<CPdfTextFormField&>(*text.GetField()).SetValue(u"new"));
    ASSERT_OK(static_cast<CPdfButtonField&>(*box.GetField()).SetValue("Yes"));
    // This writes the widgets that the form loaded for itself, not the two held here, which have
    // to notice the change on their own.
    ASSERT_OK(document->PushState());
    EXPECT_TRUE(box.IsChecked());
    const CPicture after = RenderPage(*page, options);
    EXPECT_NE(after, before);
    // A freshly loaded page cannot be out of date, so equal pictures mean that the older page
    // object shows the present state.
    EXPECT_EQ(after, RenderPage(*LoadPage(*document), options)) << "as a page object loaded now";
    ASSERT_OK(document->Undo());
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(RenderPage(*page, options), before);
    ASSERT_OK(document->Redo());
    EXPECT_EQ(RenderPage(*page, options), after);

    // An edit of its own writes the widget as the form left it.
    ASSERT_OK(box.SetBorderColorRGB(0x0000FF));
    // Written from an outdated copy, the widget would put "Off" back as its state. The check of
    // "AS" below rules that out.
    ASSERT_OK(box.Serialize());
    ASSERT_OK(document->PushState());
    CPdfDictionaryPtr stored;
    ASSERT_OK(document->LoadDictionary(box.Id(), stored));
    EXPECT_EQ(stored->GetValueOr("AS", CPdfName()), CPdfName("Yes"));
    document->Close(false);
}
