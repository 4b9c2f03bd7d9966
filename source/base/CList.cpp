/*
 * Tracks both ends of the chain, so that Append need not walk it.
 */
#include "base/CList.h"

CList::~CList()
{
    if (!borrowed_)
        delete head_;
}

void CList::Append(CListItem* item)
{
    if (tail_ != nullptr)
        tail_->SetNext(item);
    else
        head_ = item;
    tail_ = item;
}

void CList::Clear()
{
    if (!borrowed_)
        delete head_;
    head_ = nullptr;
    tail_ = nullptr;
}

void CList::Borrow(const CList& other)
{
    // The old head_ is not released, so this list must own nothing yet.
    head_ = other.head_;
    tail_ = other.tail_;
    borrowed_ = true;
}
