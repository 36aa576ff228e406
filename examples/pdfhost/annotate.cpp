/*
 * Adds annotations to one page of a document and saves the result as a copy. Annotate opens the
 * document for editing, checks the permission and the page number, and hands the additions in
 * order to Add, which finds the kind in kKinds, parses the coordinates and creates the annotation.
 * The page is serialized once, after the last addition and before the save. An addition that
 * throws ends the command before anything is saved.
 */
#include "commands.h"

#include <pdf/page.h>

#include <sstream>
#include <stdexcept>

namespace {

struct TKind {
    std::string_view name;
    PDF::AnnotationType type;
    PDF::Rgb color;
};

constexpr TKind kKinds[] = {
    {"square", PDF::AnnotationType::Square, {200, 30, 30}},
    {"circle", PDF::AnnotationType::Circle, {30, 60, 200}},
    {"line", PDF::AnnotationType::Line, {20, 140, 40}},
    {"ink", PDF::AnnotationType::Ink, {120, 30, 160}},
    {"highlight", PDF::AnnotationType::Highlight, {255, 230, 0}},
    {"underline", PDF::AnnotationType::Underline, {20, 110, 220}},
    {"strikeout", PDF::AnnotationType::StrikeOut, {220, 20, 20}},
    {"freetext", PDF::AnnotationType::FreeText, {255, 250, 200}},
    {"note", PDF::AnnotationType::Text, {250, 200, 0}},
};

// The match is exact, case included. The reference points into the constant table, so it stays
// valid for the caller.
const TKind& FindKind(const std::string& name)
{
    for (const TKind& kind : kKinds)
        if (kind.name == name)
            return kind;
    throw std::invalid_argument("no annotation kind " + name);
}

// Reads pairs until extraction fails: "10 20 30 40" gives (10, 20) and (30, 40). Text that is no
// number stops the stream before its end and is refused, as is an empty string.
std::vector<PDF::Point> ParsePoints(const std::string& numbers)
{
    std::istringstream in(numbers);
    std::vector<PDF::Point> points;
    for (PDF::Point point; in >> point.x >> point.y;)
        points.push_back(point);
    if (!in.eof() || points.empty())
        throw std::invalid_argument("the numbers must be pairs of coordinates: " + numbers);
    return points;
}

void Add(PDF::Page& page, const AnnotateOptions::Addition& addition)
{
    const TKind& kind = FindKind(addition.kind);
    const std::vector<PDF::Point> points = ParsePoints(addition.numbers);
    const bool isStroke = kind.type == PDF::AnnotationType::Ink;
    // Ink takes one point or more; the other kinds need exactly two, used as opposite corners or
    // as the ends of a line.
    if (!isStroke && points.size() != 2)
        throw std::invalid_argument(addition.kind + " takes four numbers");
    const auto annotation = page.AddAnnotation(kind.type, points.front(), isStroke ? points.front() : points.back());
    annotation->SetColor(kind.color);
    if (const auto ink = std::dynamic_pointer_cast<PDF::InkAnnotation>(annotation)) {
        ink->SetBorderWidth(2);
        ink->MoveTo(points.front());
        // Starts at 1, since MoveTo has already taken the first point.
        for (size_t i = 1; i < points.size(); ++i)
            ink->AddPoint(points[i]);
        ink->EndPath();
    } else if (const auto markup = std::dynamic_pointer_cast<PDF::TextMarkupAnnotation>(annotation)) {
        const PDF::Rect r = annotation->Rect();
        markup->AddQuadrilateral(r.Left(), r.Bottom(), r.Right(), r.Bottom(), r.Right(), r.Top(), r.Left(), r.Top());
    } else if (kind.type != PDF::AnnotationType::Text && kind.type != PDF::AnnotationType::FreeText) {
        annotation->SetBorderWidth(2);
    }
    // Without text, the contents stay as AddAnnotation left them.
    if (addition.text.empty())
        return;
    if (const auto freeText = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(annotation))
        freeText->Replace(0, freeText->ContentLength(), PDF::FromUtf8(addition.text));
    else
        annotation->SetContents(PDF::FromUtf8(addition.text));
}

}  // namespace

void Annotate(const Source& source, const AnnotateOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const auto document = workspace.Open(source);
    RequirePermission(document, PDF::Permissions::AnnotationsCreate);
    // Page numbers count from 1 here but from 0 in GetPageId, so page 1 is index 0.
    if (options.page < 1 || options.page > document->PageCount())
        throw std::out_of_range("the document has no page " + std::to_string(options.page));
    const auto page = PDF::Page::Open(document, document->GetPageId(options.page - 1));
    for (const AnnotateOptions::Addition& addition : options.additions)
        Add(*page, addition);
    page->Serialize();
    document->SaveCopyAsync(options.target, workspace.Interrupted(), workspace.ProgressLine("Saving")).Get();
}
