"""Keeps the documentation's shell commands true: every command of the ```sh blocks of README.md,
CONTRIBUTING.md and of each page in docs/ must name a program that exists, and what a command selects must exist in
this build.

    readme_commands.py SOURCE_DIR BUILD_DIR

The directory `build/` in the pages stands for BUILD_DIR. What each kind of command must satisfy:
- the program is a script or build product of the checkout, or a tool on PATH; never sudo, which
  Debian does not have for root (scripts/deps.sh picks it only where it is needed);
- a script of the checkout is executable and its shell syntax is sound;
- `ctest` passes --no-tests=error, so that a build without tests fails the run instead of passing
  it with "No tests were found", and its -R/-L select at least one registered test (this holds for a
  `ctest ...` quoted in the text as well);
- `cmake -S . -B DIR ...` configures (into a scratch directory), and `cmake --build DIR --target T`
  names targets that configuration has;
- a test program given `--gtest_filter` lists at least one test for it (run as written, plus
  --gtest_list_tests);
- `fuzz/run.sh` names fuzz targets that exist.
The README must hold commands. A relative link of any page leads to a file, and a link to a
heading (`page.md#heading`) to a heading of that page.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
scratch = tempfile.mkdtemp(prefix="roomlayout-readme-")
configured = {}  # build directory of the pages -> scratch build directory configured like it
configured_with = set()  # the arguments of each configuration made
problems = []


def blocks(text):
    return re.findall(r"^```(?:sh|bash|shell)\n(.*?)^```", text, re.S | re.M)


def inline_commands(text):
    """The ctest commands quoted in the text outside the blocks, as (line, words)."""
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    for quoted in re.findall(r"`(ctest [^`]+)`", prose):
        yield quoted, shlex.split(quoted)


def without_environment(words):
    """The command that `env` and NAME=value assignments in front of it run."""
    if words and words[0] == "env":
        words = words[1:]
    while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
        words = words[1:]
    return words


def commands(block):
    """The simple commands of a block: lists of words, split at &&, ||, ; and |."""
    for line in block.splitlines():
        lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|")
        lexer.whitespace_split = True
        lexer.commenters = "#"
        words = []
        for word in lexer:
            if word in ("&&", "||", ";", "|", "&"):
                if words:
                    yield line, words
                words = []
            else:
                words.append(word)
        if words:
            yield line, words


def build_path(path):
    """A path under the pages' build/ as a path in this build, else None."""
    parts = path.split("/", 1)
    if parts[0] == "build":
        return os.path.join(BUILD, parts[1]) if len(parts) > 1 else BUILD
    return None


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, cwd=SOURCE, timeout=600, **kw)


def check_program(line, word):
    if word == "sudo":
        problems.append(f"{line!r}: sudo is not there for root on Debian; run the command as root, "
                        "or through a script that picks sudo only where it is needed")
        return False
    if "/" in word:
        built = build_path(word)
        path = built or os.path.join(SOURCE, word)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            problems.append(f"{line!r}: {word} is no executable file" + (" of this build" if built else ""))
            return False
        if not built and open(path, "rb").read(2) == b"#!":
            r = run(["bash", "-n", path])
            if r.returncode != 0:
                problems.append(f"{line!r}: {word} has a shell syntax error: {r.stderr.strip()}")
        return True
    if not shutil.which(word):
        problems.append(f"{line!r}: {word} is not installed (is it in scripts/deps.sh?)")
        return False
    return True


def option(words, *names):
    """The values of an option, given as "-R P", "-RP" or "--name=P"."""
    values = []
    for i, w in enumerate(words):
        for name in names:
            if w == name and i + 1 < len(words):
                values.append(words[i + 1])
            elif w.startswith(name + "=") or (len(name) == 2 and w.startswith(name) and len(w) > 2):
                values.append(w[len(name) + (w[len(name)] == "="):])
    return values


def check_ctest(line, words):
    if "--no-tests=error" not in words:
        problems.append(f"{line!r}: lacks --no-tests=error: a build without tests would pass it, "
                        "saying only \"No tests were found\"")
    test_dir = option(words, "--test-dir")
    where = build_path(test_dir[0]) if test_dir else None
    if not where:
        return
    select = [w for pair in zip(words, words[1:]) if pair[0] in ("-R", "-L", "-E", "-LE") for w in pair]
    r = run(["ctest", "--test-dir", where, "-N", *select])
    total = re.search(r"Total Tests: (\d+)", r.stdout)
    if r.returncode != 0 or not total or int(total.group(1)) == 0:
        problems.append(f"{line!r}: selects no test ({' '.join(select)}):\n{r.stdout}{r.stderr}")


