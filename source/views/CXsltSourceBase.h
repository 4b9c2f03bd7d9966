// What a translate task needs of its stylesheet: one compiled on demand.
#ifndef PELM_CXSLTSOURCEBASE_H
#define PELM_CXSLTSOURCEBASE_H

#include <libxslt/xsltInternals.h>

class CXsltSourceBase {
public:
    virtual ~CXsltSourceBase() = default;
    // The compiled stylesheet, borrowed; null before a successful Load.
    virtual xsltStylesheetPtr Get() const = 0;
    virtual bool Load() = 0;
};

#endif
