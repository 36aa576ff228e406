#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#define PDF_API __attribute__((visibility("default")))

/// The public API of Ostrelva PDF.
///
/// Objects are held by std::shared_ptr and keep alive whatever they need, so they may be released in any order.
/// Dispose releases the engine's object early; after it, members throw Error with Unexpected unless they say otherwise.
/// An object belongs to one thread, as a rule the user interface's, unless a member says otherwise. Members that can
/// fail throw Error; an empty pointer for a required object throws std::invalid_argument. Text is UTF-16, and page
/// numbers count from 0.
namespace PDF {

/// Lone surrogates pass through.
PDF_API std::string ToUtf8(std::u16string_view text);

/// Text that is not valid UTF-8 is read as Latin-1.
PDF_API std::u16string FromUtf8(std::string_view text);

/// Told the finished share of an operation, from 0 to 1, or -1 when its extent is unknown.
/// Called on the working thread. May be empty.
using Progress = std::function<void(float)>;

/// True for the enumerations that are sets of bits.
template <typename Enum>
inline constexpr bool kIsFlags = false;

template <typename Enum>
using IfFlags = std::enable_if_t<kIsFlags<Enum>, Enum>;

template <typename Enum>
constexpr IfFlags<Enum> operator|(Enum a, Enum b)
{
    return Enum(std::int64_t(a) | std::int64_t(b));
}

template <typename Enum>
constexpr IfFlags<Enum> operator&(Enum a, Enum b)
{
    return Enum(std::int64_t(a) & std::int64_t(b));
}

template <typename Enum>
constexpr IfFlags<Enum> operator^(Enum a, Enum b)
{
    return Enum(std::int64_t(a) ^ std::int64_t(b));
}

template <typename Enum>
constexpr IfFlags<Enum> operator~(Enum a)
{
    return Enum(~std::int64_t(a));
}

template <typename Enum>
constexpr IfFlags<Enum>& operator|=(Enum& a, Enum b)
{
    return a = a | b;
}

template <typename Enum>
constexpr IfFlags<Enum>& operator&=(Enum& a, Enum b)
{
    return a = a & b;
}

/// Whether every bit of `flag` is in `set`.
template <typename Enum>
constexpr bool HasFlag(Enum set, IfFlags<Enum> flag)
{
    return (set & flag) == flag;
}

/// The base of every API object: it has an identity, and so neither copies nor moves.
class PDF_API Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() = default;
    ~Object() = default;
};

}  // namespace PDF
