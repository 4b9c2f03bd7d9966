// The fields of one request as they arrive, from the query string and from
// the body alike: each is checked against the request's limits (how many
// fields, how large a name or a value, counted as the bytes arrived) before
// it is kept. Once a field is over a limit its error is raised, and every
// field after it is refused: the request fails.
#ifndef PELM_CFIELDINTAKE_H
#define PELM_CFIELDINTAKE_H

#include <stddef.h>

#include "errors/ErrorTable.h"
#include "request/CFieldSink.h"
#include "request/CRequestFields.h"

class CFieldIntake : public CFieldSink {
public:
    // fields is borrowed for the intake's life.
    CFieldIntake(CRequestFields* fields, size_t maxFields, size_t maxFieldBytes);

    // The error of a field over the size limit in the source read from now
    // on (the query string's or the body's).
    void StartSource(EError fieldTooLarge) { fieldTooLarge_ = fieldTooLarge; }
    bool AddRawField(char* name, char* value) override;
    bool Refused() const { return refused_; }
    // Whether a field that may need converting arrived since the last call.
    bool TakeEncodedBytes();

    // Whether text holds a byte that one of the encodings could make differ
    // from its UTF-8 form.
    static bool MayNeedConverting(const char* text);

private:
    CRequestFields* fields_;
    size_t maxFields_;
    size_t maxFieldBytes_;
    EError fieldTooLarge_;
    bool refused_;
    bool sawEncodedBytes_;
};

#endif
