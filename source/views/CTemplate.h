// The view of a template page: the page's content is the response body, with
// each task element replaced by its task's output.
#ifndef PELM_CTEMPLATE_H
#define PELM_CTEMPLATE_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "views/CView.h"

class CDocument;
class CRequestContext;
class CTaskBase;

class CTemplate : public CView {
public:
    CTemplate();
    ~CTemplate() override;

    // Builds the task lists and attaches each task to its node; on false the
    // caller destroys the view.
    bool Setup(CDocument* document, xmlNodePtr root);
    bool Prepare() override;
    void Output(COutputStream* stream) override;

    // The serializer: a sibling chain, one element, an element's own
    // namespace declarations, an element's attributes.
    static void OutputNodes(COutputStream* stream, xmlNodePtr node);
    static void OutputElement(COutputStream* stream, xmlNodePtr element);
    static void OutputNamespaces(COutputStream* stream, xmlNsPtr declaration);
    static void OutputAttributes(COutputStream* stream, xmlAttrPtr attribute);

private:
    bool Walk(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs);
    bool AddTask(CDocument* document, xmlNodePtr node);
    void OutputDoctype(COutputStream* stream) const;

    CList headerTasks_;
    CList bodyTasks_;
    xmlNodePtr root_;
    xmlNodePtr content_;
    // The page is the response itself, not embedded by call-template.
    bool direct_;
    // Of the answer, for a page that is one; borrowed, null otherwise.
    CRequestContext* answerContext_;
};

#endif
