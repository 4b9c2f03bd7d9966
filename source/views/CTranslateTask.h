// The translate task: an XSLT transform of an XML file, with stylesheet
// parameters from the page, the request and the CGI environment.
#ifndef PELM_CTRANSLATETASK_H
#define PELM_CTRANSLATETASK_H

#include <memory>

#include "base/CList.h"
#include "page/CTaskBase.h"
#include "views/CXmlSourceBase.h"
#include "views/CXsltSourceBase.h"
#include "xml/XmlHolders.h"

class CDocumentCache;

class CTranslateTask : public CTaskBase {
public:
    CTranslateTask();
    ~CTranslateTask() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;
    // Runs the transform for a header value instead of Execute: *text
    // receives the string value of the result tree (its text, whatever the
    // output settings say), owned by the caller. False after an error.
    bool ExecuteText(xmlChar** text);

private:
    // The parameters that a stylesheet element passes: its with-params,
    // which the request's fields override unless fixed, then the CGI
    // environment when the element asks for it. False after an error.
    bool ReadParameters(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs);
    bool OverrideByRequest(CDocument* document);
    bool AppendEnvironment(CDocument* document);
    // The name and value slots handed to the XSLT processor, a null after
    // the last pair; null when out of memory.
    const char** BuildParameterArray() const;
    bool Transform();
    bool Serialize();

    std::unique_ptr<CXmlSourceBase> source_;
    std::unique_ptr<CXsltSourceBase> stylesheet_;
    CList parameters_;
    // The transform's result, from the transform to its serialization.
    CXmlDoc result_;
    // The result's bytes, in the output encoding, from Execute on.
    xmlOutputBufferPtr serialized_;
    // The process's document cache, borrowed; null when none is kept.
    CDocumentCache* documents_;
};

#endif
