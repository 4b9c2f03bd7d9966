"""Upgrading the program while lighttpd serves it: the install step
replaces the binary by a rename, so that requests during repeated installs
all run a whole program, the old one or the new one."""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import served

BUILT = served.program()
BUILD_DIR = os.path.dirname(BUILT)
PREFIX = tempfile.mkdtemp(prefix="pelm-upgrade-")
INSTALLED = os.path.join(PREFIX, "lib", "cgi-bin", "pelm.cgi")
# The development server is installed beside the program.
INSTALLED_PROGRAMS = ("pelm.cgi", "pelm-serve")
INSTALLS = 20
CLIENTS = 8


def install() -> None:
    # A newer build: an install that compares times must copy it again.
    os.utime(BUILT)
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", PREFIX],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)


class Upgrade(unittest.TestCase):
    def test_repeated_installs_under_load_fail_no_request(self):
        server = served.SERVER
        expected = server.get("/include.pelm")
        self.assertEqual(expected.status, 200, expected.body)
        done = threading.Event()
        failures = []
        answered = [0]

        def client() -> None:
            while not done.is_set():
                response = server.get("/include.pelm")
                answered[0] += 1
                if response.status != 200 or response.body != expected.body:
                    failures.append((response.status, response.body[:200]))

        with concurrent.futures.ThreadPoolExecutor(CLIENTS) as pool:
            clients = [pool.submit(client) for _ in range(CLIENTS)]
            try:
                for _ in range(INSTALLS):
                    install()
                    time.sleep(0.02)
            finally:
                done.set()
            for running in clients:
                running.result()
        print("%d requests during %d installs, %d failed" % (answered[0], INSTALLS, len(failures)))
        self.assertGreater(answered[0], INSTALLS)
        self.assertEqual(failures, [])
        leftovers = [name for name in os.listdir(os.path.dirname(INSTALLED)) if name not in INSTALLED_PROGRAMS]
        self.assertEqual(leftovers, [], "files the install left beside the program")
        self.assertEqual(os.stat(INSTALLED).st_mode & 0o777, 0o755)


if __name__ == "__main__":
    try:
        install()
        os.environ["PELM_CGI"] = INSTALLED
        served.run_tests()
    finally:
        shutil.rmtree(PREFIX, ignore_errors=True)
