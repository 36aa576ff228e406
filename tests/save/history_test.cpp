/*
 * Checks that edits of a document survive undo, redo, saving, reopening, killed processes and full
 * disks by way of its update file. Edits gather in an open transaction, a push turns them into a
 * state, and undo and redo move between states. One test runs random operations on a document and
 * on a simple model in memory and compares the two after each step. Others pin the bytes of the
 * update file, cut or damage it, or make a write fail, and then look at which state comes back.
 * The last ones follow the parts of a program that keep records in the states and get them back on
 * undo and redo.
 */
#include "navigation/outline/outline.h"
#include "save/fixtures.h"
#include "save/update.h"
#include "support/full_disk.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>

using testing::ElementsAre;

namespace {

// TitledPage fills objects 1 to 5, so the string that Source adds next is object 6 and the file's
// /Size is 7. Object 6 has a value in the file itself, which shows again when no state replaces
// it.
constexpr int kStored = 6;

std::string Source()
{
    CPdfBuilder builder = TitledPage();
    builder.Add("(stored)");
    return builder.Build();
}

// The local pointer lets go on return, so the reference is good only while the document keeps its
// update.
CPdfUpdate& UpdateOf(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    REQUIRE_OK(document.GetUpdate(update));
    return *update;
}

/// Straight through the revision writer, so that the document stamps no dates or version.
void Push(CPdfDocument& document, int number, std::string_view value)
{
    REQUIRE_OK(document.SetObject(Id(number), *Parsed(value)));
    REQUIRE_OK(UpdateOf(document).PushState());
}

// The number is padded on the left to ten places, so a slot takes 28 bytes whatever it holds: 8
// for "1 0 obj ", 10 for the digits and 10 for the end. The value may have ten digits at most, or
// the padding length would wrap around.
std::string Slot(size_t value)
{
    const std::string digits = std::to_string(value);
    return "1 0 obj " + std::string(10 - digits.size(), ' ') + digits + "\r\nendobj\r\n";
}

/// Runs random operations on a document and on a model that keeps a copy of everything for each state.
class CHistoryModel {
public:
    explicit CHistoryModel(unsigned seed) : m_random(seed) {}

    void Step()
    {
        using TOperation = void (CHistoryModel::*)();
        using M = CHistoryModel;
        // Repeated entries are weights. Of the 24 places Write has four, so it runs about once in
        // six steps, while Save has one.
        constexpr TOperation kOperations[] = {
            &M::Write,  &M::Write, &M::Write, &M::Write,   &M::EditArray, &M::EditArray, &M::EditArray, &M::Add,
            &M::Remove, &M::Mark,  &M::Push,  &M::Push,    &M::Push,      &M::Undo,      &M::Undo,      &M::Undo,
            &M::Redo,   &M::Redo,  &M::Redo,  &M::Discard, &M::RollBack,  &M::Save,      &M::Reopen,    &M::Reopen};
        (this->*kOperations[m_random() % std::size(kOperations)])();
    }

    void Check()
    {
        // Covers numbers 6 to 13. Those that neither the file nor the current state holds have to
        // read as "missing".
        for (int number = kStored; number < kStored + kNumbers; ++number) {
            ASSERT_EQ(ObjectText(*m_document, number), TextOf(number)) << number;
            ASSERT_EQ(Update().IsMarkedAsQuickSign(Id(number)), m_now.marks.contains(number)) << number;
        }
        ASSERT_EQ(Update().NextObjectNumber(), uint32_t(m_now.nextNumber));
        ASSERT_EQ(m_document->CanUndo(), CanUndo());
        // Open edits rule out a redo, even while later states still exist.
        ASSERT_EQ(m_document->CanRedo(), !m_isOpen && m_current + 1 < m_states.size());
        // States are compared by serial, not by content. After a save at serial 5, an undo to
        // serial 4 makes the document modified and the redo to 5 makes it unmodified again.
        ASSERT_EQ(m_document->IsModified(), m_isOpen || m_states[m_current].serial != m_savedSerial);
    }

private:
    static constexpr int kNumbers = 8;

    // Holds everything rather than a difference, so that undo, redo and rollback in the model are
    // plain assignments that can hardly share a mistake with the update file.
    struct TState {
        std::map<int, std::string> pending;
        std::map<int, std::vector<std::string>> arrays;  ///< The elements of the pending arrays.
        std::set<int> marks;
        // Removing an object does not lower this; it only goes down when an earlier state comes
        // back or a new history starts.
        int nextNumber = kStored + 1;
        int serial = 0;
        int32_t id = 0;
        bool isBarrier = false;
    };

