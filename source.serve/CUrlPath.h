// A request target taken apart: the path, percent-decoded, and the query
// string exactly as the client sent it (a page's CGI run decodes it).
#ifndef PELM_CURLPATH_H
#define PELM_CURLPATH_H

class CUrlPath {
public:
    CUrlPath() : path_(nullptr), query_(nullptr) {}
    ~CUrlPath();
    CUrlPath(const CUrlPath&) = delete;
    CUrlPath& operator=(const CUrlPath&) = delete;

    // target: "/dir/page.pelm?a=1". False for a target that is not an
    // absolute path, a broken or NUL escape, or no memory.
    bool Setup(const char* target);

    const char* Path() const { return path_; }
    const char* Query() const { return query_; }

private:
    char* path_;   // owned; begins with "/"
    char* query_;  // owned; "" when the target has none
};

#endif
