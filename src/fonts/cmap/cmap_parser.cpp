/*
 * Runs a CMap program on a PostScript interpreter and hands the operands of its operators to the
 * CMap. A begin operator stores the number of entries and the section in the parser's state. The
 * entries then wait on the interpreter's stack until the matching end operator pops them. As the
 * stack gives the last operand first, every reader takes its operands in the reverse of their
 * written order.
 */
#include "fonts/cmap/cmap_parser.h"

#include "core/environment/environment.h"

// Makes a plain function of a member function and its fixed arguments, so one BeginSection serves
// every kind of section. The pointer must be the parser that Init registered.
template <auto operation, auto... arguments>
TPdfError CPdfCMapParser::Call(CPdfPSInterpreter&, void* parser)
{
    return (static_cast<CPdfCMapParser*>(parser)->*operation)(arguments...);
}

TPdfError CPdfCMapParser::Init()
{
    using Self = CPdfCMapParser;
    static constexpr struct {
        std::string_view keyword;
        TPdfError (*callback)(CPdfPSInterpreter&, void*);
    } kOperators[] = {
        {"findresource", Call<&Self::FindResource>},
        {"defineresource", Call<&Self::DefineResource>},
        {"begincmap", Call<&Self::BeginCMap>},
        {"endcmap", Call<&Self::EndCMap>},
        {"usecmap", Call<&Self::UseCMap>},
        {"begincodespacerange", Call<&Self::BeginSection, TState::InCodespace>},
        {"endcodespacerange", Call<&Self::EndSection, TState::InCodespace>},
        {"beginbfrange", Call<&Self::BeginSection, TState::InBfRange>},
        {"endbfrange", Call<&Self::EndSection, TState::InBfRange>},
        {"beginbfchar", Call<&Self::BeginSection, TState::InBfChar>},
        {"endbfchar", Call<&Self::EndSection, TState::InBfChar>},
        {"beginnotdefrange", Call<&Self::BeginSection, TState::InNotdefRange>},
        {"endnotdefrange", Call<&Self::EndSection, TState::InNotdefRange>},
        {"begincidrange", Call<&Self::BeginSection, TState::InCidRange>},
        {"endcidrange", Call<&Self::EndSection, TState::InCidRange>},
        {"begincidchar", Call<&Self::BeginSection, TState::InCidChar>},
        {"endcidchar", Call<&Self::EndSection, TState::InCidChar>},
    };

    PDF_TRY(m_interpreter.Init());
    // The callbacks are registered with this parser's address, so it must not move afterwards.
    for (const auto& [keyword, callback] : kOperators)
        PDF_TRY(m_interpreter.RegisterOperator(keyword, {callback, this}));
    return TPdfError::None;
}

TPdfError CPdfCMapParser::AddData(TPdfBytes data)
{
    // The flag is set before Init runs, so Init is entered once, even if it fails.
    if (!std::exchange(m_isInitialised, true))
        PDF_TRY(Init());
    return m_interpreter.AddData(data);
}

/// Writers misspell the names ("/CIDInit /Procset"), and a CMap program can only be finding its own procedures.
TPdfError CPdfCMapParser::FindResource()
{
    for (int operand = 0; operand < 2; ++operand) {
        CPdfName name;
        PDF_TRY(m_interpreter.Top(name));
        PDF_TRY(m_interpreter.Pop());
    }
    // The program goes on with "begin", which needs a dictionary on the stack; an empty one will
    // do.
    CPdfDictionaryPtr procedures;
    PDF_TRY(PdfCreate(procedures));
    return m_interpreter.Push(procedures);
}

TPdfError CPdfCMapParser::DefineResource()
{
    // The operands were written as key, dictionary, category, so the category is on top. The key
    // must be a name, but its value is not used.
    PDF_TRY(PopName("CMap", TPdfError::InvalidArgument));
    const CPdfDictionary* dictionary = nullptr;
    CPdfObjectPtr resource;
    PDF_TRY(m_interpreter.Top(dictionary));
    // Holding the object keeps the dictionary alive after it has left the stack, for WMode to be
    // read below.
    PDF_TRY(m_interpreter.Pop(resource));
    CPdfName name;
    PDF_TRY(m_interpreter.Top(name));
    PDF_TRY(m_interpreter.Pop());

    const bool isVertical = !m_map.IsUnicode() && dictionary->GetValueOr("WMode", 0) == 1;
    m_map.SetWritingMode(isVertical ? CPdfCMap::TWritingMode::Vertical : CPdfCMap::TWritingMode::Horizontal);
    // "defineresource" leaves the resource on the stack, where the program expects to pop it.
    return m_interpreter.Push(std::move(resource));
}