    CPdfUpdate& Update() { return UpdateOf(*m_document); }
    int AnyNumber() { return kStored + m_random() % kNumbers; }
    // Open edits can be undone even on top of a barrier, since the step back ends at the barrier
    // state and does not pass it.
    bool CanUndo() const { return m_isOpen || (m_current > 0 && !m_states[m_current].isBarrier); }

    // The current state's version hides the file's, and a number in neither has no object.
    std::string TextOf(int number) const
    {
        if (m_now.pending.contains(number))
            return m_now.pending.at(number);
        return m_file.contains(number) ? m_file.at(number) : "missing";
    }

    // Records a new string value in the model and returns its text for the document. The value
    // consists of digits, so its formatted text equals its source. The array kept for this number
    // is dropped, since a later EditArray must not build on a value that was replaced.
    std::string Change(int number)
    {
        m_isOpen = true;
        m_now.nextNumber = std::max(m_now.nextNumber, number + 1);
        m_now.arrays.erase(number);
        return m_now.pending[number] = '(' + std::to_string(m_random()) + ')';
    }

    /// A large array, changed a little from its last version: mostly references, which an edit of it can name. They
    /// lead to objects of the file, since one that leads nowhere keeps its number from new objects.
    void EditArray()
    {
        const int number = AnyNumber();
        std::vector<std::string> elements = m_now.arrays[number];
        const auto reference = [&] { return std::to_string(1 + m_random() % (kStored - 1)) + " 0 R"; };
        // Refilling to 300 also keeps the edits below in range: three of them remove at most 120
        // elements, so the list never runs empty and the remainder by its size is defined.
        while (elements.size() < 300)
            elements.push_back(reference());
        for (unsigned edits = 1 + m_random() % 3; edits-- > 0;) {
            const size_t at = m_random() % elements.size();
            switch (m_random() % 5) {
            case 0: elements.push_back(reference()); break;
            case 1: elements.insert(elements.begin() + at, reference()); break;
            case 2: elements.erase(elements.begin() + at); break;
            case 3: elements[at] = "(s" + std::to_string(m_random() % 9) + ")"; break;
            // Removes a run of up to 40 elements, cut off at the end of the list: from 280 in a
            // list of 300 it takes the last 20.
            default: elements.erase(elements.begin() + at, elements.begin() + std::min(elements.size(), at + 40));
            }
        }
        std::string text = "[";
        for (const std::string& element : elements)
            text += element + " ";
        const CPdfObjectPtr array = Parsed(text + "]");
        CPdfAsciiStringBuffer formatted;
        // ObjectText returns what Format writes, so the model stores the formatted text and not
        // the text put together above.
        ASSERT_OK(array->Format(formatted));
        ASSERT_OK(m_document->SetObject(Id(number), *array));
        m_isOpen = true;
        m_now.nextNumber = std::max(m_now.nextNumber, number + 1);
        m_now.pending[number] = std::string(formatted);
        m_now.arrays[number] = std::move(elements);
    }

    void Write()
    {
        const int number = AnyNumber();
        ASSERT_OK(m_document->SetObject(Id(number), *Parsed(Change(number))));
    }

    void Add()
    {
        // Read before Change raises it. The document has to hand out the same number, which the
        // check of the identifier proves.
        const int number = m_now.nextNumber;
        CPdfObjectIdentifier id;
        ASSERT_OK(m_document->AddObject(*Parsed(Change(number)), id));
        ASSERT_EQ(id, Id(number));
    }

    // Takes away the version in the update, not the one in the file: after a removal, object 6
    // reads as the file has it. A number with nothing pending opens no transaction.
    void Remove()
    {
        const int number = AnyNumber();
        m_isOpen |= m_now.pending.erase(number) != 0;
        m_now.arrays.erase(number);
        ASSERT_OK(m_document->RemoveObject(Id(number)));
    }

    void Mark()
    {
        // Three toggles over two objects hit at least one of them twice within a transaction. As
        // three is odd, one object still ends up changed.
        for (int i = 0; i < 3; ++i) {
            const int number = kStored + m_random() % 2;
            const bool isNew = m_now.marks.insert(number).second;
            if (!isNew)
                m_now.marks.erase(number);
            ASSERT_OK(isNew ? m_document->MarkAsQuickSign(Id(number)) : m_document->UnmarkAsQuickSign(Id(number)));
        }
        m_isOpen = true;
    }

