#include "CEncodingHandlers.h"

#include <initializer_list>

iconv_t CEncodingHandlers::Open(iconv_t* descriptor, const char* from)
{
    if (*descriptor == Closed())
        *descriptor = iconv_open("UTF-8", from);
    return *descriptor;
}

void CEncodingHandlers::Release()
{
    for (iconv_t* descriptor : {&cp932_, &jisX0212_}) {
        if (*descriptor != Closed())
            iconv_close(*descriptor);
        *descriptor = Closed();
    }
}
