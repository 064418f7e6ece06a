/*
 * Capture helpers over googletest's internal capture, which must be ended once for every start.
 */
#pragma once

#include <gtest/gtest.h>

namespace zorvel_test {

template <typename Fn>
std::string capture_stdout(Fn&& fn) {
  testing::internal::CaptureStdout();
  try {
    fn();
  } catch (...) {
    // Ends the capture before rethrowing, so that the next capture can begin; the text is dropped.
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

template <typename Fn>
std::string capture_stderr(Fn&& fn) {
  testing::internal::CaptureStderr();
  try {
    fn();
  } catch (...) {
    testing::internal::GetCapturedStderr();
    throw;
  }
  return testing::internal::GetCapturedStderr();
}

template <typename E, typename Fn>
std::string capture_stdout_of_refusal(Fn&& fn) {
  testing::internal::CaptureStdout();
  bool refused = false;
  try {
    fn();
  } catch (const E&) {
    refused = true;
  } catch (...) {
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(refused) << "expected a refusal, got " << out;
  return out;
}

}  // namespace zorvel_test
