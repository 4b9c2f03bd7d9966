// An abstract byte source that remembers the path it was made for.
#ifndef PELM_CINPUTSTREAM_H
#define PELM_CINPUTSTREAM_H

#include <libxml/xmlstring.h>
#include <stddef.h>

class CInputStream {
public:
    explicit CInputStream(const xmlChar* path);
    virtual ~CInputStream();

    virtual bool Open() = 0;
    // Bytes read, 0 at the end or on a read error, -1 when not open.
    virtual int Read(void* buffer, size_t size) = 0;
    virtual void Close() = 0;
    // Whether the last Open failed only because another request held the
    // file for the whole wait: trying again later may succeed.
    virtual bool Busy() const { return false; }

    const xmlChar* GetPath() const { return path_; }

    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;

private:
    xmlChar* path_;
};

#endif
