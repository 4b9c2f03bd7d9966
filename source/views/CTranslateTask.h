// The translate task: an XSLT transform of an XML file, with stylesheet
// parameters from the page, the request and the CGI environment.
#ifndef PELM_CTRANSLATETASK_H
#define PELM_CTRANSLATETASK_H

#include "../CList.h"
#include "../CTaskBase.h"
#include "CXmlSourceBase.h"
#include "CXsltSourceBase.h"

class CDocumentCache;

class CTranslateTask : public CTaskBase {
public:
    CTranslateTask();
    ~CTranslateTask() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;

    // Name and value slots handed to the XSLT processor, a null after the
    // last pair: so at most 31 pairs.
    enum { kMaxParameterSlots = 64 };

private:
    CXmlSourceBase* MakeSource(CDocument* document, xmlNodePtr element);
    CXsltSourceBase* MakeStylesheet(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs);
    bool ReadParameters(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs);
    void OverrideByRequest(CDocument* document);
    bool AppendEnvironment(CDocument* document);
    bool BuildParameterArray();

    CXmlSourceBase* source_;
    CXsltSourceBase* stylesheet_;
    CList parameters_;
    const char* parameterArray_[kMaxParameterSlots];
    xmlDocPtr result_;
    // The process's document cache, borrowed; null when none is kept.
    CDocumentCache* documents_;
};

#endif
