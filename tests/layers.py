"""The program's layers, read from its includes.

A module is a source file with its header (x.h and x.cpp are one). Each library of src/ may include
only the libraries below it:

    src/            the program: unit1 and main, over everything
    src/forms/      the component layer, on GTK: knows nothing of rooms, files or text conversion
    src/ini/        the INI store: knows no GTK
    src/text/       the integer text conversion: knows no GTK
    src/base/       exceptions, stack traces and string lists, under all

No module of src/ includes itself back through others: the includes make no circle.

    python3 tests/layers.py SRC_DIR
"""
import os
import re
import sys

MAY_USE = {
    "base": {"base"},
    "text": {"text", "base"},
    "ini": {"ini", "text", "base"},
    "forms": {"forms", "base"},
}
# System headers of the toolkit, which only the component layer and the program may include.
TOOLKIT = re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|atk|cairo|pango|X11)[/.-]")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def library_of(path, src):
    parts = os.path.relpath(path, src).split(os.sep)
    return parts[0] if len(parts) > 1 and parts[0] in MAY_USE else "program"


def module_of(path):
    return os.path.splitext(path)[0]


def read(src):
    """Every source file's quoted includes resolved to files of src/ (by name: header names are
    unique), and its system includes."""
    files = [os.path.join(d, f) for d, _, names in os.walk(src) for f in names
             if f.endswith((".h", ".cpp", ".c"))]
    by_name = {}
    for f in files:
        if f.endswith(".h"):
            by_name.setdefault(os.path.basename(f), []).append(f)
    doubled = {name: paths for name, paths in by_name.items() if len(paths) > 1}
    if doubled:
        raise SystemExit(f"header names are not unique: {doubled}")
    includes = {}
    for f in files:
        with open(f, encoding="utf-8") as text:
            found = INCLUDE.findall(text.read())
        local = [by_name[os.path.basename(name)][0] for kind, name in found
                 if kind == '"' and os.path.basename(name) in by_name]
        system = [name for kind, name in found if kind == "<"]
        includes[f] = (local, system)
    return includes


def circles(edges):
    """The strongly connected components of more than one module (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main(src):
    src = os.path.abspath(src)
    includes = read(src)
    faults = []
    edges = {}
    for f, (local, system) in sorted(includes.items()):
        library = library_of(f, src)
        name = os.path.relpath(f, src)
        for target in local:
            used = library_of(target, src)
            if library != "program" and used not in MAY_USE[library]:
                faults.append(f"{name} ({library}) includes {os.path.relpath(target, src)} ({used})")
            if module_of(target) != module_of(f):
                edges.setdefault(module_of(f), set()).add(module_of(target))
        if library in ("base", "text", "ini"):
            faults += [f"{name} ({library}) includes the toolkit's <{s}>" for s in system if TOOLKIT.match(s)]
    for component in circles(edges):
        faults.append("modules that include each other in a circle: " +
                      ", ".join(os.path.relpath(m, src) for m in component))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(includes)} files in {len({module_of(f) for f in includes})} modules: every library includes "
          f"only those below it, and no includes make a circle")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: layers.py SRC_DIR")
    sys.exit(main(sys.argv[1]))
