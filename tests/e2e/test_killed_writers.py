"""Writers killed at any moment: before they take the lock, while they hold
it and write the temporary file, and after their commit. After each kill
the stored file parses and holds either the content before that writer or
the content with its entry, byte for byte the old file when not; and the
next writer commits, breaking the lock the dead one left behind.

Kills come at random times within a writer's usual run time, and at the
moments the lock directory or the temporary file is seen to appear. A
writer stopped while it holds the lock keeps it: the next writer gives up
with the error page and changes nothing; once the stopped one is killed,
the next writer commits. The random generator's seed is printed, and can
be given in PELM_KILL_SEED to repeat a run."""

import glob
import os
import random
import shutil
import signal
import statistics
import tempfile
import time
import unittest

import writers_support as site

# Fewer rounds under a slow wrapper such as valgrind.
SLOW = bool(os.environ.get("PELM_WRAPPER"))
RANDOM_KILLS = 10 if SLOW else 100
LOCK_KILLS = 4 if SLOW else 40
TEMPORARY_KILLS = 4 if SLOW else 40
STOPPED_HOLDERS = 1 if SLOW else 3
LOCK = site.STORED + ".d"
# The new content: inside the lock, under a name of its writer's own.
TEMPORARY = site.STORED + ".d/held.*/new.*"


class KilledWriters(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        site.lay_out_site(self.root)
        self.seed = int(os.environ.get("PELM_KILL_SEED", random.randrange(1 << 30)))
        self.random = random.Random(self.seed)
        self.number = 0
        self.phases = {}
        self.running = []

    def tearDown(self):
        for process in self.running:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def stored_bytes(self):
        with open(self.path(site.STORED), "rb") as handle:
            return handle.read()

    def start(self):
        self.number += 1
        process = site.start_writer(self.root, self.number)
        self.running.append(process)
        return process, str(self.number)

    def write_normally(self):
        """One writer that must commit; its entry."""
        process, entry = self.start()
        site.release(process)
        status, answer = site.finish(process)
        self.assertEqual((status, answer), (0, site.WRITTEN), "seed %d" % self.seed)
        return entry

    def wait_for(self, process, name):
        """Polls until name (a pattern) exists beside the stored file; False
        when the writer ended first."""
        full = self.path(name)
        while not glob.glob(full):
            if process.poll() is not None:
                return False
        return True

    def kill(self, process):
        process.send_signal(signal.SIGKILL)
        process.communicate()
        return process.returncode == -signal.SIGKILL

    def check_after_kill(self, killed, entry, before_bytes, before_entries):
        entries = site.stored_entries(self.root)
        committed = entries == before_entries + [entry]
        if not committed:
            self.assertEqual(self.stored_bytes(), before_bytes, "old content, byte for byte; seed %d" % self.seed)
        if not killed:
            self.assertTrue(committed, "a writer that ended on its own committed; seed %d" % self.seed)
            phase = "ended before the kill"
        elif committed:
            phase = "killed after its commit"
        elif glob.glob(self.path(TEMPORARY)):
            phase = "killed while writing the temporary file"
        elif os.path.lexists(self.path(LOCK)):
            phase = "killed holding the lock"
        else:
            phase = "killed before taking the lock"
        self.phases[phase] = self.phases.get(phase, 0) + 1
        # The next writer breaks the dead one's lock and commits.
        after = self.write_normally()
        self.assertEqual(site.stored_entries(self.root), entries + [after], "seed %d" % self.seed)
        self.check_nothing_left()

    def check_nothing_left(self):
        # Also what a writer killed while it built or took apart a lock left
        # under another name is gone once the next writer took the lock.
        self.assertEqual(site.leftovers(self.root), [], "seed %d" % self.seed)

    def kill_round(self, when):
        before_bytes, before_entries = self.stored_bytes(), site.stored_entries(self.root)
        process, entry = self.start()
        site.release(process)
        when(process)
        self.check_after_kill(self.kill(process), entry, before_bytes, before_entries)

    def test_writers_killed_at_any_moment(self):
        durations = []
        for _ in range(5):
            began = time.monotonic()
            self.write_normally()
            durations.append(time.monotonic() - began)
        usual = statistics.median(durations)

        for _ in range(RANDOM_KILLS):
            self.kill_round(lambda process: time.sleep(self.random.uniform(0, 1.2 * usual)))
        for _ in range(LOCK_KILLS):
            self.kill_round(lambda process: self.wait_for(process, LOCK))
        for _ in range(TEMPORARY_KILLS):
            self.kill_round(lambda process: self.wait_for(process, TEMPORARY))
        for _ in range(STOPPED_HOLDERS):
            self.stopped_holder_round()

        kills = sum(count for phase, count in self.phases.items() if phase.startswith("killed"))
        print("seed %d; usual run %.3f s; kills survived: %d" % (self.seed, usual, kills))
        for phase, count in sorted(self.phases.items()):
            print("  %s: %d" % (phase, count))
        self.assertGreater(self.phases.get("killed holding the lock", 0) +
                           self.phases.get("killed while writing the temporary file", 0), 0)

    def stopped_holder_round(self):
        before_bytes, before_entries = self.stored_bytes(), site.stored_entries(self.root)
        holder, entry = self.start()
        site.release(holder)
        if not self.wait_for(holder, LOCK):
            holder.communicate()
            return
        holder.send_signal(signal.SIGSTOP)
        try:
            # A live holder's lock is never broken: the next writer gives up.
            held = self.stored_bytes()
            process, _ = self.start()
            site.release(process)
            status, answer = site.finish(process)
            self.assertEqual(status, 0)
            self.assertTrue(site.is_error_page(answer), answer[:500])
            self.assertEqual(self.stored_bytes(), held)
        finally:
            killed = self.kill(holder)
        self.check_after_kill(killed, entry, before_bytes, before_entries)


if __name__ == "__main__":
    unittest.main(verbosity=2)