    // Mirrors a push in the model. Without open edits it adds no state, unless the push is a
    // barrier, which makes a state of its own. It runs after the document's own push, as it reads
    // the identifier of the state just made.
    void Commit(bool isBarrier = false)
    {
        if (!std::exchange(m_isOpen, false) && !isBarrier)
            return;
        m_now.serial = ++m_lastSerial;
        m_now.id = m_document->CurrentStateId();
        m_now.isBarrier = isBarrier;
        // Drops the states that could be redone. With five states and the current one at index 2,
        // indexes 3 and 4 go and the new state becomes index 3.
        m_states.resize(++m_current);
        m_states.push_back(m_now);
    }

    // Replaces the working values with those of a state, so open edits are lost.
    void MoveTo(size_t position)
    {
        m_isOpen = false;
        m_now = m_states[m_current = position];
    }

    void Push()
    {
        const bool isBarrier = m_random() % 30 == 0;
        ASSERT_OK(Update().PushState(nullptr, isBarrier ? TPdfUndo::Disabled : TPdfUndo::Enabled));
        Commit(isBarrier);
    }

    void Undo()
    {
        ASSERT_EQ(Update().Undo(), CanUndo() ? TPdfError::None : TPdfError::StackUndeflow);
        if (!CanUndo())
            return;
        // Open edits first become a state of their own, so that a redo can bring them back: with
        // edits on top of state 2, state 3 is made and the model returns to state 2.
        Commit();
        MoveTo(m_current - 1);
    }

    void Redo()
    {
        const bool isPossible = !m_isOpen && m_current + 1 < m_states.size();
        ASSERT_EQ(Update().Redo(), isPossible ? TPdfError::None : TPdfError::StackOverflow);
        if (!isPossible)
            return;
        MoveTo(m_current + 1);
        // A state that Undo committed carries the identifier read after the step back, which is
        // not its own. Only now is the document at that state and can tell the right one.
        m_states[m_current].id = m_document->CurrentStateId();
    }

    void Discard()
    {
        ASSERT_OK(m_document->RestoreLastStableState());
        MoveTo(m_current);
    }

    void RollBack()
    {
        size_t target = m_current;
        // Goes back a random number of states but stops at a barrier, which a rollback is not
        // asked to pass here. The target may be the current state, and then only open edits are
        // lost.
        while (target > 0 && !m_states[target].isBarrier && m_random() % 2)
            --target;
        ASSERT_OK(m_document->RollBackState(m_states[target].id));
        MoveTo(target);
        // After a rollback nothing can be redone.
        m_states.resize(target + 1);
    }

    /// Now and then the document continues on the saved file, and starts a new history.
    void Save()
    {
        // Open edits are pushed first, so the saved file matches a state whose serial can be
        // remembered.
        ASSERT_OK(Update().PushState());
        Commit();
        const bool resets = m_random() % 4 == 0;
        const std::string path = m_environment->cache / "saved.pdf";
        ASSERT_OK(m_document->SaveAsync(Utf16(path), nullptr, nullptr,
                                        resets ? CPdfDocument::TUndoStack::Reset : CPdfDocument::TUndoStack::Keep, {},
                                        nullptr));
        const auto saved = OpenDocument(ReadFile(path));
        for (int number = kStored; number < kStored + kNumbers; ++number)
            ASSERT_EQ(ObjectText(*saved, number), TextOf(number)) << number;
        m_savedSerial = m_states[m_current].serial;
        if (!resets)
            return;

        // What was pending is now part of the saved file. This has to happen before Reopen, which
        // overwrites the working values with the fresh first state.
        for (const auto& [number, text] : m_now.pending)
            m_file[number] = text;
        m_states = {{.nextNumber = int(UpdateOf(*saved).NextObjectNumber())}};
        // The fresh state has serial 0 as well, so the document counts as unmodified. Later states
        // get serials from 1 up and cannot match it.
        m_savedSerial = m_current = 0;
        m_path = path;  // The document belongs to the saved file now, and the states are that file's.
        Reopen();
    }

    void Reopen()
    {
        // The old document closes before the new one opens, as both use the same update file. Open
        // edits are lost, while the states, the position among them and the steps to redo have to
        // survive.
        m_document = nullptr;
        // The name of the base class is needed because the derived Open, which takes no path,
        // hides the one that does.
        m_document = m_environment->CControlledEnvironment::Open(m_path);
        MoveTo(m_current);
    }

