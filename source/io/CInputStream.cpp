/*
 * Keeps its own copy of the path until destruction; a null path stays null.
 */
#include "io/CInputStream.h"

#include <libxml/globals.h>

CInputStream::CInputStream(const xmlChar* path)
    : path_(path != nullptr ? xmlStrdup(path) : nullptr)
{
}

CInputStream::~CInputStream()
{
    xmlFree(path_);
}
