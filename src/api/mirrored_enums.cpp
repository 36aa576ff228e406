// The public enumerations that cross into the engine by a plain cast. A public header cannot include the engine's, so
// each of them is written twice; these checks make the two disagree only at the price of a failed build.

#include "annotations/annotation.h"
#include "content/optional/configuration.h"
#include "core/environment/environment.h"
#include "document/page.h"
#include "filters/security/permissions.h"
#include "filters/security/security_handler.h"
#include "fonts/font_descriptor.h"
#include "navigation/destination.h"
#include "navigation/page_label_numbers.h"
#include "pdf/actions.h"
#include "pdf/annotation.h"
#include "pdf/document.h"
#include "pdf/font_descriptor.h"
#include "pdf/optional_content.h"
#include "pdf/page.h"
#include "pdf/security.h"

namespace {

// Two different scoped enumerations cannot be compared directly, so both values are widened to 64
// bits first. That keeps the sign apart from the top bit: 0x80000000 held unsigned is 2147483648,
// but held as a signed 32-bit value it is -2147483648, and the two do not match.
template <typename Public, typename Engine>
constexpr bool Same(Public publicValue, Engine engineValue)
{
    return int64_t(publicValue) == int64_t(engineValue);
}

using PDF::Permissions, PDF::ErrorCode;
// Permissions are combined as bits, so one matching value says nothing about another, and each
// name that matters needs a comparison of its own.
static_assert(Same(Permissions::DocumentFullSave, TPdfPermissionMask::DocumentFullSave) &&
              Same(Permissions::FormModify, TPdfPermissionMask::FormModify) &&
              Same(Permissions::SecurityChange, TPdfPermissionMask::SecurityChange) &&
              Same(Permissions::ExtractPages, TPdfPermissionMask::ExtractPages) &&
              Same(Permissions::ReadOnly, TPdfPermissionMask::ReadOnly));
// The error codes are compared at chosen points. Where values count up from the one before, a name
// inserted on one side only shifts all that follow, so a late member shows the mismatch.
static_assert(Same(ErrorCode::NoMemory, TPdfError::NoMemory) && Same(ErrorCode::Canceled, TPdfError::Canceled) &&
              Same(ErrorCode::HttpTimestampRequest, TPdfError::HttpTimestampRequest));

using PDF::PageLayoutMode, PDF::PageMode, PDF::PageLabelStyle, PDF::LoadContentFlags;
using TLayout = CPdfDocument::TPageLayout;
using TMode = CPdfDocument::TPageMode;
using TContent = CPdfPage::TLoadContentFlags;
static_assert(Same(PageLayoutMode::TwoPageRight, TLayout::TwoPageRight) &&
              Same(PageMode::UseAttachments, TMode::UseAttachments));
// The styles are compared one by one, because two swapped neighbours, such as the upper and lower
// case roman ones, would leave the last value unchanged.
static_assert(Same(PageLabelStyle::Decimal, TPdfPageLabelStyle::Decimal) &&
              Same(PageLabelStyle::UppercaseRoman, TPdfPageLabelStyle::UppercaseRoman) &&
              Same(PageLabelStyle::LowercaseRoman, TPdfPageLabelStyle::LowercaseRoman) &&
              Same(PageLabelStyle::UppercaseLetter, TPdfPageLabelStyle::UppercaseLetter) &&
              Same(PageLabelStyle::LowercaseLetter, TPdfPageLabelStyle::LowercaseLetter));
// These flags are also compared singly: a swapped pair would still compile and cast, but would ask
// the engine to draw something else.
static_assert(Same(LoadContentFlags::DrawContent, TContent::DrawContent) &&
              Same(LoadContentFlags::ResetBackground, TContent::ResetBackground) &&
              Same(LoadContentFlags::DrawForegroundContent, TContent::DrawForegroundContent) &&
              Same(LoadContentFlags::SkipFocusedAnnotation, TContent::SkipFocusedAnnotation));

using PDF::CryptMethod, PDF::DestinationType, PDF::OptionalContentState, PDF::FontDescriptorFlags, PDF::LogLevel;
using TCrypt = CPdfSecurityHandler::TCryptMethod;
using TDestination = CPdfDestination::TType;
using TState = CPdfOptionalContentConfiguration::TState;
using TFontFlags = CPdfFontDescriptor::EFlags;
// For a list without gaps, a match at both ends shows that neither side has gained or lost a value
// in between, though not that the order inside is the same.
static_assert(Same(CryptMethod::None, TCrypt::None) && Same(CryptMethod::AESV3, TCrypt::AESV3));
static_assert(Same(DestinationType::XYZ, TDestination::XYZ) && Same(DestinationType::FitBV, TDestination::FitBV));
static_assert(Same(OptionalContentState::Off, TState::Off) && Same(OptionalContentState::Unchanged, TState::Unchanged));
static_assert(Same(FontDescriptorFlags::Nonsymbolic, TFontFlags::Nonsymbolic) &&
              Same(FontDescriptorFlags::ForceBold, TFontFlags::ForceBold));
static_assert(Same(LogLevel::Error, PdfLogLevel::Error));

using PDF::AnnotationType, PDF::AnnotationFlags;
using TAnnotationFlags = CPdfAnnotation::TFlags;
// The points are spread over the list, so the one that fails narrows down where the two sides
// part: if Sound holds and Redact does not, the difference lies between them.
static_assert(Same(AnnotationType::Unsupported, TPdfAnnotationType::Unsupported) &&
              Same(AnnotationType::Sound, TPdfAnnotationType::Sound) &&
              Same(AnnotationType::Redact, TPdfAnnotationType::Redact));
static_assert(Same(AnnotationFlags::Invisible, TAnnotationFlags::Invisible) &&
              Same(AnnotationFlags::LockedContents, TAnnotationFlags::LockedContents));

}  // namespace
