"""expand_forms.py: what each directive expands to, and the faults of a
template it stops at, with the template line it names.

    python3 expand_forms_test.py
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "expand_forms.py")
sys.path.insert(0, os.path.dirname(GENERATOR))
import expand_forms  # noqa: E402


def body(template):
    """The expansion without the header the generator puts first."""
    header = expand_forms.header("t.f90.in")
    text = expand_forms.expand(textwrap.dedent(template), "t.f90.in")
    assert text.startswith(header), text
    return text[len(header):]


# (what, template (dedented), output)
EXPANSIONS = [
    ("Fortran passes through untouched, continuation lines and all",
     """\
     ! host's text // 'it''s' &
         call refuse('a' // &
                     'b') ! $ and {} alone are Fortran
     """,
     "! host's text // 'it''s' &\n"
     "    call refuse('a' // &\n"
     "                'b') ! $ and {} alone are Fortran\n"),
    ("a loop unpacks each item and substitutes it anywhere on the line",
     """\
     #:for k, int in [(4, 'c_int32_t'), (8, 'c_int64_t')]
         integer(${int}$) :: n_${k}$ = ${k * 2}$
     #:endfor
     """,
     "    integer(c_int32_t) :: n_4 = 8\n    integer(c_int64_t) :: n_8 = 16\n"),
    ("nested loops run the outer slowest and see the outer names",
     """\
     #:for a in [4, 8]
     #:for b in [4, 8]
     box_part_${a}$_${b}$
     #:endfor
     #:endfor
     """,
     "box_part_4_4\nbox_part_4_8\nbox_part_8_4\nbox_part_8_8\n"),
    ("a starred target takes the rest of the item",
     """\
     #:for name, *_ in [('x', 1, 2), ('y', 3)]
     ${name}$ ${_}$
     #:endfor
     """,
     "x [1, 2]\ny [3]\n"),
    ("if keeps the true branch, else the other, inside a loop",
     """\
     #:for t in ['int32', 'int64']
     #:if t == 'int64'
     check ${t}$
     #:else
     plain ${t}$
     #:endif
     #:endfor
     """,
     "plain int32\ncheck int64\n"),
    ("a set binds for the lines after it, and a directive goes on after &",
     """\
     #:set ROWS = [('a', 1), &
         & ('b', 2)]
     #:for name, n in ROWS
     ${name}$=${n}$
     #:endfor
     """,
     "a=1\nb=2\n"),
    ("a set inside a loop or an if ends with its pass or branch",
     """\
     #:set n = 0
     #:for k in [4, 8]
     #:set n = k
     ${n}$
     #:endfor
     #:if n == 0
     #:set n = 1
     ${n}$
     #:endif
     ${n}$
     """,
     "4\n8\n1\n0\n"),
    ("notes on the template are left out",
     """\
     #! only for the template's reader
     kept
       #! indented too
     """,
     "kept\n"),
]

# (what, template, the line named, words of the message)
FAULTS = [
    ("an unknown directive", "a\n#:endfro\n", 2, "unknown directive #:endfro"),
    ("an endfor without its for", "a\nb\n#:endfor\n", 3, "#:endfor without its #:for"),
    ("an endif that closes a loop", "#:for k in [1]\n#:endif\n", 2, "#:endif without its #:if"),
    ("a loop never closed", "a\n#:for k in [1]\nb\n", 2, "#:for is never closed"),
    ("an if never closed", "#:if True\n#:else\n", 1, "#:if is never closed"),
    ("an else outside an if", "#:for k in [1]\n#:else\n#:endfor\n", 2, "#:else outside an #:if"),
    ("a second else", "#:if True\n#:else\n#:else\n#:endif\n", 3, "#:else outside an #:if"),
    ("a loop without in", "#:for k [1]\n#:endfor\n", 1, "#:for wants TARGET in EXPRESSION"),
    ("a set without =", "#:set K\n", 1, "#:set wants NAME = EXPRESSION"),
    ("a name never bound", "a\nb ${kind}$\n", 2, "name 'kind' is not defined"),
    ("a built-in function", "${len('ab')}$\n", 1, "name 'len' is not defined"),
    ("an item that does not unpack", "#:for a, b in [(1, 2), (3,)]\n${a}$\n#:endfor\n", 1, "does not unpack"),
    ("a line over 132 characters once expanded",
     "short\n#:for k in [4]\n" + "x" * 131 + "_${k}$\n#:endfor\n", 3, "line of 133 characters"),
    ("template text left on a line", "a\n  x = ${k\n", 2, "leaves template text"),
    ("a directive continued past the end", "a\n#:set A = [1, &\n", 2, "ends inside a continued directive"),
]


class Expansions(unittest.TestCase):
    def test_expansions(self):
        for what, template, expected in EXPANSIONS:
            with self.subTest(what):
                self.assertEqual(body(template), expected)

    def test_header_names_the_template(self):
        text = expand_forms.expand("x\n", "aceops.f90.in")
        self.assertEqual(text.splitlines()[0][:1], "!")
        self.assertIn("aceops.f90.in", text.splitlines()[0])
        self.assertEqual(text.splitlines()[-1], "x")


class Faults(unittest.TestCase):
    def test_faults(self):
        for what, template, line, words in FAULTS:
            with self.subTest(what):
                with self.assertRaises(expand_forms.TemplateError) as raised:
                    expand_forms.expand(template, "t.f90.in")
                self.assertEqual(raised.exception.number, line)
                self.assertIn(words, raised.exception.message)

    def test_a_faulty_template_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            run, template, _ = run_generator(folder, "ok\n#:for k in [1]\n")
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr, "expand_forms: %s:2: #:for is never closed\n" % template)
            self.assertEqual(os.listdir(folder), ["t.f90.in"])

    def test_a_good_template_is_written_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            run, _, output = run_generator(folder, "#:for k in [4, 8]\nx_${k}$\n#:endfor\n")
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            with open(output) as result:
                self.assertEqual(result.read(), expand_forms.header("t.f90.in") + "x_4\nx_8\n")
            self.assertEqual(sorted(os.listdir(folder)), ["t.f90", "t.f90.in"])


def run_generator(folder, text):
    """The generator run as the build runs it on a template of this text."""
    template = os.path.join(folder, "t.f90.in")
    output = os.path.join(folder, "t.f90")
    with open(template, "w") as out:
        out.write(text)
    run = subprocess.run([sys.executable, GENERATOR, template, output], capture_output=True, text=True)
    return run, template, output

if __name__ == "__main__":
    unittest.main()
