// The update check against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"

#include "editor/UpdateCheck.h"

#include <string>

using namespace updatetest;

namespace
{
// The path and query that the check appends to the endpoint, versioned with the build.
const std::string requestPath = "velmor_update.php?v=" VELMOR_PROJECT_VERSION;

// Each test gets a fresh server as a member. TearDown clears the endpoint so later editors send no
// request.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void TearDown() override { setUpdateEndpointForTesting ({}); }

    void pointAt (const std::string& endpoint) { setUpdateEndpointForTesting (juce::String (endpoint)); }

    LoopbackHttpServer server;
};

struct AnswerCase
{
    const char* name;
    const char* endpointPath;   // under the server; empty for a closed port
    bool badge;
    int requestsSeen;           // by the server, redirects included
};

// Five redirects plus the final answer make six requests. With redirect-6-202, the client stops
// after the sixth request, which is still a redirect, so it never sees the 202.
const AnswerCase answerCases[] = {
    { "202 means a newer version", "status-202/", true, 1 },
    { "200 is no update", "status-200/", false, 1 },
    { "204 is no update", "status-204/", false, 1 },
    { "404 is no update", "status-404/", false, 1 },
    { "five redirects ending in 202 count", "redirect-5-202/", true, 6 },
    { "a sixth redirect is not followed", "redirect-6-202/", false, 6 },
    { "a closed port gives no stream", "", false, 0 },
};

// An empty path points the check at a closed port, so the connection is refused.
std::string endpointFor (const LoopbackHttpServer& server, const AnswerCase& c)
{
    if (std::string (c.endpointPath).empty())
        return "http://127.0.0.1:" + std::to_string (LoopbackHttpServer::closedPort()) + "/";

    return server.baseUrl() + c.endpointPath;
}
} // namespace

TEST_F (UpdateCheckTest, OnlyStatus202SetsTheFlag)
{
    for (const auto& c : answerCases)
    {
        SCOPED_TRACE (c.name);
        // The same server serves every case, so counts are taken as differences.
        const int before = server.requestCount();
        auto flag = std::make_shared<std::atomic<bool>> (false);

        // The flag and the count are read right after the call returns.
        checkForUpdate (makeUpdateRequestUrl (juce::String (endpointFor (server, c))), flag);

        EXPECT_EQ (flag->load(), c.badge);
        EXPECT_EQ (server.requestCount() - before, c.requestsSeen);
    }
}

TEST_F (UpdateCheckTest, RequestIsOneGetOfTheVersionedPath)
{
    auto flag = std::make_shared<std::atomic<bool>> (false);
    checkForUpdate (makeUpdateRequestUrl (juce::String (server.baseUrl() + "status-200/")), flag);

    ASSERT_EQ (server.requestCount(), 1);
    // The recorded target is the endpoint's path followed by the versioned request path.
    EXPECT_EQ (server.requestTargets()[0], "/status-200/" + requestPath);
}

TEST_F (UpdateCheckTest, BadgeFollowsTheAnswerWithinATimerTick)
{
    for (const auto& c : answerCases)
    {
        SCOPED_TRACE (c.name);
        pointAt (endpointFor (server, c));
        const int before = server.requestCount();

        OpenEditor open;
        auto& editor = open.editor();
        ASSERT_TRUE (editor.isShowing());

        if (c.badge)
        {
            // The flag is set by the request; the badge follows on a later timer tick, so the test
            // waits a further 60 ms before checking it.
            ASSERT_TRUE (pumpUntil ([&] { return editor.updateAvailable->load(); }, 5000));
            pumpMessages (60);
            EXPECT_TRUE (editor.notificationButton.isVisible());
        }
        else
        {
            // Wait for the answer to have arrived, then give the thread and the timer time to act.
            pumpUntil ([&] { return server.requestCount() - before >= c.requestsSeen; }, 5000);
            pumpMessages (300);
            EXPECT_FALSE (editor.updateAvailable->load());
            EXPECT_FALSE (editor.notificationButton.isVisible());
        }

        EXPECT_EQ (server.requestCount() - before, c.requestsSeen);
    }
}

TEST_F (UpdateCheckTest, EachOpeningMakesOneRequest)
{
    pointAt (server.baseUrl() + "status-200/");

    for (int opening = 1; opening <= 2; ++opening)
    {
        OpenEditor open;
        // Counts add up across openings, so the second opening must raise the total to 2.
        EXPECT_TRUE (pumpUntil ([&] { return server.requestCount() == opening; }, 5000));
    }

    pumpMessages (200);
    const auto targets = server.requestTargets();
    ASSERT_EQ (targets.size(), 2u);
    EXPECT_EQ (targets[0], "/status-200/" + requestPath);
    EXPECT_EQ (targets[1], "/status-200/" + requestPath);
}

TEST_F (UpdateCheckTest, EmptyEndpointMakesNoRequest)
{
    pointAt ("");
    OpenEditor open;
    pumpMessages (300);
    EXPECT_EQ (server.requestCount(), 0);
    EXPECT_FALSE (open.editor().notificationButton.isVisible());
}

TEST_F (UpdateCheckTest, ProductionEndpointIsHttpsOrOff)
{
    const juce::String endpoint (VELMOR_UPDATE_ENDPOINT);
    // The built-in endpoint is either empty, which turns the check off, or an https URL.
    EXPECT_TRUE (endpoint.isEmpty() || endpoint.startsWith ("https://")) << endpoint;
    // The request path is appended to an endpoint that ends in a slash, and an empty endpoint
    // gives an empty URL.
    EXPECT_EQ (makeUpdateRequestUrl ("https://updates.velmor.example/"),
               "https://updates.velmor.example/velmor_update.php?v=" VELMOR_PROJECT_VERSION);
    EXPECT_EQ (makeUpdateRequestUrl ({}), juce::String());
}
