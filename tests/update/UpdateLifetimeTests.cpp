// Closing the editor while its update request is still out. Run under ThreadSanitizer and
// AddressSanitizer: any touch of the destroyed editor from the thread shows up there.
#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"

#include "editor/UpdateCheck.h"
#include "editor/UpdateCheckThreads.h"

using namespace updatetest;

namespace
{
struct LateAnswerCase
{
    const char* name;
    const char* endpointPath;
    bool flagAfterwards;
};

// "hang" never answers: the thread ends on JUCE's low-speed timeout (about 3 s).
// "slow" answers 202 after the editor has gone.
const LateAnswerCase lateCases[] = {
    { "server never answers", "hang/", false },
    { "202 arrives after the editor is gone", "slow-1500-202/", true },
};
} // namespace

TEST (UpdateLifetime, ClosingTheEditorWhileTheRequestIsOut)
{
    LoopbackHttpServer server;

    for (const auto& c : lateCases)
    {
        SCOPED_TRACE (c.name);
        setUpdateEndpointForTesting (juce::String (server.baseUrl() + c.endpointPath));
        const int before = server.requestCount();

        std::shared_ptr<std::atomic<bool>> flag;
        {
            OpenEditor open;
            flag = open.editor().updateAvailable;
            ASSERT_TRUE (pumpUntil ([&] { return server.requestCount() > before; }, 5000));
            // The editor and its processor go while the thread still waits for the answer.
        }

        EXPECT_GT (flag.use_count(), 1) << "the thread should still hold its share of the flag";

        // The thread ends on its own and lets go of the flag; nothing else is touched.
        EXPECT_TRUE (pumpUntil ([&] { return flag.use_count() == 1; }, 15000));
        EXPECT_EQ (flag->load(), c.flagAfterwards);

        // A fresh editor still works normally afterwards.
        setUpdateEndpointForTesting ({});
        OpenEditor again;
        pumpMessages (100);
        EXPECT_FALSE (again.editor().notificationButton.isVisible());
    }

    setUpdateEndpointForTesting ({});
}

// The plug-in shutting down (or the process exiting) while a request is out: the thread is
// cancelled and joined, so nothing of it is left running into the libraries' finalisers.
TEST (UpdateLifetime, ShutdownCancelsAndJoinsAChecksStillOut)
{
    LoopbackHttpServer server;

    // Without the cancel, the slow answer (202 after 1500 ms) would still set the flag.
    for (const char* endpointPath : { "hang/", "slow-1500-202/" })
    {
        SCOPED_TRACE (endpointPath);
        setUpdateEndpointForTesting (juce::String (server.baseUrl() + endpointPath));
        const int before = server.requestCount();

        std::shared_ptr<std::atomic<bool>> flag;
        {
            OpenEditor open;
            flag = open.editor().updateAvailable;
            ASSERT_TRUE (pumpUntil ([&] { return server.requestCount() > before; }, 5000));
        }

        ASSERT_GE (updateCheckThreadsOutstanding(), 1);
        finishUpdateCheckThreads();

        EXPECT_EQ (updateCheckThreadsOutstanding(), 0);
        EXPECT_EQ (flag.use_count(), 1) << "the joined thread must have let go of the flag";
        EXPECT_FALSE (flag->load());
    }

    setUpdateEndpointForTesting ({});
}

TEST (UpdateLifetime, ClosingTheEditorWithADialogUp)
{
    setUpdateEndpointForTesting ({});

    for (const bool update : { true, false })
    {
        SCOPED_TRACE (update ? "update notice" : "about box");
        {
            OpenEditor open;
            open.editor().updateAvailable->store (update);
            open.editor().showAboutDialog();
            pumpMessages (100);
            ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        }

        // The closed window's callback still arrives (with 0); it must find nothing to show.
        pumpMessages (200);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}
