// These tests are about the window, not the network: no editor makes an update request.
#include <gtest/gtest.h>

#include "editor/UpdateCheck.h"

namespace
{
class NoUpdateRequests : public ::testing::Environment
{
public:
    void SetUp() override { setUpdateEndpointForTesting ({}); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new NoUpdateRequests());
} // namespace
