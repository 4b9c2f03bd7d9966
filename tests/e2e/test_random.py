"""EXSLT math:random() draws from the C library's generator, which the
program seeds from the system's random source when it starts: two CGI runs
of the same page print different numbers, where an unseeded generator
would print the same sequence in every process."""

import os
import shutil
import tempfile
import unittest

import harness
from pages import output, stylesheet, translate, viewer

MATH = ' xmlns:math="http://exslt.org/math"'
# Three numbers a run: the first of an unseeded generator is always the same.
RANDOM = stylesheet('<xsl:value-of select="math:random()"/><xsl:text> </xsl:text>'
                    '<xsl:value-of select="math:random()"/><xsl:text> </xsl:text>'
                    '<xsl:value-of select="math:random()"/>').replace(' xmlns:xsl=', MATH + ' xmlns:xsl=', 1)


class Random(unittest.TestCase):
    def test_two_runs_print_different_numbers(self):
        root = tempfile.mkdtemp(prefix="pelm-e2e-")
        try:
            harness.lay_out(harness.Case("random", files={"page.xml": viewer(output(translate())),
                                                          "in.xml": "<doc/>", "style.xsl": RANDOM}), root)
            env = harness.build_env(harness.Case("random"), root)
            runs = [harness.run_program(env, b"", root) for _ in range(2)]
        finally:
            shutil.rmtree(root, ignore_errors=True)
        bodies = []
        for run in runs:
            self.assertEqual(run.returncode, 0)
            head, _, body = run.stdout.partition(b"\n\n")
            self.assertEqual(head, b"Content-type: text/html", run.stdout)
            numbers = [float(number) for number in body.split()]
            self.assertEqual(len(numbers), 3, body)
            self.assertTrue(all(0 <= number < 1 for number in numbers), body)
            bodies.append(body)
        self.assertNotEqual(bodies[0], bodies[1])


if __name__ == "__main__":
    unittest.main()
