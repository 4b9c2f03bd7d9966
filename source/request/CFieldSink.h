// Where a body parser hands the fields it finds: names and values as they
// arrived, before any encoding conversion.
#ifndef PELM_CFIELDSINK_H
#define PELM_CFIELDSINK_H

class CFieldSink {
public:
    // Takes one field; false when the request must stop parsing (an error
    // was raised).
    virtual bool AddRawField(char* name, char* value) = 0;

protected:
    // Never destroyed through this interface.
    ~CFieldSink() = default;
};

#endif
