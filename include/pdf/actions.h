#pragma once

// What a link or a bookmark asks the viewer to do. An action is only data: the application carries it out, and decides
// whether to trust the addresses and files that it names.

#include "pdf/values.h"

class CPdfAction;
class CPdfActionSequence;
class CPdfDestination;
class CPdfDocument;

namespace PDF {

class Document;
class FileSpecification;

/// How a destination shows its page, by the names of ISO 32000.
enum class DestinationType : std::int32_t { Undefined, Named, XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV };

/// The commands that a named action can give.
enum class ActionName : std::int32_t { Undefined, FirstPage, PreviousPage, NextPage, LastPage, Print, SaveAs, Close };

/// A place to go to: a page and how to show it, or a name that the document maps to one.
class PDF_API Destination : public Object, public std::enable_shared_from_this<Destination> {
public:
    /// Shows the point (x, y) of the page at the top left, with zoom `z` (1 is 100 %) or else the viewer's own.
    /// InvalidArgument for a value that is not finite.
    static std::shared_ptr<Destination> CreateXYZ(ObjectId pageId, double x, double y, std::optional<double> z);

    void Dispose() noexcept { m_pDestination.reset(); }

    DestinationType Type() const;

    /// In the page's own coordinates. Where one is absent, the viewer keeps what it has.
    std::optional<double> Left() const;
    std::optional<double> Top() const;
    std::optional<double> Right() const;
    std::optional<double> Bottom() const;
    std::optional<double> Zoom() const;

    /// The page's number. Only a destination that states one, as those into other files do, needs no document.
    /// Throws NotFound when the name or the page is unknown.
    std::int32_t GetPage(const std::shared_ptr<Document>& document) const;

    /// What a named destination stands for; any other answers itself. Throws NotFound for an unknown name.
    std::shared_ptr<Destination> Load(const std::shared_ptr<Document>& document);

    /// The library's side.
    explicit Destination(const CPdfDestination& destination);

private:
    std::shared_ptr<CPdfDestination> m_pDestination;
};

/// std::dynamic_pointer_cast tells the kind. Kinds without a class below, such as submitting a form, are plain actions.
class PDF_API Action : public Object {
public:
    virtual ~Action() = default;
    void Dispose() noexcept { m_pAction.reset(); }

    /// The library's side. Create picks the class, and answers an empty pointer for null. The document, which may be
    /// null, resolves a launch action's file specification.
    static std::shared_ptr<Action> Create(CPdfDocument* document, CPdfAction* action);
    explicit Action(CPdfAction& action);
    CPdfAction& PdfAction() const;

private:
    std::shared_ptr<CPdfAction> m_pAction;
};

/// Goes to a place in this document.
class PDF_API ActionGoTo : public Action {
public:
    /// To a point as in Destination::CreateXYZ; to the whole page; to the page's width, scrolled to `top`. Each throws
    /// InvalidArgument for a value that is not finite, and for a page that is not one of the document's.
    static std::shared_ptr<ActionGoTo> CreateXYZ(const std::shared_ptr<Document>& document, ObjectId pageId, double x,
                                                 double y, std::optional<double> z);
    static std::shared_ptr<ActionGoTo> CreateFit(const std::shared_ptr<Document>& document, ObjectId pageId);
    static std::shared_ptr<ActionGoTo> CreateFitH(const std::shared_ptr<Document>& document, ObjectId pageId,
                                                  std::optional<double> top);

    std::shared_ptr<PDF::Destination> Destination() const;

    using Action::Action;
};

/// Goes to a place in another PDF file.
class PDF_API ActionGoToRemote : public Action {
public:
    std::shared_ptr<PDF::Destination> Destination() const;

    /// That file's name as the document spells it, if it gives one.
    std::optional<std::u16string> Path() const;

    using Action::Action;
};

/// Opens an address.
class PDF_API ActionURI : public Action {
public:
    /// Percent-escapes what may not stand in a URI.
    static std::shared_ptr<ActionURI> Create(const std::shared_ptr<Document>& document, std::u16string_view uri,
                                             bool map);

    std::optional<std::u16string> URI() const;

    /// Whether the position of the click is to be appended to the address.
    bool IsMap() const;

    using Action::Action;
};

/// Opens or prints a file, or starts a program.
class PDF_API ActionLaunch : public Action {
public:
    /// Empty when the action names no file.
    std::shared_ptr<PDF::FileSpecification> FileSpecification() const { return mFileSpecification; }

    /// What the action states for Windows: the file, the directory, the parameters, and whether to print.
    std::optional<std::u16string> WinFile() const;
    std::optional<std::u16string> WinDefaultDir() const;
    std::optional<std::u16string> WinParams() const;
    bool WinPrint() const;

    /// The library's side.
    ActionLaunch(CPdfDocument* document, CPdfAction& action);

private:
    std::shared_ptr<PDF::FileSpecification> mFileSpecification;
};

/// Gives the viewer a command.
class PDF_API ActionNamed : public Action {
public:
    /// Undefined for a command that is not listed.
    ActionName Name() const;

    using Action::Action;
};

/// Runs JavaScript.
class PDF_API ActionJS : public Action {
public:
    std::optional<std::u16string> Script() const;

    using Action::Action;
};

/// Asks that the fields of the form get their default values; Document::ResetForm carries it out.
class PDF_API ActionResetForm : public Action {
public:
    using Action::Action;
};

/// Actions that run one after the other, as a list to edit. An index out of range throws InvalidArgument.
class PDF_API ActionSequence : public Object {
public:
    /// Starts with the action and all that follow it, in the order in which they run.
    ActionSequence(const std::shared_ptr<Document>& document, const std::shared_ptr<Action>& action);
    void Dispose() noexcept { m_pSequence.reset(); }

    std::int32_t Count() const;
    std::shared_ptr<Action> GetAction(std::int32_t index) const;

    /// These add the action as one entry, without listing its followers. Inserting at Count appends.
    void AddAction(const std::shared_ptr<Action>& action);
    void InsertAction(std::int32_t index, const std::shared_ptr<Action>& action);
    void RemoveAction(std::int32_t index);

    /// One action like the first, which the others follow; empty for an empty sequence.
    /// Throws NotImplemented when one of them cannot be stored.
    std::shared_ptr<Action> CreateCompositeAction(const std::shared_ptr<Document>& document) const;

private:
    std::shared_ptr<Document> mDocument;
    std::shared_ptr<CPdfActionSequence> m_pSequence;
};

}  // namespace PDF
