/*
 * Throws from a named function that is never inlined, then checks what the caught exception
 * carries: its message, its class and stack frames that name the raiser.
 */
#include "exceptions.h"
#include "stacktrace.h"

#include <gtest/gtest.h>

#include <string>

// External linkage, so that the symbol table names it in a stack frame.
[[gnu::noinline]] void RaiseDeep() { throw EWriteError("Stream write error"); }

namespace {

TEST(Exception, CarriesMessageAndClass) {
    try {
        RaiseDeep();
        FAIL();
    } catch (const EStreamError &E) {
        EXPECT_EQ(E.Message(), "Stream write error");
        EXPECT_STREQ(E.what(), "Stream write error");
        // The catch is by base reference, so these casts show that the thrown class was kept.
        EXPECT_NE(dynamic_cast<const EWriteError *>(&E), nullptr);
        EXPECT_EQ(dynamic_cast<const EFCreateError *>(&E), nullptr);
    }
}

TEST(Exception, FramesNameTheRaisingFunction) {
    try {
        RaiseDeep();
        FAIL();
    } catch (const Exception &E) {
        auto Lines = Base::DescribeFrames(E.Frames());
        ASSERT_FALSE(Lines.empty());
        bool Named = false;
        for (const auto &Line : Lines) {
            // rfind with position 0 matches only at the start, so each line must begin with "$".
            EXPECT_EQ(Line.rfind("$", 0), 0u) << Line;
            Named = Named || Line.find("RaiseDeep") != std::string::npos;
        }
        EXPECT_TRUE(Named) << "no frame names RaiseDeep:\n" << testing::PrintToString(Lines);
    }
}

} // namespace
