"""The view dispatch: which roots are served by which view, the wrong-root
error with its prefixed or bare name, and protected templates."""

from harness import Case, error_page, run_table
from pages import NS, PELM, at, include, output, template, viewer

BODY = {"body.txt": "hello"}
SERVED_VIEWER = "Content-type: text/html\n\nhello"
SERVED_TEMPLATE = "Content-type: text/html\n\n<b>hello</b>"
WRONG_ROOT = "Since the PATH_TRANSLATED environment variable is not supported, it cannot perform.(%s)"
FORBIDDEN = "The pelmml file which used the Template directive was requested directly. Processing is not permitted."


def page_case(name, page, stdout):
    return Case(name, files={"page.xml": page, **BODY}, stdout=stdout)


def direct_template_case(name, attribute, served):
    attrs = "" if attribute is None else ' enable-direct-call="%s"' % attribute
    page = template("<b>%s</b>" % include("body.txt"), attrs=attrs)
    return page_case(name, page, SERVED_TEMPLATE if served else error_page(FORBIDDEN, status="403 Forbidden"))


CASES = [
    page_case("viewer in the page namespace", viewer(output(include("body.txt"))), SERVED_VIEWER),
    page_case("viewer with other attributes", viewer(output(include("body.txt")), attrs=' id="x" enable-direct-call="no"'),
              SERVED_VIEWER),
    page_case("page namespace as the default namespace",
              '<viewer xmlns="%s"><output><include uri="body.txt"/></output></viewer>' % PELM, SERVED_VIEWER),
    # Only the declaration in scope and the local name decide, not the root's own namespace.
    page_case("unprefixed viewer that declares the page namespace",
              '<viewer %s><p:output><p:include uri="body.txt"/></p:output></viewer>' % NS, SERVED_VIEWER),
    page_case("viewer of another namespace that declares the page namespace",
              '<x:viewer xmlns:x="urn:other" %s>%s</x:viewer>' % (NS, output(include("body.txt"))), SERVED_VIEWER),
    # The children are page elements only with the page declaration's prefix.
    page_case("children without the page prefix are not page elements",
              '<viewer %s><output><include uri="body.txt"/></output></viewer>' % NS, "\n"),

    page_case("bare viewer without the page namespace", "<viewer><output/></viewer>", error_page(WRONG_ROOT % at("viewer"))),
    page_case("prefixed viewer of another namespace", '<x:viewer xmlns:x="urn:other"/>',
              error_page(WRONG_ROOT % at("x:viewer"))),
    page_case("prefixed root of another name", '<p:page %s/>' % NS, error_page(WRONG_ROOT % at("p:page"))),
    page_case("default-namespace root of another name", '<page xmlns="%s"/>' % PELM, error_page(WRONG_ROOT % at("page"))),
    page_case("root name in another letter case", '<p:Viewer %s/>' % NS, error_page(WRONG_ROOT % at("p:Viewer"))),
    page_case("template in another letter case", '<p:Template %s enable-direct-call="yes"/>' % NS,
              error_page(WRONG_ROOT % at("p:Template"))),
    page_case("page namespace declared only below the root", '<viewer><p:output %s/></viewer>' % NS,
              error_page(WRONG_ROOT % at("viewer"))),

    direct_template_case("template direct with yes", "yes", True),
    direct_template_case("template direct with TRUE", "TRUE", True),
    direct_template_case("template direct with 1", "1", True),
    direct_template_case("template direct with Yes", "Yes", True),
    direct_template_case("template direct without the attribute", None, False),
    direct_template_case("template direct with no", "no", False),
    direct_template_case("template direct with false", "false", False),
    direct_template_case("template direct with 0", "0", False),
    direct_template_case("template direct with on", "on", False),
    direct_template_case("template direct with a padded yes", " yes", False),
    direct_template_case("template direct with an empty value", "", False),
    # Refused before the view is built: a task that would fail to set up adds nothing.
    page_case("protected template is refused before its tasks are built",
              template("<p:include/>", attrs=""), error_page(FORBIDDEN, status="403 Forbidden")),
]

if __name__ == "__main__":
    run_table(CASES)
