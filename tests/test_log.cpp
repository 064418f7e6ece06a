#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/kernel_harness.h"
#include "utils/log.h"

using namespace zorvel_test;

namespace {

const char kTime[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";

// Sets TZ for the lifetime of the object and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST(Logger, LineHasPrefixMessageNewline) {
  int line = 0;
  const std::string out = capture_stdout([&] {
    line = __LINE__ + 1;
    LOG(INFO) << "kernel run start" << 42;
  });
  const std::regex expected(std::string(R"(\[)") + kTime + R"( INFO \.\./zorvel/tests/test_log\.cpp:)" +
                            std::to_string(line) + R"(\] kernel run start42\n)");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST(Logger, LevelNamesAndBareLine) {
  struct Case {
    int level;
    const char* name;
  };
  const Case cases[] = {{0, "INFO"}, {1, "WARNING"}, {2, "ERROR"}, {3, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const Case& c : cases) {
    const std::string out = capture_stdout([&] { Logger(static_cast<LogLevel>(c.level), "a/b.cpp", 7); });
    const std::regex expected(std::string(R"(\[)") + kTime + " " + c.name + R"( a/b\.cpp:7\] \n)");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
  }
}

TEST(Logger, MessagesUseDefaultStreamFormatting) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0.1234567, "0.123457"}, {0.000025, "2.5e-05"}, {1.5, "1.5"},
                        {2.0, "2"},              {1234567.0, "1.23457e+06"}};
  for (const Case& c : cases) {
    const std::string out = capture_stdout([&] { LOG(INFO) << "Elapsed time: " << c.value << " seconds"; });
    EXPECT_NE(out.find(std::string("] Elapsed time: ") + c.text + " seconds\n"), std::string::npos) << out;
  }
  const std::string out = capture_stdout([&] { LOG(INFO) << "two\nlines"; });
  EXPECT_EQ(out.substr(out.size() - 10), "two\nlines\n");
}

TEST(Logger, TimeIsTakenWhenTheLoggerIsConstructed) {
  std::string constructed_in, out;
  while (constructed_in.empty()) {  // again if the construction straddled a second
    out = capture_stdout([&] {
      const std::string before = Logger::get_current_time();
      Logger logger(INFO, "f.cpp", 1);
      if (Logger::get_current_time() != before) return;
      constructed_in = before;
      while (Logger::get_current_time() == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      logger << "late";
    });
  }
  EXPECT_EQ(out.substr(0, constructed_in.size() + 1), "[" + constructed_in) << out;
}

TEST(Logger, FormatLocalTime) {
  struct Case {
    const char* zone;
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {{"UTC0", 0, "1970-01-01 00:00:00"},
                        {"EST5", 0, "1969-12-31 19:00:00"},
                        {"UTC0", 946688523, "2000-01-01 01:02:03"},
                        {"UTC0", std::numeric_limits<std::time_t>::max(), "0000-00-00 00:00:00"}};
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_local_time(c.when), c.text);
  }
}
