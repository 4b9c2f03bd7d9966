// The seam between the XUpdate language and wherever its documents are
// kept: a store holds documents for the request and puts changed ones in
// place together. The file store (CFileStore) is the one there is; another
// store would stand here, beside it, and nothing above would change.
#ifndef PELM_CSTORE_H
#define PELM_CSTORE_H

#include <libxml/xmlstring.h>

#include "store/CStoredDocument.h"

class CStore {
public:
    virtual ~CStore();

    // The document stored at href, held for the request until LetGo, so
    // that no other request puts it in place meanwhile. Every href that
    // leads to one document gives the same object, once per Hold. Null
    // after an error was raised.
    virtual CStoredDocument* Hold(const xmlChar* href) = 0;
    // Ends one Hold; the last one discards what was not put in place.
    virtual void LetGo(CStoredDocument* document) = 0;
    // Puts the documents (count at least 1, each held from this store) in
    // place with their changes: all of them or none. False after an error
    // was raised; what is stored is then as it was, and the caller reverts
    // the documents.
    virtual bool PutInPlace(CStoredDocument* const* documents, int count) = 0;
};

#endif
