#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace updatetest
{
namespace
{
// Port 0 lets the kernel choose a free port, which getsockname then reads back into portOut.
int openListener (int& portOut)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));

    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    portOut = ntohs (address.sin_port);
    return fd;
}

// send may write only part of the text, so the loop keeps sending. MSG_NOSIGNAL makes a client
// that has already closed give an error instead of a SIGPIPE that would kill the test process.
void sendAll (int fd, const std::string& text)
{
    size_t sent = 0;

    while (sent < text.size())
    {
        const auto n = ::send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

        if (n <= 0)
            return;

        sent += (size_t) n;
    }
}

// Only the status code matters to the client; codes without an entry get a generic reason phrase.
std::string reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 302: return "Found";
        case 404: return "Not Found";
        default:  return "Status";
    }
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    listenFd = openListener (listenPort);
    ::listen (listenFd, 16);
    if (::pipe (wakePipe) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    // The thread starts last because serve reads the listener and the pipe.
    thread = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    const char stop = 's';
    if (::write (wakePipe[1], &stop, 1) != 1)
        std::perror ("wake pipe");
    thread.join();

    // Held connections are closed only after the join, so their clients wait until the server is
    // destroyed.
    for (int fd : hangingConnections)
        ::close (fd);

    ::close (listenFd);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
}

std::string LoopbackHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (listenPort) + "/";
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) targets.size();
}

std::vector<std::string> LoopbackHttpServer::requestTargets() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return targets;
}

// Binds a free port and closes it at once, so right afterwards a connection to that port is
// refused.
int LoopbackHttpServer::closedPort()
{
    int port = 0;
    const int fd = openListener (port);
    ::close (fd);
    return port;
}

void LoopbackHttpServer::serve()
{
    for (;;)
    {
        pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll (fds, 2, -1) < 0)
            continue;

        // The pipe is checked before the listener, so a stop request wins even when connections
        // are waiting.
        if (fds[1].revents != 0)
            return;

        if ((fds[0].revents & POLLIN) != 0)
        {
            const int connection = ::accept (listenFd, nullptr, nullptr);

            if (connection >= 0)
                answer (connection);
        }
    }
}

// Reads until the blank line that ends the headers, or until the client closes or an error occurs;
// any body is ignored.
void LoopbackHttpServer::answer (int connection)
{
    std::string request;
    char buffer[1024];

    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

        if (n <= 0)
            break;

        request.append (buffer, (size_t) n);
    }

    // "GET <target> HTTP/1.1"
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
    const auto target = firstSpace == std::string::npos || secondSpace == std::string::npos
                            ? std::string()
                            : request.substr (firstSpace + 1, secondSpace - firstSpace - 1);

    {
        std::lock_guard<std::mutex> lock (mutex);
        // The target is recorded before the route is chosen, so hanging requests are counted too.
        targets.push_back (target);
    }

    // For example, "/redirect-2-202/a?v=1" gives segment "redirect-2-202" and rest "/a?v=1".
    const auto segmentEnd = target.find ('/', 1);
    const auto segment = target.substr (1, segmentEnd == std::string::npos ? std::string::npos : segmentEnd - 1);
    const auto rest = segmentEnd == std::string::npos ? std::string() : target.substr (segmentEnd);

    if (segment == "hang")
    {
        std::lock_guard<std::mutex> lock (mutex);
        // This connection is neither answered nor closed; it stays open until the destructor.
        hangingConnections.push_back (connection);
        return;
    }

    int status = 500;
    std::string location;
    int remaining = 0, finalStatus = 0;

    int delayMs = 0;

    // The patterns are tried in order; a segment that matches none of them gets 500.
    if (std::sscanf (segment.c_str(), "status-%d", &status) == 1)
    {
    }
    else if (std::sscanf (segment.c_str(), "slow-%d-%d", &delayMs, &status) == 2)
    {
        // The sleep runs on the only serving thread, so every other client waits as well.
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
    }
    else if (std::sscanf (segment.c_str(), "redirect-%d-%d", &remaining, &finalStatus) == 2)
    {
        // Worked case: redirect-2-202 answers 302 to /redirect-1-202, that one to /redirect-0-202,
        // which answers 202. That makes three requests, so redirect-K-NNN costs K+1 requests in
        // all.
        status = remaining > 0 ? 302 : finalStatus;

        if (remaining > 0)
            location = "/redirect-" + std::to_string (remaining - 1) + "-" + std::to_string (finalStatus) + rest;
    }
    else
    {
        status = 500;
    }

    std::string response = "HTTP/1.1 " + std::to_string (status) + " " + reasonFor (status) + "\r\n";

    if (! location.empty())
        response += "Location: " + location + "\r\n";

    // A 204 response carries no body, so it gets no Content-Length header.
    if (status != 204)
        response += "Content-Length: 0\r\n";

    // Closing right after the headers is what tells the client that the response has ended.
    response += "Connection: close\r\n\r\n";
    sendAll (connection, response);
    ::close (connection);
}
} // namespace updatetest