    std::mt19937 m_random;
    // Initialized before the path and the document that are taken from it, and destroyed after the
    // document.
    CPdfAutoReleasePtr<CRecoveringEnvironment> m_environment = RecoveringEnvironment(Source());
    std::string m_path = m_environment->SourcePath();
    CPdfDocumentPtr m_document = m_environment->Open();
    std::map<int, std::string> m_file = {{kStored, "(stored)"}};
    // One default state, the file as it is; the braces give a count here, not an element.
    std::vector<TState> m_states{1};
    TState m_now;
    size_t m_current = 0;
    bool m_isOpen = false;
    int m_lastSerial = 0;
    int m_savedSerial = 0;
};

TEST(History, FollowsAModelThroughRandomEditsSavesAndReopenings)
{
    for (unsigned seed = 0; seed < 10; ++seed) {
        CHistoryModel model(seed);
        for (int step = 0; step < 1000; ++step) {
            // The seed fixes the sequence of std::mt19937, so the seed and step in the trace are
            // enough to repeat a failure.
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            // A failed ASSERT only leaves the method it stands in, so the loop has to stop by this
            // check.
            ASSERT_NO_FATAL_FAILURE(model.Step());
            ASSERT_NO_FATAL_FAILURE(model.Check());
        }
    }
}

TEST(UpdateFile, HasAFixedLayout)
{
    const auto environment = RecoveringEnvironment(Source());
    Push(*environment->Open(), 7, "(x)");
    std::string file = ReadFile(environment->UpdateFilePath());
    const size_t source = file.find("/Source (") + 9;
    // The digest depends on the source, so its 32 hexadecimal digits are checked by form and then
    // replaced by a fixed word.
    ASSERT_EQ(file.find_first_not_of("0123456789ABCDEF", source), source + 32);
    file.replace(source, 32, "DIGEST");
    // The offsets count the digest at its full 32 digits. The header takes 114 bytes and three
    // slots of 28 take 84, so object 7 starts at 198. It is 23 bytes long, and the state after it
    // starts at 221, the value in the third slot. The table of the state names the same object,
    // offset and length.
    EXPECT_EQ(file, "\r\n1 0 obj <</Source (DIGEST) /Subtype /Header /Type /RecoveryInfo /Version 4>>\r\nendobj\r\n" +
                        Slot(1) + Slot(0) + Slot(221) +
                        "\r\n7 0 obj (x)\r\nendobj\r\n"
                        "\r\n1 0 obj <</Id 1 /PrivateData <<>> /Size 8 /Subtype /SavedState /Type /RecoveryInfo "
                        "/XRef [[7 0 198 23]]>>\r\nendobj\r\n" +
                        Slot(0));
}

TEST(UpdateFile, CutAtAnyLengthGivesAPushedStateAndStaysUsable)
{
    const auto environment = RecoveringEnvironment(Source());
    std::vector<size_t> stateEnds;
    for (auto document = environment->Open(); const std::string_view value : {"1", "2", "3"}) {
        ASSERT_OK(document->SetObject(Id(kStored), *Parsed(value)));
        Push(*document, kStored + 1, value);
        // Each state is followed by an empty slot. A state counts as complete without it, so its
        // end lies 28 bytes before the end of the file.
        stateEnds.push_back(ReadFile(environment->UpdateFilePath()).size() - Slot(0).size());
    }

    const std::string whole = ReadFile(environment->UpdateFilePath());
    for (size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        // The values are 1, 2 and 3 in order of the pushes, so the number of complete states is
        // also the value expected. Both objects of a push must agree, or half a state came
        // through.
        const size_t states = std::ranges::count_if(stateEnds, [&](size_t end) { return end <= length; });
        WriteFile(environment->UpdateFilePath(), whole.substr(0, length));
        // Pushes onto the cut file and closes it, so that the opening below shows whether the new
        // state can be reached behind the cut.
        Push(*environment->Open(), kStored + 2, "(later)");

        const auto document = environment->Open();
        ASSERT_EQ(ObjectText(*document, kStored), states ? std::to_string(states) : "(stored)");
        ASSERT_EQ(ObjectText(*document, kStored + 1), states ? std::to_string(states) : "missing");
        ASSERT_EQ(ObjectText(*document, kStored + 2), "(later)");
    }
}

TEST(UpdateFile, DamagedChainKeepsTheStatesBeforeTheDamage)
{
    const auto environment = RecoveringEnvironment(Source());
    for (auto document = environment->Open(); const std::string_view value : {"1", "2"})
        Push(*document, kStored, value);
    const std::string whole = ReadFile(environment->UpdateFilePath());
    // The first case points an empty slot at the first state, and the newest state must still be
    // found. The next two spoil an entry of a state, which costs the second state but not the
    // first.
    const std::pair<std::string, std::string> cases[] = {
        {Replaced(whole, Slot(0), Slot(whole.find("\r\n1 0 obj <</Id 1"))), "2"},
        {Replaced(whole, "[[6 0", "[[6-1"), "1"},
        {Replaced(whole, "/Id 2", "/Ix 2"), "1"},
        {"rubbish", "(stored)"},
    };
    for (const auto& [file, value] : cases) {
        WriteFile(environment->UpdateFilePath(), file);
        EXPECT_EQ(ObjectText(*environment->Open(), kStored), value);
        // The second opening shows that the first one left the update file in a form that gives
        // the same result.
        EXPECT_EQ(ObjectText(*environment->Open(), kStored), value);
    }
}

TEST(UpdateFile, OfAnotherFileIsSetAsideAndTheDocumentOpensClean)
{
    const auto environment = RecoveringEnvironment(TitledPage("First").Build());
    {
        // The first file's page object becomes something else.
        const auto first = environment->Open();
        CPdfObjectIdentifier page;
        ASSERT_OK(first->GetPageId(0, page));
        Push(*first, int(page.number), "<< /Kind (first) >>");
    }
    const std::string anotherFiles = ReadFile(environment->UpdateFilePath());
    const std::string header = "\r\n1 0 obj <</Subtype /Header /Type /RecoveryInfo /Version 3>>\r\nendobj\r\n";
    const std::pair<std::string_view, std::string> cases[] = {
        {"another file's", anotherFiles},
        {"of a format that names no file", header + Slot(1) + Slot(0) + Slot(0)},
        {"a journal of the oldest format", "2 7 0 100 23 0 0 0 0 1 0"},
        {"rubbish", "rubbish"},
    };
    WriteFile(environment->SourcePath(), Source());
    // The files set aside by earlier cases stay in the directory, so the expected suffix rises
    // from .1 to .4.
    for (int number = 1; const auto& [name, states] : cases) {
        SCOPED_TRACE(name);
        WriteFile(environment->UpdateFilePath(), states);
        environment->log.clear();
        const auto document = environment->Open();
        EXPECT_FALSE(document->IsModified());
        EXPECT_FALSE(document->CanUndo());
        EXPECT_EQ(ObjectText(*document, kStored), "(stored)");
        EXPECT_EQ(ReadFile(environment->UpdateFilePath() + "." + std::to_string(number++)), states);
        EXPECT_THAT(environment->log, ElementsAre(testing::HasSubstr("does not belong")));

        Push(*document, kStored, "(edited)");
        // The edit goes into a new update file, and qpdf has nothing to report about the saved
        // result.
        EXPECT_EQ(Complaints(SavedBytes(*document)), "");
    }
}

// A process that dies while it writes a new update file's header, or a full disk, leaves the start of one: it held no
// state, and the next opening starts the file anew where another file's states would be set aside.
TEST(UpdateFile, AFirstHeaderCutShortIsStartedAnew)
{
    const auto environment = RecoveringEnvironment(Source());
    std::string header;
    {
        const auto document = environment->Open();
        // Opening alone writes the header, so the file holds no state at this point.
        header = ReadFile(environment->UpdateFilePath());
    }
    // Goes through each shorter start of the header but leaves out the empty file.
    for (size_t cut = 1; cut < header.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteFile(environment->UpdateFilePath(), header.substr(0, cut));
        environment->log.clear();
        auto document = environment->Open();
        EXPECT_FALSE(document->IsModified());
        EXPECT_THAT(environment->log, testing::IsEmpty());
        EXPECT_FALSE(std::filesystem::exists(environment->UpdateFilePath() + ".1"));
        Push(*document, kStored, "(edited)");
        document = nullptr;
        EXPECT_EQ(ObjectText(*environment->Open(), kStored), "(edited)");
    }
}

TEST(Update, PushRefusedByAFullDiskLeavesTheFileAndTheWorkingCopyAsBefore)
{
    // The platform's file keeps what the disk refused, to write it before the next read, unless the update file
    // gives that room back.
    for (uint64_t room = 0, hasFailed = true; hasFailed; room += 16) {
        SCOPED_TRACE(room);
        const auto environment = RecoveringEnvironment(Source());
        const std::string copyPath = environment->cache / "cached.pdf", updatePath = environment->UpdateFilePath();
        const auto open = [&] {
            CPdfDocumentPtr document;
            REQUIRE_OK(CPdfDocument::Open(*environment, Utf16(environment->SourcePath()), {.makeWorkingCopy = true},
                                          document));
            return document;
        };
        auto document = open();
        Push(*document, kStored, "1");
        const std::string copy = ReadFile(copyPath), pushed = ReadFile(updatePath);
        CFullDisk disk(updatePath, room);
        const bool isSet = Succeeded(document->SetObject(Id(kStored), *Parsed("2")));
        const std::string set = ReadFile(updatePath);
        // Without the edit there is nothing to push. The flag isSet tells the two failures apart,
        // and the expected value is 2 if the edit was taken and 1 if not.
        hasFailed = !isSet || Failed(UpdateOf(*document).PushState());
        if (!hasFailed)
            break;
        EXPECT_EQ(ReadFile(updatePath), isSet ? set : pushed);
        ASSERT_EQ(ObjectText(*document, kStored), isSet ? "2" : "1");
        if (isSet) {
            // A second try on the full disk has to fail too, and must not mistake the first one's
            // remains for a finished push.
            EXPECT_NE(UpdateOf(*document).PushState(), TPdfError::None);
        }
        ASSERT_EQ(ObjectText(*document, kStored), isSet ? "2" : "1");
        ASSERT_FALSE(UpdateOf(*document).CanRedo());
        EXPECT_EQ(ReadFile(updatePath), isSet ? set : pushed);

        // Reopened on the full disk, and again once it has room: what was pushed comes back from the working copy.
        document = nullptr;
        document = open();
        EXPECT_EQ(ObjectText(*document, kStored), "1");
        EXPECT_TRUE(document->IsCached());
        EXPECT_EQ(ReadFile(copyPath), copy);
        disk.Mend();
        REQUIRE_OK(document->SetObject(Id(kStored), *Parsed("2")));
        REQUIRE_OK(UpdateOf(*document).PushState());
        REQUIRE_OK(document->Undo());
        ASSERT_EQ(ObjectText(*document, kStored), "1");
        REQUIRE_OK(document->Redo());
        document = nullptr;
        document = open();
        EXPECT_EQ(ObjectText(*document, kStored), "2");
        REQUIRE_OK(document->Undo());
        EXPECT_EQ(ObjectText(*document, kStored), "1");
        // The second undo steps back over the push of 1, made before the disk was full, and
        // reaches the start of the history.
        REQUIRE_OK(document->Undo());
        EXPECT_FALSE(document->CanUndo());
        EXPECT_EQ(ReadFile(copyPath), copy);
    }
}

TEST(Update, PushKilledAtAnyWriteLeavesNoStepToRedoButThoseUndone)
{
    for (const bool hasUndone : {false, true}) {
        // Starts from a status that reads as killed, so that the loop runs at least once. It ends
        // when the index lies beyond the last write and the child exits by itself.
        for (int index = 0, status = SIGKILL; WIFSIGNALED(status); ++index) {
            SCOPED_TRACE(testing::Message() << (hasUndone ? "after an undo, " : "") << "killed at write " << index);
            const auto environment = RecoveringEnvironment(Source());
            const pid_t child = fork();
            if (child == 0) {
                const auto document = environment->Open();
                Push(*document, kStored, "1");
                if (hasUndone) {
                    Push(*document, kStored, "(undone)");
                    REQUIRE_OK(document->Undo());
                }
                REQUIRE_OK(document->SetObject(Id(kStored), *Parsed("2")));
                // Set only after the edits, so that the writes counted are those of the last push.
                // The signal ends the child at once; the value after the comma only gives the
                // expression its type.
                environment->beforeWrite = [&, count = 0]() mutable {
                    return count++ == index ? raise(SIGKILL), TPdfError::None : TPdfError::None;
                };
                // Leaves without running destructors, so the child does not clean up the
                // environment whose files the parent opens next.
                _exit(Failed(UpdateOf(*document).PushState()));
            }
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 0);

            // The push either came through or left no trace; what was undone may be gone with it.
            const auto document = environment->Open();
            const std::string value = ObjectText(*document, kStored);
            ASSERT_THAT(value, testing::AnyOf("1", "2"));
            // A push that came through ends the redo steps, and without an earlier undo there were
            // none. The value 2 of an unfinished push must not turn up as a step to redo.
            if (value == "2" || !hasUndone) {
                EXPECT_FALSE(document->CanRedo());
            }
            if (document->CanRedo()) {
                REQUIRE_OK(document->Redo());
                EXPECT_EQ(ObjectText(*document, kStored), "(undone)");
                REQUIRE_OK(document->Undo());
            }
            REQUIRE_OK(document->Undo());
            EXPECT_EQ(ObjectText(*document, kStored), value == "2" ? "1" : "(stored)");
        }
    }
}

