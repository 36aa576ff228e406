#pragma once

#include "core/containers/map.h"
#include "core/parsing/object_loader.h"

/// Runs the little PostScript that CMap programs use: operands, a stack of dictionaries, seven built-in operators,
/// and those that the client registers. There are no procedures. An undefined keyword is pushed as a name.
/// It serves one program; the first error ends that.
class CPdfPSInterpreter final : private CPdfParser::IDataHandler, private CPdfObjectLoader::IDelegate {
public:
    struct user_callback_t {
        TPdfError (*callback)(CPdfPSInterpreter& interpreter, void* context);
        void* context;
    };

    CPdfPSInterpreter() = default;
    CPdfPSInterpreter(const CPdfPSInterpreter&) = delete;
    CPdfPSInterpreter& operator=(const CPdfPSInterpreter&) = delete;

    /// Comes before any data; Unexpected the second time.
    TPdfError Init();

    /// Such an operator hides a built-in one, and is itself hidden by a dictionary entry.
    TPdfError RegisterOperator(std::string_view name, user_callback_t callback);

    TPdfError AddData(TPdfBytes data);
    TPdfError Flush();

    /// An operand may be null. The reading operations answer StackUndeflow when there is none.
    TPdfError Push(CPdfObjectPtr object);
    TPdfError Pop(CPdfObjectPtr& object);
    TPdfError Pop();

    /// The top operand as any type that CPdfObject::GetValueEx reads, lent until it is popped.
    /// InvalidArgument when it is null or of another type.
    template <typename T>
    TPdfError Top(T& value) const
    {
        if (m_operands.IsEmpty())
            return TPdfError::StackUndeflow;
        return m_operands.Last() ? m_operands.Last()->GetValueEx(value) : TPdfError::InvalidArgument;
    }

    /// Sets the entry in the top dictionary.
    TPdfError Define(std::string_view name, CPdfObjectPtr value);

private:
    void OnKeyword(CPdfParser& parser, std::string_view keyword) override { parser.Check(Execute(keyword)); }
    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnInteger(CPdfParser& parser, int32_t value) override;
    void OnReal(CPdfParser& parser, double value) override;
    void OnBoolean(CPdfParser& parser, bool value) override;
    void OnNull(CPdfParser& parser) override { parser.Check(Push(nullptr)); }
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnArrayOpen(CPdfParser& parser) override;
    void OnDictionaryOpen(CPdfParser& parser) override;
    void OnExpressionOpen(CPdfParser& parser) override { parser.Stop(TPdfError::NotImplemented); }
    void OnExpressionClose(CPdfParser& parser) override { parser.Stop(TPdfError::NotImplemented); }
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) override;

    TPdfError PushNew(CPdfObjectPtr created);
    TPdfError Execute(std::string_view keyword);

    // The built-in operators.
    TPdfError Begin();
    TPdfError CurrentDict();
    TPdfError Def();
    TPdfError Dict();
    TPdfError Dup();
    TPdfError End();

    CPdfVector<CPdfObjectPtr> m_operands;
    CPdfVector<CPdfDictionaryPtr> m_dictionaries;
    CPdfMap<CPdfAsciiStringBuffer, user_callback_t> m_operators;
    std::unique_ptr<CPdfObjectLoader> m_loader;
    CPdfParser m_parser;
};
