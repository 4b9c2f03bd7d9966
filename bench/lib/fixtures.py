"""Lays out the benchmark site: pages, sources, stylesheet, comparison
scripts and the large generated files. Large files are made once and kept
while their size stays the same; the stored files are laid anew for every
run, because the runs change them."""

import os
import shutil
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(os.path.dirname(HERE), "fixtures")
MB = 1 << 20

PAGE_NS = "urn:norvane:pelm"
XUPDATE_NS = "http://www.xmldb.org/xupdate"


@dataclass
class Sizes:
    large_mb: int
    include_mb: int
    store_mb: int
    form_fields: int
    move_mb: int


@dataclass
class Site:
    root: str
    sizes: Sizes

    def path(self, name: str) -> str:
        return os.path.join(self.root, name)


def translate_page(source: str) -> str:
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <output content-type="text/html">
    <translate>
      <source uri="{source}"/>
      <stylesheet uri="catalog.xsl">
        <with-param name="title" value="Catalogue"/>
        <with-param name="lang" value="en"/>
      </stylesheet>
    </translate>
  </output>
</viewer>
"""


def include_page(name: str) -> str:
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <output content-type="application/octet-stream">
    <include uri="{name}"/>
  </output>
</viewer>
"""


STORE_PAGE = f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <xu:modifications version="1.0" xmlns:xu="{XUPDATE_NS}">
    <connect href="store-pelm.xml"/>
    <xu:append select="/log">
      <xu:element name="entry">appended</xu:element>
    </xu:append>
  </xu:modifications>
</viewer>
"""


# Moves the first entry to the end: three value-of read the entry, the
# append writes it anew, the remove takes the old one away.
MOVE_PAGE = f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <xu:modifications version="1.0" xmlns:xu="{XUPDATE_NS}">
    <connect href="move-pelm.xml"/>
    <xu:append select="/log">
      <xu:element name="entry">
        <xu:attribute name="id"><xu:value-of select="/log/entry[1]/@id"/></xu:attribute>
        <xu:attribute name="level"><xu:value-of select="/log/entry[1]/@level"/></xu:attribute>
        <xu:value-of select="/log/entry[1]"/>
      </xu:element>
    </xu:append>
    <xu:remove select="/log/entry[1]"/>
  </xu:modifications>
</viewer>
"""


def catalog_item(i: int) -> str:
    kind = ("book", "disc", "tool", "game")[i % 4]
    return (f'<item id="i{i}" kind="{kind}"><name>Item number {i}</name>'
            f"<price>{(i * 37) % 10000 / 100}</price>"
            f"<note>In stock at shelf {i % 97} &amp; row {i % 13}</note></item>\n")


def write_catalog(path: str, target_bytes: int) -> None:
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n')
        written, i, block = 0, 0, []
        while written < target_bytes:
            item = catalog_item(i)
            block.append(item)
            written += len(item)
            i += 1
            if len(block) == 4096:
                out.write("".join(block))
                block = []
        out.write("".join(block))
        out.write("</catalog>\n")


def write_store(path: str, target_bytes: int) -> None:
    """A log formatted the way the XML library dumps it, so that writing it
    back changes only the appended entry."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<log>\n')
        written, i = 0, 0
        while written < target_bytes:
            line = f'  <entry id="e{i}" level="{("info", "warn")[i % 2]}">Request {i} served in {i % 900} ms</entry>\n'
            out.write(line)
            written += len(line)
            i += 1
        out.write("</log>\n")


def write_blob(path: str, size: int) -> None:
    line = b"".join(b"%07d include line of the large file, plain bytes\n" % i for i in range(20000))
    with open(path, "wb") as out:
        left = size
        while left > 0:
            piece = line[:left]
            out.write(piece)
            left -= len(piece)


# The single-field bodies: 4 MiB against a tenth of it.
FIELD_SIZES = (4 * MB, 4 * MB // 10)


def write_form(path: str, fields: int) -> None:
    with open(path, "w", encoding="ascii") as out:
        out.write("&".join(f"field{i}=value+{i}%21" for i in range(fields)))


def write_field(path: str, size: int) -> None:
    """A form body of one field of size bytes in all, as a long textarea
    sends it: Japanese text, url-encoded."""
    head = "message="
    unit = "%E3%81%82"
    count = (size - len(head)) // len(unit)
    with open(path, "w", encoding="ascii") as out:
        out.write(head + unit * count + "a" * (size - len(head) - count * len(unit)))


def keep_or_make(path: str, size_key: str, make) -> None:
    """Makes the file unless it exists with the same size key."""
    stamp = path + ".made"
    if os.path.exists(path) and os.path.exists(stamp):
        with open(stamp, encoding="ascii") as f:
            if f.read() == size_key:
                return
    make()
    with open(stamp, "w", encoding="ascii") as f:
        f.write(size_key)


def write_text(path: str, text: str) -> None:
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def copy_committed(site: Site) -> None:
    for name in ("catalog.xsl", "transform.php", "transform_lxml.py"):
        shutil.copyfile(os.path.join(COMMITTED, name), site.path(name))
    os.makedirs(site.path("fpm"), exist_ok=True)
    for name in ("catalog.xsl", "transform.php", "small.xml"):
        shutil.copyfile(site.path(name), site.path(os.path.join("fpm", name)))


def reset_store(site: Site, original: str = "store.xml", copies=("store-pelm.xml", "store-ref.xml")) -> None:
    """Lays the two stored files anew from the generated original."""
    for name in copies:
        shutil.copyfile(site.path(original), site.path(name))
        shutil.rmtree(site.path(name + ".d"), ignore_errors=True)


def reset_move(site: Site) -> None:
    reset_store(site, "move.xml", ("move-pelm.xml", "move-ref.xml"))


def prepare(root: str, sizes: Sizes) -> Site:
    site = Site(root, sizes)
    os.makedirs(root, exist_ok=True)
    write_catalog(site.path("small.xml"), 1000)
    copy_committed(site)
    write_text(site.path("ten.txt"), "0123456789")
    write_text(site.path("small.pelm"), translate_page("small.xml"))
    write_text(site.path("large.pelm"), translate_page("large.xml"))
    write_text(site.path("floor.pelm"), include_page("ten.txt"))
    write_text(site.path("include.pelm"), include_page("big.bin"))
    write_text(site.path("store.pelm"), STORE_PAGE)
    write_text(site.path("move.pelm"), MOVE_PAGE)
    keep_or_make(site.path("large.xml"), str(sizes.large_mb),
                 lambda: write_catalog(site.path("large.xml"), sizes.large_mb * MB))
    keep_or_make(site.path("big.bin"), str(sizes.include_mb),
                 lambda: write_blob(site.path("big.bin"), sizes.include_mb * MB))
    keep_or_make(site.path("store.xml"), str(sizes.store_mb),
                 lambda: write_store(site.path("store.xml"), sizes.store_mb * MB))
    keep_or_make(site.path("move.xml"), str(sizes.move_mb),
                 lambda: write_store(site.path("move.xml"), sizes.move_mb * MB))
    for fields in (sizes.form_fields, sizes.form_fields // 10):
        name = f"form-{fields}.txt"
        keep_or_make(site.path(name), str(fields), lambda f=fields, n=name: write_form(site.path(n), f))
    for size in FIELD_SIZES:
        name = f"field-{size}.txt"
        keep_or_make(site.path(name), str(size), lambda s=size, n=name: write_field(site.path(n), s))
    reset_store(site)
    reset_move(site)
    return site
