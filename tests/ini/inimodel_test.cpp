// The model's bound of its composed size: a save composes its content once, as it writes it, and
// counts it first only where the bound passes the size limit. A bound below the composed size would
// let a content past the limit be written; so every model, whatever its file and writes, composes
// to no more bytes than its bound.
#include "ini_test_support.h"
#include "rewrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

// What the store is built of, tested here.
using namespace Ini;

using namespace std::string_literals;

namespace {

TFileBytes BytesOf(const std::string &Text) {
    TFileBytes Bytes;
    Bytes.Data.reset(new char[Text.size() + 1]);
    std::memcpy(Bytes.Data.get(), Text.data(), Text.size());
    Bytes.Size = Text.size();
    return Bytes;
}

uint64_t ComposedSize(const TIniModel &Model) {
    uint64_t Size = 0;
    Model.Compose(true, [&](std::string_view Piece) { Size += Piece.size(); }, [&] { ++Size; });
    return Size;
}

// Files whose lines compose to more than they hold (nameless entries gain "=", sections an empty
// line, a last line its LF) or less (blanks around "=", CR LF), and writes of every kind.
TEST(ComposedSize, NeverPassesTheBound) {
    const std::vector<std::string> Files = {
        "",
        "a",
        "[S]",
        "[S]\na\nb\nc",
        "[]\n[]\n[]",
        "\xEF\xBB\xBF[S]\r\nk  =  v\r\n;c\r\n",
        "; top\nname=value\n[A]\n[;b]\nk=1\n[B]\nz\n=\n",
        "[S]\r=\r=\r=\ra\ra",
        "[S]\n" + std::string(300, 'x') + "\n\0\n[T]"s, // a NUL line is blank
    };
    std::mt19937 Random(20261218);
    const auto Text = [&](size_t Longest) { return RandomText(Random, "[];= \t\r\nabAB", Longest); };
    for (int Case = 0; Case < 400; ++Case) {
        const std::string File = Case < static_cast<int>(Files.size()) ? Files[Case] : Text(80);
        TRewrite Rewrite(BytesOf(File));
        const auto Check = [&](const char *When) {
            const TIniModel &Model = Rewrite.Model();
            EXPECT_LE(ComposedSize(Model), Model.Bound()) << When << ", file " << testing::PrintToString(File);
        };
        Check("as loaded");
        for (int Write = 0; Write < 6; ++Write) {
            const std::string Section = Random() % 3 ? "S" : Text(3), Ident = Random() % 3 ? "k" : Text(3);
            Rewrite.Write({Section, Ident, Text(5)});
            Check("after a write");
            if (Random() % 2) {
                Rewrite.ReadBackWrites();
                Check("read back");
            }
        }
        Rewrite.ReadBackSaved();
        Check("after the rewrite");
    }
}

} // namespace
