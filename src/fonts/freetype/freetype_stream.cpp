/*
 * Begins collecting an embedded font program, but for the FontFile kind only after its dictionary
 * has shown a Length3 of zero or more.
 */
#include "fonts/freetype/freetype_stream.h"

void CPdfFreeTypeStream::OnStreamBegin(CPdfParser& parser)
{
    if (m_kind != TKind::FontFile || parser.Check(CheckLength3()))
        CPdfBufferedStream::OnStreamBegin(parser);
}

TPdfError CPdfFreeTypeStream::CheckLength3() const
{
    CPdfResolver resolver(Document());
    int32_t length = 0;
    PDF_TRY(Dictionary() ? Dictionary()->GetValueEx("Length3", length, resolver) : TPdfError::NotFound);
    return length < 0 ? TPdfError::Unexpected : TPdfError::None;
}
