// Where a request's form body comes from: standard input for a CGI run, the
// request's input stream under FastCGI.
#ifndef PELM_CREQUESTINPUT_H
#define PELM_CREQUESTINPUT_H

#include <stddef.h>

class CRequestInput {
public:
    CRequestInput() : refused_(false) {}
    virtual ~CRequestInput() = default;
    // Bytes read into buffer; 0 at the end of the body or on a read error.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // The descriptor the body is read from, which the request's deadline
    // cuts; -1 for none.
    virtual int Descriptor() const = 0;
    // Whether the last read that returned 0 failed, rather than reaching
    // the end of the body: the connection broke or was cut.
    virtual bool Broken() const = 0;

    // Set when the request refuses its body over a limit and leaves the
    // rest of it unread, which may never end.
    void Refuse() { refused_ = true; }
    bool Refused() const { return refused_; }

private:
    bool refused_;
};

#endif
