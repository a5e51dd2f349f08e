// The component layer's checked cast.
#include "classes.h"

#include <gtest/gtest.h>

namespace {

struct Shape : TObject {};
struct Square : Shape {};
struct Tinted : Square {};
struct Other : TObject {};

// An object whose class is exactly the one asked for, one derived from it at one or two removes,
// and anything else.
TEST(As, AcceptsTheClassAndItsDescendantsOnly) {
    Shape S;
    Square Q;
    Tinted T;
    Other O;
    EXPECT_EQ(&Forms::As<Shape>(&S), &S);
    EXPECT_EQ(&Forms::As<Shape>(&Q), &Q);
    EXPECT_EQ(&Forms::As<Shape>(&T), &T);
    EXPECT_EQ(&Forms::As<Square>(&T), &T);
    EXPECT_EQ(&Forms::As<TObject>(&O), &O);

    struct Refused {
        const char *What;
        TObject *Object;
    };
    const Refused Cases[] = {{"a base of the class", &S}, {"an unrelated class", &O}, {"no object", nullptr}};
    for (const Refused &C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_THROW(Forms::As<Square>(C.Object), EInvalidCast);
    }
}

} // namespace
