"""The heads of the error log's lines and the request id: each line begins
with the UTC time, the level, the client's address and the request's id,
and PELM_REQUEST_ID_HEADER=yes sends that id to the client as X-Request-Id,
with the page's answer and with the error page alike."""

import datetime
import re
import shutil
import tempfile
import unittest

import logs
from harness import Case, lay_out, run_case, run_suite

PAGE = '<p:viewer xmlns:p="urn:norvane:pelm"><p:output content-type="text/plain">%s</p:output></p:viewer>'
GOOD = {"page.xml": PAGE % "", "part.txt": "PART"}
FAILING = {"page.xml": PAGE % '<p:include uri="missing.txt"/>'}
ID_HEADER = re.compile(rb"^X-Request-Id: ([0-9a-f]{16})\n")


class RequestIds(unittest.TestCase):
    def serve(self, files, env):
        root = tempfile.mkdtemp(prefix="pelm-e2e-")
        try:
            case = Case("request", files=files, env=env)
            lay_out(case, root)
            return run_case(case, root), root
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_the_error_page_and_its_log_line_carry_one_id(self):
        # A zone 14 hours east of UTC: the time must not follow it.
        result, root = self.serve(FAILING, {"PELM_REQUEST_ID_HEADER": "yes", "REMOTE_ADDR": "192.0.2.9",
                                            "TZ": "EAST-14"})
        header = ID_HEADER.match(result.stdout)
        self.assertIsNotNone(header, result.stdout[:200])
        self.assertTrue(result.stdout[header.end():].startswith(b"Status: 500 Internal Server Error\n"))
        heads = logs.heads(result.stderr)
        self.assertEqual(len(heads), 1, result.stderr)
        stamp, level, client, request_id = heads[0]
        self.assertEqual((level, client, request_id), (b"error", b"192.0.2.9", header.group(1)))
        logged = datetime.datetime.strptime(stamp.decode(), "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        self.assertLess(abs(logged - datetime.datetime.now(datetime.timezone.utc)), datetime.timedelta(hours=6))
        self.assertIn(b" pelm.cgi: %s/page.xml: The file did not exist. (%s/missing.txt)\n"
                      % (root.encode(), root.encode()), result.stderr)

    def test_the_page_answer_carries_the_id_and_logs_nothing(self):
        result, _ = self.serve(GOOD, {"PELM_REQUEST_ID_HEADER": "yes"})
        header = ID_HEADER.match(result.stdout)
        self.assertIsNotNone(header, result.stdout[:200])
        self.assertEqual(result.stdout[header.end():], b"Content-type: text/plain\n\n")
        self.assertEqual(result.stderr, b"")

    def test_without_the_setting_no_header_but_still_an_id_in_the_log(self):
        for value in (None, "no", ""):
            with self.subTest(setting=value):
                env = {} if value is None else {"PELM_REQUEST_ID_HEADER": value}
                result, _ = self.serve(FAILING, env)
                self.assertNotIn(b"X-Request-Id", result.stdout)
                self.assertTrue(result.stdout.startswith(b"Status: 500"), result.stdout[:200])
                heads = logs.heads(result.stderr)
                self.assertEqual([head[1:3] for head in heads], [(b"error", b"-")], result.stderr)

    def test_requests_get_ids_of_their_own(self):
        ids = set()
        for _ in range(5):
            result, _ = self.serve(FAILING, {})
            ids.update(head[3] for head in logs.heads(result.stderr))
        self.assertEqual(len(ids), 5)


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(RequestIds) else 1)
