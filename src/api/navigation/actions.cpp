/*
 * Carries actions between the public classes and the engine, both ways. The factories build an
 * engine action, tie it to the document with MadeFor and wrap it; Action::Create starts from an
 * engine action and picks the wrapper by its type. The wrappers keep little of their own: their
 * getters ask the engine's action through As, which gives it back as its concrete class.
 * ActionSequence gathers actions in an engine sequence and can join them into one composite
 * action.
 */
#include "pdf/actions.h"

#include "api/bridge.h"
#include "api/navigation/texts.h"
#include "document/document.h"
#include "navigation/actions/action_sequence.h"
#include "navigation/actions/actions.h"
#include "pdf/document.h"
#include "pdf/name_dictionary.h"

namespace PDF {

namespace {

template <typename EngineAction>
const EngineAction& As(const Action& action)
{
    // The reference returned points into the action that the wrapper holds, so it must not be kept
    // longer than the wrapper.
    const EngineAction* const engine = action.PdfAction().As<EngineAction>();
    return Alive(engine);
}

/// A destination in the document leads to one of its pages.
std::shared_ptr<ActionGoTo> CreateGoTo(const std::shared_ptr<Document>& document, const CPdfDestination& destination)
{
    CPdfObjectIdentifier page;
    // Refuses a destination that names no page as well as one whose page the document does not
    // have. Required stands in this test, so the code below can use the document without another
    // check.
    if (!destination.GetPage(page) || !Required(document).TryGetPageNumber(FromEngine(page)))
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "the page is not one of the document's pages");
    CPdfActionPtr action;
    Check(CPdfActionGoTo::Create(destination, action));
    action->MadeFor(document->PdfDocument());
    return std::make_shared<ActionGoTo>(*action);
}

std::optional<std::u16string> WinText(const CPdfAsciiStringBuffer& bytes)
{
    CPdfStringBuffer text;
    // No entry and bytes that do not convert from UTF-8 both give none, so a damaged string does
    // not make the getter throw.
    if (bytes.IsNull() || Failed(text.SetUtf8String(bytes)))
        return std::nullopt;
    return std::u16string(text.View());
}

size_t ExistingIndex(const CPdfActionSequence& sequence, std::int32_t index)
{
    // The cast turns a negative index into a huge number, so one comparison refuses both ends:
    // with 3 actions, 0 to 2 pass, while 3 and -1 throw.
    if (size_t(index) >= sequence.Count())
        throw Error(ErrorCode::InvalidArgument);
    return size_t(index);
}

}  // namespace

std::shared_ptr<Action> Action::Create(CPdfDocument* document, CPdfAction* action)
{
    if (!action)
        return nullptr;
    // The wrapper class has to match the engine's type, because the getters of each class ask As
    // for that one type. A new wrapper class needs its own case here, or its actions arrive as
    // plain Action objects.
    switch (action->Type()) {
    case CPdfAction::TType::GoTo: return std::make_shared<ActionGoTo>(*action);
    case CPdfAction::TType::GoToR: return std::make_shared<ActionGoToRemote>(*action);
    // The one wrapper that needs the document, which it uses to make its file specification.
    case CPdfAction::TType::Launch: return std::make_shared<ActionLaunch>(document, *action);
    case CPdfAction::TType::URI: return std::make_shared<ActionURI>(*action);
    case CPdfAction::TType::Named: return std::make_shared<ActionNamed>(*action);
    case CPdfAction::TType::ResetForm: return std::make_shared<ActionResetForm>(*action);
    case CPdfAction::TType::JavaScript: return std::make_shared<ActionJS>(*action);
    default: return std::make_shared<Action>(*action);
    }
}

Action::Action(CPdfAction& action) : m_pAction(Hold(action)) {}

CPdfAction& Action::PdfAction() const
{
    return Alive(m_pAction);
}

std::shared_ptr<ActionGoTo> ActionGoTo::CreateXYZ(const std::shared_ptr<Document>& document, ObjectId pageId, double x,
                                                  double y, std::optional<double> z)
{
    CPdfDestination destination;
    destination.SetXYZ(ToEngine(pageId), ToFinite(x), ToFinite(y), ToFinite(z));
    return CreateGoTo(document, destination);
}

std::shared_ptr<ActionGoTo> ActionGoTo::CreateFit(const std::shared_ptr<Document>& document, ObjectId pageId)
{
    CPdfDestination destination;
    destination.Fit(ToEngine(pageId));
    return CreateGoTo(document, destination);
}

std::shared_ptr<ActionGoTo> ActionGoTo::CreateFitH(const std::shared_ptr<Document>& document, ObjectId pageId,
                                                   std::optional<double> top)
{
    CPdfDestination destination;
    destination.FitH(ToEngine(pageId), ToFinite(top));
    return CreateGoTo(document, destination);
}

std::shared_ptr<Destination> ActionGoTo::Destination() const
{
    return std::make_shared<PDF::Destination>(As<CPdfActionGoTo>(*this).Destination());
}

std::shared_ptr<Destination> ActionGoToRemote::Destination() const
{
    return std::make_shared<PDF::Destination>(As<CPdfActionGoToRemote>(*this).Destination());
}

