/*
 * Holds the connection base class's one member defined outside the header.
 */
#include "xupdate/CXmlDB.h"

CXmlDB::~CXmlDB() = default;
