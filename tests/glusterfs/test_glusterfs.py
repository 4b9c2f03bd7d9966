"""The multi-host scenario (tests/e2e/multi_host_support.py) on GlusterFS:
a private glusterd on 127.0.0.2 with ports picked free, a replica 3 volume
on local bricks with the settings docs/deploy.md names, mounted by each of
the three hosts itself (its own FUSE client in its own namespaces).

Exits with status 77 (reported by CTest as skipped) where it cannot run:
not root, no /dev/fuse, GlusterFS not installed, no namespaces, or a
mount that does not come up. Everything it starts is ended by its process
id, and everything it made is removed."""

import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from multi_host_support import Scenario, namespaces_refused  # noqa: E402

SKIPPED = 77
VOLUME = "pelmvol"
SETTINGS = ("performance.stat-prefetch", "performance.quick-read", "performance.open-behind")
GLUSTERD_VOL = """volume management
    type mgmt/glusterd
    option working-directory {w}/gd/lib
    option run-directory {w}/gd/run
    option glusterd-sockfile {w}/gd/glusterd.socket
    option transport-type socket
    option transport.socket.listen-port {port}
    option transport.socket.bind-address 127.0.0.2
    option ping-timeout 0
    option event-threads 1
    option base-port {base}
    option max-port {top}
end-volume
"""


def cannot_run():
    if os.geteuid() != 0:
        return "needs root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    for program in ("/usr/sbin/glusterfsd", "/usr/sbin/gluster"):
        if not os.path.exists(program):
            return "GlusterFS is not installed (%s)" % program
    return namespaces_refused()


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.2", port))
        except OSError:
            return False
    return True


def free_range(size):
    """A first port with size free ports from it, on 127.0.0.2."""
    for _ in range(200):
        first = random.randrange(20000, 60000 - size)
        if all(port_free(first + i) for i in range(size)):
            return first
    raise RuntimeError("no %d free ports in a row" % size)


