/*
 * Gives the abstract document interface its virtual destructor, defaulted out of line.
 */
#include "store/CStoredDocument.h"

CStoredDocument::~CStoredDocument() = default;
