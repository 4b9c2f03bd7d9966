#include "CXmlDB.h"

CXmlDB::~CXmlDB() = default;
