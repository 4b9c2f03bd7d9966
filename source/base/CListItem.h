// Base of every member of an intrusive CList chain: each item owns the item
// after it, so destroying the first item of a chain destroys the whole chain.
#ifndef PELM_CLISTITEM_H
#define PELM_CLISTITEM_H

class CListItem {
public:
    CListItem() : next_(nullptr) {}
    virtual ~CListItem();

    CListItem* Next() const { return next_; }
    // Stores the successor; a previous successor is not released.
    void SetNext(CListItem* item) { next_ = item; }

    CListItem(const CListItem&) = delete;
    CListItem& operator=(const CListItem&) = delete;

private:
    CListItem* next_;
};

#endif
