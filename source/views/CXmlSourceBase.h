// What a translate task needs of its source: a document, parsed on demand.
#ifndef PELM_CXMLSOURCEBASE_H
#define PELM_CXMLSOURCEBASE_H

#include <libxml/tree.h>

class CXmlSourceBase {
public:
    virtual ~CXmlSourceBase() = default;
    // The parsed document, borrowed; null before a successful Load.
    virtual xmlDocPtr Get() const = 0;
    virtual bool Load() = 0;
};

#endif
