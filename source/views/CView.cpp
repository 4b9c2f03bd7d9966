// What both views share: recognising page elements and running task lists.
#include "views/CView.h"

#include <libxml/globals.h>

#include "base/CXmlString.h"
#include "page/CConfig.h"
#include "server/CDeadline.h"
#include "page/CDocument.h"
#include "page/CTaskBase.h"

bool CView::IsPageElement(xmlNodePtr node, xmlNsPtr pageNs)
{
    return pageNs != nullptr && node->type == XML_ELEMENT_NODE && node->ns == pageNs;
}

bool CView::IsBlankText(xmlNodePtr node)
{
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

bool CView::ExecuteTasks(const CList& tasks)
{
    for (CListItem* item = tasks.First(); item != nullptr; item = item->Next()) {
        if (!CDeadline::Check() || !static_cast<CTaskBase*>(item)->Execute())
            return false;
    }
    return true;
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
    if (!value.IsNull())
        CAnswerRecord::NoteEtagChoice(ParseFlag(value.Get(), false));
}
