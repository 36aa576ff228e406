/*
 * Checks what a page content task leaves in the caller's pixels: channel order, background,
 * clipping and cancellation. Tests build a page of a few points, run the task over a tiny picture
 * and compare its pixels, mostly through Draw, which passes on an error from either creating or
 * executing the task.
 */
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"
#include "text/page_content_task.h"

using TFlags = CPdfPage::TLoadContentFlags;

namespace {

/// Fires at the given poll.
class CCountdownSignal final : public CPdfCancellationSignal {
public:
    explicit CCountdownSignal(int polls) : m_polls(polls) {}
    // Counts down on each call, hence the mutable counter: with 2 polls it answers false, false,
    // then true from there on.
    bool IsCancelled() const override { return --m_polls < 0; }

private:
    mutable int m_polls;
};

TPdfError Draw(const CPdfBuilder& builder, CPicture& picture, TPdfPixelFormat format, TFlags flags,
               CPdfCancellationSignal* signal = nullptr)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    PDF_TRY(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(builder.Build())), {},
                                            PdfMake<CPictureBitmap>(picture), format, flags, nullptr, signal, nullptr,
                                            task));
    return task->Execute();
}

}  // namespace

TEST(PageContentTask, DrawsInTheHostsChannelOrderOverOrInPlaceOfItsPixels)
{
    constexpr uint32_t kOld = 0xFF112233;
    const struct {
        TPdfPixelFormat format;
        TFlags flags;
        uint32_t painted, untouched;
    } cases[] = {
        {TPdfPixelFormat::Argb, TFlags::DrawContent, 0xFFFF0000, kOld},
        {TPdfPixelFormat::Abgr, TFlags::DrawContent, 0xFF0000FF, kOld},
        {TPdfPixelFormat::Abgr, TFlags::DrawContent | TFlags::ResetBackground, 0xFF0000FF, 0},
        {TPdfPixelFormat::Abgr, TFlags::None, kOld, kOld},
    };
    CPdfBuilder builder;
    // The second fill would cover both pixels, but the expected second pixel shows none of it:
    // what follows the unknown operator is not painted, what came before stays, and the task still
    // succeeds.
    builder.AddPage("1 0 0 rg 0 0 1 1 re f damage 0 0 2 1 re f");
    for (const auto& [format, flags, painted, untouched] : cases) {
        CPicture picture(2, 1, kOld);
        ASSERT_OK(Draw(builder, picture, format, flags));
        EXPECT_EQ(picture.Pixels(), std::vector({painted, untouched}));
    }
}

TEST(PageContentTask, DrawsOnlyIntoTheClipRectangle)
{
    CPdfBuilder builder;
    builder.AddPage("1 0 0 rg 0 0 4 1 re f");
    CPicture picture(4, 1);
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    ASSERT_OK(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(builder.Build())), {},
                                              PdfMake<CPictureBitmap>(picture), TPdfPixelFormat::Argb,
                                              TFlags::DrawContent, nullptr, nullptr, nullptr, task));
    // The clip has to be set between creating and executing the task, so Draw can't be used here.
    // Columns 1 and 2 are painted; the right edge, 3, is exclusive.
    static_cast<CPdfLoadPageContentTask&>(*task).SetClipRect({1, 0, 3, 1});
    ASSERT_OK(task->Execute());
    EXPECT_EQ(picture.Pixels(), std::vector<uint32_t>({0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000, 0xFFFFFFFF}));
}

TEST(PageContentTask, CanBeCancelledAtAnyPoint)
{
    CPdfBuilder builder;
    const std::string box = "/BBox [0 0 4 4] /Resources << >> ";
    const std::string group = Ref(builder.AddStream(box + "/Subtype /Form /Group << >>", "q 0 0 4 4 re f Q"));
    const std::string cell =
        Ref(builder.AddStream(box + "/PatternType 1 /PaintType 1 /TilingType 1 /XStep 4 /YStep 4", "0 0 4 4 re f"));
    // The mask, the group and the tiling pattern each bring nested content, so that cancellation
    // can also strike inside them.
    builder.AddPage("/M gs /G Do /Pattern cs /P scn 0 0 4 4 re f",
                    "/XObject << /G " + group + " >> /Pattern << /P " + cell +
                        " >> /ExtGState << /M << /SMask << /S /Alpha /G " + group + " >> >> >>");
    // Each round lets one more poll pass, moving the cancellation one poll later, until a run
    // finishes. Any result but Canceled ends the loop, so another error fails the check below.
    for (int polls = 0;; ++polls) {
        // A fresh picture each round keeps the paint of cancelled runs out of the final count.
        CPicture picture(4, 4);
        const TPdfError result =
            Draw(builder, picture, TPdfPixelFormat::Argb, TFlags::DrawContent, PdfMake<CCountdownSignal>(polls));
        if (result == TPdfError::Canceled)
            continue;
        EXPECT_OK(result);
        // Guards against a task that hardly polls, which would finish in an early round and prove
        // little.
        EXPECT_GT(polls, 10);
        EXPECT_EQ(picture.Count(0xFF000000), 16);
        break;
    }
}
