#pragma once

// Validation-log support for GPU tests (see cmake/VelmarGPUTests.cmake).
//
// The Khronos layer reads where to report only from the settings file named by VK_LAYER_SETTINGS_PATH,
// once per process, when the first instance is made. PrepareVulkanValidationLog copies that file into
// VELMAR_VK_VALIDATION_LOG_DIR with `khronos_validation.log_filename` set to a log of the running test
// and re-points VK_LAYER_SETTINGS_PATH at the copy; it must run before the process's first
// vkCreateInstance. Every test case runs in its own process under ctest, so each has its own log.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Velmar::RHI::Tests {

// Idempotent; returns the path of the log that the layer writes in this process.
const std::string& PrepareVulkanValidationLog();

// Bytes of the log from `offset` on ("" when the layer wrote nothing).
std::string ReadVulkanValidationLog(std::uintmax_t offset = 0);

// Fixture base for every test that runs Vulkan: SetUp prepares the log, TearDown fails the test when
// the layer wrote anything during it. Derived fixtures create their instance after calling
// VulkanValidatedTest::SetUp and destroy everything before calling VulkanValidatedTest::TearDown.
class VulkanValidatedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fails the current test when the log grew since SetUp; usable mid-test.
    void ExpectNoValidationMessages();

    // Returns what the layer wrote since SetUp (or the previous call) and stops TearDown from failing
    // on it: for tests that provoke a message on purpose.
    std::string TakeValidationMessages();

private:
    std::uintmax_t m_logStart = 0;
};

} // namespace Velmar::RHI::Tests