def check_cmake(line, words):
    if "-S" in words and "-B" in words:
        given = words[words.index("-B") + 1]
        args = list(words[1:])
        target = os.path.join(scratch, given.replace("/", "_"))
        args[args.index("-B") + 1] = target
        if configured.get(given) == target and tuple(args) in configured_with:
            return  # configured in the same way by an earlier line
        configured_with.add(tuple(args))
        r = run(["cmake", *args])
        if r.returncode != 0:
            problems.append(f"{line!r}: does not configure:\n{r.stdout[-2000:]}{r.stderr[-4000:]}")
        else:
            configured[given] = target
    elif "--build" in words:
        given = words[words.index("--build") + 1]
        targets = option(words, "--target", "-t")
        where = configured.get(given)
        if not targets or not where:
            return
        known = run(["cmake", "--build", where, "--target", "help"]).stdout
        for t in targets:
            if not re.search(rf"^\.\.\. {re.escape(t)}(\s|$)", known, re.M):
                problems.append(f"{line!r}: the build has no target {t}")


def check_gtest(line, words):
    args = [build_path(w) or (os.path.join(SOURCE, w) if "/" in w else w) for w in words]
    r = run([*args, "--gtest_list_tests"])
    listed = [l for l in r.stdout.splitlines() if l.startswith("  ")]
    if r.returncode != 0 or not listed:
        problems.append(f"{line!r}: lists no test:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")


def check_fuzz(line, words):
    names = [w for w in words[1:] if not re.fullmatch(r"--runs|\d+", w)]
    for name in names:
        if not os.path.isfile(os.path.join(SOURCE, "fuzz", f"fuzz_{name}.cpp")):
            problems.append(f"{line!r}: there is no fuzz target {name}")


def pages():
    """README.md, CONTRIBUTING.md and the pages of docs/, as (name relative to SOURCE, text)."""
    names = ["README.md", "CONTRIBUTING.md"]
    docs = os.path.join(SOURCE, "docs")
    if os.path.isdir(docs):
        names += sorted(f"docs/{n}" for n in os.listdir(docs) if n.endswith(".md"))
    for name in names:
        with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
            yield name, f.read()


def anchor(heading):
    """The anchor that a Markdown heading gets: lower case, spaces as hyphens, no punctuation but
    hyphens and underscores."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links(name, text):
    """Every relative link of a page leads to a file, and its #part to a heading there."""
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"[a-z]+:", target):
            continue  # a link to elsewhere
        path, _, part = target.partition("#")
        file = os.path.normpath(os.path.join(SOURCE, os.path.dirname(name), path)) if path \
            else os.path.join(SOURCE, name)
        if not os.path.isfile(file):
            problems.append(f"{name}: the link {target} leads to no file")
        elif part and file.endswith(".md"):
            with open(file, encoding="utf-8") as f:
                body = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
            headings = {anchor(h) for h in re.findall(r"^#+ (.*)$", body, re.M)}
            if part not in headings:
                problems.append(f"{name}: the link {target} leads to no heading of "
                                f"{os.path.relpath(file, SOURCE)}")


def check_page(name, text):
    """Checks the commands of one page; returns how many it found."""
    first = len(problems)
    seen = 0
    for block in blocks(text):
        for line, words in commands(block):
            seen += 1
            words = without_environment(words)
            if not words:
                continue
            if not check_program(line, words[0]):
                continue
            program = os.path.basename(words[0])
            if program == "ctest":
                check_ctest(line, words)
            elif program == "cmake":
                check_cmake(line, words)
            elif program == "run.sh" and words[0].startswith("fuzz/"):
                check_fuzz(line, words)
            elif any(w.startswith("--gtest_filter") for w in words):
                check_gtest(line, words)
    for line, words in inline_commands(text):
        seen += 1
        check_ctest(line, words)
    problems[first:] = [f"{name}: {p}" for p in problems[first:]]
    check_links(name, text)
    return seen


def main():
    seen = {name: check_page(name, text) for name, text in pages()}
    shutil.rmtree(scratch, ignore_errors=True)
    if seen["README.md"] == 0:
        problems.append("README.md: has no ```sh block with commands")
    for p in problems:
        print(p, file=sys.stderr)
    print(", ".join(f"{name}: {n}" for name, n in seen.items()))
    print(f"{sum(seen.values())} commands checked in {len(seen)} pages, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
