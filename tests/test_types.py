"""The Orvelle stub against the module: every routine with its parameters as its docstring
gives them, every state variable, nothing more."""

import ast
import re
from pathlib import Path

import Orvelle

STUB = Path(__file__).parents[1] / "src" / "Orvelle-stubs" / "__init__.pyi"


def stub_tree():
    return ast.parse(STUB.read_text())


def documented_parameters(routine):
    """The parameters of the first line of a routine's docstring: `findtree(jj,vm,n,nvm,[nf])`."""
    inside = re.match(r"\w+\((.*)\)", routine.__doc__.splitlines()[0]).group(1)
    return [name.strip("[]") for name in inside.split(",") if name]


def routines():
    kind = type(Orvelle.globalvar)
    return {
        name: value
        for name, value in vars(Orvelle).items()
        if type(value) is kind and value is not Orvelle.globalvar
    }


def test_every_routine_has_its_documented_parameters_in_the_stub():
    stubbed = {
        node.name: [argument.arg for argument in node.args.args]
        for node in stub_tree().body
        if isinstance(node, ast.FunctionDef)
    }
    assert stubbed == {name: documented_parameters(r) for name, r in routines().items()}


def test_the_optional_extents_are_optional_in_the_stub():
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            optional = [
                a.arg for a in node.args.args[len(node.args.args) - len(node.args.defaults) :]
            ]
            bracketed = re.findall(
                r"\[(\w+)\]", getattr(Orvelle, node.name).__doc__.splitlines()[0]
            )
            assert optional == bracketed, node.name


def test_every_state_variable_is_a_property_of_the_stubs_state():
    (state,) = [n for n in stub_tree().body if isinstance(n, ast.ClassDef)]
    properties = {
        node.name
        for node in state.body
        if isinstance(node, ast.FunctionDef)
        and any(getattr(d, "id", None) == "property" for d in node.decorator_list)
    }
    documented = set(re.findall(r"^\s*(\w+) :", Orvelle.globalvar.__doc__, re.MULTILINE))
    assert properties == documented
