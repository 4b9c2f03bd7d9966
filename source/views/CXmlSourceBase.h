// What a translate task needs of its source: a document, parsed on demand.
#ifndef PELM_CXMLSOURCEBASE_H
#define PELM_CXMLSOURCEBASE_H

#include <libxml/tree.h>

class CXmlSourceBase {
public:
    virtual ~CXmlSourceBase() = default;
    // The parsed document, borrowed; null before a successful Load. The
    // transform may change it only when it was loaded as private.
    virtual xmlDocPtr Get() const = 0;
    // priv: the document must be the task's own, because the transform
    // changes it (a stylesheet that strips space).
    virtual bool Load(bool priv) = 0;
};

#endif
