// What a request's answer turned out to depend on, gathered while the page
// runs: the files it read, whether anything else went into it (a request
// field, the user agent, an environment value, the clock or chance, a
// document that is not a local file), whether it changes stored files, and
// what the page said about entity tags. The request driver reads it when
// the answer is complete, to decide on validators and what a process may
// remember. One record is current while a request runs; the places that
// note things have no request to hand (library loaders among them).
#ifndef PELM_CANSWERRECORD_H
#define PELM_CANSWERRECORD_H

#include "io/CFileReadLog.h"

class CAnswerRecord {
public:
    enum EtagChoice { kEtagUnset, kEtagYes, kEtagNo };

    CAnswerRecord();
    // Stops being current.
    ~CAnswerRecord();

    // Makes this the record that the static Note functions fill, and starts
    // its file log.
    void Install();

    // Something other than files went into the answer.
    static void NoteVaries();
    // The page holds a modifications command.
    static void NoteModifications();
    // A stored file is being committed by this process.
    static void NoteCommitted(const char* path);
    // An etag attribute of the page; the last one given rules.
    static void NoteEtagChoice(bool wanted);

    const CFileReadLog& Files() const { return files_; }
    // Only files went into the answer, and every one of them is listed.
    bool DependsOnlyOnFiles() const { return !varies_ && !files_.IsIncomplete(); }
    bool HasModifications() const { return modifications_; }
    EtagChoice Choice() const { return choice_; }
    int CommittedCount() const { return committedCount_; }
    const char* Committed(int index) const { return committed_[index]; }

    CAnswerRecord(const CAnswerRecord&) = delete;
    CAnswerRecord& operator=(const CAnswerRecord&) = delete;

private:
    CFileReadLog files_;
    bool varies_;
    bool modifications_;
    EtagChoice choice_;
    char** committed_;
    int committedCount_;
};

#endif
