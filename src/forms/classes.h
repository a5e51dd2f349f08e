// The object model of the component layer: objects, owners, events and rectangles.
//
// The layer's component classes, their events and the functions that go with them (TObject,
// TControl, TForm, TButton, TMouseEvent, TRect, crDrag, ReleaseCapture, ShowMessage, Application, ...)
// are global, under the names that the program's window uses; what the layer is built of is in the
// namespace Forms (and what differs between the toolkits in Toolkit).
#pragma once

#include "exceptions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

namespace Forms {

// Raises EInvalidCast unless `Object` is a `T`.
template <class T> T &As(TObject *Object) {
    if (auto *Typed = dynamic_cast<T *>(Object))
        return *Typed;
    throw EInvalidCast("Invalid type cast");
}

} // namespace Forms

// A component may own others: owned components are destroyed with their owner, in reverse order of
// insertion, unless they are destroyed earlier through DestroyComponent.
class TComponent : public TObject {
public:
    TComponent() = default;
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    // Takes ownership of `Component` and returns it.
    template <class T> T *InsertComponent(std::unique_ptr<T> Component) {
        T *Raw = Component.get();
        FComponents.push_back(std::move(Component));
        return Raw;
    }
    // Destroys a component this one owns; anything else is left alone.
    void DestroyComponent(TComponent *Component);
    // Only the tests ask it, and it stays: nothing else tells that a form owns its tiles and no more.
    int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }

private:
    std::vector<std::unique_ptr<TComponent>> FComponents;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };

// Modifier keys and mouse buttons held during an event.
enum TShiftStateFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

using TMouseEvent =
    std::function<void(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y)>;

// A rectangle in 64-bit coordinates, so that any rectangle of 32-bit positions and sizes is exact.
// Right and Bottom are exclusive.
struct TRect {
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    bool Contains(int64_t X, int64_t Y) const noexcept {
        return X >= Left && X < Right && Y >= Top && Y < Bottom;
    }
    TRect Intersect(const TRect &Other) const noexcept;
    bool operator==(const TRect &) const = default;
};

namespace Forms {

// A 64-bit coordinate in 32 bits: clamped to the range of int32_t.
inline int32_t Narrow(int64_t Value) noexcept {
    return static_cast<int32_t>(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// An event handler that calls the method `Method` of `Self`.
template <class C, class... A> std::function<void(A...)> MethodOf(C *Self, void (C::*Method)(A...)) {
    return [Self, Method](A... Args) { (Self->*Method)(Args...); };
}

} // namespace Forms
