#pragma once

#include <gtest/gtest.h>

namespace zorvel_test {

template <typename Fn>
std::string capture_stdout(Fn&& fn) {
  testing::internal::CaptureStdout();
  try {
    fn();
  } catch (...) {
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

}  // namespace zorvel_test
