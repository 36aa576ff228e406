// Whether the group or the membership dictionary that content belongs to hides it.

#include "content/optional/optional_content.h"

namespace {

// Two flags are enough for all four policies. With one member hidden and one shown, AllOn and
// AllOff are violated, AnyOn and AnyOff are not. With no usable member both flags stay false and
// no policy is violated, so the content is visible.
struct TMembers {
    bool anyShown = false;
    bool anyHidden = false;

    void Add(const CPdfObject* member, const CPdfOptionalContent::TIds& hidden)
    {
        CPdfObjectIdentifier id;
        // A reference that is not in the hidden set counts as shown, even if it names no known
        // group.
        if (member && Succeeded(member->GetValueEx(id)))
            (hidden.Contains(id) ? anyHidden : anyShown) = true;
    }

    /// The policy says when the content is visible.
    bool Violate(std::string_view policy) const
    {
        if (policy == "AnyOn")
            return anyHidden && !anyShown;
        if (policy == "AllOn")
            return anyHidden;
        if (policy == "AnyOff")
            return anyShown && !anyHidden;
        // A policy with an unknown name is never violated.
        return policy == "AllOff" && anyShown;
    }
};

}  // namespace

bool CPdfOptionalContent::IsHiddenOptionalContent(CPdfDocumentBase& document, const TIds& hidden,
                                                  const CPdfObject* value)
{
    CPdfObjectIdentifier id;
    // A direct reference to a hidden group settles the answer before anything is loaded.
    if (value && Succeeded(value->GetValueEx(id)) && hidden.Contains(id))
        return true;
    CPdfResolver resolver(document);
    // A value that cannot be resolved, or is no dictionary, hides nothing.
    return Succeeded(resolver.Resolve(value)) && value->Dictionary() &&
           IsHiddenByMembership(document, hidden, *value->Dictionary());
}

bool CPdfOptionalContent::IsHiddenByMembership(CPdfDocumentBase& document, const TIds& hidden,
                                               const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    const CPdfObject* groups = nullptr;
    if (dictionary.GetValueOr("Type", CPdfName(), resolver) != "OCMD" ||
        Failed(dictionary.GetValueEx("OCGs", groups, resolver)))
        return false;

    TMembers members;
    if (const CPdfArray* list = groups->Array()) {
        for (const CPdfObjectPtr& member : *list)
            members.Add(member, hidden);
    } else {
        // The entry is fetched again because `groups` has been resolved to the object itself,
        // while Add needs the reference to learn the identifier.
        members.Add(dictionary.Find("OCGs"), hidden);
    }
    return members.Violate(dictionary.GetValueOr("P", CPdfName("AnyOn"), resolver));
}
