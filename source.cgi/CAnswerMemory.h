// Answers a FastCGI process can confirm without running their pages: for
// a page and query whose last answer depended only on files, its entity
// tag, Last-Modified time, the lines a 304 repeats, and the identity of
// every file it read. A conditional request that the remembered tag or
// time satisfies is answered 304 after one look at each file, when none has
// changed. At most kCapacity answers, least recently used out.
#ifndef PELM_CANSWERMEMORY_H
#define PELM_CANSWERMEMORY_H

#include <time.h>

#include "base/CByteBuffer.h"
#include "request/CCgiVariables.h"
#include "io/CFileReadLog.h"
#include "io/COutputStream.h"
#include "answer/CValidatedAnswer.h"

class CAnswerMemory {
public:
    enum { kCapacity = 256 };

    CAnswerMemory();
    ~CAnswerMemory();

    // Answers the request 304 when a remembered answer for its key is
    // still current and its conditional fields are satisfied; false (nothing
    // written) otherwise.
    bool AnswerUnchanged(const CCgiVariables& variables, bool validators, COutputStream* response);
    // Remembers a complete answer that carried a computed tag and depended
    // only on files, none changed too recently; forgets the key otherwise.
    void Remember(const CCgiVariables& variables, bool validators, const CValidatedAnswer& answer,
                  const CAnswerRecord& record);

    CAnswerMemory(const CAnswerMemory&) = delete;
    CAnswerMemory& operator=(const CAnswerMemory&) = delete;

private:
    struct Entry;

    Entry* Find(const char* key);
    void Drop(Entry* entry);

    Entry* first_;
    int count_;
    unsigned long tick_;
};

#endif
