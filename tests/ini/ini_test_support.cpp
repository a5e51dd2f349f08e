/*
 * Gives the INI store tests their scratch files, flat copies of a store's model, and a way to turn
 * exceptions and the outcome of child processes into plain text. Raised maps an exception to a
 * string and RunInChild carries a string from a forked process to its parent over a pipe, so a
 * test can call the first inside the second and compare the result in the parent. BecomeUser
 * changes the whole process for good, so it has to run in such a child. A TTempDir must outlive
 * the use of the files made in it.
 */
#include "ini_test_support.h"

#include "exceptions.h"
#include "inifile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

TTempDir::TTempDir() {
    const char *Base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so it needs a writable
    // string, and the path is known only after the call.
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/roomlayout-ini-XXXXXX";
    if (!::mkdtemp(Template.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    FPath = Template;
}

TTempDir::~TTempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

std::string ReadBytes(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + Path);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteBytes(const std::string &Path, std::string_view Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out.flush())
        throw std::runtime_error("cannot write " + Path);
}

std::vector<std::string> Listing(const std::string &Dir) {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator(Dir))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

TModel ModelOf(const TIniFile &Ini) {
    TModel Model;
    for (const TIniFileSection &Section : Ini.Sections()) {
        TEntries Entries;
        for (const TIniFileKey &Key : Section.KeyList)
            Entries.emplace_back(Key.Ident, Key.Value);
        Model.emplace_back(Section.Name, std::move(Entries));
    }
    return Model;
}

std::string RandomText(std::mt19937 &Random, std::string_view Alphabet, size_t Longest) {
    // Both bounds of the distribution are inclusive: a `Longest` of 3 gives 0 to 3 bytes.
    // `Alphabet` must not be empty, as size() - 1 would wrap round.
    std::string Result(std::uniform_int_distribution<size_t>(0, Longest)(Random), ' ');
    for (char &Byte : Result)
        Byte = Alphabet[std::uniform_int_distribution<size_t>(0, Alphabet.size() - 1)(Random)];
    return Result;
}

std::string Raised(const std::function<void()> &Call) {
    try {
        Call();
        return {};
    } catch (const EFOpenError &E) {
        return "EFOpenError: " + E.Message();
    } catch (const EFCreateError &E) {
        return "EFCreateError: " + E.Message();
    } catch (const EWriteError &E) {
        return "EWriteError: " + E.Message();
    } catch (const EInOutError &E) {
        return "EInOutError: " + E.Message();
    } catch (const Exception &E) {
        return "Exception: " + E.Message();
    }
}

std::string RunInChild(const std::function<std::string()> &Body) {
    int Pipe[2];
    if (::pipe(Pipe) < 0)
        throw std::runtime_error("pipe failed");
    const pid_t Child = ::fork();
    if (Child < 0)
        throw std::runtime_error("fork failed");
    if (Child == 0) {
        ::close(Pipe[0]);
        std::string Report;
        try {
            Report = Body();
        } catch (const std::exception &E) {
            Report = std::string("raised ") + E.what();
        }
        for (std::string_view Rest = Report; !Rest.empty();) {
            const ssize_t Written = ::write(Pipe[1], Rest.data(), Rest.size());
            if (Written <= 0)
                break;
            Rest.remove_prefix(static_cast<size_t>(Written));
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    // The pipe is drained before the wait: a child with a report larger than the pipe holds would
    // block in write and never exit. The end of the data comes only once no write end is open,
    // hence the close just above.
    std::string Report;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            break;
        Report.append(Buffer, static_cast<size_t>(Got));
    }
    ::close(Pipe[0]);
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return "died (status " + std::to_string(Status) + ") after: " + Report;
    return Report;
}

std::string BecomeUser(uid_t Uid) {
    if (::geteuid() != 0)
        return "SKIP the tests need root, to act as two users";
    // The user id goes last, because dropping groups and changing the group still need root.
    if (::setgroups(0, nullptr) < 0 || ::setgid(Uid) < 0 || ::setuid(Uid) < 0)
        return "SKIP cannot become user " + std::to_string(Uid);
    return {};
}
