"""The package's layers: no import circle, and the board families do not import board.py.

The imports are read from the sources with ``ast``.  Imports under
``if TYPE_CHECKING:`` are left out of the circle check (they never run), but
count for the families: those depend on the board protocol
(``_board_protocol.py``), never on :class:`mirbax.Board`, which composes them.
"""

import ast
from pathlib import Path
from typing import Dict, List, Optional, Set

import pytest

import mirbax

PACKAGE = Path(mirbax.__file__).resolve().parent  # the copy under test

# The modules a board is made of (board.adc, board.dio, ...) and its streams.
FAMILIES = ("adc", "adc_stream", "acquisition", "counters", "dac", "dio", "dio_stream",
            "memory", "ring", "stream", "volts_stream", "watchdog")


def _is_type_checking(test: ast.expr) -> bool:
    return (isinstance(test, ast.Name) and test.id == "TYPE_CHECKING") or \
           (isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING")


def _import_nodes(tree: ast.AST, with_type_only: bool) -> List[ast.stmt]:
    """Every import statement of ``tree``, those in functions included."""
    found: List[ast.stmt] = []
    pending: List[ast.AST] = [tree]
    while pending:
        node = pending.pop()
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            found.append(node)
            continue
        if isinstance(node, ast.If) and _is_type_checking(node.test) and not with_type_only:
            pending.extend(node.orelse)
            continue
        pending.extend(ast.iter_child_nodes(node))
    return found


def imported_modules(source: str, modules: Set[str], with_type_only: bool = False) -> Set[str]:
    """The package's modules (names without ``mirbax.``; ``""`` for __init__) that
    ``source`` imports."""
    imported: Set[str] = set()
    for node in _import_nodes(ast.parse(source), with_type_only):
        if isinstance(node, ast.Import):
            for alias in node.names:
                parts = alias.name.split(".")
                if parts[0] == "mirbax":
                    imported.add(".".join(parts[1:2]))
            continue
        if node.level == 0 and not (node.module or "").startswith("mirbax"):
            continue  # another package
        if node.level > 1:
            raise AssertionError(f"import from above the package: {ast.unparse(node)}")
        within = (node.module or "").split(".")
        if node.level == 0:
            within = within[1:]  # from mirbax[.x] import ...
        if within and within[0]:
            imported.add(within[0])
        else:  # from . import x (x: a module, or one cmake --install writes)
            imported.update(alias.name for alias in node.names)
    return imported & (modules | {""})


def find_cycle(graph: Dict[str, Set[str]]) -> Optional[List[str]]:
    """One import circle of ``graph`` (its modules in order, the first repeated at the
    end), or None."""
    done: Set[str] = set()
    path: List[str] = []

    def visit(module: str) -> Optional[List[str]]:
        if module in path:
            return path[path.index(module):] + [module]
        if module in done:
            return None
        path.append(module)
        for following in sorted(graph.get(module, ())):
            cycle = visit(following)
            if cycle:
                return cycle
        path.pop()
        done.add(module)
        return None

    for start in sorted(graph):
        cycle = visit(start)
        if cycle:
            return cycle
    return None


def _sources() -> Dict[str, str]:
    return {("" if path.stem == "__init__" else path.stem): path.read_text(encoding="utf-8")
            for path in sorted(PACKAGE.glob("*.py"))}


def package_graph(with_type_only: bool = False) -> Dict[str, Set[str]]:
    sources = _sources()
    modules = set(sources) - {""}
    return {module: imported_modules(source, modules, with_type_only) - {module}
            for module, source in sources.items()}


def _named(module: str) -> str:
    return "mirbax." + module if module else "mirbax"


@pytest.mark.parametrize("with_type_only", [False, True], ids=["run", "type_only_too"])
def test_the_package_has_no_import_circle(with_type_only):
    # Type-only imports never run, but a circle through them still ties two
    # modules' designs together: the lower one names the upper one's class.
    graph = package_graph(with_type_only)
    assert len(graph) > 30 and "errors" in graph["_library"]  # the sources were read
    cycle = find_cycle(graph)
    assert cycle is None, "import circle: " + " -> ".join(_named(module) for module in cycle)


@pytest.mark.parametrize("family", FAMILIES)
def test_a_family_module_does_not_import_the_board(family):
    imported = package_graph(with_type_only=True)[family]
    assert "board" not in imported and "" not in imported, \
        f"mirbax.{family} imports {sorted(_named(module) for module in imported)}"


def test_errors_and_the_library_loader_share_the_header_reader():
    graph = package_graph()
    assert "_library" not in graph["errors"]
    assert {"_headers"} <= graph["errors"] and {"_headers", "errors"} <= graph["_library"]
    assert graph["_headers"] == set()


def test_only_the_shared_base_defines_a_context_manager():
    # Streams, outputs and boards take __enter__/__exit__ from EndsWhenLeft.
    own = []
    for module, source in _sources().items():
        for node in ast.walk(ast.parse(source)):
            if isinstance(node, ast.ClassDef):
                methods = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
                if methods & {"__enter__", "__exit__"}:
                    own.append(f"{_named(module)}.{node.name}")
    assert own == ["mirbax._closing.EndsWhenLeft"]


# ---- the checks above, on small made-up sources ------------------------------------

MODULES = {"a", "b", "c", "board"}


@pytest.mark.parametrize("source, expected", [
    ("from . import a, _install_paths", {"a"}),
    ("from .b import thing\nimport numpy", {"b"}),
    ("from mirbax.c import x\nimport mirbax", {"c", ""}),
    ("def later():\n    from .a import x", {"a"}),
    ("if TYPE_CHECKING:\n    from .board import Board\nelse:\n    from . import b", {"b"}),
    ("if typing.TYPE_CHECKING:\n    from .board import Board", set()),
])
def test_imports_are_read_from_the_source(source, expected):
    assert imported_modules(source, MODULES) == expected


def test_type_only_imports_count_when_asked_for():
    source = "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from .board import Board"
    assert imported_modules(source, MODULES, with_type_only=True) == {"board"}


@pytest.mark.parametrize("graph, expected", [
    ({"a": {"b"}, "b": {"c"}, "c": set()}, None),
    ({"a": {"b", "c"}, "b": {"c"}, "c": set()}, None),
    ({"a": {"b"}, "b": {"c"}, "c": {"a"}}, ["a", "b", "c", "a"]),
    ({"x": {"a"}, "a": {"b"}, "b": {"a"}}, ["a", "b", "a"]),
])
def test_a_circle_is_found_and_named(graph, expected):
    assert find_cycle(graph) == expected
