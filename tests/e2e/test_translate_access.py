"""What stylesheets may do beyond reading local files. By default they may
not write files, create directories or use the network, and the documents
that a transform loads (document(), imports, external DTDs and entities)
are never fetched over the network; PELM_XSLT_ALLOW in the program's own
environment allows "write" and "network". In FastCGI mode that is the
process's environment, which the process manager sets, never a request's.
A request's Proxy: header arrives as HTTP_PROXY: no fetch ever goes
through it, in either mode, nor through a proxy of an earlier request;
only the configuration's own lower-case http_proxy is a proxy.

A document fetched over the network is parsed without its DTD and
without external entities, so that another site's text cannot pull a local
file into the answer; a local document keeps its DTD and entities.

Two HTTP listeners on 127.0.0.1, on free ports, started and stopped here,
stand for a remote site and for a proxy; each counts the connections it
accepts and records the paths asked for."""

import http.server
import os
import shutil
import tempfile
import threading
import unittest
from dataclasses import dataclass, field
from typing import Dict, List

import harness
from harness import ABSENT, Case, FastCgiServer, build_env, check_files, check_output, fastcgi_mode, lay_out
from pages import output, translate, viewer

TEXT = "Content-type: text/html\n\n"
XSL = 'version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'
EXSL = ' xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl"'
SERVED = {
    "/doc.xml": b"<o>remote</o>",
    "/doc.dtd": b'<!ENTITY who "remote entity">',
    "/part.xsl": b'<xsl:stylesheet ' + XSL.encode() + b'><xsl:template match="/">imported</xsl:template>'
                 b'</xsl:stylesheet>',
    "/attributes.dtd": b'<!ATTLIST o from CDATA "the DTD">',
    "/with-dtd.xml": b'<!DOCTYPE o SYSTEM "attributes.dtd"><o>remote</o>',
}
# A local file that no fetched document may reveal: the listener's
# documents below point at it (added once the file exists).
SECRET = b"local secret"


def entity_document(secret_url: str) -> bytes:
    return ('<!DOCTYPE o [<!ENTITY e SYSTEM "%s">]><o>remote &e;</o>' % secret_url).encode()


def parameter_entity_document(dtd_url: str) -> bytes:
    return ('<!DOCTYPE o [<!ENTITY %% p SYSTEM "%s"> %%p;]><o>remote</o>' % dtd_url).encode()


class Listener:
    """An HTTP server in a thread of this process, answering SERVED."""

    def __init__(self):
        self.connections = 0
        self.paths: List[str] = []
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                listener.paths.append(self.path)
                body = next((data for path, data in SERVED.items() if self.path.endswith(path)), None)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def verify_request(self, request, client_address):
                listener.connections += 1
                return True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def url(self, path: str) -> str:
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def seen(self) -> tuple:
        return self.connections, list(self.paths)

    def reset(self) -> None:
        self.connections = 0
        self.paths = []

    def stop(self) -> None:
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


@dataclass
class Row:
    case: Case
    # The program's own environment (the server configuration's).
    process: Dict[str, str] = field(default_factory=dict)
    # What the remote site and the proxy must be asked for, in order.
    fetched: tuple = ()
    proxied: tuple = ()
    # Only a FastCGI request can carry it: in a CGI run the same variable
    # would be the server configuration's.
    fastcgi_only: bool = False


def style(body: str, attrs: str = "", top: str = "") -> str:
    return ('<xsl:stylesheet %s%s><xsl:output method="text"/>%s<xsl:template match="/">%s</xsl:template>'
            '</xsl:stylesheet>' % (XSL, attrs, top, body))


def refused(*pieces: str):
    def check(out: bytes):
        if not out.startswith(b"Status: 500"):
            return "expected the error page"
        missing = [piece for piece in pieces if piece.encode() not in out]
        return "expected %r on the error page" % missing if missing else None
    return check


