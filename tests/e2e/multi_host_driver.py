"""One web host of the multi-host tests, run inside its own UTS and pid
namespaces: sets its host name, mounts the shared file system when
PELM_HOST_MOUNT holds a command for it (and runs PELM_HOST_UMOUNT at the
end), then runs writers and readers of the shared data directory as CGI
processes and writes one JSON line per request to standard output. Killed
writers are killed by this driver, at a random moment of their run.

    multi_host_driver.py run HOST ROOT RUN_DIR WRITERS REQUESTS KILL_EVERY READERS
    multi_host_driver.py layout HOST ROOT     lay out the site in ROOT
    multi_host_driver.py dump HOST ROOT       print ROOT's names and files as JSON"""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time

import writers_support as site
from harness import program

LEASE = "2"
WAIT = "6"


def environment(root, run_dir, page_name, body=b""):
    env = site.environment(root, page_name, body)
    env.update(PELM_LOCK_LEASE=LEASE, PELM_LOCK_WAIT=WAIT, PELM_RUN_DIR=run_dir)
    return env


def writer(host, root, run_dir, number, requests, kill_every, out, lock):
    rng = random.Random("%s-%d" % (host, number))
    for request in range(requests):
        tag = "%s-%d-%d" % (host, number, request)
        page_name = site.COUNTER if request % 2 == 0 else site.WRITER
        body = b"n=" + tag.encode()
        began = time.monotonic()
        process = subprocess.Popen(program(), env=environment(root, run_dir, page_name, body), cwd=root,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        killed = kill_every > 0 and request % kill_every == kill_every - 1
        if killed:
            threading.Timer(rng.uniform(0.002, 0.03), lambda p=process: p.send_signal(signal.SIGKILL)).start()
        answer, _ = process.communicate(body, timeout=120)
        seconds = time.monotonic() - began
        if process.returncode != 0:
            outcome = "killed"
        elif answer == site.WRITTEN:
            outcome = "ok"
        elif answer.startswith(b"Status: 503 "):
            outcome = "503"
        else:
            outcome = "error: " + answer[:300].decode(errors="replace")
        with lock:
            out.write(json.dumps({"kind": "write", "page": page_name, "tag": tag, "outcome": outcome,
                                  "seconds": seconds}) + "\n")


def reader(root, run_dir, stop, out, lock):
    while not stop.is_set():
        began = time.monotonic()
        result = subprocess.run(program(), env=environment(root, run_dir, "both.pelm"), cwd=root,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        with lock:
            out.write(json.dumps({"kind": "read", "answer": result.stdout.decode(errors="replace"),
                                  "seconds": time.monotonic() - began}) + "\n")


def dump(root):
    names = sorted(os.listdir(root))
    files = {}
    for name in names:
        if os.path.isfile(os.path.join(root, name)) and name.endswith(".xml"):
            with open(os.path.join(root, name)) as handle:
                files[name] = handle.read()
    print(json.dumps({"names": names, "files": files}))


def layout(root, extra):
    site.lay_out_site(root)
    for name, text in extra.items():
        with open(os.path.join(root, name), "w") as handle:
            handle.write(text)


def run(host, root, run_dir, writers, requests, kill_every, readers):
    out = sys.stdout
    lock = threading.Lock()
    stop = threading.Event()
    reading = [threading.Thread(target=reader, args=(root, run_dir, stop, out, lock)) for _ in range(readers)]
    writing = [threading.Thread(target=writer, args=(host, root, run_dir, n, requests, kill_every, out, lock))
               for n in range(writers)]
    for thread in reading + writing:
        thread.start()
    for thread in writing:
        thread.join()
    stop.set()
    for thread in reading:
        thread.join()


def main():
    mode, host, root = sys.argv[1], sys.argv[2], sys.argv[3]
    socket.sethostname(host)
    if os.environ.get("PELM_HOST_MOUNT"):
        subprocess.run(os.environ["PELM_HOST_MOUNT"], shell=True, check=True)
    try:
        if mode == "layout":
            layout(root, json.loads(sys.argv[4]))
        elif mode == "dump":
            dump(root)
        else:
            run(host, root, sys.argv[4], *(int(value) for value in sys.argv[5:9]))
    finally:
        if os.environ.get("PELM_HOST_UMOUNT"):
            subprocess.run(os.environ["PELM_HOST_UMOUNT"], shell=True)


if __name__ == "__main__":
    main()
