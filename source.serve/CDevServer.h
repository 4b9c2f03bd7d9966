// The development server: answers each request from the served folder, a
// page (".pelm") by a CGI run of pelm.cgi, any other file as it is, and
// writes one access line per request to standard output. The HTTP side
// (connections, parsing, malformed requests) is libmicrohttpd's; every
// connection has a thread of its own, and at most kChildren page runs go on
// at once, the other requests waiting for one to end.
#ifndef PELM_CDEVSERVER_H
#define PELM_CDEVSERVER_H

#include <microhttpd.h>
#include <semaphore.h>

#include "CServeOptions.h"

class CRequestState;

class CDevServer {
public:
    enum { kChildren = 8, kConnections = 256, kLongestBody = 64 << 20 };

    // options: borrowed, must outlive the server.
    explicit CDevServer(const CServeOptions& options);
    ~CDevServer();
    CDevServer(const CDevServer&) = delete;
    CDevServer& operator=(const CDevServer&) = delete;

    // Starts serving on listener (taken over, also on failure), which is
    // bound to host:port.
    bool Start(int listener, bool ipv6, const char* host, unsigned int port);
    void Stop();

private:
    static void* Begin(void* self, const char* uri, struct MHD_Connection* connection);
    static void Completed(void* self, struct MHD_Connection* connection, void** state,
                          enum MHD_RequestTerminationCode code);
    static enum MHD_Result Handle(void* self, struct MHD_Connection* connection, const char* url,
                                  const char* method, const char* version, const char* upload,
                                  size_t* uploadSize, void** state);

    unsigned int Answer(struct MHD_Connection* connection, const char* method, const char* version,
                        CRequestState* state);
    unsigned int AnswerFile(struct MHD_Connection* connection, const char* method, const char* version,
                            CRequestState* state, const char* urlPath, const char* query);
    unsigned int AnswerPage(struct MHD_Connection* connection, const char* method, const char* version,
                            CRequestState* state, const char* urlPath, const char* file, const char* query);
    unsigned int AnswerStatic(struct MHD_Connection* connection, const char* method, const char* file);
    unsigned int AnswerNotFound(struct MHD_Connection* connection);
    bool SetPageEnvironment(class CCgiEnvironment* environment, struct MHD_Connection* connection,
                            const char* method, const char* version, CRequestState* state, const char* urlPath,
                            const char* file, const char* query) const;
    bool IsInside(const char* resolved) const;

    const CServeOptions& options_;
    struct MHD_Daemon* daemon_;
    sem_t children_;
    char port_[8];
};

#endif
