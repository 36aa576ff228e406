/*
 * Declares the parser that fills a CPdfGenericCMap from the text of a CMap program. Pass the data
 * to AddData in order, piece by piece, and call Flush after the last piece. The map and the
 * environment are not owned, and both must outlive the parser.
 */
#pragma once

#include "fonts/cmap/cmap.h"
#include "fonts/cmap/ps_interpreter.h"

class IPdfEnvironment;

/// Fills a CMap from a CMap program. The first error ends the program, and the CMap keeps what came before it.
class CPdfCMapParser {
public:
    /// Without an environment "usecmap" is Unsupported.
    CPdfCMapParser(CPdfGenericCMap& map, IPdfEnvironment* environment) : m_map(map), m_environment(environment) {}

    TPdfError AddData(TPdfBytes data);
    TPdfError Flush() { return m_interpreter.Flush(); }

private:
    // The section states hold from a begin operator to its end operator and choose how entries are
    // read. The After states record what was finished last, which decides whether a codespace
    // section or "endcmap" may follow.
    enum class TState {
        Initial,
        InCMap,
        AfterUseCMap,
        InCodespace,
        AfterCodespace,
        InBfRange,
        InBfChar,
        InNotdefRange,
        InCidRange,
        InCidChar,
        AfterMapping,
        Ended,
    };

    struct TCode {
        uint32_t value = 0;
        size_t length = 0;
    };

    template <auto operation, auto... arguments>
    static TPdfError Call(CPdfPSInterpreter&, void* parser);
    TPdfError Init();

    TPdfError FindResource();
    TPdfError DefineResource();
    TPdfError BeginCMap();
    TPdfError EndCMap();
    TPdfError UseCMap();
    TPdfError BeginSection(TState section);
    TPdfError EndSection(TState section);

    TPdfError ReadEntry();
    TPdfError ReadCodespaceRange();
    TPdfError ReadBfEntry();
    TPdfError AddBfArray(TCode low, TCode high, const CPdfArray& texts);
    TPdfError ReadCidEntry();

    TPdfError PopName(std::string_view expected, TPdfError otherwise);
    TPdfError PopCode(TCode& code);
    TPdfError PopMappedCodes(TCode& low, TCode& high);

    CPdfGenericCMap& m_map;
    IPdfEnvironment* m_environment;
    CPdfPSInterpreter m_interpreter;
    bool m_isInitialised = false;
    // The entries of the open section that are still on the stack, as the program announced them.
    int32_t m_pendingCount = 0;
    TState m_state = TState::Initial;
};
