#pragma once

#include <dlfcn.h>

/// A library that is loaded on first use, because most processes never need it and every library loaded at start
/// costs each process time and memory. Derive a struct with one PDF_IMPORT for each function, and reach its one
/// instance through PdfLateInstance, which loads it safely from any thread: it is never unloaded.
/// A library or function that is missing leaves `IsLoaded` false; the caller then answers an error or does without.
class CPdfLateLibrary {
public:
    explicit CPdfLateLibrary(const char* fileName) : m_handle(dlopen(fileName, RTLD_LAZY | RTLD_LOCAL)) {}

    /// Whether the library and every function asked for are there.
    bool IsLoaded() const { return m_isComplete; }

protected:
    template <typename Function>
    Function* Import(const char* symbol)
    {
        void* address = m_handle ? dlsym(m_handle, symbol) : nullptr;
        m_isComplete = m_isComplete && address;
        return reinterpret_cast<Function*>(address);
    }

private:
    void* m_handle;
    bool m_isComplete = true;
};

/// The one instance of a late library, loaded by the first call: `constexpr auto LibXml = PdfLateInstance<CLibXml>;`.
template <typename Library>
const Library& PdfLateInstance()
{
    static const Library library;
    return library;
}

#define PDF_LATE_SYMBOL_NAME(name) #name
/// The name of a function in the library once its header's macros are applied: ICU's carry the version.
#define PDF_LATE_SYMBOL(name) PDF_LATE_SYMBOL_NAME(name)

/// A member that points to the C function of the same name.
#define PDF_IMPORT(name) decltype(::name)* const name = Import<decltype(::name)>(PDF_LATE_SYMBOL(name))