TEST(Update, RefusedWritesChangeNothing)
{
    auto document = OpenEditableDocument(Source());
    Push(*document, kStored, "1");
    EXPECT_EQ(document->SetObject({kStored, 1}, *Parsed("2")), TPdfError::InvalidArgument);
    EXPECT_EQ(document->RemoveObject({kStored, 1}), TPdfError::InvalidArgument);
    EXPECT_EQ(document->SetObject(Id(kStored), *Parsed("2"), TPdfObjectForm::SignatureDictionary),
              TPdfError::Unexpected);
    // Refused calls must not open a transaction, or the document would count as modified with
    // nothing changed.
    EXPECT_FALSE(UpdateOf(*document).HasOpenTransaction());
    EXPECT_EQ(ObjectText(*document, kStored), "1");
    EXPECT_EQ(OpenDocument(Source())->SetObject(Id(kStored), *Parsed("2")), TPdfError::AccessDenied);
}

TEST(Update, NewNumbersLieAboveASizeThatIsTooSmall)
{
    // The file still holds objects 1 to 6, so the next number is 7 although /Size claims 3.
    EXPECT_EQ(UpdateOf(*OpenDocument(Replaced(Source(), "/Size 7", "/Size 3"))).NextObjectNumber(), 7u);
}

TEST(Update, RepairedDocumentKeepsItsBarrierAndRedoStepsWhenReopened)
{
    // A digit put before the offset makes it point to the wrong place, so the document has to be
    // repaired when it opens.
    const auto environment = RecoveringEnvironment(Replaced(Source(), "startxref\n", "startxref\n1"));
    auto document = environment->Open();
    Push(*document, kStored, "1");
    ASSERT_OK(document->Undo());
    document = nullptr;
    document = environment->Open();
    EXPECT_TRUE(document->IsModified());
    // The repair itself is a change that cannot be undone, so the document stays modified with no
    // step back, while the undone push can still be redone.
    EXPECT_FALSE(document->CanUndo());
    EXPECT_TRUE(document->CanRedo());
}

