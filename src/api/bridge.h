#pragma once

// What every class of the API uses to cross between its own types and the engine's.

#include "api/platform/debug_output.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"
#include "pdf/error.h"
#include "pdf/signal.h"
#include "pdf/values.h"

#include <cmath>
#include <filesystem>
#include <optional>

namespace PDF {

/// Throws for every code but None and Canceled. The exception says why when the engine noted a reason for this failure
/// on this thread (core/failure_note.h) since the last failure or BeginFileWork: the file that could not be opened,
/// created or moved, or the state that refused the call.
void Check(TPdfError error);

/// The same, but OperationCanceled for Canceled: for a call whose caller could not tell otherwise that it stopped.
void CheckCompleted(TPdfError error);

/// Starts a call that works on files: a reason that an earlier call left unreported is forgotten.
void BeginFileWork();

/// The same, with what the error is about, such as the index that is out of range.
void Check(TPdfError error, const std::string& about);

/// An argument that must not be empty.
template <typename T>
T& Required(const std::shared_ptr<T>& argument)
{
    if (!argument)
        throw std::invalid_argument("a required object is missing");
    return *argument;
}

/// The engine's object behind an API object that must not have been disposed.
template <typename Pointer>
auto& Alive(const Pointer& object)
{
    if (!object)
        throw Error(std::int32_t(ErrorCode::Unexpected), "the object has been disposed");
    return *object;
}

/// What every call that needs the document answers once it is closed.
inline const std::string kDocumentClosed = "the document is closed";

/// The engine's document behind an API object, which must be neither disposed nor closed.
template <typename Pointer>
auto& AliveAndOpen(const Pointer& document)
{
    auto& alive = Alive(document);
    if (alive.IsClosed())
        throw Error(std::int32_t(ErrorCode::Unexpected), kDocumentClosed);
    return alive;
}

/// One more reference to an engine object, in a form that a public header can hold without knowing the type.
template <typename T>
std::shared_ptr<T> Hold(T& object)
{
    return {PdfRetain(&object).Detach(), [](T* held) { held->Release(); }};
}

template <typename T, typename... Arguments>
CPdfAutoReleasePtr<T> MakeOrThrow(Arguments&&... arguments)
{
    CPdfAutoReleasePtr<T> object;
    Check(PdfCreate(object, std::forward<Arguments>(arguments)...));
    return object;
}

/// Runs application code on behalf of the engine, which no exception may reach. Unexpected when it throws.
template <typename Function>
TPdfError Guarded(Function function) noexcept
{
    try {
        function();
        return TPdfError::None;
    } catch (const std::exception& exception) {
        PdfDebugOutput(exception.what());
    } catch (...) {
        PdfDebugOutput("unknown exception");
    }
    return TPdfError::Unexpected;
}

/// Raises an event for the engine, unless its sender is gone.
template <typename Sender, typename Args>
void Notify(const std::weak_ptr<Sender>& sender, Signal<Sender, Args> Sender::*event,
            std::type_identity_t<Args> args = {})
{
    if (const std::shared_ptr<Sender> alive = sender.lock())
        PdfIgnore(Guarded([&] { (*alive.*event).Raise(*alive, args); }));
}

std::u16string ToEngine(const std::filesystem::path& path);
std::filesystem::path ToPath(std::u16string_view enginePath);

inline CPdfObjectIdentifier ToEngine(ObjectId id)
{
    return {id.Object(), id.Generation()};
}

inline ObjectId FromEngine(CPdfObjectIdentifier id)
{
    return {id.number, id.generation};
}

/// A coordinate or a scale of the API: InvalidArgument for one that is not finite, which no file can hold.
inline double ToFinite(double value)
{
    if (!std::isfinite(value))
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "a value that is not a finite number");
    return value;
}

inline std::optional<double> ToFinite(std::optional<double> value)
{
    return value ? std::optional(ToFinite(*value)) : std::nullopt;
}

inline void CheckFinite(std::initializer_list<double> values)
{
    for (const double value : values)
        ToFinite(value);
}

inline CPdfPoint ToEngine(Point point)
{
    CheckFinite({point.x, point.y});
    return {point.x, point.y};
}

inline Point FromEngine(CPdfPoint point)
{
    return {point.x, point.y};
}

inline CPdfRect ToEngine(const Rect& rect)
{
    return {rect.Left(), rect.Bottom(), rect.Right(), rect.Top()};
}

inline Rect FromEngine(const CPdfRect& rect)
{
    return {rect.left, rect.bottom, rect.right, rect.top};
}

inline Quadrilateral FromEngine(const CPdfQuadrilateral& q)
{
    return {FromEngine(q.corners[0]), FromEngine(q.corners[1]), FromEngine(q.corners[2]), FromEngine(q.corners[3])};
}

/// An index, offset or count of the API, which may not be negative: InvalidArgument for one that is.
inline size_t ToIndex(std::int32_t value)
{
    if (value < 0)
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "a negative index");
    return size_t(value);
}

inline CPdfMatrix ToEngine(const Matrix& m)
{
    CheckFinite({m.a, m.b, m.c, m.d, m.e, m.f});
    return {m.a, m.b, m.c, m.d, m.e, m.f};
}

inline Matrix FromEngine(const CPdfMatrix& m)
{
    return {m.a, m.b, m.c, m.d, m.e, m.f};
}

}  // namespace PDF
