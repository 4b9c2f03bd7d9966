// Where a request came from, as the browser tells it: whether a page of
// another site sent it. A form of any site can post to this one, and the
// browser sends the user's cookies along, so a request that changes stored
// files must come from this site's own pages.
//
// A browser that sends Sec-Fetch-Site says it there ("cross-site" and
// "same-site" are another site; "same-origin" and "none", typed or
// bookmarked, are not; a value not known here leaves it to Origin). An
// older one sends only Origin, which must then
// name the request's own scheme, host and port: the scheme from HTTPS or
// REQUEST_SCHEME, the host and port from HTTP_HOST, default ports (80, 443)
// implied, the host in any case. Origin "null" (a sandboxed or opaque page)
// is another site. A request with neither header (a command-line client, a
// very old browser) is not. PELM_TRUSTED_ORIGINS, of the request or else of
// the process, lists further origins, separated by blanks or commas, whose
// requests are accepted whatever the headers say: a sister site, or the
// outside origin of a proxy that rewrites Host.
#ifndef PELM_CREQUESTORIGIN_H
#define PELM_CREQUESTORIGIN_H

#include <stddef.h>

#include "request/CCgiVariables.h"

class CRequestOrigin {
public:
    // The process's own PELM_TRUSTED_ORIGINS, borrowed for the process's
    // life; null when it has none. Set once at start.
    static void SetProcessTrusted(const char* origins);

    // True when the request came from another site's page; detail then
    // receives the header that says so, as "Name: value", cut to size.
    // Methods that change nothing (GET, HEAD, OPTIONS) are never from
    // another site.
    static bool IsCrossSite(const CCgiVariables& variables, char* detail, size_t size);

    // Whether origin ("scheme://host[:port]") is the request's own: scheme
    // ("http" or "https") and host (HTTP_HOST, "host[:port]", null when the
    // request has none).
    static bool IsSameOrigin(const char* origin, const char* scheme, const char* host);
    // Whether origin is one of the list's.
    static bool IsListed(const char* origin, const char* list);
};

#endif
