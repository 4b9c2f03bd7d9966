// A stored XML document held by the running request, as the XUpdate
// language sees it whichever store keeps it: the parsed document, changed in
// memory by the request's commands, and the way back to what is stored. A
// store (CStore) hands it out, puts it in place and takes it back.
#ifndef PELM_CSTOREDDOCUMENT_H
#define PELM_CSTOREDDOCUMENT_H

#include <libxml/tree.h>

class CStoredDocument {
public:
    virtual ~CStoredDocument();

    // The document as the request sees it: as last put in place, with the
    // changes of the command that runs. Null after a failed read (raised).
    virtual xmlDocPtr Document() = 0;
    // Forgets the changes made in memory since the document was last put in
    // place: the next Document reads it again from the store. What was
    // borrowed from the document before is gone.
    virtual void Revert() = 0;
};

#endif
