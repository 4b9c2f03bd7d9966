"""The store's settings. PELM_MAX_STORED_SIZE: a command whose result would
make a stored file larger than the limit and larger than it was fails
whole, with status 507, and changes nothing; a file already over the limit
may still shrink. PELM_LOCK_WAIT and PELM_LOCK_LEASE: a wait for a lock of
another host that runs out names the owner in the log and says when to try
again. The settings are the process's, so these cases run as CGI
processes."""

import re

from harness import error_page, run_table
from xupdate_support import action, command_page, connect, detail_text, list_of, mods, page, stored, xcase, A, B, C, LIST

APPENDED = list_of(A, B, C, "<x/>")
SIZE = len(APPENDED.encode())
APPEND = command_page(action("append", "/list", "<x/>"))
TOO_LARGE = "507 Insufficient Storage"
PROCESS = "the store's settings are read from the process environment"
# Over the limits below, in the layout in which it is written back.
BIG = stored("<list>", *('  <item n="%d">%s</item>' % (n, "y" * 50) for n in range(40)), "</list>")
BIG_LESS_ONE = stored("<list>", *('  <item n="%d">%s</item>' % (n, "y" * 50) for n in range(1, 40)), "</list>")


def refused(name="data.xml"):
    return error_page("The stored file would be larger than the server accepts.(%s)" % detail_text("{root}/" + name),
                      status=TOO_LARGE)


def bad_setting(name):
    return error_page("A setting has a value that cannot be used.(%s)" % name)


def limit_case(name, page_text, limit, stdout="\n", files=None, after=None):
    case = xcase(name, page_text, stdout=stdout, files=files, after=after,
                 env={"PELM_MAX_STORED_SIZE": str(limit)})
    case.cgi_only = PROCESS
    return case


TWO_FILES = page(mods(connect("small.xml") + action("append", "/s", "<x/>") +
                      connect("data.xml") + action("append", "/list", "<x/>")))

def busy_until_lease_ends(lease):
    """The 503 page, with a Retry-After of the lease's remaining seconds."""
    def check(output):
        head = output.split(b"\n", 2)
        if head[0] != b"Status: 503 Service Unavailable":
            return "status %r" % head[0]
        match = re.fullmatch(rb"Retry-After: (\d+)", head[1])
        if match is None or not lease - 5 <= int(match.group(1)) <= lease:
            return "Retry-After %r, not the lease's remaining %d s" % (head[1], lease)
        return None
    return check


def lock_of_another_host(name, env, stdout, stderr_contains=()):
    case = xcase(name, APPEND, stdout=stdout, files={"data.xml": LIST, "data.xml.d/owner": OTHER_HOST},
                 dirs=("data.xml.d",), env=env, stderr_contains=stderr_contains)
    case.cgi_only = PROCESS
    return case


# A lock of a live writer of another host, renewed just now.
OTHER_HOST = "elsewhere 4242 0 1 -\n"

CASES = [
    lock_of_another_host("a wait that runs out names the owner and the lease's end",
                         {"PELM_LOCK_WAIT": "0.2"}, busy_until_lease_ends(30),
                         ("The lock is held by ({root}/data.xml.d: host elsewhere, pid 4242, lease renewed ",)),
    lock_of_another_host("a shorter lease: a shorter Retry-After",
                         {"PELM_LOCK_WAIT": "0.2", "PELM_LOCK_LEASE": "10"}, busy_until_lease_ends(10)),
    lock_of_another_host("a lock wait that cannot be used", {"PELM_LOCK_WAIT": "2s"}, bad_setting("PELM_LOCK_WAIT")),
    lock_of_another_host("a lease that cannot be used", {"PELM_LOCK_LEASE": "0"}, bad_setting("PELM_LOCK_LEASE")),
    limit_case("under the limit", APPEND, SIZE + 1, after={"data.xml": APPENDED}),
    limit_case("exactly at the limit", APPEND, SIZE, after={"data.xml": APPENDED}),
    limit_case("one byte over the limit", APPEND, SIZE - 1, stdout=refused()),
    limit_case("a file over the limit shrinks", command_page(action("remove", "/list/item[1]")), 100,
               files={"data.xml": BIG}, after={"data.xml": BIG_LESS_ONE}),
    limit_case("a file over the limit may not grow", APPEND, 100, stdout=refused(), files={"data.xml": BIG}),
    limit_case("a file over the limit changed to the same size", command_page(action("update", "/list/item[1]",
                                                                                      "z" * 50)),
               100, files={"data.xml": BIG},
               after={"data.xml": stored("<list>", *('  <item n="%d">%s</item>' % (n, ("z" if n == 0 else "y") * 50)
                                                    for n in range(40)), "</list>")}),
    limit_case("one file of two over the limit: neither changes", TWO_FILES, SIZE - 1, stdout=refused(),
               files={"small.xml": "<s/>\n", "data.xml": LIST}),
    limit_case("a size with a unit", APPEND, "1K", after={"data.xml": APPENDED}),
    limit_case("a limit that cannot be used", APPEND, "lots", stdout=bad_setting("PELM_MAX_STORED_SIZE")),
    limit_case("a limit of nothing cannot be used", APPEND, "0", stdout=bad_setting("PELM_MAX_STORED_SIZE")),
]

if __name__ == "__main__":
    run_table(CASES)