def rows(site: Listener, proxy: Listener, secret_url: str) -> List[Row]:
    proxied = {"HTTP_PROXY": proxy.url("/")}
    network = {"PELM_XSLT_ALLOW": "network"}
    write = {"PELM_XSLT_ALLOW": "write"}
    fetch = style('[<xsl:value-of select="document(\'%s\')"/>]' % site.url("/doc.xml"))
    entity = '<!DOCTYPE doc SYSTEM "%s"><doc>&who;</doc>' % site.url("/doc.dtd")
    show = style('[<xsl:value-of select="doc"/>]')
    importing = ('<xsl:stylesheet %s><xsl:import href="%s"/><xsl:output method="text"/></xsl:stylesheet>'
                 % (XSL, site.url("/part.xsl")))
    written = style('a<exsl:document href="{root}/out.txt" method="text">written</exsl:document>b', EXSL)
    in_new_directory = style('<exsl:document href="{root}/new/out.txt" method="text">x</exsl:document>', EXSL)
    xsl_document = ('<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                    '<xsl:output method="text"/><xsl:template match="/">a<xsl:document href="{root}/out.txt" '
                    'method="text">written</xsl:document>b</xsl:template></xsl:stylesheet>')

    def fetch_of(path, select=""):
        return style('[<xsl:value-of select="document(\'%s\')%s"/>]' % (site.url(path), select))

    def case(name, stylesheet, stdout, source="<doc/>", env=None, after=None):
        files = {"page.xml": viewer(output(translate())), "style.xsl": stylesheet, "in.xml": source}
        return Case(name, files=files, env=env or {}, stdout=stdout, after=after or {})

    return [
        # By default: nothing leaves the machine, a Proxy header or not.
        Row(case("document() over http with a Proxy header", fetch, refused("read rights", "denied"), env=proxied)),
        Row(case("document() over http", fetch, refused("denied"))),
        Row(case("external DTD over http is not fetched", show, TEXT + "[]", source=entity, env=proxied)),
        Row(case("import over http", importing, refused("denied"), env=proxied)),
        # Writes, by both elements that write.
        Row(case("exsl:document refused", written, refused("write rights", "denied"), after={"out.txt": ABSENT})),
        Row(case("xsl:document refused", xsl_document, refused("denied"), after={"out.txt": ABSENT})),
        Row(case("no directory is created", in_new_directory, refused("denied"), after={"new": ABSENT})),
        Row(case("network allowed does not allow writes", written, refused("denied"), after={"out.txt": ABSENT}),
            process=network),

        # Writes allowed.
        Row(case("exsl:document writes when allowed", written, TEXT + "ab", after={"out.txt": "written"}),
            process=write),
        Row(case("xsl:document writes when allowed", xsl_document, TEXT + "ab", after={"out.txt": "written"}),
            process=write),
        Row(case("a directory is created when writes are allowed", in_new_directory, TEXT,
                 after={"new/out.txt": "x"}), process=write),
        Row(case("writes allowed do not allow the network", fetch, refused("denied"), env=proxied), process=write),

        # The network allowed: fetched directly, never through the request's proxy.
        Row(case("document() with a Proxy header fetches directly", fetch, TEXT + "[remote]", env=proxied),
            process=network, fetched=("/doc.xml",)),
        Row(case("a later request without a Proxy header fetches directly", fetch, TEXT + "[remote]"),
            process=network, fetched=("/doc.xml",)),
        Row(case("document() without a proxy variable", fetch, TEXT + "[remote]"), process=network,
            fetched=("/doc.xml",)),
        Row(case("external DTD with a Proxy header", show, TEXT + "[remote entity]", source=entity, env=proxied),
            process=network, fetched=("/doc.dtd",)),
        Row(case("import with a Proxy header", importing, TEXT + "imported", env=proxied), process=network,
            fetched=("/part.xsl",)),
        Row(case("a request's lower-case http_proxy", fetch, TEXT + "[remote]",
                 env={"http_proxy": proxy.url("/"), "HTTP_PROXY": proxy.url("/")}),
            process=network, fetched=("/doc.xml",), fastcgi_only=True),
        # A fetched document reads no local file, neither through an
        # external entity nor through its DTD; a local one keeps both.
        Row(case("a fetched document's external entity is not read", fetch_of("/entity.xml"),
                 TEXT + "[remote ]"), process=network, fetched=("/entity.xml",)),
        Row(case("a fetched document's external parameter entity is not read",
                 fetch_of("/parameter-entity.xml", "/o/@from"), TEXT + "[]"), process=network,
            fetched=("/parameter-entity.xml",)),
        Row(case("a fetched document's external DTD is not fetched", fetch_of("/with-dtd.xml", "/o/@from"),
                 TEXT + "[]"), process=network, fetched=("/with-dtd.xml",)),
        Row(case("a local document's external entity is read", show, TEXT + "[local secret]",
                 source='<!DOCTYPE doc [<!ENTITY e SYSTEM "%s">]><doc>&e;</doc>' % secret_url),
            process=network),
        Row(case("a local document's external DTD is fetched", style('[<xsl:value-of select="o/@from"/>]'),
                 TEXT + "[the DTD]", source='<!DOCTYPE o SYSTEM "%s"><o/>' % site.url("/attributes.dtd")),
            process=network, fetched=("/attributes.dtd",)),
        # The server configuration's proxy is used.
        Row(case("the configuration's http_proxy", fetch, TEXT + "[remote]", env=proxied),
            process=dict(network, http_proxy=proxy.url("/")), proxied=(site.url("/doc.xml"),)),
    ]