TPdfError CPdfCMapParser::BeginCMap()
{
    // The state changes even on failure, and only the first "begincmap" finds it at Initial.
    return std::exchange(m_state, TState::InCMap) == TState::Initial ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfCMapParser::EndCMap()
{
    const TState state = std::exchange(m_state, TState::Ended);
    // A program that ends straight after its codespace ranges has mapped nothing, and is
    // Unexpected.
    return state == TState::AfterUseCMap || state == TState::AfterMapping ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfCMapParser::UseCMap()
{
    CPdfName name;
    PDF_TRY(m_interpreter.Top(name));
    if (!m_environment)
        return TPdfError::Unsupported;
    PDF_TRY(m_environment->LoadSystemCMap(name, m_map));
    // This state lets a codespace section follow, and also lets "endcmap" accept a program that
    // adds no mappings of its own.
    m_state = TState::AfterUseCMap;
    return m_interpreter.Pop();
}

TPdfError CPdfCMapParser::BeginSection(TState section)
{
    // Codespace ranges are taken only straight after "begincmap" or "usecmap".
    if (section == TState::InCodespace && m_state != TState::InCMap && m_state != TState::AfterUseCMap)
        return TPdfError::Unexpected;
    PDF_TRY(m_interpreter.Top(m_pendingCount));
    m_state = section;
    return m_interpreter.Pop();
}

/// The entries come off the stack last first, so where two of a section overlap, the one written first wins.
TPdfError CPdfCMapParser::EndSection(TState section)
{
    if (m_state != section)
        return TPdfError::Unexpected;
    // A count of zero or less reads nothing. ReadEntry looks at m_state to tell the kind of entry,
    // so the state may change only after the loop.
    for (; m_pendingCount > 0; --m_pendingCount)
        PDF_TRY(ReadEntry());
    m_state = section == TState::InCodespace ? TState::AfterCodespace : TState::AfterMapping;
    return TPdfError::None;
}

TPdfError CPdfCMapParser::ReadEntry()
{
    if (m_state == TState::InCodespace)
        return ReadCodespaceRange();
    return m_state == TState::InBfRange || m_state == TState::InBfChar ? ReadBfEntry() : ReadCidEntry();
}

TPdfError CPdfCMapParser::ReadCodespaceRange()
{
    TCode low, high;
    PDF_TRY(PopCode(high));
    PDF_TRY(PopCode(low));
    if (low.length != high.length)
        return TPdfError::InvalidArgument;
    return OnlyFatal(m_map.AddCodespaceRange(low.value, high.value, low.length));
}

TPdfError CPdfCMapParser::ReadBfEntry()
{
    CPdfObjectPtr destination;
    // The object is held until the end of the method, because the array used below belongs to it.
    if (Failed(m_interpreter.Pop(destination)) || !destination)
        return TPdfError::InvalidArgument;
    // Only a range may have an array, with one text for each code. For a single character the
    // destination has to be a string.
    const CPdfArray* texts = m_state == TState::InBfRange ? destination->Array() : nullptr;
    CPdfByteString text;
    if (!texts)
        PDF_TRY(destination->GetValueEx(text));

    TCode low, high;
    PDF_TRY(PopMappedCodes(low, high));
    return texts ? AddBfArray(low, high, *texts)
                 : m_map.AddBfRange(low.value, high.value, text, CPdfGenericCMap::CodeForm(high.length));
}

TPdfError CPdfCMapParser::AddBfArray(TCode low, TCode high, const CPdfArray& texts)
{
    // <20> to <22> need three texts. In 64 bits the full range of four-byte codes does not wrap to
    // 0, and a reversed range gives no large count.
    if (int64_t(texts.Size()) != int64_t(high.value) - low.value + 1)
        return TPdfError::InvalidArgument;
    for (uint32_t i = 0; i < texts.Size(); ++i) {
        CPdfByteString text;
        if (Failed(texts.GetValueEx(i, text)))
            return TPdfError::InvalidArgument;
        // Each code becomes a range of its own, so its text is taken as it stands and not counted
        // up.
        PDF_TRY(m_map.AddBfRange(low.value + i, low.value + i, text, CPdfGenericCMap::CodeForm(high.length)));
    }
    return TPdfError::None;
}

TPdfError CPdfCMapParser::ReadCidEntry()
{
    int32_t cid = 0;
    PDF_TRY(m_interpreter.Top(cid));
    PDF_TRY(m_interpreter.Pop());
    TCode low, high;
    PDF_TRY(PopMappedCodes(low, high));
    // The map keeps the low 16 bits of a CID, so without this check 65536 would turn into CID 0.
    if (cid < 0 || cid > UINT16_MAX)
        return TPdfError::Unexpected;
    return m_state == TState::InNotdefRange
               ? m_map.AddNotdefRange(low.value, high.value, cid)
               : m_map.AddCIDRange(low.value, high.value, cid, CPdfGenericCMap::CodeForm(high.length));
}

TPdfError CPdfCMapParser::PopName(std::string_view expected, TPdfError otherwise)
{
    CPdfName name;
    PDF_TRY(m_interpreter.Top(name));
    // The name stays on the stack if it is not the expected one.
    return name == expected ? m_interpreter.Pop() : otherwise;
}

TPdfError CPdfCMapParser::PopCode(TCode& code)
{
    CPdfByteString bytes;
    const TPdfError error = m_interpreter.Top(bytes);
    if (error == TPdfError::InvalidArgument && m_state != TState::InCodespace)
        return TPdfError::Unexpected;
    PDF_TRY(error);
    if (bytes.empty() || bytes.size() > CPdfGenericCMap::kMaxCodeLength)
        return TPdfError::Unexpected;

    // <8140> gives the value 0x8140 and the length 2. The length is kept because <20> and <0020>
    // have the same value. The cast below stops bytes from 0x80 up from being sign-extended over
    // the higher ones.
    code = {0, bytes.size()};
    for (const char byte : bytes)
        code.value = code.value << 8 | uint8_t(byte);
    return m_interpreter.Pop();
}

/// The two codes of a range, or the single code of a character as both.
TPdfError CPdfCMapParser::PopMappedCodes(TCode& low, TCode& high)
{
    PDF_TRY(PopCode(high));
    // For a single character this is the result; for a range PopCode overwrites it with the lower
    // code, which was written first.
    low = high;
    return m_state == TState::InBfChar || m_state == TState::InCidChar ? TPdfError::None : PopCode(low);
}
