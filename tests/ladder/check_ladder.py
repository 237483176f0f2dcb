#!/usr/bin/env python3
"""The project's static libraries form a ladder: each links only to libraries on rungs
below its own. Reads the link graph that `cmake --graphviz` writes for a fresh configure
of the source tree and fails on a link that climbs up (or sideways), on a cycle, on a
project library that has no rung yet (place a new library in RUNGS, lowest first), and on
a source file that includes a header of a library its own library does not link, and on
a transfer engine that reaches Qt, and on a library folder inside another library's folder
that does not build on it (the folders read as the ladder's floors)."""
import pathlib
import re
import subprocess
import sys
import tempfile

# Lowest first. Libraries on one rung do not link each other.
RUNGS = [
    ["zorv_protocols_core"],
    ["zorv_util", "zorv_zmodem", "zorv_xymodem", "zorv_kermit", "zorv_bplus"],
    ["zorv_results"],
    ["zorv_modem"],
    ["zorv_config"],
    ["zorv_modeminit", "zorv_transfer"],
    ["zorv_script"],
    ["zorv_platform"],
    ["zorv_app"],
    ["zorv_testsupport"],
    ["zorv_transfertest"],
]

# The transfer engines and their core are plain C++: nothing they link reaches Qt.
WITHOUT_QT = ["zorv_protocols_core", "zorv_zmodem", "zorv_xymodem", "zorv_kermit", "zorv_bplus"]


def read_graph(dot_text):
    """The static libraries (drawn as octagons) and every link between two nodes."""
    nodes = re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)",\s*shape\s*=\s*(\w+)', dot_text)
    names = {node: name for node, name, _ in nodes}
    libraries = [name for _, name, shape in nodes if shape == "octagon"]
    edges = set()
    for a, b in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', dot_text):
        edges.add((names[a], names[b]))
    return libraries, edges


def reachable(edges, start):
    """Every library `start` links, directly or through others."""
    seen, todo = set(), [start]
    while todo:
        node = todo.pop()
        for a, b in edges:
            if a == node and b not in seen:
                seen.add(b)
                todo.append(b)
    return seen


def problems(libraries, edges):
    rung = {name: level for level, names in enumerate(RUNGS) for name in names}
    found = []
    ours = sorted(n for n in libraries if n.startswith("zorv_"))
    for name in ours:
        if name not in rung:
            found.append(f"{name} has no rung in {pathlib.Path(__file__).name}")
    for a, b in sorted(edges):
        if a in rung and b in rung and rung[b] >= rung[a]:
            found.append(f"{a} links {b}, which is not below it")
    # A cycle cannot pass the rung test, but say so plainly if the rungs were edited wrongly.
    graph = {}
    for a, b in edges:
        if a.startswith("zorv_") and b.startswith("zorv_"):
            graph.setdefault(a, set()).add(b)
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in graph.get(node, ()):
            if state.get(nxt) == 1:
                found.append("cycle: " + " -> ".join(path + [node, nxt]))
            elif nxt not in state:
                visit(nxt, path + [node])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [])
    for name in WITHOUT_QT:
        qt = sorted(n for n in reachable(edges, name) if n.startswith("Qt"))
        if qt:
            found.append(f"{name} reaches {', '.join(qt)}")
    return found


def library_folders(source):
    """The folder of each library, from the zorv_library() lines of the top CMakeLists."""
    text = (source / "CMakeLists.txt").read_text()
    return {folder: name for name, folder in re.findall(r"^zorv_library\((\w+)\s+([^\s)]+)", text, re.M)}


# Placed by the library's own layout: the result codes sit below the interpreter's folder
# though the interpreter builds on them.
NESTED_BELOW_ITS_USER = {"script/results"}


def folder_problems(folders, edges):
    """A library in a subfolder of another library's folder builds on that library."""
    found = []
    for folder, name in sorted(folders.items()):
        parents = [f for f in folders if folder.startswith(f + "/")]
        if not parents or folder in NESTED_BELOW_ITS_USER:
            continue
        parent = folders[max(parents, key=len)]
        if parent not in reachable(edges, name):
            found.append(f"{folder} ({name}) sits inside {parent}'s folder but does not build on it")
    return found


def include_problems(source, folders, edges):
    def owner(path):
        matches = [f for f in folders if path == f or path.startswith(f + "/")]
        return folders[max(matches, key=len)] if matches else None

    found = []
    for folder, name in sorted(folders.items()):
        allowed = reachable(edges, name) | {name}
        for path in sorted((source / folder).rglob("*")):
            relative = path.relative_to(source).as_posix()
            if path.suffix not in (".cpp", ".h") or owner(relative) != name:
                continue
            for header in re.findall(r'^#include "([^"]+)"', path.read_text(errors="replace"), re.M):
                target = owner(header)
                if target and target not in allowed:
                    found.append(f"{relative} includes {header} of {target}, which {name} does not link")
    return found


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as work:
        dot = pathlib.Path(work, "links.dot")
        # Tests and benchmarks stay on so that the test doubles' library is checked too.
        run = subprocess.run(["cmake", "-S", str(source), "-B", str(pathlib.Path(work, "b")),
                              "-DZORV_BENCH=OFF", f"--graphviz={dot}"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print(run.stderr)
            return 1
        libraries, edges = read_graph(dot.read_text())
    folders = library_folders(source)
    found = problems(libraries, edges) + include_problems(source, folders, edges) + folder_problems(folders, edges)
    for line in found:
        print("ladder:", line)
    checked = sum(1 for a, b in edges if a.startswith("zorv_") and b.startswith("zorv_"))
    print(f"ladder: {checked} links between the project's libraries checked")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
