// What stylesheets and the documents that the XML library loads may do
// beyond reading local files. By default they may neither write files,
// create directories nor use the network; the administrator allows more
// with PELM_XSLT_ALLOW in the program's own environment (the server
// configuration's, never a request's): "write", "network", or both. A
// document fetched over the network is parsed without its DTD and without
// external entities.
//
// The library's HTTP client takes its proxy only from the environment of
// the process when it starts: a request's HTTP_PROXY (its Proxy: header)
// never reaches it, and no request sets it for the ones that follow.
#ifndef PELM_CACCESSPOLICY_H
#define PELM_CACCESSPOLICY_H

#include <libxslt/xsltInternals.h>

class CAccessPolicy {
public:
    enum { kWrite = 1, kNetwork = 2 };

    // Once, before the first request, with the variable's value (null when
    // it is not set).
    static void Install(const char* allowed);
    // Once, after the last request.
    static void Release();

    // Gives the transform the installed preferences; false when they could
    // not be made (out of memory), and the transform must not run.
    static bool Apply(xsltTransformContextPtr context);

    // The kWrite and kNetwork bits of a PELM_XSLT_ALLOW value; words are
    // separated by blanks or commas, and unknown words allow nothing.
    static int ParseAllowed(const char* allowed);

    // Whether a document's URI names a local file: a path, or a file: URL.
    // Any other scheme is fetched from elsewhere.
    static bool IsLocalUri(const char* uri);
};

#endif
