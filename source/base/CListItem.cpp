// Chain release without recursion: a request may carry a million fields.
#include "base/CListItem.h"

CListItem::~CListItem()
{
    CListItem* item = next_;
    while (item != nullptr) {
        CListItem* following = item->next_;
        item->next_ = nullptr;
        delete item;
        item = following;
    }
}
