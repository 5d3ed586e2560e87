#!/usr/bin/env python3
"""Expands the Fortran module's template into plain Fortran 2008:

    expand_forms.py TEMPLATE OUTPUT

The template is Fortran whose kind-, type- and form-generic procedures are
written once, between directives on lines of their own:

    #:set NAME = EXPRESSION        binds NAME for the lines after it, up to
                                   the end of the enclosing #:for or #:if
    #:for TARGET in EXPRESSION     repeats the lines up to #:endfor once per
    #:endfor                       item, bound to TARGET (a, b or a, *rest)
    #:if EXPRESSION                keeps the lines up to #:else (or #:endif)
    #:else                         when the expression is true, else those
    #:endif                        after #:else
    #! words                       a note on the template, left out

A directive ending in & goes on on the next line (an & that begins it is
dropped). ${EXPRESSION}$ anywhere on a line of Fortran is replaced by the
expression's value. Expressions are Python expressions over the names bound
so far, without built-in functions. Every line of the output must fit
Fortran's free form (132 characters) and keep no template text: anything
else stops the expansion, naming the template line at fault, and writes no
output.
"""

import os
import re
import sys

LINE_LIMIT = 132
DIRECTIVE = re.compile(r"^\s*#:(\w+)(?:\s+(.*?))?\s*$")
NOTE = re.compile(r"^\s*#!")
SUBSTITUTION = re.compile(r"\$\{(.+?)\}\$")
LOOP = re.compile(r"^(.+?)\s+in\s+(.+)$")
BINDING = re.compile(r"^(\w+)\s*=\s*(.+)$")


class TemplateError(Exception):
    """A fault of the template, at a line of it."""

    def __init__(self, number, message):
        super().__init__("line %d: %s" % (number, message))
        self.number, self.message = number, message


def header(template_name):
    return ("! Expanded from %s by expand_forms.py, both in aceops' fortran/ folder;\n"
            "! change the template there: the build writes this file.\n!\n" % template_name)


def logical_lines(lines):
    """(line number, text) with each continued directive joined into one."""
    joined = []
    continuing = False
    for number, text in enumerate(lines, 1):
        if continuing:
            start, previous = joined[-1]
            text = text.strip()
            joined[-1] = (start, previous + (text[1:] if text.startswith("&") else text))
        else:
            joined.append((number, text))
        directive = continuing or DIRECTIVE.match(text)
        continuing = bool(directive) and joined[-1][1].rstrip().endswith("&")
        if continuing:
            joined[-1] = (joined[-1][0], joined[-1][1].rstrip()[:-1])
    if continuing:
        raise TemplateError(joined[-1][0], "the template ends inside a continued directive")
    return joined


def parse(lines):
    """The template as a tree: (line number, text) for a line of Fortran,
    ("set" | "for" | "if", line number, ...) for a directive; an #:if holds
    its branches as (condition, lines), None for the #:else."""
    root = []
    open_blocks = [{"word": "top", "number": 0, "body": root}]
    for number, text in logical_lines(lines):
        if NOTE.match(text):
            continue
        match = DIRECTIVE.match(text)
        block = open_blocks[-1]
        if not match:
            block["body"].append((number, text))
            continue
        word, rest = match.group(1), (match.group(2) or "").strip()
        if word == "set":
            binding = BINDING.match(rest)
            if not binding:
                raise TemplateError(number, "#:set wants NAME = EXPRESSION")
            block["body"].append(("set", number, binding.group(1), binding.group(2)))
        elif word == "for":
            loop = LOOP.match(rest)
            if not loop:
                raise TemplateError(number, "#:for wants TARGET in EXPRESSION")
            body = []
            block["body"].append(("for", number, loop.group(1), loop.group(2), body))
            open_blocks.append({"word": "for", "number": number, "body": body})
        elif word == "if":
            if not rest:
                raise TemplateError(number, "#:if wants an expression")
            branches = [(rest, [])]
            block["body"].append(("if", number, branches))
            open_blocks.append({"word": "if", "number": number, "body": branches[0][1], "branches": branches})
        elif word == "else":
            if block["word"] != "if" or block["branches"][-1][0] is None:
                raise TemplateError(number, "#:else outside an #:if")
            block["branches"].append((None, []))
            block["body"] = block["branches"][-1][1]
        elif word in ("endfor", "endif"):
            if block["word"] != word[3:]:
                raise TemplateError(number, "#:%s without its #:%s" % (word, word[3:]))
            open_blocks.pop()
        else:
            raise TemplateError(number, "unknown directive #:%s" % word)
    if len(open_blocks) > 1:
        block = open_blocks[-1]
        raise TemplateError(block["number"], "#:%s is never closed" % block["word"])
    return root


def evaluate(expression, scope, number):
    try:
        return eval(expression, {"__builtins__": {}, **scope})
    except Exception as error:
        raise TemplateError(number, "%s: %s" % (expression, error)) from None


def bind(target, item, scope, number):
    """scope with TARGET bound to item, by Python's own unpacking."""
    names = {"__item__": item}
    try:
        exec("%s = __item__" % target, {"__builtins__": {}}, names)
    except Exception as error:
        raise TemplateError(number, "%r does not unpack into %s: %s" % (item, target, error)) from None
    del names["__item__"]
    return {**scope, **names}


def render(nodes, scope, out):
    """Appends (template line number, text) for each line of output."""
    scope = dict(scope)
    for node in nodes:
        if isinstance(node[0], int):
            number, text = node
            out.append((number, SUBSTITUTION.sub(lambda m: str(evaluate(m.group(1), scope, number)), text)))
        elif node[0] == "set":
            _, number, name, expression = node
            scope[name] = evaluate(expression, scope, number)
        elif node[0] == "for":
            _, number, target, expression, body = node
            for item in evaluate(expression, scope, number):
                render(body, bind(target, item, scope, number), out)
        else:
            _, number, branches = node
            for condition, body in branches:
                if condition is None or evaluate(condition, scope, number):
                    render(body, scope, out)
                    break


def expand(text, template_name):
    """The Fortran source the template gives, header first."""
    out = []
    render(parse(text.splitlines()), {}, out)
    for number, line in out:
        if len(line) > LINE_LIMIT:
            raise TemplateError(number, "expands to a line of %d characters, over Fortran's %d: %s" % (len(line), LINE_LIMIT, line.strip()))
        if "${" in line or "}$" in line or DIRECTIVE.match(line) or NOTE.match(line):
            raise TemplateError(number, "leaves template text in the output: %s" % line.strip())
    return header(template_name) + "".join(line + "\n" for _, line in out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: expand_forms.py TEMPLATE OUTPUT\n")
        return 2
    template, output = argv[1], argv[2]
    try:
        with open(template, encoding="utf-8") as source:
            text = expand(source.read(), os.path.basename(template))
    except OSError as error:
        sys.stderr.write("expand_forms: %s\n" % error)
        return 1
    except TemplateError as error:
        sys.stderr.write("expand_forms: %s:%d: %s\n" % (template, error.number, error.message))
        return 1
    # Written whole or not at all: a build stopped halfway leaves no half module.
    partial = output + ".partial"
    with open(partial, "w", encoding="utf-8") as target:
        target.write(text)
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
