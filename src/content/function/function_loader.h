#pragma once

#include "content/function/function.h"
#include "core/containers/map.h"

/// Loads one function with all that it stitches together. A piece that is named many times is loaded once.
class CPdfFunctionLoader {
public:
    explicit CPdfFunctionLoader(CPdfDocumentBase& document) : m_resolver(document) {}

    TPdfError Load(const CPdfObject& object, CPdfFunctionPtr& result);
    TPdfError LoadPiece(const CPdfObject& object, CPdfFunction& owner, CPdfFunctionPtr& result);

    CPdfResolver& Resolver() { return m_resolver; }

private:
    TPdfError LoadIndirect(CPdfObjectIdentifier id, CPdfFunctionPtr& result);
    TPdfError LoadDictionary(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionPtr& result);

    CPdfResolver m_resolver;
    CPdfMap<CPdfObjectIdentifier, CPdfFunctionPtr> m_loaded;
    int m_depth = 0;
    size_t m_dataLen = 0;
};
