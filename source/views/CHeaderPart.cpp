/*
 * Splits the content of a header element into pieces and later joins them into one string. Build
 * runs while the page is read: neighbouring text and inline values collapse into one text piece,
 * and each transform becomes a piece of its own that holds a set-up task. Join runs when the
 * header executes, evaluates the pieces in list order, concatenates them and trims the result. A
 * piece is a text piece exactly when task_ is null, and both AppendText and Evaluate rely on that.
 */
#include "views/CHeaderPart.h"

#include <libxml/globals.h>
#include <memory>
#include <new>

#include "errors/CErrorReporter.h"
#include "page/CInlineValues.h"
#include "page/PageVocabulary.h"
#include "views/CTranslateTask.h"

CHeaderPart::CHeaderPart() : task_(nullptr) {}

CHeaderPart::CHeaderPart(CTranslateTask* task) : task_(task) {}

CHeaderPart::~CHeaderPart()
{
    delete task_;
}

static bool IsTransform(xmlNodePtr node, xmlNsPtr pageNs)
{
    // The null test matters: an element without a namespace has a null ns, which would otherwise
    // equal a null pageNs.
    return pageNs != nullptr && node->type == XML_ELEMENT_NODE && node->ns == pageNs &&
           PageElementOf(node) == kPageTranslate;
}

bool CHeaderPart::HoldsTransform(xmlNodePtr element, xmlNsPtr pageNs)
{
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (IsTransform(child, pageNs))
            return true;
    }
    return false;
}

static const xmlChar kEmpty[] = "";

// Appends text to *to (null counts as empty); false when out of memory,
// *to then unchanged.
static bool Concatenate(CXmlString* to, const xmlChar* text)
{
    xmlChar* joined = xmlStrncatNew(!to->IsNull() ? to->Get() : kEmpty, text, -1);
    if (joined == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    to->Reset(joined);
    return true;
}

// Text joins the text piece at the end of parts, or starts one.
bool CHeaderPart::AppendText(CList* parts, const xmlChar* text)
{
    CHeaderPart* last = static_cast<CHeaderPart*>(parts->Last());
    // Only a text piece at the end can grow; after a transform a new one starts. The content "a",
    // transform, "b" thus gives three pieces and keeps its order.
    if (last == nullptr || last->task_ != nullptr) {
        last = new (std::nothrow) CHeaderPart();
        if (last == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        // The piece enters the list before its text is set, so it stays reachable through parts
        // even when Concatenate fails.
        parts->Append(last);
    }
    return Concatenate(&last->text_, text);
}

bool CHeaderPart::AppendTransform(CDocument* document, xmlNodePtr element, CList* parts)
{
    std::unique_ptr<CTranslateTask> task(new (std::nothrow) CTranslateTask());
    if (task == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!task->Setup(document, element))
        return false;
    CHeaderPart* part = new (std::nothrow) CHeaderPart(task.get());
    if (part == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    // From here the piece's destructor deletes the task; until here the unique_ptr did, so an
    // early return neither leaks it nor deletes it twice.
    task.release();
    parts->Append(part);
    return true;
}

// What counts is what the content of any header counts: plain text and
// inline values; a transform adds its result in its place.
bool CHeaderPart::Build(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, CList* parts)
{
    for (xmlNodePtr node = element->children; node != nullptr; node = node->next) {
        if (IsTransform(node, pageNs)) {
            if (!AppendTransform(document, node, parts))
                return false;
            continue;
        }
        if (node->type == XML_TEXT_NODE && node->content != nullptr) {
            if (!AppendText(parts, node->content))
                return false;
            continue;
        }
        if (pageNs == nullptr || node->type != XML_ELEMENT_NODE || node->ns != pageNs)
            continue;
        CXmlString value;
        if (!CInlineValues::EvaluateInline(document, node, value.Out()) ||
            (!value.IsNull() && !AppendText(parts, value.Get())))
            return false;
    }
    return true;
}

bool CHeaderPart::Evaluate(xmlChar** text) const
{
    *text = nullptr;
    if (task_ != nullptr)
        return task_->ExecuteText(text);
    *text = xmlStrdup(!text_.IsNull() ? text_.Get() : kEmpty);
    if (*text != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

static bool IsBlank(xmlChar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The trimmed text as a new string, or null when only blanks remain.
static bool Trimmed(const xmlChar* text, xmlChar** value)
{
    const xmlChar* end = text + xmlStrlen(text);
    while (text < end && IsBlank(*text))
        text++;
    // When there are only blanks, the first loop has already moved text to end and this one stops
    // at once. The text " \t a b \n" leaves "a b".
    while (end > text && IsBlank(end[-1]))
        end--;
    *value = nullptr;
    if (end == text)
        return true;
    *value = xmlStrndup(text, static_cast<int>(end - text));
    if (*value != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

bool CHeaderPart::Join(const CList& parts, xmlChar** value)
{
    *value = nullptr;
    CXmlString joined;
    for (CListItem* item = parts.First(); item != nullptr; item = item->Next()) {
        CXmlString text;
        if (!static_cast<CHeaderPart*>(item)->Evaluate(text.Out()) || !Concatenate(&joined, text.Get()))
            return false;
    }
    // joined is still null only when parts is empty; pieces that are all empty give an empty
    // string, which Trimmed turns into a null value as well.
    return joined.IsNull() || Trimmed(joined.Get(), value);
}