/// Writes one object, keeps its name as its record, and logs every call.
class CLoggingPart final : public CPdfSerializable {
public:
    CLoggingPart(std::string name, std::vector<std::string>& log) : CPdfSerializable(nullptr), m_name(name), m_log(log)
    {}

    std::string_view PrivateDataName() const override { return m_name; }

    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override
    {
        m_log.push_back("write " + m_name);
        PDF_TRY(document.SetObject(Id(kStored), *Parsed("1")));
        return entry->SetValueEx("Record", CPdfName(m_name));
    }

    TPdfError Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction) override
    {
        return Log("reload", entry, direction);
    }

    TPdfError NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction) override
    {
        return Log("notify", entry, direction);
    }

private:
    TPdfError Log(const std::string& call, const CPdfDictionary* entry, TDirection direction)
    {
        // A part without an entry in the step gets null, which the log shows as "none".
        const std::string record(entry ? entry->GetValueOr("Record", CPdfName()) : CPdfName("none"));
        m_log.push_back(call + ' ' + record + (direction == TDirection::Undo ? " back" : ""));
        return TPdfError::None;
    }

    std::string m_name;
    std::vector<std::string>& m_log;
};

class Parts : public testing::Test {
protected:
    Parts()
    {
        for (const char* name : {"A", "B", "C"}) {
            parts.push_back(PdfMake<CLoggingPart>(name, log));
            REQUIRE_OK(document->RegisterSerializable(*parts.back()));
        }
    }

