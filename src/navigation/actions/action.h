#pragma once

#include "core/objects/object.h"

class CPdfAction;
class CPdfDocument;
class CPdfDocumentBase;

using CPdfActionPtr = CPdfAutoReleasePtr<CPdfAction>;

/// An action that is to be stored again keeps a copy of the dictionary that it was loaded from.
enum class TPdfKeepCopy { No, Yes };

/// What happens on a click or an event, and the actions that follow it. Only data: others carry it out.
/// It does not change once it is made, so any thread may use it. CPdfDocument::LoadAction reads one.
///
/// An action belongs to the document that it was read from or made for: its destination and its dictionary name that
/// document's objects, so only that document stores it. One made for none, as the script host makes them for the
/// application, belongs to any.
class CPdfAction : public CPdfRefObjectBase {
public:
    enum class TType : int32_t {
        GoTo = 0,
        GoToR = 1,
        Launch = 3,
        URI = 5,
        Hide = 8,
        Named = 9,
        SubmitForm = 10,
        ResetForm = 11,
        JavaScript = 13,
        Unsupported = 18,
    };

    explicit CPdfAction(TType type = TType::Unsupported) : m_type(type) {}

    TType Type() const { return m_type; }
    std::span<const CPdfActionPtr> NextActions() const { return m_next; }

    /// This action as its own class, or null when it is of another type.
    template <typename Action>
    const Action* As() const
    {
        return m_type == Action::kType ? static_cast<const Action*>(this) : nullptr;
    }

    /// A new copy of the kept dictionary. Without one, only GoTo, URI and JavaScript actions can make their own, which
    /// has no "Next"; the others answer NotImplemented.
    TPdfError GetDictionary(CPdfDictionaryPtr& dictionary) const
    {
        if (m_dictionary)
            return m_dictionary->Clone(dictionary);
        CPdfDictionaryPtr made;
        PDF_TRY(PdfCreate(made));
        PDF_TRY(Serialize(*made));
        dictionary = std::move(made);
        return TPdfError::None;
    }

    /// Whoever makes an action for a document says so once, before handing it out.
    void MadeFor(const CPdfDocumentBase& document);

    /// InvalidArgument, with the reason, for an action of another document.
    TPdfError CheckDocument(const CPdfDocumentBase& document) const;

protected:
    /// Read and write the entries of the action's own type.
    virtual TPdfError Load(const CPdfDictionary&, CPdfResolver&) { return TPdfError::None; }
    virtual TPdfError Serialize(CPdfDictionary&) const { return TPdfError::NotImplemented; }

private:
    friend class CPdfActionLoader;

    const TType m_type;
    uint64_t m_document = 0;  ///< The serial of the document that the action belongs to; 0 for none.
    CPdfVector<CPdfActionPtr> m_next;
    CPdfDictionaryPtr m_dictionary;
};

/// The base of the class for one type.
template <CPdfAction::TType type>
class CPdfActionOfType : public CPdfAction {
public:
    static constexpr TType kType = type;

    CPdfActionOfType() : CPdfAction(type) {}
};
