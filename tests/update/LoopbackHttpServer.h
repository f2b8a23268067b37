#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatetest
{
// A tiny HTTP/1.0 server on 127.0.0.1 whose answer is chosen by the first path segment:
//   /status-NNN/...     answers NNN with an empty body
//   /redirect-K-NNN/... answers 302 to /redirect-(K-1)-NNN/..., and /redirect-0-NNN/... answers NNN
//   /slow-MS-NNN/...    answers NNN after MS milliseconds (other clients wait meanwhile)
//   /hang/...           reads the request and never answers (the connection stays open)
// Every request received is recorded.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    int port() const { return listenPort; }
    std::string baseUrl() const;   // "http://127.0.0.1:<port>/"

    int requestCount() const;
    std::vector<std::string> requestTargets() const;   // e.g. "/status-202/velmor_update.php?v=2.6.5"

    // A port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    void serve();
    void answer (int connection);

    int listenFd = -1;
    int listenPort = 0;
    int wakePipe[2] = { -1, -1 };
    std::thread thread;

    mutable std::mutex mutex;
    std::vector<std::string> targets;
    std::vector<int> hangingConnections;
};
} // namespace updatetest
