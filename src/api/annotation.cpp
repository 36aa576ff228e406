/*
 * Puts the public annotation classes in front of the engine's annotations. Wrap picks the API
 * class by the engine type, and that pairing is what lets As cast back to the engine class later.
 * Calls reach the engine through PdfAnnotation, which first checks that the annotation and its
 * document can still be used; setters mostly go through Edited, which also requires a writable
 * document. Check turns engine errors into exceptions, while some getters report a missing value
 * as an empty optional or a null pointer.
 */
#include "pdf/annotation.h"

#include "annotations/annotation.h"
#include "annotations/icon_annotations.h"
#include "annotations/ink_annotation.h"
#include "annotations/line_annotation.h"
#include "annotations/link_annotation.h"
#include "annotations/shape_annotations.h"
#include "annotations/text_markup_annotation.h"
#include "api/background.h"
#include "api/bridge.h"
#include "core/strings/text.h"
#include "core/trace.h"
#include "document/page.h"
#include "pdf/actions.h"
#include "pdf/document.h"
#include "pdf/form.h"
#include "pdf/name_dictionary.h"
#include "pdf/objects.h"
#include "pdf/page.h"

#include <typeinfo>

namespace PDF {

namespace {

/// The engine class of the API class; the factory made the one from the other.
template <typename Engine>
Engine& As(const Annotation& annotation)
{
    // The cast is unchecked, so it is valid only while Wrap builds the API class that matches the
    // engine type. The checks in PdfAnnotation run anew on every use; the reference is meant for
    // the current call, not for keeping.
    return static_cast<Engine&>(annotation.PdfAnnotation());
}

/// The same for an edit, which a document that cannot keep it refuses at once, with its reason.
template <typename Engine = CPdfAnnotation>
Engine& Edited(const Annotation& annotation)
{
    // The annotation has to be resolved first, as its document is the one asked. Callers use
    // Edited before they convert their arguments, so an unwritable document is reported ahead of a
    // bad argument.
    Engine& engine = As<Engine>(annotation);
    Check(engine.Document().CheckWritable());
    return engine;
}

// Rounds to the nearest byte: 0.5 gives 128, and 1.0 gives 255.5, cut to 255. The component must
// lie between 0 and 1, since converting a double beyond the range of the byte is undefined.
std::uint8_t ToByte(double component)
{
    return std::uint8_t(component * 255 + 0.5);
}

std::optional<Rgb> FromARGB(bool found, std::uint32_t argb)
{
    if (!found)
        return std::nullopt;
    // Each narrowing cast keeps the low eight bits and the alpha byte is dropped: 0xFF336699 gives
    // 0x33, 0x66, 0x99.
    return Rgb(std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
}

/// A type value beyond the kinds that the library knows.
void TraceUnsupported(CPdfAnnotation::TType type)
{
    CPdfAsciiStringBuffer text;
    // Tracing is only a help, so a failure to format the text is passed over in silence.
    if (Succeeded(text.AppendFormatted("Unsupported annotation type: %d", int(type))))
        PdfTrace(text.View());
}

// Pen values for ink points that come from this API, whose Point carries no pen data. The second
// is half of pi at single precision, widened to double.
constexpr CPdfPoint kNoTilt{1.0, 0.0};
constexpr double kUpright = double(1.5707963705062866f);

}  // namespace

std::shared_ptr<Annotation> Annotation::Create(const std::shared_ptr<PDF::Document>& document, ObjectId id)
{
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    Check(CPdfAnnotation::CreateAnnotation(Required(document).PdfDocument(), ToEngine(id), nullptr, annotation));
    // The wrapper takes its own hold on the annotation before the local pointer gives up its
    // reference at the end of the function.
    return Wrap(*annotation);
}

// Chooses the API class by the engine type. A new API class needs its case here, or its
// annotations come out as plain Annotation objects without the extra methods. Every case must name
// the class whose methods cast to that very engine class, because As does not check it.
std::shared_ptr<Annotation> Annotation::Wrap(CPdfAnnotation& annotation)
{
    using TType = CPdfAnnotation::TType;
    switch (annotation.Type()) {
    case TType::Text: return std::make_shared<TextAnnotation>(annotation);
    case TType::Link: return std::make_shared<LinkAnnotation>(annotation);
    case TType::FreeText: return std::make_shared<FreeTextAnnotation>(annotation);
    case TType::Line: return std::make_shared<LineAnnotation>(annotation);
    case TType::Square: return std::make_shared<SquareAnnotation>(annotation);
    case TType::Circle: return std::make_shared<CircleAnnotation>(annotation);
    case TType::Polygon: return std::make_shared<PolygonAnnotation>(annotation);
    case TType::PolyLine: return std::make_shared<PolyLineAnnotation>(annotation);
    case TType::Highlight: return std::make_shared<HighlightAnnotation>(annotation);
    case TType::Underline: return std::make_shared<UnderlineAnnotation>(annotation);
    case TType::StrikeOut: return std::make_shared<StrikeOutAnnotation>(annotation);
    case TType::Stamp: return std::make_shared<StampAnnotation>(annotation);
    case TType::Caret: return std::make_shared<CaretAnnotation>(annotation);
    case TType::Ink: return std::make_shared<InkAnnotation>(annotation);
    case TType::Popup: return std::make_shared<PopupAnnotation>(annotation);
    case TType::FileAttachment: return std::make_shared<FileAttachmentAnnotation>(annotation);
    case TType::Sound: return std::make_shared<SoundAnnotation>(annotation);
    case TType::Widget: return std::make_shared<WidgetAnnotation>(annotation);
    case TType::Redact: return std::make_shared<RedactAnnotation>(annotation);
    case TType::Unsupported: TraceUnsupported(annotation.Type()); break;
    // Kinds without a class of their own, such as Squiggly, end up as the base class and are not
    // traced.
    default: break;
    }
    return std::make_shared<Annotation>(annotation);
}

Annotation::Annotation(CPdfAnnotation& annotation) : m_pAnnotation(Hold(annotation)) {}

// The gate that the calls to the engine pass through. The annotation is checked before its
// document, since the document is reached through it. An annotation object may outlive the closing
// of its document, so the check cannot be done once at construction.
CPdfAnnotation& Annotation::PdfAnnotation() const
{
    CPdfAnnotation& annotation = Alive(m_pAnnotation);
    AliveAndOpen(&annotation.Document());
    return annotation;
}

ObjectId Annotation::Id() const
{
    return FromEngine(PdfAnnotation().Id());
}

bool Annotation::HasReservedId() const
{
    return PdfAnnotation().HasReservedId();
}

bool Annotation::IsMaskedAsQuickSign() const
{
    return PdfAnnotation().IsMarkedAsQuickSign();
}

void Annotation::MarkAsQuickSing()
{
    PdfAnnotation().MarkAsQuickSign();
}

bool Annotation::Equals(const Annotation& other) const
{
    // Equality means the same API class around the same engine object, so two wrappers made from
    // one annotation are equal. The types are compared first; if they differ, neither annotation
    // is checked for being usable.
    return typeid(*this) == typeid(other) && &PdfAnnotation() == &other.PdfAnnotation();
}

ObjectId Annotation::PageId() const
{
    return FromEngine(PdfAnnotation().GetObjectId());
}

AnnotationType Annotation::Type() const
{
    // The cast relies on the public enumeration having the same numbers as the engine's; the two
    // must be changed together.
    return AnnotationType(PdfAnnotation().Type());
}

std::string Annotation::SubtypeName() const
{
    const char* const name = PdfAnnotation().SubtypeName();
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    return name ? name : "";
}

Rect Annotation::Rect() const
{
    return FromEngine(PdfAnnotation().Rect());
}

std::optional<std::u16string> Annotation::Contents() const
{
    CPdfStringBuffer contents;
    const TPdfError error = PdfAnnotation().GetContents(contents);
    // Three outcomes are kept apart: a fatal error throws, any other failure means there are no
    // contents, and success returns the text, which may be empty.
    if (IsFatal(error))
        Check(error);
    if (Failed(error))
        return std::nullopt;
    return std::u16string(contents.View());
}

void Annotation::Focus()
{
    Check(PdfAnnotation().Focus());
}

bool Annotation::IsFocused() const
{
    return PdfAnnotation().IsFocused();
}

AnnotationFlags Annotation::Flags() const
{
    return AnnotationFlags(PdfAnnotation().Flags());
}

bool Annotation::IsVisible() const
{
    return PdfAnnotation().IsVisible();
}

std::optional<Rgb> Annotation::Color() const
{
    double red = 0;
    double green = 0;
    double blue = 0;
    // No value means that the annotation has no colour, which differs from black.
    if (!PdfAnnotation().GetColorRGB(red, green, blue))
        return std::nullopt;
    return Rgb(ToByte(red), ToByte(green), ToByte(blue));
}

void Annotation::SetFlags(AnnotationFlags flags)
{
    // Replaces the whole set of flags; SetLocked below changes a single one and leaves the rest.
    Edited(*this).SetFlags(uint32_t(flags));
}

bool Annotation::IsLocked() const
{
    return PdfAnnotation().IsLocked();
}

void Annotation::SetLocked(bool locked)
{
    Edited(*this).SetFlag(CPdfAnnotation::TFlags::Locked, locked);
}

bool Annotation::IsReadOnly() const
{
    return PdfAnnotation().IsReadOnly();
}

void Annotation::SetReadOnly(bool readOnly)
{
    Check(Edited(*this).SetReadOnly(readOnly));
}

void Annotation::Reload(const std::shared_ptr<PDF::Page>& page)
{
    // The page is optional, and null is passed on as such. Reloading is not treated as an edit, so
    // the document need not be writable.
    Check(PdfAnnotation().Reload(page ? &page->PdfPage() : nullptr));
}

bool Annotation::IsHiddenOptionalContent() const
{
    return PdfAnnotation().IsHiddenOptionalContent();
}

void Annotation::SetColor(const Rgb& color)
{
    // The engine's result is dropped here and in ClearColor; what the caller can still see is the
    // refusal of an unusable or unwritable document from Edited.
    PdfIgnore(Edited(*this).SetColor(color.R, color.G, color.B));
}

void Annotation::ClearColor()
{
    PdfIgnore(Edited(*this).ClearColor());
}

void Annotation::SetContents(const std::u16string& contents)
{
    Check(Edited(*this).SetContents(contents));
}

std::u16string Annotation::Date() const
{
    CPdfStringBuffer date;
    Check(PdfAnnotation().GetDate(date));
    return std::u16string(date.View());
}

double Annotation::BorderWidth() const
{
    return PdfAnnotation().GetBorderWidth();
}

void Annotation::SetBorderWidth(double width)
{
    CPdfAnnotation& annotation = Edited(*this);
    // The engine takes both corner radii and the width together, so the present radii are read and
    // handed back; otherwise a new width would alter the corners.
    Check(annotation.SetBorder(annotation.GetBorderHRadius(), annotation.GetBorderVRadius(), width));
}

AnnotationBorderStyle Annotation::BorderStyle() const
{
    // Converted by number, here and in the setter, so the two enumerations must agree value for
    // value.
    return AnnotationBorderStyle(PdfAnnotation().BorderStyle());
}

void Annotation::SetBorderStyle(AnnotationBorderStyle style)
{
    Check(Edited(*this).SetBorderStyle(CPdfAnnotation::TBorderStyle(style)));
}

std::vector<double> Annotation::BorderDashPattern() const
{
    CPdfVector<double> pattern;
    Check(PdfAnnotation().GetBorderDashPattern(pattern));
    // Copied out of the engine's container into a vector that belongs to the caller.
    return {pattern.begin(), pattern.end()};
}

void Annotation::SetBorderDashPattern(const std::vector<double>& pattern)
{
    Check(Edited(*this).SetBorderDashPattern(pattern));
}

// An annotation without a stroke opacity counts as opaque. HasStrokeOpacity tells that case from a
// stored 255.
std::uint8_t Annotation::StrokeOpacity() const
{
    std::uint8_t opacity = 255;
    return PdfAnnotation().GetStrokeOpacity(opacity) ? opacity : 255;
}

bool Annotation::HasStrokeOpacity() const
{
    std::uint8_t opacity = 0;
    return PdfAnnotation().GetStrokeOpacity(opacity);
}

void Annotation::SetStrokeOpacity(std::uint8_t opacity)
{
    PdfIgnore(Edited(*this).SetStrokeOpacity(opacity));
}

void Annotation::ClearStrokeOpacity()
{
    PdfIgnore(Edited(*this).ClearStrokeOpacity());
}

bool Annotation::HasValidAppearanceStream() const
{
    return PdfAnnotation().HasValidAppearanceStream();
}

bool Annotation::IsModified() const
{
    return PdfAnnotation().IsModified();
}

std::shared_ptr<Dictionary> Annotation::LoadPieceInfo(const std::u16string& productName) const
{
    // Dictionary keys are names made of bytes, so the UTF-16 product name is converted first; a
    // name that cannot be converted throws before the engine is asked.
    CPdfAsciiStringBuffer name;
    Check(ConvertToName(productName, name));
    CPdfDictionaryPtr data;
    Check(PdfAnnotation().LoadPieceInfo(name.View(), data));
    // Null means that the call succeeded but there is no data for this product; errors have thrown
    // above.
    return data ? std::make_shared<Dictionary>(*data) : nullptr;
}

std::shared_ptr<PDF::Action> LinkAnnotation::Action() const
{
    auto& link = As<CPdfLinkAnnotation>(*this);
    // The local pointer keeps the action alive until the API object has been made from it. PDF::
    // is needed because the method's own name hides the class within this scope.
    const CPdfActionPtr action = link.GetAction();
    return PDF::Action::Create(&link.Document(), action.Ptr());
}

void LinkAnnotation::SetAction(const std::shared_ptr<PDF::Action>& action)
{
    // A null action is allowed and reaches the engine as a null pointer.
    Check(Edited<CPdfLinkAnnotation>(*this).SetAction(action ? &action->PdfAction() : nullptr));
}

LinkHighlightMode LinkAnnotation::HighlightMode() const
{
    return LinkHighlightMode(As<CPdfLinkAnnotation>(*this).HighlightMode());
}

void LinkAnnotation::SetHighlightMode(LinkHighlightMode mode)
{
    Check(Edited<CPdfLinkAnnotation>(*this).SetHighlightMode(CPdfLinkAnnotation::THighlightMode(mode)));
}

void LinkAnnotation::AddQuadrilateral(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                      double y4)
{
    Check(Edited<CPdfLinkAnnotation>(*this).AddQuadrilateral({x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}));
}

Task<> LinkAnnotation::Click()
{
    // The callback and the returned task share this state. The callback holds its own reference,
    // so it may complete the state before Click returns, or long after the caller has dropped the
    // task.
    const auto state = std::make_shared<TaskState>();
    // If the engine refuses to start the click, this throws and no task is returned; a failure
    // after that arrives through the task.
    Check(As<CPdfLinkAnnotation>(*this).Click([state](TPdfError result) { CompleteTask(*state, result); }));
    return Task<>(state);
}

namespace {

// Title and subject differ only in the engine getter, which is therefore passed as a pointer to
// member. Any failure throws, so an empty string here is a successful answer.
std::u16string MarkupText(TPdfError (CPdfMarkupAnnotation::*get)(CPdfStringBuffer&) const,
                          const CPdfMarkupAnnotation& markup)
{
    CPdfStringBuffer text;
    Check((markup.*get)(text));
    return std::u16string(text.View());
}

}  // namespace

std::u16string MarkupAnnotation::Title() const
{
    return MarkupText(&CPdfMarkupAnnotation::GetTitle, As<CPdfMarkupAnnotation>(*this));
}

void MarkupAnnotation::SetTitle(const std::u16string& title)
{
    Check(Edited<CPdfMarkupAnnotation>(*this).SetTitle(title));
}

std::u16string MarkupAnnotation::Subject() const
{
    return MarkupText(&CPdfMarkupAnnotation::GetSubject, As<CPdfMarkupAnnotation>(*this));
}

void MarkupAnnotation::SetSubject(const std::u16string& subject)
{
    Check(Edited<CPdfMarkupAnnotation>(*this).SetSubject(subject));
}

ObjectId MarkupAnnotation::Popup() const
{
    return FromEngine(As<CPdfMarkupAnnotation>(*this).Popup());
}

std::string IconAnnotation::Name() const
{
    CPdfAsciiStringBuffer icon;
    Check(As<CPdfIconAnnotation>(*this).GetIcon(icon));
    return std::string(icon.View());
}

void IconAnnotation::SetName(const std::optional<std::u16string>& name)
{
    auto& icon = Edited<CPdfIconAnnotation>(*this);
    // No name at all is kept apart from a given one: it skips the conversion and hands the engine
    // a default view.
    if (!name)
        return Check(icon.SetIcon(std::string_view()));
    CPdfAsciiStringBuffer bytes;
    // The buffer must live until SetIcon returns, because the view passed to it points into the
    // buffer.
    Check(ConvertToName(*name, bytes));
    Check(icon.SetIcon(bytes.View()));
}

void StampAnnotation::SetAppearanceStream(ObjectId id)
{
    Check(Edited(*this).SetNormalAppearance(ToEngine(id)));
}

std::shared_ptr<PDF::FileSpecification> FileAttachmentAnnotation::FileSpecification() const
{
    auto& attachment = As<CPdfFileAttachmentAnnotation>(*this);
    CPdfFileSpecificationPtr file;
    // Null covers every failure to get the file, whatever its cause, as well as the case below;
    // callers cannot tell them apart.
    if (Failed(attachment.GetFile(file)))
        return nullptr;
    // Creating the API object can throw. Turning that into null lets a caller go through the
    // attachments of a damaged document without handling exceptions for each.
    try {
        return PDF::FileSpecification::Create(&attachment.Document(), file);
    } catch (const Error&) {
        return nullptr;  // An embedded stream that cannot be read.
    }
}

void FileAttachmentAnnotation::SetFileSpecification(const std::shared_ptr<PDF::FileSpecification>& specification)
{
    // A null specification is passed on as a null pointer.
    Check(Edited<CPdfFileAttachmentAnnotation>(*this).SetFile(specification ? &specification->PdfFileSpecification()
                                                                            : nullptr));
}

ObjectId SoundAnnotation::Sound() const
{
    return FromEngine(As<CPdfSoundAnnotation>(*this).Sound());
}

std::optional<Rgb> ShapeAnnotation::InteriorColor() const
{
    std::uint32_t argb = 0;
    return FromARGB(As<CPdfShapeAnnotation>(*this).GetInteriorColorRGB(argb), argb);
}

void ShapeAnnotation::SetInteriorColor(const Rgb& color)
{
    PdfIgnore(Edited<CPdfShapeAnnotation>(*this).SetInteriorColor(color.R, color.G, color.B));
}

void ShapeAnnotation::ClearInteriorColor()
{
    Edited<CPdfShapeAnnotation>(*this).ClearInteriorColor();
}

Point LineAnnotation::Point1() const
{
    // The point is converted and returned by value, so changing it does not move the line;
    // SetPoint1 and SetPoint2 do that.
    return FromEngine(As<CPdfLineAnnotation>(*this).Point1());
}

Point LineAnnotation::Point2() const
{
    return FromEngine(As<CPdfLineAnnotation>(*this).Point2());
}

void LineAnnotation::SetPoint1(const Point& point)
{
    Check(Edited<CPdfLineAnnotation>(*this).SetPoint1(ToEngine(point)));
}

void LineAnnotation::SetPoint2(const Point& point)
{
    Check(Edited<CPdfLineAnnotation>(*this).SetPoint2(ToEngine(point)));
}

LineEnding LineAnnotation::LineEnding1() const
{
    return LineEnding(As<CPdfLineAnnotation>(*this).GetLineEnding1());
}

LineEnding LineAnnotation::LineEnding2() const
{
    return LineEnding(As<CPdfLineAnnotation>(*this).GetLineEnding2());
}

void LineAnnotation::SetLineEnding1(LineEnding ending)
{
    // Cast by number to the engine's enumeration, as the getters do in the other direction.
    Check(Edited<CPdfLineAnnotation>(*this).SetLineEnding1(CPdfAnnotation::TLineEnding(ending)));
}

void LineAnnotation::SetLineEnding2(LineEnding ending)
{
    Check(Edited<CPdfLineAnnotation>(*this).SetLineEnding2(CPdfAnnotation::TLineEnding(ending)));
}

void TextMarkupAnnotation::AddQuadrilateral(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                            double y4)
{
    // The corners run counter-clockwise from the lower left. For text 50 wide and 20 high at (10,
    // 100) the arguments are 10, 100, 60, 100, 60, 120, 10, 120. The first call replaces the
    // annotation's rectangle, further ones widen it.
    Check(Edited<CPdfTextMarkupAnnotation>(*this).AddQuadrilateral({x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}));
}

bool TextMarkupAnnotation::ContainsQuadrilaterals() const
{
    return As<CPdfTextMarkupAnnotation>(*this).ContainsQuarilaterals();
}

void InkAnnotation::MoveTo(const Point& point)
{
    // MoveTo and AddPoint pass the same constant pen values, so a stroke drawn through this API
    // does not vary from point to point.
    Check(Edited<CPdfInkAnnotation>(*this).MoveTo(ToEngine(point), 1.0, kNoTilt, kUpright));
}

void InkAnnotation::AddPoint(const Point& point)
{
    Check(Edited<CPdfInkAnnotation>(*this).AddPoint(ToEngine(point), 1.0, kNoTilt, kUpright));
}

void InkAnnotation::EndPath()
{
    // Goes through As, so writability is not asked again here; MoveTo and AddPoint have already
    // required it for the points of the path.
    Check(As<CPdfInkAnnotation>(*this).EndPath());
}

bool InkAnnotation::IsEmpty() const
{
    return As<CPdfInkAnnotation>(*this).IsEmpty();
}

}  // namespace PDF
