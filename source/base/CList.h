// A singly linked chain of CListItem objects: owning, or a borrowed view of a
// chain that another list owns.
#ifndef PELM_CLIST_H
#define PELM_CLIST_H

#include "base/CListItem.h"

class CList {
public:
    CList() : head_(nullptr), tail_(nullptr), borrowed_(false) {}
    ~CList();

    // Links the item at the end; the chain takes ownership of it.
    void Append(CListItem* item);
    CListItem* First() const { return head_; }
    CListItem* Last() const { return tail_; }
    bool IsEmpty() const { return head_ == nullptr; }
    // Destroys the chain, or only forgets it when this is a borrowed view.
    void Clear();
    // Makes this list a view of other's chain as it is now: it copies the
    // head and tail, so a view of an empty list stays empty.
    void Borrow(const CList& other);

    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

private:
    CListItem* head_;
    CListItem* tail_;
    bool borrowed_;
};

#endif
