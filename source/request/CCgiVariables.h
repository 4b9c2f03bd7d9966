// The CGI variables of one request as its front end received them: the
// process environment of a CGI run, or a FastCGI request's parameters. The
// program reads request variables only through this, never from the
// process environment, so that one process can serve many requests.
#ifndef PELM_CCGIVARIABLES_H
#define PELM_CCGIVARIABLES_H

class CCgiVariables {
public:
    // variables: "NAME=value" strings ended by a null pointer, borrowed for
    // the object's life; null for a request without variables.
    explicit CCgiVariables(const char* const* variables) : variables_(variables) {}

    // The value of the first variable called name, or null when the request
    // has none.
    const char* Get(const char* name) const;

private:
    const char* const* variables_;
};

#endif
