/*
 * Answers the method calls, property reads and property writes that scripts make on the host
 * object. A method is looked up by name in a constant table, and its handler first turns the
 * arguments into plain values and asks the callback last, so a rejected argument list has no
 * effect on the viewer. Handlers are free functions that get a plain Object and reach the callback
 * through Ask. Properties take another path: GetProperty and SetProperty compare names in turn,
 * use the document, the callback or two stored switches, and pass other names on to Object.
 */
#include "xfa/script/host_model.h"

#include "core/numbers.h"
#include "core/strings/date_time.h"
#include "document/document.h"
#include "navigation/metadata/document_info.h"

#include <charconv>

namespace xfa::host {

namespace {

/// Runs the request on the host's callback; Unsupported without one.
template <typename Request>
TPdfError Ask(Object& host, Request request)
{
    // The cast is unchecked, so a handler that uses Ask may be listed only in kHostMethods, which
    // HostPseudoModel::FindMethod alone hands out.
    ICallback* callback = static_cast<HostPseudoModel&>(host).Callback();
    return callback ? request(*callback) : TPdfError::Unsupported;
}

// The absent value stands in for a missing position only; an argument that is given counts even
// when it is 0.
int32_t IntegerArgument(const ArgumentList& arguments, size_t index, int32_t absent)
{
    return index < arguments.Length() ? PdfSaturate<int32_t>(arguments[index].Number()) : absent;
}

/// A page number as C's atoi reads it: blanks, a sign and leading digits, 0 without digits. Out of range saturates.
int32_t PageArgument(const Value& value)
{
    CPdfAsciiStringBuffer text;
    if (Failed(value.Get(text)))
        return 0;
    std::string_view digits = text.View();
    // For text that is all blanks find_first_not_of gives npos; the minimum cuts this to the
    // length, because removing more than the view holds is undefined.
    digits.remove_prefix(std::min(digits.find_first_not_of(" \t\n\v\f\r"), digits.size()));
    // from_chars accepts a minus sign but no plus, so the plus is dropped by hand: "+7" reads as
    // 7.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    int32_t page = 0;
    // from_chars stops at the first character that is no digit and leaves page as it was when it
    // finds no number: "12abc" gives 12 and "abc" keeps the 0. It also leaves page alone on
    // overflow, hence the limit chosen by sign.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), page).ec == std::errc::result_out_of_range)
        return digits.starts_with('-') ? INT32_MIN : INT32_MAX;
    return page;
}

TPdfError Beep(Object& host, const ArgumentList& arguments, Value&)
{
    // A call without arguments asks for type 4, while beep(0) asks for type 0.
    const int32_t type = IntegerArgument(arguments, 0, 4);
    return Ask(host, [&](ICallback& callback) { return callback.Beep(type); });
}

// Needs no callback, so it also answers where the requests to the viewer are Unsupported.
TPdfError CurrentDateTime(Object&, const ArgumentList&, Value& result)
{
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    CPdfAsciiStringBuffer text;
    PDF_TRY(now.Format(CPdfDateTime::TStrType::Pdf, text));
    return result.Set(text.View());
}

TPdfError GotoURL(Object& host, const ArgumentList& arguments, Value&)
{
    CPdfAsciiStringBuffer url;
    PDF_TRY(arguments.Get(0, url));
    return Ask(host, [&](ICallback& callback) { return callback.GotoURL(url.View()); });
}

TPdfError MessageBox(Object& host, const ArgumentList& arguments, Value& result)
{
    CPdfAsciiStringBuffer message, title;
    PDF_TRY(arguments.Get(0, message));
    const bool titled = arguments.Length() > 1;
    if (titled)
        PDF_TRY(arguments.Get(1, title));
    // Taken after the title is read, since the view points into that buffer. The callback gets a
    // null pointer for a missing title and a pointer to an empty view for an empty one, so it can
    // tell them apart.
    const std::string_view titleText = title.View();
    const int32_t icon = IntegerArgument(arguments, 2, 0);
    const int32_t buttons = IntegerArgument(arguments, 3, 0);
    int32_t answer = 0;
    PDF_TRY(Ask(host, [&](ICallback& callback) {
        return callback.MessageBox(message.View(), titled ? &titleText : nullptr, icon, buttons, answer);
    }));
    return result.Set(double(answer));
}

/// Arguments in order: show the dialog, first page, last page, cancel the dialog, fit the page, print as image,
/// reverse the order, print annotations. Pages are strings and the rest numbers; nothing else is taken.
TPdfError Print(Object& host, const ArgumentList& arguments, Value&)
{
    using P = TPrintSettings;
    // Both tables are indexed by argument position. A null entry in kFlags marks a page, whose
    // member then stands at the same index in kPages; that table can end at index 2 because no
    // later argument is a page. In print(1, "0", "3"), index 1 finds null in kFlags and fills
    // firstPage with 0.
    constexpr bool P::*kFlags[] = {&P::showDialog, nullptr,     nullptr,     &P::cancelDialog,
                                   &P::fitPage,    &P::asImage, &P::reverse, &P::annotations};
    constexpr int32_t P::*kPages[] = {nullptr, &P::firstPage, &P::lastPage};
    // Keeps the index inside kFlags in the loop below. Fewer arguments are fine: the settings not
    // reached keep the defaults of TPrintSettings.
    if (arguments.Length() > std::size(kFlags))
        return TPdfError::Unexpected;
    TPrintSettings settings;
    for (size_t i = 0; i < arguments.Length(); ++i) {
        const Value& argument = arguments[i];
        const bool page = !kFlags[i];
        // Types are matched strictly, without conversion: print(1, 0) fails because its second
        // argument must be a string. The callback is asked after the loop, so a bad argument
        // anywhere means that nothing is printed.
        if (argument.ValueType() != (page ? Value::TType::String : Value::TType::Number))
            return TPdfError::Unexpected;
        if (page)
            settings.*kPages[i] = PageArgument(argument);
        else
            settings.*kFlags[i] = PdfSaturate<int64_t>(argument.Number()) != 0;
    }
    return Ask(host, [&](ICallback& callback) { return callback.Print(settings); });
}

TPdfError ResetData(Object& host, const ArgumentList&, Value&)
{
    return Ask(host, [](ICallback& callback) { return callback.ResetData(); });
}

// Stands in the table for method names that are known but have no implementation, so that calling
// them gives this error instead of going on to the lookup in Object.
TPdfError NotImplemented(Object&, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

constexpr TMethod kHostMethods[] = {
    {"beep", Beep},
    {"currentDateTime", CurrentDateTime},
    {"documentCountInBatch", NotImplemented},
    {"documentInBatch", NotImplemented},
    {"exportData", NotImplemented},
    {"getFocus", NotImplemented},
    {"gotoURL", GotoURL},
    {"importData", NotImplemented},
    {"messageBox", MessageBox},
    {"openList", NotImplemented},
    {"pageDown", NotImplemented},
    {"pageUp", NotImplemented},
    {"resetData", ResetData},
    {"print", Print},
};

constexpr std::string_view kUnknownFacts[] = {"appType", "language", "platform", "variation", "version"};

bool IsUnknownFact(std::string_view name)
{
    return std::find(std::begin(kUnknownFacts), std::end(kUnknownFacts), name) != std::end(kUnknownFacts);
}

/// A document without a title has the empty one.
TPdfError GetTitle(CPdfDocument& document, CPdfStringBuffer& title)
{
    CPdfAutoReleasePtr<CPdfDocumentInfo> info;
    PDF_TRY(document.GetDocumentInfo(info));
    const TPdfError error = info->GetTitle(std::nullopt, title);
    // Clearing makes sure that no earlier content of the caller's buffer passes for the title.
    // Failures other than NotFound are returned as they are.
    if (error == TPdfError::NotFound)
        title.Clear();
    return error == TPdfError::NotFound ? TPdfError::None : error;
}

}  // namespace

HostPseudoModel::HostPseudoModel(CPdfDocument& document, ICallback* callback)
    : m_document(PdfRetain(&document)), m_callback(callback)
{}

TPdfError HostPseudoModel::Create(CPdfDocument& document, ICallback* callback,
                                  CPdfAutoReleasePtr<HostPseudoModel>& result)
{
    // The nothrow form gives null when memory runs out, which the next line turns into an error
    // code; result is then null too.
    result = CPdfAutoReleasePtr<HostPseudoModel>(new (std::nothrow) HostPseudoModel(document, callback));
    return result ? TPdfError::None : TPdfError::NoMemory;
}

THandler HostPseudoModel::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kHostMethods, name);
    return handler ? handler : Object::FindMethod(name);
}

