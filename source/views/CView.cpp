// What both views share: recognising page elements, adding commands and
// running task lists.
#include "views/CView.h"

#include <libxml/globals.h>

#include "base/CXmlString.h"
#include "page/CConfig.h"
#include "server/CDeadline.h"
#include "page/CDocument.h"
#include "page/CTaskBase.h"
#include "errors/PageErrors.h"
#include "views/StatusLine.h"
#include "xupdate/CXUpdate.h"

bool CView::IsPageElement(xmlNodePtr node, xmlNsPtr pageNs)
{
    // Namespaces are compared by pointer, not by URI, so an element under a second declaration of
    // the same URI does not match.
    return pageNs != nullptr && node->type == XML_ELEMENT_NODE && node->ns == pageNs;
}

bool CView::IsBlankText(xmlNodePtr node)
{
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

bool CView::ExecuteTasks(const CList& tasks)
{
    for (CListItem* item = tasks.First(); item != nullptr; item = item->Next()) {
        // The deadline is checked before each task, so an expired request starts no further one;
        // tasks already executed are not undone here.
        if (!CDeadline::Check() || !static_cast<CTaskBase*>(item)->Execute())
            return false;
    }
    return true;
}

bool CView::ExecuteHeadersThenBody(const CList& headerTasks, const CList& bodyTasks)
{
    if (!ExecuteTasks(headerTasks))
        return false;
    // Reached only once every header task has succeeded, and before any body task executes.
    ChooseStatusLine(headerTasks);
    return ExecuteTasks(bodyTasks);
}

void CView::OutputTasks(const CList& tasks, COutputStream* stream)
{
    for (CListItem* item = tasks.First(); item != nullptr; item = item->Next())
        static_cast<CTaskBase*>(item)->Output(stream);
}

void CView::NoteEtagChoice(CDocument* document, xmlNodePtr element)
{
    if (!document->IsDirect())
        return;
    CXmlString value(xmlGetProp(element, AsXml("etag")));
    // A missing attribute leaves the record untouched, unlike one that parses as false, which is
    // noted.
    if (!value.IsNull())
        CAnswerRecord::NoteEtagChoice(ParseFlag(value.Get(), false));
}

bool CView::AddModifications(CDocument* document, xmlNodePtr node, CList* tasks, CTaskBase** command)
{
    if (!CreateModifications(document, node, command))
        return false;
    // Set-up can succeed without making a command; callers use the pointer unchecked, so null must
    // end here.
    if (*command == nullptr) {
        RaiseMisplacedNode(node);
        return false;
    }
    // The list owns the command from here; CTemplate keeps only a borrowed pointer in the node.
    tasks->Append(*command);
    return true;
}
