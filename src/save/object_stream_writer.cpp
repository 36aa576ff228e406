/*
 * Builds one object stream from two buffers: an ASCII table of object numbers and offsets, and the
 * written values. Begin has to succeed before AddObject or Flush, since both use the value buffer
 * it creates. Each AddObject extends the table and the values together, and Flush writes the table
 * and then the values behind one dictionary.
 */
#include "save/object_stream_writer.h"

#include "save/stream_writer.h"

TPdfError CPdfObjectStreamWriter::Begin(uint32_t objectNumber)
{
    m_objectNumber = objectNumber;
    m_count = 0;
    m_offsetTable.Clear();
    m_values = CPdfFileMem::Create();
    return m_values ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfObjectStreamWriter::AddObject(uint32_t objectNumber, const CPdfObject* value)
{
    // The offset is the size before the value is added: if object 7 takes 10 bytes and object 9
    // follows, the table reads "7 0 9 11 ", as the separating space counts too.
    PDF_TRY(m_offsetTable.AppendFormatted("%u %zu ", objectNumber, m_values->Contents().size()));
    PDF_TRY(CPdfWriter(*m_values).WriteValue({objectNumber, 0}, value));
    PDF_TRY(m_values->Write(" "));
    ++m_count;
    return TPdfError::None;
}

TPdfError CPdfObjectStreamWriter::Flush()
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(dictionary->SetValueEx("Type", CPdfName("ObjStm")));
    PDF_TRY(dictionary->SetValueEx("N", int32_t(std::exchange(m_count, 0))));
    PDF_TRY(dictionary->SetValueEx("First", int32_t(m_offsetTable.Length())));

    std::unique_ptr<IPdfStreamWriter> stream;
    PDF_TRY(m_writer.CreateStreamWriter({m_objectNumber, 0}, {.compress = true}, stream));
    PDF_TRY(stream->WriteDictionary(*dictionary));
    PDF_TRY(stream->Write(AsBytes(m_offsetTable)));
    PDF_TRY(stream->Write(m_values->Contents()));
    return stream->Close();
}