TPdfError HostPseudoModel::GetProperty(std::string_view name, Value& value)
{
    if (name == "calculationsEnabled")
        return value.Set(m_calculationsEnabled ? 1.0 : 0.0);
    if (name == "validationsEnabled")
        return value.Set(m_validationsEnabled ? 1.0 : 0.0);
    if (name == "currentPage")
        return m_callback ? value.Set(double(m_callback->CurrentPage())) : TPdfError::Unsupported;
    if (name == "numPages")
        return value.Set(double(m_document->PageCount()));
    if (name == "title") {
        CPdfStringBuffer title;
        PDF_TRY(GetTitle(*m_document, title));
        return value.Set(title.View());
    }
    // Tested before Object is asked, so these names give NotImplemented whatever Object would
    // answer.
    if (IsUnknownFact(name))
        return TPdfError::NotImplemented;
    return Object::GetProperty(name, value);
}

TPdfError HostPseudoModel::SetProperty(std::string_view name, const Value& value)
{
    // A value that is not a number switches on: only 0 switches off.
    if (name == "calculationsEnabled") {
        m_calculationsEnabled = value.Number() != 0;
        return TPdfError::None;
    }
    if (name == "validationsEnabled") {
        m_validationsEnabled = value.Number() != 0;
        return TPdfError::None;
    }
    if (name == "currentPage") {
        if (!m_callback)
            return TPdfError::Unsupported;
        const double page = value.Number();
        // Written as a negated comparison because each comparison with NaN is false: page < 0
        // would let NaN through to the conversion.
        if (!(page >= 0))
            return TPdfError::InvalidArgument;
        return m_callback->SetCurrentPage(PdfSaturate<uint64_t>(page));
    }
    if (name == "title") {
        // The title is not kept in this object; reads and writes both go to the document's
        // information.
        CPdfStringBuffer title;
        PDF_TRY(value.Get(title));
        CPdfAutoReleasePtr<CPdfDocumentInfo> info;
        PDF_TRY(m_document->GetDocumentInfo(info));
        return info->SetTitle(title.View());
    }
    return Object::SetProperty(name, value);
}

}  // namespace xfa::host
