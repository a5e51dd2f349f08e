// Every event handler of the controls, menus and forms runs through Dispatch. Whatever a handler
// raises ends it at that point, and the program goes on: an EAbort silently, every other error
// through the error reporter, which the application makes its log and its error dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Forms {

// Reports an error that a handler raised: its message, and the stack frames where it was raised.
using TErrorReporter = std::function<void(const std::string &Message, const std::vector<void *> &Frames)>;

// Sets the error reporter; until one is set (or after it is unset with nullptr), an error's message
// goes to standard error.
void SetErrorReporter(TErrorReporter Reporter);

// Runs `Handler`, reporting whatever it raises.
void Dispatch(const std::function<void()> &Handler) noexcept;

// Runs the event handler `Event` (a control's OnClick, say) with `Args` through Dispatch, where one
// is set.
template <class TEvent, class... TArgs> void DispatchEvent(const TEvent &Event, const TArgs &...Args) noexcept {
    Dispatch([&] {
        if (Event)
            Event(Args...);
    });
}

} // namespace Forms
