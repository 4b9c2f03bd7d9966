"""A command that changes three stored files, with a failure injected into
each rename and each fsync of its request in turn (strace's inject), and
with the process killed at each of them instead: afterwards every file holds
its old content or every file its new one. A reader that comes next sees
the three files alike, and once a writer has run after it nothing is left
beside them. In FastCGI mode the faulty request goes to a server that runs
under strace, and the requests after it to a fresh server.

Set PELM_FAULT_TABLE=1 to print the table of points and outcomes."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import FastCgiServer, build_env, Case, fastcgi_mode, program, run_suite
from pages import include, output, viewer
from xupdate_support import DONE, action, connect, mods, page

FILES = ("a.xml", "b.xml", "c.xml")
OLD = "<list><item>old</item></list>\n"
NEW = '<?xml version="1.0"?>\n<list>\n  <item>old</item>\n  <x/>\n</list>\n'
COMMAND = page(mods("".join(connect(name) + action("append", "/list", "<x/>") for name in FILES)))
# The writer that runs after the reader: it adds <y/> to each file.
LATER = page(mods("".join(connect(name) + action("append", "/list", "<y/>") for name in FILES)))
READER = viewer(output("".join(include(name) for name in FILES)))
BESIDE = (".d", ".temp", ".old", ".commit")
# Where a commit's new contents lie, each in the holder's room inside its
# file's lock.
NEW_CONTENT = re.compile(r"\.d/held\.[^/\"]*/new\.[^\"]*")
SYSCALLS = ("rename", "fsync")
STRACE = ["strace", "-qq", "-o", "/dev/null"]


def contents(root):
    result = []
    for name in FILES:
        with open(os.path.join(root, name), "rb") as handle:
            result.append(handle.read().decode())
    return result


def leftovers(root):
    return sorted(name for name in os.listdir(root) if name.endswith(BESIDE) or ".d." in name)


class Site:
    """The three files and the pages in a directory of their own."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        for name in FILES:
            self.write(name, OLD)
        for name, text in (("command.xml", COMMAND), ("later.xml", LATER), ("reader.xml", READER)):
            self.write(name, text)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as handle:
            handle.write(text)

    def env(self, page_name, traced=False):
        env = build_env(Case("request", page=page_name), self.root)
        # The leak checker cannot run in a process that is being traced.
        if traced:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        return env

    def request(self, page_name, wrapper=()):
        """One request of the page, under wrapper when given; its output, or
        None when the process serving it died."""
        if not fastcgi_mode():
            result = subprocess.run(list(wrapper) + program(), input=b"", env=self.env(page_name, bool(wrapper)),
                                    cwd=self.root,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            return result.stdout.decode() if result.returncode == 0 else None
        server = FastCgiServer(wrapper=wrapper)
        server.start()
        try:
            result = server.send(self.env(page_name, bool(wrapper)), b"", self.root)
        finally:
            problem = server.stop()
        return result.stdout.decode() if problem is None else None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def traced_calls():
    """The renames and fsyncs of a clean run of the command, each as
    (system call, its number among that call's invocations, its text)."""
    site = Site()
    log = os.path.join(site.root, "trace")
    try:
        wrapper = ["strace", "-qq", "-y", "-o", log, "-e", "trace=" + ",".join(SYSCALLS)]
        assert site.request("command.xml", wrapper) is not None, "the clean run failed"
        calls, counts = [], {}
        with open(log) as handle:
            for line in handle:
                match = re.match(r"(?:\d+ +)?(\w+)\((.*)\) += ", line)
                if match and match.group(1) in SYSCALLS:
                    counts[match.group(1)] = counts.get(match.group(1), 0) + 1
                    text = match.group(2).replace(site.root + "/", "").replace(site.root, ".")
                    calls.append((match.group(1), counts[match.group(1)], text))
        assert contents(site.root) == [NEW] * 3, "the clean run did not commit"
        return calls
    finally:
        site.remove()


def describe(files):
    if files == [OLD] * 3:
        return "old"
    if files == [NEW] * 3:
        return "new"
    return "MIXED"


@unittest.skipIf(os.environ.get("PELM_WRAPPER"), "strace cannot trace through the wrapper")
@unittest.skipIf(shutil.which("strace") is None, "strace is needed")
class InjectedFaults(unittest.TestCase):
    def test_every_rename_and_fsync(self):
        calls = traced_calls()
        renames = [text for call, _, text in calls if call == "rename"]
        # The three commit renames, each from inside the file's lock, then
        # the three lock releases.
        self.assertEqual([NEW_CONTENT.sub(".d/new", text) for text in renames if NEW_CONTENT.search(text)],
                         ['"%s.d/new", "%s"' % (name, name) for name in FILES])
        table = []
        for call, number, text in calls:
            for fault, first in (("error=EIO", "reader"), ("signal=KILL", "reader"), ("signal=KILL", "writer")):
                # The next writer recovers as the reader does; where it
                # matters most, between the renames, both are tried.
                if first == "writer" and not NEW_CONTENT.search(text):
                    continue
                with self.subTest(call=call, number=number, fault=fault, text=text, first=first):
                    table.append((call, number, text, fault, first) + self.inject(call, number, fault, first, text))
        if os.environ.get("PELM_FAULT_TABLE"):
            for row in table:
                print("%-6s %2d %-36s %-11s next=%-6s answer=%-6s seen=%-4s after=%s" % row)

    def inject(self, call, number, fault, first, text):
        site = Site()
        try:
            wrapper = STRACE + ["-e", "inject=%s:%s:when=%d" % (call, fault, number)]
            answer = site.request("command.xml", wrapper)
            files = contents(site.root)
            if fault == "error=EIO":
                # A request that lives answers for what it did.
                self.assertIsNotNone(answer)
                self.assertIn(describe(files), ("old", "new"))
                self.assertEqual(answer == DONE, describe(files) == "new", answer)
            if fault == "error=EIO" and call == "rename" and NEW_CONTENT.search(text):
                name = text.split('"')[3]
                self.assertIn("%s/%s:&nbsp;rename&nbsp;failed:&nbsp;Input/output&nbsp;error" % (site.root, name),
                              answer)
            outcome = "killed" if answer is None else "done" if answer == DONE else "error"
            if first == "reader":
                seen = site.request("reader.xml")
                self.assertIsNotNone(seen)
                reader = describe(contents(site.root))
                self.assertEqual(seen, "Content-type: text/html\n\n" + "".join(contents(site.root)))
            else:
                # What the writer found is in what it wrote.
                reader = None
            self.assertEqual(site.request("later.xml"), DONE)
            after = contents(site.root)
            if reader is None:
                reader = "new" if "<x/>" in after[0] else "old"
            self.assertIn(reader, ("old", "new"))
            later = NEW.replace("  <x/>\n", "  <x/>\n  <y/>\n") if reader == "new" else NEW.replace("x/", "y/")
            self.assertEqual(after, [later] * 3)
            self.assertEqual(leftovers(site.root), [])
            return outcome, reader, "%s+y" % reader
        finally:
            site.remove()


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(InjectedFaults) else 1)
