// The placeholder a template keeps in its body list where a header element
// stands: the header task itself lives in the header list.
#ifndef PELM_CNULLTASK_H
#define PELM_CNULLTASK_H

#include "page/CTaskBase.h"

class CNullTask : public CTaskBase {
public:
    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;
};

#endif
