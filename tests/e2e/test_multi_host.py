"""Several web hosts on one shared local data directory (see
multi_host_support for the scenario and what it checks).

Needs root and unshare; skipped where namespaces cannot be made."""

import os
import shutil
import tempfile
import unittest

from multi_host_support import Scenario, namespaces_refused


@unittest.skipIf(os.environ.get("PELM_WRAPPER"), "the hosts run many writers: too slow under the wrapper")
@unittest.skipIf(namespaces_refused(), "namespaces cannot be made here: %s" % namespaces_refused())
class SharedDirectory(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pelm-hosts-")
        self.root = os.path.join(self.work, "data")
        os.mkdir(self.root)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_hosts_share_one_directory(self):
        Scenario(self, self.work, self.root).run()


if __name__ == "__main__":
    unittest.main(verbosity=2)