std::optional<std::u16string> ActionGoToRemote::Path() const
{
    const CPdfFileSpecification* const file = As<CPdfActionGoToRemote>(*this).File();
    // A remote action may name no file, and then there is no path to give.
    if (!file)
        return std::nullopt;
    return TextIfAny(file->Name());
}

std::shared_ptr<ActionURI> ActionURI::Create(const std::shared_ptr<Document>& document, std::u16string_view uri,
                                             bool map)
{
    CPdfActionPtr action;
    Check(CPdfActionURI::Create(uri, map, action));
    // Comes after the action is made, so a URI that the engine refuses is reported before a
    // missing document.
    action->MadeFor(Required(document).PdfDocument());
    return std::make_shared<ActionURI>(*action);
}

std::optional<std::u16string> ActionURI::URI() const
{
    const std::string_view uri = As<CPdfActionURI>(*this).URI();
    // The text ends at the first NUL byte: "a\0b" gives "a". Without a NUL, find answers npos and
    // substr keeps the whole string.
    return TextIfAny(uri.substr(0, uri.find('\0')));
}

bool ActionURI::IsMap() const
{
    return As<CPdfActionURI>(*this).IsMap();
}

// The base is initialised before the member, so As can already reach the action here. The file
// specification is made once, at this point, and kept.
ActionLaunch::ActionLaunch(CPdfDocument* document, CPdfAction& action)
    : Action(action),
      mFileSpecification(PDF::FileSpecification::Create(document, As<CPdfActionLaunch>(*this).FileSpecification()))
{}

std::optional<std::u16string> ActionLaunch::WinFile() const
{
    // The three Windows texts share WinText and its rule that an unreadable text is none.
    return WinText(As<CPdfActionLaunch>(*this).WinFile());
}

std::optional<std::u16string> ActionLaunch::WinDefaultDir() const
{
    return WinText(As<CPdfActionLaunch>(*this).WinDefaultDir());
}

std::optional<std::u16string> ActionLaunch::WinParams() const
{
    return WinText(As<CPdfActionLaunch>(*this).WinParams());
}

bool ActionLaunch::WinPrint() const
{
    return As<CPdfActionLaunch>(*this).WinPrint();
}

ActionName ActionNamed::Name() const
{
    using enum ActionName;
    // The names are those written in the file, and they differ from the enumeration in one place:
    // "PrevPage" is PreviousPage.
    static constexpr std::pair<std::string_view, ActionName> kNames[] = {
        {"FirstPage", FirstPage}, {"LastPage", LastPage}, {"PrevPage", PreviousPage}, {"NextPage", NextPage},
        {"Print", Print},         {"SaveAs", SaveAs},     {"Close", Close},
    };
    for (const auto& [text, name] : kNames) {
        if (text == As<CPdfActionNamed>(*this).Name())
            return name;
    }
    // The comparison is exact, so a name in other letter case, or one that a viewer defines for
    // itself, ends up here.
    return Undefined;
}

std::optional<std::u16string> ActionJS::Script() const
{
    return TextIfAny(As<CPdfActionJS>(*this).Script());
}

ActionSequence::ActionSequence(const std::shared_ptr<Document>& document, const std::shared_ptr<Action>& action)
    : mDocument(document), m_pSequence(std::make_shared<CPdfActionSequence>())
{
    // Called only for its check: GetAction uses the stored document without testing it again.
    Required(document);
    // The first action brings the actions chained after it, so a sequence opened on an existing
    // chain shows all of it. AddAction leaves followers out and adds just the action it is given.
    Check(m_pSequence->AddAction(Required(action).PdfAction(), CPdfActionSequence::TFollowers::Include));
}

std::int32_t ActionSequence::Count() const
{
    return std::int32_t(Alive(m_pSequence).Count());
}

std::shared_ptr<Action> ActionSequence::GetAction(std::int32_t index) const
{
    const CPdfActionSequence& sequence = Alive(m_pSequence);
    // The document goes along because a launch action in the sequence needs it for its wrapper.
    return Action::Create(&mDocument->PdfDocument(), sequence.GetAction(ExistingIndex(sequence, index)));
}

void ActionSequence::AddAction(const std::shared_ptr<Action>& action)
{
    Check(Alive(m_pSequence).AddAction(Required(action).PdfAction(), CPdfActionSequence::TFollowers::Omit));
}

void ActionSequence::InsertAction(std::int32_t index, const std::shared_ptr<Action>& action)
{
    Check(Alive(m_pSequence).InsertAction(size_t(index), Required(action).PdfAction()));
}

void ActionSequence::RemoveAction(std::int32_t index)
{
    CPdfActionSequence& sequence = Alive(m_pSequence);
    // The index is checked before the engine sees it, as in GetAction.
    sequence.RemoveAction(ExistingIndex(sequence, index));
}

std::shared_ptr<Action> ActionSequence::CreateCompositeAction(const std::shared_ptr<Document>& document) const
{
    // An empty sequence has no composite action and gives null. Count has also passed the sequence
    // through Alive, so it is used directly below.
    if (Count() == 0)
        return nullptr;
    CPdfActionPtr composite;
    Check(m_pSequence->CreateCompositeAction(Required(document).PdfDocument(), composite));
    // The wrapper is chosen by the composite's own type, so the caller gets a class such as
    // ActionGoTo or ActionJS where one fits.
    return Action::Create(&mDocument->PdfDocument(), composite);
}

}  // namespace PDF
