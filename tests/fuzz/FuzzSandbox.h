// What the fuzz targets share: the libraries set up as the request driver
// sets them up, a scratch directory that every file access of a run stays
// in, and one request served from a page in it.
#ifndef PELM_FUZZSANDBOX_H
#define PELM_FUZZSANDBOX_H

#include <libxml/tree.h>
#include <stddef.h>
#include <string>

#include "io/COutputStream.h"

// Swallows the response; the sanitizers watch how it was produced.
class CNullOutputStream : public COutputStream {
public:
    int Write(const void* data, size_t length) override
    {
        (void)data;
        return static_cast<int>(length);
    }
};

class CFuzzSandbox {
public:
    // Once per process: library defaults and a fresh scratch directory,
    // removed at exit.
    static void Initialize();
    static std::string PathOf(const char* name);
    // Aborts when the file cannot be written: a broken sandbox would make
    // every later run meaningless.
    static void WriteFile(const char* name, const void* data, size_t size);
    static void WriteFile(const char* name, const char* text);
    static bool Exists(const char* name);
    // True when the file parses as XML.
    static bool Parses(const char* name);
    // False when the page parses and some attribute of it could name a file
    // outside the scratch directory (a value with ".."), or its document
    // type declares entities or attribute defaults; such pages are not run.
    // A page that does not parse names no file at all.
    static bool StaysInside(const char* page);
    // Serves the page of the scratch directory like one CGI request, with
    // the query string given (may be null); the response and the error page
    // go nowhere.
    static void Serve(const char* page, const char* query);

private:
    static bool AttributesStayInside(xmlNodePtr node);
};

#endif
