// The Content-Type of a static file, by its name's extension.
#ifndef PELM_CONTENTTYPES_H
#define PELM_CONTENTTYPES_H

// A type for every name; "application/octet-stream" for what is not known.
const char* ContentTypeOf(const char* name);

#endif
