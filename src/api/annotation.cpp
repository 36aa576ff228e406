#include "pdf/annotation.h"

#include "annotations/annotation.h"
#include "api/bridge.h"
#include "document/page.h"
#include "pdf/document.h"
#include "pdf/page.h"

#include <cmath>

namespace PDF {

std::shared_ptr<Annotation> Annotation::Create(const std::shared_ptr<PDF::Document>& document, ObjectId id)
{
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    Check(CPdfAnnotation::CreateAnnotation(Required(document).PdfDocument(), ToEngine(id), nullptr, annotation));
    return std::make_shared<Annotation>(*annotation);
}

Annotation::Annotation(CPdfAnnotation& annotation) : m_pAnnotation(Hold(annotation)) {}

CPdfAnnotation& Annotation::PdfAnnotation() const
{
    return Alive(m_pAnnotation);
}

ObjectId Annotation::Id() const
{
    return FromEngine(PdfAnnotation().Id());
}

ObjectId Annotation::PageId() const
{
    return FromEngine(PdfAnnotation().GetObjectId());
}

AnnotationType Annotation::Type() const
{
    return AnnotationType(PdfAnnotation().Type());
}

std::string Annotation::SubtypeName() const
{
    const char* const name = PdfAnnotation().SubtypeName();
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
    if (error == TPdfError::NotFound)
        return std::nullopt;
    Check(error);
    return std::u16string(contents.View());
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
    if (!PdfAnnotation().GetColorRGB(red, green, blue))
        return std::nullopt;
    const auto byte = [](double value) { return std::uint8_t(value * 255 + 0.5); };
    return Rgb(byte(red), byte(green), byte(blue));
}

std::vector<std::shared_ptr<Annotation>> Page::Annotations() const
{
    CPdfPage::TAnnotations annotations;
    Check(PdfPage().GetAnnotations(annotations));
    std::vector<std::shared_ptr<Annotation>> result;
    result.reserve(annotations.Size());
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
        result.push_back(std::make_shared<Annotation>(*annotation));
    return result;
}

}  // namespace PDF
