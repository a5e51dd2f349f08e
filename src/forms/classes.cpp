/*
 * Destroys owned components, singly or with their owner, and intersects rectangles.
 */
#include "classes.h"

#include <algorithm>
#include <utility>

TComponent::~TComponent() {
    // A vector's own destructor promises no order.
    while (!FComponents.empty())
        FComponents.pop_back();
}

void TComponent::DestroyComponent(TComponent *Component) {
    auto Found = std::find_if(FComponents.begin(), FComponents.end(),
                              [Component](const auto &Owned) { return Owned.get() == Component; });
    if (Found == FComponents.end())
        return;
    // Take it out of the list first, so that its destructor sees a consistent owner.
    std::unique_ptr<TComponent> Doomed = std::move(*Found);
    // The slot is null by now; Doomed destroys the component on return.
    FComponents.erase(Found);
}

TRect TRect::Intersect(const TRect &Other) const noexcept {
    TRect R{std::max(Left, Other.Left), std::max(Top, Other.Top), std::min(Right, Other.Right),
            std::min(Bottom, Other.Bottom)};
    // Edges 0..10 and 10..20 give Left 10 and Right 10: empty, so all zeros.
    return R.IsEmpty() ? TRect{} : R;
}