class Access(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Listener()
        cls.proxy = Listener()
        cls.secret_directory = tempfile.mkdtemp(prefix="pelm-secret-")
        secret = os.path.join(cls.secret_directory, "secret.txt")
        with open(secret, "wb") as handle:
            handle.write(SECRET)
        attributes = os.path.join(cls.secret_directory, "attributes.dtd")
        with open(attributes, "wb") as handle:
            handle.write(SERVED["/attributes.dtd"])
        cls.secret_url = "file://" + secret
        SERVED["/entity.xml"] = entity_document(cls.secret_url)
        SERVED["/parameter-entity.xml"] = parameter_entity_document("file://" + attributes)

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        cls.proxy.stop()
        shutil.rmtree(cls.secret_directory, ignore_errors=True)

    def setUp(self):
        # One FastCGI process for each process environment of the table.
        self.servers: Dict[tuple, FastCgiServer] = {}

    def tearDown(self):
        for server in self.servers.values():
            self.assertIsNone(server.stop())

    def request(self, row: Row, root: str):
        env = build_env(row.case, root)
        if not fastcgi_mode() or not row.process:
            env.update(row.process)
            return harness.run_program(env, b"", root)
        key = tuple(sorted(row.process.items()))
        if key not in self.servers:
            self.servers[key] = FastCgiServer(row.process)
            self.servers[key].start()
        return self.servers[key].send(env, b"", root)

    def test_access(self):
        for row in rows(self.site, self.proxy, self.secret_url):
            with self.subTest(case=row.case.name):
                if row.fastcgi_only and not fastcgi_mode():
                    self.skipTest("FastCGI only")
                self.site.reset()
                self.proxy.reset()
                root = tempfile.mkdtemp(prefix="pelm-e2e-")
                try:
                    lay_out(row.case, root)
                    result = self.request(row, root)
                    self.assertEqual(result.returncode, 0)
                    check_output(self, row.case, result.stdout, root)
                    check_files(self, row.case, root)
                finally:
                    shutil.rmtree(root, ignore_errors=True)
                self.assertEqual(self.proxy.seen(), (len(row.proxied), list(row.proxied)), "asked of the proxy")
                self.assertEqual(self.site.seen(), (len(row.fetched), list(row.fetched)), "asked of the site")


if __name__ == "__main__":
    raise SystemExit(0 if harness.run_suite(Access) else 1)
