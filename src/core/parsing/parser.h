#pragma once

#include "core/containers/vector.h"

#include <cstdint>

/// The six white-space bytes of PDF syntax.
constexpr bool PdfIsWhiteSpace(uint8_t byte)
{
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f' || byte == 0;
}

/// The tokenizer of all PDF syntax. It is fed chunks of any size, keeps a partial token from one to the next, and
/// reports each whole token to its handler. Bad syntax stops it with Unexpected. One thread uses it at a time.
class CPdfParser {
public:
    /// Text and bytes are valid during the call only, and not zero-terminated. A handler fails by calling Stop.
    class IDataHandler {
    public:
        /// A regular token that is no number, "true", "false" or "null".
        virtual void OnKeyword(CPdfParser& parser, std::string_view /*keyword*/) { OnOtherToken(parser); }

        /// Without its solidus, with escapes decoded, and up to its first zero byte.
        virtual void OnName(CPdfParser& parser, std::string_view /*name*/) { OnOtherToken(parser); }
        virtual void OnInteger(CPdfParser& parser, int32_t /*value*/) { OnOtherToken(parser); }

        /// An integer that needs more than 32 bits but fits 64. A handler that keeps no such integers gets it as a
        /// real.
        virtual void OnLongInteger(CPdfParser& parser, int64_t value) { OnReal(parser, double(value)); }

        /// Always finite. Also a whole number beyond 64 bits.
        virtual void OnReal(CPdfParser& parser, double /*value*/) { OnOtherToken(parser); }
        virtual void OnBoolean(CPdfParser& parser, bool /*value*/) { OnOtherToken(parser); }
        virtual void OnNull(CPdfParser& parser) { OnOtherToken(parser); }
        virtual void OnString(CPdfParser& parser, std::string_view /*bytes*/) { OnOtherToken(parser); }
        virtual void OnArrayOpen(CPdfParser& parser) { OnOtherToken(parser); }
        virtual void OnArrayClose(CPdfParser& parser) { OnOtherToken(parser); }
        virtual void OnDictionaryOpen(CPdfParser& parser) { OnOtherToken(parser); }
        virtual void OnDictionaryClose(CPdfParser& parser) { OnOtherToken(parser); }

        /// Raw bytes, never none; `final` on the chunk that uses up the pass-through count.
        virtual void OnStreamChunk(CPdfParser& parser, TPdfBytes /*data*/, bool /*final*/) { OnOtherToken(parser); }
        virtual void OnExpressionOpen(CPdfParser& parser) { OnOtherToken(parser); }
        virtual void OnExpressionClose(CPdfParser& parser) { OnOtherToken(parser); }

        /// The data ended between tokens with no bracket open, or among raw bytes.
        virtual void OnEnd(CPdfParser&) {}

    protected:
        ~IDataHandler() = default;

        /// Gets every token whose callback is not overridden. Stops the parser with Unexpected.
        virtual void OnOtherToken(CPdfParser& parser);
    };

    /// The pass-through count of a handler that finds the end of the raw bytes itself; see EndPassThrough.
    static constexpr uint64_t kUntilEnded = UINT64_MAX;

    /// Without a handler the tokens are dropped. The handler may be changed from inside a callback.
    explicit CPdfParser(IDataHandler* handler = nullptr) { SetDataHandler(handler); }
    void SetDataHandler(IDataHandler* handler);

    /// Hands the next `count` bytes to OnStreamChunk. After a keyword they begin with the byte that ended it.
    void SetPassThrough(uint64_t count) { m_passThrough = count; }

    /// From inside OnStreamChunk: the raw bytes are over, and the last `unusedCount` of this chunk are read again.
    void EndPassThrough(size_t unusedCount)
    {
        m_passThrough = 0;
        m_unusedCount = unusedCount;
    }

    /// True while more data is wanted; false once stopped, and after the final chunk.
    bool Parse(TPdfBytes data, bool final)
    {
        size_t consumed = 0;
        return Tokenize(data, final, consumed);
    }

    /// As Parse. After a stop `consumed` counts the bytes up to the end of the last token.
    bool Tokenize(TPdfBytes data, bool final, size_t& consumed);

    /// Ends the work for good: no callback follows. Stopping without an error keeps an earlier one.
    void Stop(TPdfError error = TPdfError::None)
    {
        m_stopped = true;
        if (Failed(error))
            m_error = error;
    }

    /// Stops when the result is a failure, and answers whether it was a success.
    bool Check(TPdfError result)
    {
        if (Failed(result)) [[unlikely]]
            Stop(result);
        return Succeeded(result);
    }

    TPdfError GetError() const { return m_error; }

private:
    using TCursor = const uint8_t*;

    /// The kind of token that is being collected.
    enum class TPending : uint8_t { None, Regular, Name, LiteralString, HexString, LessThan, GreaterThan };

    /// What an escape sequence, or a hexadecimal string's byte, has seen so far.
    enum class TEscape : uint8_t { None, Begun, OneDigit, TwoDigits, CarriageReturn, LineFeed };

    // Each consumes what it can of [at, end) and answers where it ended.
    TCursor PassThrough(TCursor at, TCursor end);
    TCursor SkipComment(TCursor at, TCursor end);
    TCursor ReadTokens(TCursor at, TCursor end);
    TCursor ReadNumber(TCursor at, TCursor end);
    TCursor ReadDelimiter(TCursor at, TCursor end);
    TCursor ContinueToken(TCursor at, TCursor end);
    TCursor ContinueRegular(TCursor at, TCursor end);
    TCursor ContinueName(TCursor at, TCursor end);
    TCursor ContinueNameEscape(TCursor at);
    TCursor ContinueLiteralString(TCursor at, TCursor end);
    TCursor ContinueStringEscape(TCursor at);
    TCursor ContinueHexString(TCursor at, TCursor end);
    TCursor ContinueAngleBracket(TCursor at);

    void BeginToken(TPending kind);
    bool EndToken(TCursor from, TCursor to, std::string_view& token);
    TCursor SuspendToken(TCursor from, TCursor to, TCursor end);
    void AddHexDigit(int digit);
    bool Close(uint64_t& depth);
    void DeliverRegular(std::string_view token);
    void EndData();

    IDataHandler* m_handler;
    uint64_t m_passThrough = 0;
    size_t m_unusedCount = 0;
    TPdfError m_error = TPdfError::None;
    bool m_stopped = false;
    bool m_inComment = false;
    TPending m_pending = TPending::None;
    TEscape m_escape = TEscape::None;
    uint8_t m_escapeValue = 0;
    uint64_t m_stringDepth = 0;
    uint64_t m_arrayDepth = 0;
    uint64_t m_dictionaryDepth = 0;
    uint64_t m_expressionDepth = 0;
    CPdfByteVector m_token;
};
