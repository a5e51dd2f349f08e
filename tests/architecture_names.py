"""Keeps the names of docs/architecture.md true: every file, folder, class and function that the page
names in backticks exists where the page says.

    architecture_names.py SOURCE_DIR

- A file or folder (a name with a "/" or a source file's extension) exists: relative to the
  checkout, to a library of src/ (`include/inifile.h`), or to the folder that its section's heading
  names (`### Inside the store: \\`src/ini/\\``); a bare file name elsewhere lies somewhere under src/.
- A class, function or member (`TRewrite::Write`, `Dispatch`, `TComposed`) is defined or declared
  where the page places it, with its place in backticks right after it: "`Name` (`file`",
  "`Name` in `file`" or "`Name`, `file`". A file's place takes in its header or source of the same
  name. A name without a place is looked up under src/.
- `Class::Member`: the class's body declares the member, or a definition `Class::Member` exists.
Spans that are neither (system calls, flags, keys of the layout file, code) are not checked.
"""
import os
import re
import sys

SOURCE = os.path.abspath(sys.argv[1])
PAGE = os.path.join(SOURCE, "docs", "architecture.md")
SRC = os.path.join(SOURCE, "src")
EXTENSIONS = (".cpp", ".h", ".c", ".py", ".sh", ".md", ".cmake", ".txt", ".xbm", ".xpm")
# Names in backticks that are data, not code: the key of a tile in the layout file.
NOT_CODE = {"Client3"}
# A name of the code: a class or namespace and a member, a class (T and a capital), or a name that
# begins with a capital followed by a lower-case letter (the C library's calls and flags do not).
CODE_NAME = re.compile(r"[A-Z]\w*::\w+|T[A-Z]\w*|[A-Z][a-z]\w*")

problems = []


def source_files(under):
    if os.path.isfile(under):
        return [under]
    found = []
    for root, _, files in os.walk(under):
        found += [os.path.join(root, f) for f in files if f.endswith((".cpp", ".h", ".c"))]
    return sorted(found)


def is_path(span):
    return "/" in span or span.endswith(EXTENSIONS)


def resolve_path(span, folder):
    """The paths that a file or folder span of the page may stand for, those that exist."""
    candidates = [os.path.join(SOURCE, span)]
    if folder:
        candidates.append(os.path.join(SOURCE, folder, span))
    if "/" in span.rstrip("/"):
        candidates += [os.path.join(SRC, library, span) for library in sorted(os.listdir(SRC))]
    elif not folder:
        for root, dirs, files in os.walk(SRC):
            if span.rstrip("/") in files + dirs:
                candidates.append(os.path.join(root, span))
    return [c for c in candidates if os.path.exists(c.rstrip("/")) and (not span.endswith("/") or os.path.isdir(c))]


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def class_body(text, name):
    """The text between the braces of the definition of class, struct or namespace `name`."""
    for match in re.finditer(r"\b(?:class|struct|namespace)\s+" + re.escape(name) + r"\b[^;{]*\{", text):
        depth, at = 1, match.end()
        while depth and at < len(text):
            depth += {"{": 1, "}": -1}.get(text[at], 0)
            at += 1
        yield text[match.end():at - 1]


KEYWORDS = {"return", "else", "case", "throw", "delete", "new", "co_return", "goto", "do"}


def declares(text, name):
    """Whether the text defines or declares `name`: a class, struct, enum or namespace of that name,
    a function with a return type before it, or a member or variable with its type before it."""
    if re.search(r"\b(?:class|struct|enum(?:\s+class)?|namespace|using)\s+" + re.escape(name) + r"\b", text):
        return True
    typed = re.compile(r"^[ \t]*(?:(?:static|inline|virtual|constexpr|explicit|friend|extern)\s+)*"
                       r"(?:template\s*<[^>]*>\s*)?([A-Za-z_][\w:<>,]*)(?:\s*[*&]+\s*|\s+)"
                       r"(?:\w+::)*" + re.escape(name) + r"\s*[(;={\[]", re.M)
    return any(m.group(1) not in KEYWORDS for m in typed.finditer(text))


def defined(name, files):
    texts = {f: strip_comments(open(f, encoding="utf-8", errors="replace").read()) for f in files}
    if "::" in name:
        owner, member = name.split("::")
        for text in texts.values():
            if re.search(r"\b" + re.escape(owner) + r"::" + re.escape(member) + r"\s*\(", text):
                return True
            if any(declares(body, member) for body in class_body(text, owner)):
                return True
        return False
    return any(declares(text, name) for text in texts.values())


def place_files(place, folder):
    """The source files a place of the page stands for: a file with its header or source of the same
    name, or every source file of a folder."""
    files = []
    for path in resolve_path(place, folder):
        if os.path.isdir(path):
            files += source_files(path)
        else:
            stem = os.path.splitext(path)[0]
            files += [p for p in (stem + ".h", stem + ".cpp", stem + ".c") if os.path.exists(p)]
    return files


def check():
    text = open(PAGE, encoding="utf-8").read()
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    # Paragraphs as one line each (a place may follow its name on the next line), table rows alone.
    paragraphs, folder, lines = [], None, []
    for line in prose.splitlines() + [""]:
        if not line.strip() or line.startswith(("#", "|")) or (lines and lines[-1].startswith("|")):
            if lines:
                paragraphs.append((folder, " ".join(lines)))
            lines = []
        if line.startswith("#"):
            named = re.findall(r"`([^`]+/)`", line)
            folder = named[0] if named else None
        if line.strip():
            lines.append(line.strip())
    for folder, line in paragraphs:
        spans = list(re.finditer(r"`([^`]+)`", line))
        for index, match in enumerate(spans):
            span = match.group(1)
            if is_path(span):
                if not resolve_path(span, folder):
                    problems.append(f"the file or folder `{span}` does not exist"
                                    + (f" (looked in {folder} too)" if folder else ""))
                continue
            if span in NOT_CODE or not CODE_NAME.fullmatch(span):
                continue
            place = None
            if index + 1 < len(spans):
                between = line[match.end():spans[index + 1].start()]
                following = spans[index + 1].group(1)
                if is_path(following) and re.fullmatch(r"\s*\(|\s+in\s+|,\s*", between):
                    place = following
            files = place_files(place, folder) if place else source_files(SRC)
            if place and not files:
                continue  # the place itself is reported as a missing file
            if not defined(span, files):
                where = f"`{place}`" if place else "src/"
                problems.append(f"`{span}` is not defined in {where}, where the page names it")


check()
if problems:
    print(f"{len(problems)} name(s) of docs/architecture.md not found where the page says:")
    for problem in problems:
        print("  " + problem)
    sys.exit(1)
print("every name of docs/architecture.md is where the page says")
