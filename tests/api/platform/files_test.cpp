/*
 * Opens, duplicates, cuts and moves real files through the test environment, then checks the
 * contents, sizes, permissions and directory entries that result. Small helpers turn native paths
 * into the form the environment takes and read back a few bytes at a position. Failures are
 * provoked with real conditions, such as a missing directory or the Linux device /dev/full, so the
 * tests depend on that platform.
 */
#include "api/platform/paths.h"
#include "support/check.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <filesystem>
#include <gmock/gmock.h>

namespace {

namespace fs = std::filesystem;
using enum CPdfFile::TFlags;
using testing::ElementsAre;

// Goes through the path conversion and not Utf16, because a native name may hold bytes that are
// not valid UTF-8.
TPdfError Open(const std::string& path, CPdfFile::TFlags mode, CPdfFilePtr& file)
{
    CPdfStringBuffer converted;
    PDF_TRY(PdfPathFromNative(path, converted));
    return TestEnvironment().OpenFile(converted, mode, file);
}

// The destination comes first, then the source.
TPdfError Move(const std::string& destination, const std::string& source)
{
    return TestEnvironment().MoveFile(Utf16(destination), Utf16(source));
}

// Moves the file's position and returns at most 16 bytes, fewer at the end of the file.
std::string ReadAt(CPdfFile& file, uint64_t position)
{
    uint8_t bytes[16];
    size_t count = 0;
    REQUIRE_OK(file.Seek(position));
    REQUIRE_OK(file.Read(bytes, count));
    return std::string(AsText({bytes, count}));
}

TEST(Files, AFileThatIsOpenCannotBeTruncated)
{
    const CTempDir dir;
    const std::string path = dir.Write("a", "precious");
    for (const CPdfFile::TFlags held : {Read, ReadWrite}) {
        // Declared inside the loop so that the first holder is released before the next mode is
        // tried.
        CPdfFilePtr holder, other;
        ASSERT_OK(Open(path, held, holder));
        for (const CPdfFile::TFlags mode : {WriteNew, ReadWriteNew, ReadWrite, Temporary})
            EXPECT_EQ(Open(path, mode, other), TPdfError::AccessDenied);
        EXPECT_OK(Open(path, Read, other));
        // Read from disk to show that a refused open did not empty the file before it failed.
        EXPECT_EQ(ReadFile(path), "precious");
    }
}

TEST(Files, ADuplicateSeesWritesAndOutlivesTheReplacedPath)
{
    const CTempDir dir;
    CPdfFilePtr file, duplicate;
    // The byte FF occurs in no valid UTF-8 text.
    ASSERT_OK(Open(dir / "not\xFFutf8", Temporary, file));
    ASSERT_OK(file->Write("one"));
    ASSERT_OK(file->Duplicate(Read, duplicate));
    // Nothing was flushed explicitly, so a duplicate must see writes that the first file could
    // still be buffering.
    EXPECT_EQ(ReadAt(*duplicate, 0), "one");
    ASSERT_OK(file->Seek(1));
    // Overwrites from position 1: the "o" of "one" stays and "ther" follows it, which makes
    // "other".
    ASSERT_OK(file->Write("ther"));
    EXPECT_EQ(ReadAt(*duplicate, 0), "other");
    // Its name is gone from the start, so that not even a process that is killed leaves it behind.
    EXPECT_THAT(dir.Entries(), ElementsAre());

    file.reset();
    EXPECT_EQ(ReadAt(*duplicate, 2), "her");
}

TEST(Files, ReachBeyondFourGigabytes)
{
    const CTempDir dir;
    // 5368709120, more than 32 bits can hold; cut to 32 bits it would be 1 GB, and the size check
    // below would fail. The ull suffix keeps the shift itself from overflowing an int.
    const uint64_t far = 5ull << 30;
    CPdfFilePtr file;
    ASSERT_OK(Open(dir / "sparse", ReadWriteNew, file));
    ASSERT_OK(file->Seek(far));
    ASSERT_OK(file->Write("end"));
    EXPECT_EQ(ReadAt(*file, far), "end");
    EXPECT_EQ(fs::file_size(dir / "sparse"), far + 3);
}

TEST(Files, ACutDropsWhatLiesBeyondItWrittenOrNot)
{
    const CTempDir dir;
    CPdfFilePtr file, reader;
    ASSERT_OK(Open(dir / "cut", ReadWriteNew, file));
    ASSERT_OK(file->Write("written"));
    ASSERT_OK(file->Flush());
    ASSERT_OK(file->Duplicate(Read, reader));
    EXPECT_EQ(ReadAt(*reader, 0), "written");
    // Left unflushed after the flushed "written", so that the cut to 4 has to deal with both and
    // leave "writ".
    ASSERT_OK(file->Write(" and pending"));
    ASSERT_OK(file->Truncate(4));
    EXPECT_EQ(fs::file_size(dir / "cut"), 4u);
    EXPECT_EQ(ReadAt(*reader, 0), "writ");
    // A length beyond the end does not extend the file.
    ASSERT_OK(file->Truncate(100));
    EXPECT_EQ(fs::file_size(dir / "cut"), 4u);

    // Bytes that a full disk refused no longer fail every later flush once they are cut off.
    ASSERT_OK(Open("/dev/full", WriteNew, file));
    ASSERT_OK(file->Write("buffered"));
    ASSERT_OK(file->Truncate(0));
    EXPECT_OK(file->Flush());
}

TEST(Files, ReportWhatTheyCannotDo)
{
    const CTempDir dir;
    CPdfFilePtr file;
    EXPECT_EQ(Open(dir.Path(), Read, file), TPdfError::AccessDenied);
    // Plain Write does not create a missing file, as the empty directory confirms.
    EXPECT_EQ(Open(dir / "new", Write, file), TPdfError::Unexpected);
    EXPECT_THAT(dir.Entries(), ElementsAre());
    ASSERT_OK(Open("/dev/full", WriteNew, file));
    // The device refuses every write for lack of space, but Write just buffers, so the error first
    // shows in Flush. The second Flush fails again because the bytes are still pending.
    ASSERT_OK(file->Write("buffered"));
    EXPECT_EQ(file->Flush(), TPdfError::StorageIsFull);
    EXPECT_EQ(file->Flush(), TPdfError::StorageIsFull);
}

TEST(Files, AFailedMoveLeavesBothWhole)
{
    const CTempDir dir;
    // Three failures in turn: a source that does not exist, a directory as the source, and a
    // destination whose directory does not exist.
    EXPECT_EQ(Move(dir.Write("old", "old"), dir / "missing"), TPdfError::AccessDenied);
    EXPECT_EQ(Move(dir / "old", dir.Path()), TPdfError::AccessDenied);
    EXPECT_EQ(Move(dir / "missing/new", dir.Write("new", "new")), TPdfError::AccessDenied);
    EXPECT_EQ(ReadFile(dir / "old"), "old");
    EXPECT_EQ(ReadFile(dir / "new"), "new");
}

TEST(Files, AMoveKeepsThePermissionsOfWhatItReplaces)
{
    const CTempDir dir;
    // /dev/shm is normally a file system of its own, where a plain rename cannot reach the
    // temporary directory. The directory's own name is reused to keep the file apart from those of
    // other runs.
    const std::string onAnotherFileSystem = "/dev/shm/" + fs::path(dir.Path()).filename().native();
    for (const std::string& source : {dir / "new", onAnotherFileSystem}) {
        // Written anew for each source, since the previous round replaced it. The mode 0640
        // differs from the 0644 or 0600 that a new file commonly gets, so a match means it was
        // carried over.
        fs::permissions(dir.Write("old", "old"), fs::perms(0640));
        WriteFile(source, "new");
        ASSERT_OK(Move(dir / "old", source));
        EXPECT_EQ(ReadFile(dir / "old"), "new");
        EXPECT_EQ(fs::status(dir / "old").permissions(), fs::perms(0640));
        EXPECT_FALSE(FileExists(source));
        // Also shows that no intermediate file stays behind in the directory.
        EXPECT_THAT(dir.Entries(), ElementsAre("old"));
    }
}

}  // namespace
