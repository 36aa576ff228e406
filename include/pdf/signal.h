#pragma once

#include "pdf/base.h"

#include <exception>
#include <map>
#include <vector>

namespace PDF {

/// The arguments of an event that has none.
struct EventArgs {};

/// An empty name stands for all properties.
struct PropertyChangedEventArgs {
    std::string PropertyName;
};

enum class CollectionChangedAction : std::int32_t { Add, Remove, Move, Reset };

/// An index that does not apply to the action is -1.
template <typename T>
struct CollectionChangedEventArgs {
    CollectionChangedAction Action = CollectionChangedAction::Reset;
    std::vector<T> Items;
    std::int32_t NewIndex = -1;
    std::int32_t OldIndex = -1;
};

/// An event. Its handlers run one after the other, in the order of connection, on the thread that raises it; they
/// may connect and disconnect handlers meanwhile, which takes effect the next time.
template <typename Sender, typename Args = EventArgs>
class Signal {
public:
    using Handler = std::function<void(Sender&, Args&)>;
    using Identifier = std::uint64_t;

    Identifier Connect(Handler handler)
    {
        mHandlers.emplace(++mLastIdentifier, std::move(handler));
        return mLastIdentifier;
    }

    void Disconnect(Identifier identifier) { mHandlers.erase(identifier); }

    /// A handler that throws does not stop the others; the first exception is thrown again at the end.
    void Raise(Sender& sender, Args& args) const
    {
        std::exception_ptr failure;
        for (const auto handlers = mHandlers; const auto& [identifier, handler] : handlers) {
            try {
                handler(sender, args);
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    void Raise(Sender& sender, Args&& args = {}) const { Raise(sender, args); }

private:
    std::map<Identifier, Handler> mHandlers;
    Identifier mLastIdentifier = 0;
};

}  // namespace PDF
