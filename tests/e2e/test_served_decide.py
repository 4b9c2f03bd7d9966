"""The guide's pages that decide, served: the post page and the comment
handler of docs/pages.md are the example site's files word for word; under
a real lighttpd they answer 200 or 404 by the stored data, and the handler
answers 303 with a Location by the comment, storing a good comment and not
even writing the stored file for a refused one. The guide's shell commands
give what the guide says they give."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import served

GUIDE = os.path.join(served.source_dir(), "docs", "pages.md")
EXAMPLES = os.path.join(served.source_dir(), "examples")
KEPT_TIME_NS = 978307200 * 10**9


def guide_text() -> str:
    with open(GUIDE, encoding="utf-8") as handle:
        return handle.read()


def guide_examples() -> dict:
    """The files the guide prints, by their path below examples/."""
    found = re.findall(r"<!-- example: (\S+) -->\n```xml\n(.*?)```", guide_text(), re.S)
    return dict(found)


def guide_commands() -> list:
    """The shell commands of the pages-that-decide section."""
    section = guide_text().split("## Pages that decide", 1)[1].split("\n## ", 1)[0]
    return [line[4:] for line in section.splitlines() if line.startswith("    ") and "pelm.cgi --run" in line]


def data_path(name: str) -> str:
    return os.path.join(served.SERVER.data, name)


def comments_of(post_id: str) -> list:
    with open(data_path("posts.xml"), "rb") as handle:
        blog = ElementTree.fromstring(handle.read())
    post = blog.find("post[@id='%s']" % post_id)
    return [comment.findtext("text") for comment in post.find("comments")]


def date_back(path: str) -> tuple:
    os.utime(path, ns=(KEPT_TIME_NS, KEPT_TIME_NS))
    status = os.stat(path)
    return status.st_ino, status.st_mtime_ns


def leftovers(name: str) -> list:
    return [suffix for suffix in (".d", ".temp", ".old", ".commit") if os.path.lexists(data_path(name) + suffix)]


class GuideIsTheSite(unittest.TestCase):
    def test_the_guide_prints_the_example_files(self):
        examples = guide_examples()
        self.assertEqual(sorted(examples), ["site/comment-post.pelm", "site/post.pelm", "site/xsl/comment-location.xsl",
                                            "site/xsl/post-status.xsl", "site/xsl/post.xsl"])
        for path, text in examples.items():
            with self.subTest(file=path):
                with open(os.path.join(EXAMPLES, path), encoding="utf-8") as handle:
                    self.assertEqual(text, handle.read())


class GuideCommands(unittest.TestCase):
    """The guide's commands, run as printed in a copy of the example site
    made from the guide's own text, with pelm.cgi on the PATH."""

    def test_commands_answer_as_the_guide_says(self):
        runtime = tempfile.mkdtemp(prefix="pelm-decide-")
        self.addCleanup(shutil.rmtree, runtime, True)
        shutil.copytree(EXAMPLES, os.path.join(runtime, "examples"))
        for path, text in guide_examples().items():
            with open(os.path.join(runtime, "examples", path), "w", encoding="utf-8") as handle:
                handle.write(text)
        bin_dir = os.path.join(runtime, "bin")
        os.makedirs(bin_dir)
        os.symlink(served.program(), os.path.join(bin_dir, "pelm.cgi"))
        env = {key: os.environ[key] for key in ("LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
               if key in os.environ}
        env["PATH"] = bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        posts = os.path.join(runtime, "examples", "data", "posts.xml")
        with open(posts, "rb") as handle:
            stored = handle.read()
        commands = guide_commands()
        expected = [
            (b"Content-type: text/html; charset=UTF-8\n\n", b"<h1>Hello</h1>"),
            (b"Content-type: text/html; charset=UTF-8\nStatus: 404 Not Found\n\n", b"<h1>Post not found</h1>"),
            (b"Status: 303 See Other\nLocation: post.pelm?id=1&error=empty\nContent-type: text/html; charset=UTF-8\n\n",
             b"Back to the site"),
        ]
        self.assertEqual(len(commands), len(expected), commands)
        for command, (head, body) in zip(commands, expected):
            with self.subTest(command=command):
                result = subprocess.run(["sh", "-c", command], cwd=os.path.join(runtime, "examples", "site"), env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(head), result.stdout[:300])
                self.assertIn(body, result.stdout)
        with open(posts, "rb") as handle:
            self.assertEqual(handle.read(), stored)


class PostPage(unittest.TestCase):
    def test_status_by_the_stored_data(self):
        # query, status, text in the body
        cases = [
            ("id=1", 200, b"<h1>Hello</h1>"),
            ("id=2", 200, b"<h1>Pages that decide</h1>"),
            ("id=9", 404, b"<h1>Post not found</h1>"),
            ("id=1%27%20or%20%271%27%3D%271", 404, b"<h1>Post not found</h1>"),
            ("", 404, b"<h1>Post not found</h1>"),
            ("id=1&error=empty", 200, b"an empty comment is not stored"),
            ("id=1&error=long", 200, b"at most 500 characters"),
        ]
        for query, status, text in cases:
            with self.subTest(query=query):
                response = served.SERVER.get("/post.pelm?" + query)
                self.assertEqual(response.status, status, response.body[:2000])
                self.assertEqual(response.header("content-type"), "text/html; charset=UTF-8")
                self.assertIn(text, response.body)
                self.assertNotIn(b"Norvane Pelm Error Reports", response.body)


class CommentHandler(unittest.TestCase):
    def post(self, fields):
        return served.SERVER.post_form("/comment-post.pelm", fields)

    def test_refused_comments_leave_the_file_unwritten(self):
        cases = [
            ("empty", {"id": "1", "comment": ""}, "post.pelm?id=1&error=empty"),
            ("blanks only", {"id": "2", "comment": "  \n "}, "post.pelm?id=2&error=empty"),
            ("501 characters", {"id": "1", "comment": "x" * 501}, "post.pelm?id=1&error=long"),
            ("no such post", {"id": "9", "comment": "Hello"}, "post.pelm?id=9"),
            ("an id that would add a parameter", {"id": "1&error=x", "comment": ""},
             "post.pelm?id=1%26error%3Dx&error=empty"),
        ]
        for name, fields, location in cases:
            with self.subTest(case=name):
                path = data_path("posts.xml")
                with open(path, "rb") as handle:
                    before = handle.read()
                kept = date_back(path)
                response = self.post(fields)
                self.assertEqual(response.status, 303, response.body[:2000])
                self.assertEqual(response.header("location"), location)
                status = os.stat(path)
                self.assertEqual((status.st_ino, status.st_mtime_ns), kept, "posts.xml was written")
                with open(path, "rb") as handle:
                    self.assertEqual(handle.read(), before)
                self.assertEqual(leftovers("posts.xml"), [])

    def test_a_good_comment_is_stored_and_shown(self):
        before = comments_of("2")
        text = "Nice & <b>short</b>, " + "ü" * 20 + "x" * 450
        response = self.post({"id": "2", "comment": text})
        self.assertEqual(response.status, 303, response.body[:2000])
        self.assertEqual(response.header("location"), "post.pelm?id=2")
        self.assertEqual(comments_of("2"), before + [text])
        self.assertEqual(leftovers("posts.xml"), [])
        shown = served.SERVER.get("/" + response.header("location"))
        self.assertEqual(shown.status, 200)
        self.assertIn("Nice &amp; &lt;b&gt;short&lt;/b&gt;, ".encode(), shown.body)

    def test_get_is_refused(self):
        response = served.SERVER.get("/comment-post.pelm?id=1&comment=x")
        self.assertEqual(response.status, 405)
        self.assertEqual(response.header("Allow"), "POST")


if __name__ == "__main__":
    served.run_tests()