    std::vector<std::string> Calls() { return std::exchange(log, {}); }

    // The parts hold a reference to the log, and the document knows the parts. Members are
    // destroyed in reverse order, so the document goes first and the log last.
    std::vector<std::string> log;
    std::vector<CPdfAutoReleasePtr<CLoggingPart>> parts;
    CPdfAutoReleasePtr<CRecoveringEnvironment> environment = RecoveringEnvironment(Source());
    CPdfDocumentPtr document = environment->Open();
};

TEST_F(Parts, OnlyThoseOfAStepAreReloadedWithTheirRecords)
{
    parts[0]->SetModified(true);
    parts[2]->SetModified(true);
    ASSERT_OK(document->PushState(ParsedDictionary("<< /A 1 >>")));
    // Parts write in the reverse order of their registration but are notified in that order. B was
    // not modified and takes no part.
    EXPECT_THAT(Calls(), ElementsAre("write C", "write A", "notify A", "notify C"));

    CPdfDictionaryPtr userData;
    ASSERT_OK(document->Undo(&userData));
    // All parts of the step are reloaded before the first is notified, so a notified part finds
    // the others up to date.
    EXPECT_THAT(Calls(), ElementsAre("reload A back", "reload C back", "notify A back", "notify C back"));
    EXPECT_EQ(userData->GetValueOr("A", 0), 1);
    ASSERT_OK(document->Redo());
    EXPECT_THAT(Calls(), ElementsAre("reload A", "reload C", "notify A", "notify C"));

    parts[1]->SetModified(true);
    ASSERT_OK(document->RestoreLastStableState());
    // Discarding open edits belongs to no step, so all three parts are reloaded without a record,
    // even those not modified.
    EXPECT_EQ(std::ranges::count(Calls(), "reload none back"), 3);
    EXPECT_FALSE(parts[1]->IsModified());
    EXPECT_EQ(ObjectText(*document, kStored), "1");
}

