/* The process floor: a program that does nothing, linked against libxml2,
 * libxslt and libexslt, as pelm.cgi's shared build is (built with
 * --no-as-needed so that all are loaded at start-up).
 * Built with FLOOR_CGI it answers with an empty page instead, so that a web
 * server can run it as a CGI program. Built that way without the libraries
 * it is the floor of the static build: a C program that needs only the C
 * library and prints one line. */
#ifdef FLOOR_CGI
#include <stdio.h>
#endif

int main(void)
{
#ifdef FLOOR_CGI
    fputs("Content-type: text/html\n\n", stdout);
#endif
    return 0;
}
