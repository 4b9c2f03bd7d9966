// A view serves one loaded page: prepared once, then output once.
#ifndef PELM_CVIEW_H
#define PELM_CVIEW_H

#include "../COutputStream.h"

class CView {
public:
    virtual ~CView() = default;
    virtual bool Prepare() = 0;
    virtual void Output(COutputStream* stream) = 0;
};

#endif