TEST_F(Parts, PushThatFailsAtAnyWriteCanBeRepeatedWithoutLosingRecords)
{
    // Lets one write fail per round, a later one each time, until a push needs fewer writes than
    // that and goes through.
    for (int failing = 0;; ++failing) {
        int count = 0;
        parts[0]->SetModified(true);
        environment->beforeWrite = [&] { return count++ == failing ? TPdfError::StorageIsFull : TPdfError::None; };
        const TPdfError error = UpdateOf(*document).PushState();
        // The replaced function refers to the local counter, so it must not outlive the round.
        environment->MendDisk();
        if (count <= failing)
            break;
        ASSERT_EQ(error, TPdfError::StorageIsFull);
        // The part is not marked again: the failed push has to leave it modified, or the second
        // push would lack its record.
        ASSERT_OK(UpdateOf(*document).PushState());

        log.clear();
        ASSERT_OK(document->Undo());
        EXPECT_THAT(Calls(), ElementsAre("reload A back", "notify A back")) << failing;
        EXPECT_FALSE(document->IsModified());
    }
    environment->beforeWrite = [] { return TPdfError::None; };
    document = nullptr;
    EXPECT_EQ(ObjectText(*environment->Open(), kStored), "1");
}

/// The titles of the top-level bookmarks, read for the first time when asked.
std::string Titles(CPdfDocument& document)
{
    std::string titles;
    for (const CPdfOutlineItemPtr& item : document.Outline()->Root().Children())
        titles += Utf8(item->Title());
    return titles;
}

// Undo and redo of an earlier session's edit of the outline, before the outline is read, leave it for the first read.
TEST(Update, StepsOfTheOutlineAreUndoneBeforeItIsRead)
{
    CPdfBuilder pdf = TitledPage();
    const int root = pdf.Reserve();
    const int a = pdf.Reserve(), b = pdf.Reserve();
    pdf.Set(a, "<< /Title (a) /Parent " + Ref(root) + " /Next " + Ref(b) + " >>");
    pdf.Set(b, "<< /Title (b) /Parent " + Ref(root) + " /Prev " + Ref(a) + " >>");
    pdf.Set(root, "<< /First " + Ref(a) + " /Last " + Ref(b) + " /Count 2 >>");
    pdf.AddCatalogEntries("/Outlines " + Ref(root));
    const auto environment = RecoveringEnvironment(pdf.Build());
    {
        const auto document = environment->Open();
        // Position 1 lies between a and b, which gives the order a, n, b.
        ASSERT_OK(document->Outline()->InsertItem(nullptr, 1, u"n", nullptr));
        ASSERT_OK(document->PushState());
    }
    // Each round ends with a redo, so the second opening also starts with the inserted item in
    // place.
    for (const bool readFirst : {false, true}) {
        const auto document = environment->Open();
        if (readFirst) {
            EXPECT_EQ(Titles(*document), "anb");
        }
        ASSERT_OK(document->Undo());
        EXPECT_EQ(Titles(*document), "ab") << readFirst;
        ASSERT_OK(document->Redo());
        EXPECT_EQ(Titles(*document), "anb") << readFirst;
    }
}

}  // namespace
