// Helpers of the INI store tests: scratch directories, whole-file bytes, child processes.
#pragma once

#include <functional>
#include <random>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniFile;

// A fresh directory under $TMPDIR (else /tmp), removed with all it holds at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    const std::string &Path() const noexcept { return FPath; }
    std::string operator/(std::string_view Name) const { return FPath + "/" + std::string(Name); }

private:
    std::string FPath;
};

// The bytes of a file; raises std::runtime_error when it cannot be read.
std::string ReadBytes(const std::string &Path);
// Creates or replaces a file with exactly these bytes; raises std::runtime_error on failure.
void WriteBytes(const std::string &Path, std::string_view Bytes);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> Listing(const std::string &Dir);

// A store's model, as plain values: each section's Name with the Ident and Value of its entries.
using TEntries = std::vector<std::pair<std::string, std::string>>;
using TModel = std::vector<std::pair<std::string, TEntries>>;
TModel ModelOf(const TIniFile &Ini);

// A text of up to `Longest` bytes, each drawn from `Alphabet`.
std::string RandomText(std::mt19937 &Random, std::string_view Alphabet, size_t Longest);

// What a call raised, as "EClass: message", or "" when it returned.
std::string Raised(const std::function<void()> &Call);

// Runs `Body` in a forked child and returns the text it returned, "raised ..." when it raised, or
// "died ..." when the child did not exit by itself. Bodies report through their text, not gtest.
std::string RunInChild(const std::function<std::string()> &Body);

// Two unprivileged users: nobody, and a second one with no name.
constexpr uid_t Nobody = 65534;
constexpr uid_t Other = 4321;

// In a forked child: gives up root for `Uid` (group the same number, no other groups). A reason to
// skip starting with "SKIP ", or "".
std::string BecomeUser(uid_t Uid);