class Gluster:
    def __init__(self, work):
        self.w = work
        self.pids = []
        for name in ("gd/lib", "gd/run", "gd/log", "bricks/b1", "bricks/b2", "bricks/b3", "bin", "mnt"):
            os.makedirs(os.path.join(work, name))
        base = free_range(40)
        self.port, self.base = base, base + 1
        binary = os.path.join(work, "bin")
        shutil.copy("/usr/sbin/glusterfsd", os.path.join(binary, "glusterd"))
        shutil.copy("/usr/sbin/glusterfsd", os.path.join(binary, "glusterfsd"))
        wrapper = os.path.join(binary, "glusterfsd-wrap")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec %s/glusterfsd "$@" --volfile-server-port=%d\n' % (binary, self.port))
        os.chmod(wrapper, 0o755)
        with open(os.path.join(work, "gd/glusterd.vol"), "w") as f:
            f.write(GLUSTERD_VOL.format(w=work, port=self.port, base=self.base, top=self.base + 38))
        self.cli = ["gluster", "--mode=script", "--glusterd-sock=%s/gd/glusterd.socket" % work]

    def gluster(self, *arguments, timeout=120):
        return subprocess.run(self.cli + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, text=True)

    def start(self):
        # The bricks ask glusterd on its default port unless told: in a
        # mount namespace of their own they start through the wrapper.
        w = self.w
        command = ("mount --bind {w}/bin/glusterfsd-wrap /usr/sbin/glusterfsd && exec {w}/bin/glusterd "
                   "-f {w}/gd/glusterd.vol -l {w}/gd/log/glusterd.log -p {w}/gd/glusterd.pid").format(w=w)
        subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", command], check=True,
                       timeout=60)
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(w, "gd/glusterd.socket")) or self.gluster("pool", "list").returncode:
            if time.monotonic() > deadline:
                raise RuntimeError("glusterd did not come up")
            time.sleep(0.2)
        with open(os.path.join(w, "gd/glusterd.pid")) as f:
            self.pids.append(int(f.read().split()[0]))
        bricks = ["127.0.0.2:%s/bricks/b%d" % (w, n) for n in (1, 2, 3)]
        for step in (["volume", "create", VOLUME, "replica", "3"] + bricks + ["force"],
                     *(["volume", "set", VOLUME, setting, "off"] for setting in SETTINGS),
                     ["volume", "start", VOLUME]):
            done = self.gluster(*step)
            if done.returncode != 0:
                raise RuntimeError("gluster %s: %s" % (" ".join(step), done.stdout))
        status = ElementTree.fromstring(self.gluster("volume", "status", VOLUME, "--xml").stdout)
        nodes = status.findall(".//volume/node")
        self.brick_ports = [node.findtext("port") for node in nodes if node.findtext("path", "").startswith("/")]
        self.pids += [int(node.findtext("pid")) for node in nodes if (node.findtext("pid") or "").isdigit()
                      and int(node.findtext("pid")) > 0]
        if len(self.brick_ports) != 3:
            raise RuntimeError("bricks not online: %s" % ElementTree.tostring(status)[:2000])

    def mount_command(self, mountpoint, log):
        options = " ".join("--xlator-option=%s-client-%d.remote-port=%s" % (VOLUME, n, port)
                           for n, port in enumerate(self.brick_ports))
        return ("/usr/sbin/glusterfs --volfile-server=127.0.0.2 --volfile-server-port=%d --volfile-id=%s %s "
                "--entry-timeout=0 --attribute-timeout=0 --negative-timeout=0 "
                "--log-file=%s %s && for i in $(seq 100); do mountpoint -q %s && exit 0; sleep 0.1; done; exit 1"
                % (self.port, VOLUME, options, log, mountpoint, mountpoint))

    def stop(self):
        if self.pids:
            self.gluster("volume", "stop", VOLUME, "force", timeout=60)
            self.gluster("volume", "delete", VOLUME, timeout=60)
        for pid in reversed(self.pids):
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 20
        for pid in self.pids:
            while time.monotonic() < deadline and os.path.exists("/proc/%d" % pid):
                time.sleep(0.1)
            if os.path.exists("/proc/%d" % pid):
                os.kill(pid, 9)


# What glusterd writes outside its working directory whatever it is told:
# the bricks' logs (named after the brick paths) and a directory or two
# named after the volume.
LOG = "/var/log/glusterfs"
VOLUME_DIRS = [os.path.join(LOG, "gfproxy", VOLUME), os.path.join(LOG, "snaps", VOLUME)]


def remove_outside(work, present):
    bricks = os.path.join(LOG, "bricks")
    prefix = work.strip("/").replace("/", "-") + "-bricks-"
    if os.path.isdir(bricks):
        for name in os.listdir(bricks):
            if name.startswith(prefix):
                os.remove(os.path.join(bricks, name))
    for directory in VOLUME_DIRS:
        if directory not in present:
            shutil.rmtree(directory, ignore_errors=True)


class GlusterVolume(unittest.TestCase):
    def setUp(self):
        self.present = [d for d in VOLUME_DIRS if os.path.exists(d)]
        self.work = tempfile.mkdtemp(prefix="pelm-gluster-")
        self.gluster = Gluster(self.work)
        try:
            self.gluster.start()
        except BaseException:
            self.tearDown()
            raise

    def tearDown(self):
        self.gluster.stop()
        remove_outside(self.work, self.present)
        shutil.rmtree(self.work, ignore_errors=True)

    def test_hosts_share_one_volume(self):
        mountpoint = os.path.join(self.work, "mnt")
        mount = self.gluster.mount_command(mountpoint, os.path.join(self.work, "gd/log/client-$(hostname).log"))
        Scenario(self, self.work, mountpoint, mount, "umount %s" % mountpoint).run()


if __name__ == "__main__":
    problem = cannot_run()
    if problem:
        print("skipped: " + problem)
        raise SystemExit(SKIPPED)
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestLoader().loadTestsFromTestCase(GlusterVolume))
    raise SystemExit(0 if result.wasSuccessful() else 1)
