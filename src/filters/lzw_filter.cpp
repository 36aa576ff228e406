/*
 * Decodes LZW codes, read from the highest bit down, into bytes. Decompress gathers bits until a
 * code is whole, TakeCode acts on it, Expand writes the string of a table code, and AddEntry then
 * extends the table. The bits, the width, the table and the previous code are members, so a code
 * may be split between two calls.
 */
#include "filters/lzw_filter.h"

#include "core/objects/object.h"
#include "document/document_base.h"

TPdfError CPdfLZWFilter::Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms)
{
    if (document)
        m_environment = PdfRetain(document->Environment());
    m_earlyChange = !decodeParms || decodeParms->GetValueOr("EarlyChange", 1) == 1;
    return CPdfFlateFilterBase::Init(decodeParms);
}

TPdfError CPdfLZWFilter::Decompress(TPdfBytes& input, CPdfByteVector& output, size_t limit)
{
    size_t used = 0;
    while (used < input.size() && !m_finished && output.Size() < limit) {
        m_accumulator = m_accumulator << 8 | input[used++];
        m_bits += 8;
        // Fewer than m_width bits were waiting, so one byte completes at most one code: at width
        // 9, two bytes give a code and leave 7 bits.
        if (m_bits >= m_width) {
            m_bits -= m_width;
            PDF_TRY(TakeCode(m_accumulator >> m_bits & ((1u << m_width) - 1), output));
        }
    }
    input = input.subspan(used);
    return TPdfError::None;
}

inline TPdfError CPdfLZWFilter::TakeCode(unsigned code, CPdfByteVector& output)
{
    if (code == kClearCode) {
        m_width = kMinWidth;
        m_nextCode = kFirstTableCode;
        m_previous = kNoCode;
        return TPdfError::None;
    }
    if (code == kEndCode) {
        m_finished = true;
        return TPdfError::None;
    }

    if (code < kClearCode || m_previous == kNoCode) {
        m_firstCharacter = uint8_t(code);
        PDF_TRY(output.Add(m_firstCharacter));
    } else {
        PDF_TRY(Expand(code, output));
    }
    // The new entry is the previous string plus the first character of this one, so
    // m_firstCharacter must be set by now and m_previous not yet replaced.
    if (m_previous != kNoCode)
        AddEntry();
    m_previous = code;
    return TPdfError::None;
}

TPdfError CPdfLZWFilter::Expand(unsigned code, CPdfByteVector& output)
{
    uint8_t text[kTableSize];
    uint8_t* start = std::end(text);
    if (code >= m_nextCode) {
        // The code that is being defined: the previous string and its own first character.
        *--start = m_firstCharacter;
        code = m_previous;
    }
    for (; code >= kClearCode; code = m_table[code].prefix) {
        if (start == text + 1) {
            PdfLog(m_environment, PdfLogLevel::Error, "Fatal error during code expansion.");
            return TPdfError::Unexpected;
        }
        *--start = m_table[code].character;
    }
    *--start = m_firstCharacter = uint8_t(code);
    return output.Append({start, std::end(text)});
}

void CPdfLZWFilter::AddEntry()
{
    if (m_nextCode == kTableSize - 1)
        return;
    m_table[m_nextCode++] = {uint16_t(m_previous), m_firstCharacter};
    // With the early change the codes widen to 10 bits once m_nextCode is 511, without it at 512.
    if (m_width < kMaxWidth && m_nextCode + m_earlyChange == 1u << m_width)
        ++m_width;
}
