#pragma once

#include "pdf/pdf.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"

#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <list>
#include <thread>

struct CTestHost : PDF::Environment {
    using PDF::Environment::Environment;
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

/// A viewer's host: RunOnUIThread hands the action to the run loop of the user-interface thread, the one that made
/// the host, and waits until the loop has run it; on that thread itself it runs the action at once.
struct CViewerHost : PDF::Environment {
    explicit CViewerHost(PDF::RunLoop& loop) : uiLoop(loop) {}

    void RunOnUIThread(PDF::IAction& action) override
    {
        if (std::this_thread::get_id() == uiThread)
            return action.Run();
        std::promise<void> ran;
        uiLoop.Post([&] {
            try {
                action.Run();
                ran.set_value();
            } catch (...) {
                ran.set_exception(std::current_exception());
            }
        });
        ran.get_future().get();
    }

    PDF::RunLoop& uiLoop;
    const std::thread::id uiThread = std::this_thread::get_id();
};

/// What an application has around its documents: an environment, a run loop and a folder of files.
struct CApplication : testing::Test {
    /// With a cache directory of its own.
    std::shared_ptr<PDF::DocumentEnvironment> NewEnvironment(bool autoUpdateSavedState = true)
    {
        return PDF::DocumentEnvironment::CreateEnvironment(host, caches.emplace_back().Path(), autoUpdateSavedState);
    }

    std::shared_ptr<PDF::Document> Open(const std::string& path) { return PDF::Document::Open(path, NewEnvironment()); }

    /// Writes a file with one page for each letter, which shows that letter.
    std::string WriteLetters(std::string_view letters) const
    {
        CPdfBuilder pdf;
        for (const char& letter : letters)
            pdf.AddTextPage({&letter, 1});
        return files.Write(std::string(letters) + ".pdf", pdf.Build());
    }

    CTempDir files;
    std::list<CTempDir> caches;
    std::shared_ptr<PDF::Environment> host = std::make_shared<CTestHost>();
    PDF::RunLoop loop;
};

inline std::shared_ptr<PDF::Page> PageAt(const std::shared_ptr<PDF::Document>& document, int index)
{
    return PDF::Page::Open(document, document->GetPageId(index));
}

inline CPicture Draw(const PDF::Page& page)
{
    CPicture picture(int(page.ContentWidth()), int(page.ContentHeight()));
    page.LoadBitmap(page.MakeTransformMappingContentToRect(0, 0, picture.Width(), picture.Height()),
                    std::make_shared<PDF::Bitmap>(picture.Width(), picture.Height(), picture.Bitmap().pixels),
                    PDF::LoadContentFlags::DrawContent);
    return picture;
}

/// Expects the edit to be refused as one that a save of a form drawn from its XFA, which keeps the XFA alone, would
/// drop, with the reason and `lost` in its message.
inline void ExpectRefusedBesideXfa(const std::function<void()>& edit, std::string_view what, std::string_view lost = "")
{
    try {
        edit();
        ADD_FAILURE() << what << " accepted that no save would keep";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::Unsupported)) << what;
        EXPECT_THAT(error.what(), testing::HasSubstr("drawn from its XFA")) << what;
        EXPECT_THAT(error.what(), testing::HasSubstr(lost)) << what;
    }
}

/// The letters of a sound file's pages as pdftotext reads them, with "_" for a blank page.
inline std::string LettersOf(const std::string& path, const std::string& password = {})
{
    EXPECT_EQ(QpdfComplaints(path, password), "");
    std::string letters = "_";
    for (const char character : CommandOutput({"pdftotext", "-upw", password, path, "-"})) {
        if (character == '\f')
            letters += '_';
        else if (character > ' ')
            letters.back() = character;
    }
    letters.pop_back();
    return letters;
}

inline auto FailsWith(PDF::ErrorCode code)
{
    return testing::Throws<PDF::Error>(testing::Property(&PDF::Error::Code, int(code)));
}
