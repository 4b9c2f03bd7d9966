// Parsed documents kept across the requests of one FastCGI process: the
// sources of transforms and the documents their stylesheets load with
// document(). An entry is keyed by the identity of the file it was parsed
// from (device, inode, size, mode, modification and change times) and the
// parse options, so that a file replaced or changed is parsed anew, while
// the same file reached by two paths is parsed once. A file that changed
// less than two seconds before it was looked at is never kept: timestamps
// are coarse, and a change of the same size may still follow within the
// same tick. A stored file with a commit record beside it is never served
// from here; one this process committed is dropped at once.
//
// Memory: each entry is charged the heap bytes its parse left in use,
// read from the C library's allocator statistics (mallinfo2's uordblks)
// just before and just after the parse; the process is single-threaded,
// so the difference is the tree, its dictionary and its strings. Where the
// allocator says nothing (a replaced malloc, under a memory checker), the
// file's size stands in, the least a tree of it takes. The sum
// stays at most the capacity; the least recently used entries go first.
//
// Invariants: an entry owns its document; a document lent to a request
// stays alive until the request ends, because entries are only dropped
// between requests (Trim) or by Keep, and Keep never drops an entry in use
// by the current request.
#ifndef PELM_CDOCUMENTCACHE_H
#define PELM_CDOCUMENTCACHE_H

#include <libxml/tree.h>
#include <stddef.h>

#include "io/CFileIdentity.h"
#include "io/CFileReadLog.h"

class CDocumentCache {
public:
    // Default capacity: 128 MiB, so that the tree of a 6.9 MB catalogue
    // (about 86 MB by the measure below) is kept.
    enum : size_t { kDefaultCapacity = static_cast<size_t>(128) << 20 };

    explicit CDocumentCache(size_t capacity = kDefaultCapacity);
    ~CDocumentCache();

    // Whether a kept document of path may be served: the store's check that
    // no commit is in progress or left behind there. Installed once per
    // process; null checks nothing.
    typedef bool (*CommitCheck)(const char* path);
    static void SetCommitCheck(CommitCheck check);

    // The kept document parsed from path with options, borrowed, when the
    // file and every other file its parse read (entity files, a document
    // type) still have the identities they were parsed with; null
    // otherwise. In both cases *identity receives the file's identity as
    // looked at now; the files are noted in the active file logs.
    xmlDocPtr Find(const char* path, int options, CFileIdentity* identity);
    // Takes document, parsed from path with options after identity was
    // looked at, and charged bytes; read lists the files the parse read.
    // False, leaving it to the caller, when it is not kept (a file changed
    // too recently or not local, too large, a commit record beside it, or
    // out of memory).
    bool Keep(const char* path, int options, const CFileIdentity& identity, xmlDocPtr document, size_t bytes,
              const CFileReadLog& read);
    // True when document is one of the kept ones.
    bool Holds(xmlDocPtr document) const;
    // Drops every entry read by path (a file this process committed).
    void Forget(const char* path);
    // Marks the end of a request: entries lent to it may go from now on.
    void EndRequest() { requestTick_ = tick_ + 1; }

    size_t Used() const { return used_; }
    size_t Capacity() const { return capacity_; }

    // Heap bytes in use now, for charging a parse.
    static size_t HeapInUse();

    CDocumentCache(const CDocumentCache&) = delete;
    CDocumentCache& operator=(const CDocumentCache&) = delete;

private:
    struct Entry {
        char* path;
        int options;
        CFileIdentity identity;
        xmlDocPtr document;
        // Every file the parse read, owned.
        CFileReadLog* read;
        size_t bytes;
        unsigned long lastUse;
    };

    void Drop(int index);
    bool MakeRoom(size_t bytes);
    bool Grow();

    Entry* entries_;
    int count_;
    int capacity_entries_;
    size_t used_;
    size_t capacity_;
    unsigned long tick_;
    // Entries used at or after this tick are in use by the current request.
    unsigned long requestTick_;
};

#endif
