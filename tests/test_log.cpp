/*
 * Checks the LOG macro and the Logger it builds: each line is a bracketed local timestamp, a level
 * name, file and line, then the streamed message and a single newline. The timestamp is fixed when
 * the Logger is constructed, and the line is written when it goes away. Numbers must come out as a
 * default ostream writes them, whole lines from concurrent threads must not interleave, and a
 * failed write loses only its own line. ScopedTimeZone sets TZ around the format_local_time checks
 * and then restores the earlier value, or its absence.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kernel_harness.h"
#include "utils/log.h"

using namespace zorvel_test;

namespace {

// Matches the shape of a timestamp only, not any particular time.
const char kTime[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";

// Sets TZ for the lifetime of the object and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Remembers whether TZ was set at all, so the destructor can unset it rather than leave it set
    // to an empty value.
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it the new zone need not take effect.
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
    // __LINE__ + 1 is the line of the LOG statement, which the prefix must name.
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
  // Levels 0 to 2 have names, and any other value, negative included, prints UNKNOWN; a Logger
  // with nothing streamed still writes its prefix and newline.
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
  // Six significant digits, with exponent form for very small or large magnitudes, as the default
  // ostream format gives.
  const Case cases[] = {{0.1234567, "0.123457"}, {0.000025, "2.5e-05"}, {1.5, "1.5"},
                        {2.0, "2"},              {1234567.0, "1.23457e+06"}};
  for (const Case& c : cases) {
    const std::string out = capture_stdout([&] { LOG(INFO) << "Elapsed time: " << c.value << " seconds"; });
    EXPECT_NE(out.find(std::string("] Elapsed time: ") + c.text + " seconds\n"), std::string::npos) << out;
  }
  const std::string out = capture_stdout([&] { LOG(INFO) << "two\nlines"; });
  // An embedded newline is written as it is; the logger adds only the one final newline.
  EXPECT_EQ(out.substr(out.size() - 10), "two\nlines\n");
}

TEST(Logger, TimeIsTakenWhenTheLoggerIsConstructed) {
  std::string constructed_in, out;
  // Retries until the Logger was built and the clock read again within the same second.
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
  // EST5 is five hours behind UTC, so the epoch falls on the previous evening; the largest time_t
  // cannot be converted and gives the all-zero text.
  const Case cases[] = {{"UTC0", 0, "1970-01-01 00:00:00"},
                        {"EST5", 0, "1969-12-31 19:00:00"},
                        {"UTC0", 946688523, "2000-01-01 01:02:03"},
                        {"UTC0", std::numeric_limits<std::time_t>::max(), "0000-00-00 00:00:00"}};
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_local_time(c.when), c.text);
  }
}

namespace {

// The message part of the one line that `insert` logs.
template <typename Insert>
std::string message_of(Insert&& insert) {
  // The Logger is a temporary, so its line is written when the full expression ends, still inside
  // the capture.
  const std::string out = capture_stdout([&] { insert(Logger(INFO, "f.cpp", 1)); });
  // Skips past the first "] ", which ends the prefix, and drops the trailing newline.
  const size_t from = out.find("] ") + 2;
  return out.substr(from, out.size() - from - 1);
}

template <typename T>
std::string as_a_stream_writes(const T& value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

}  // namespace

// The logger formats numbers itself: it must write what a default string
// stream writes, digit for digit, over the whole range of doubles.
TEST(Logger, NumbersAreWrittenAsADefaultStreamWritesThem) {
  // Edge values: zero of both signs, six-digit rounding boundaries such as 999999.4 and 999999.5,
  // subnormal and smallest normal doubles, the maximum, and infinities and NaNs of both signs.
  std::vector<double> doubles = {0.0, -0.0, 1.0, 2.0, 0.5, 1e-4, 9.99999e-5, 0.0001234565, 999999.4, 999999.5,
                                 1e6, 123456789.0, 1e300, -2.5e-5, 5e-324, 2.2250738585072014e-308,
                                 std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan("")};
  // A fixed seed gives the same 2000 values on every run; exponents from -60 to 60 reach both
  // fixed and exponent notation.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
    doubles.push_back(std::ldexp(mantissa, std::uniform_int_distribution<int>(-60, 60)(rng)));
  }
  for (double value : doubles) {
    EXPECT_EQ(message_of([&](Logger&& log) { log << value; }), as_a_stream_writes(value)) << value;
    // Each value is also written as a float, whose six-digit rounding can differ from the
    // double's.
    const float narrow = static_cast<float>(value);
    EXPECT_EQ(message_of([&](Logger&& log) { log << narrow; }), as_a_stream_writes(narrow)) << narrow;
  }
  const long long min_long = std::numeric_limits<long long>::min();
  const unsigned long long max_unsigned = std::numeric_limits<unsigned long long>::max();
  EXPECT_EQ(message_of([&](Logger&& log) {
              // Booleans must print as 1 and 0, as a default stream writes them without boolalpha.
              log << 0 << ' ' << -17 << ' ' << min_long << ' ' << max_unsigned << ' ' << true << false << ' '
                  << std::string("text") << static_cast<short>(-3) << static_cast<void*>(nullptr);
            }),
            as_a_stream_writes(0) + " -17 " + as_a_stream_writes(min_long) + " " + as_a_stream_writes(max_unsigned) +
                " 10 text-3" + as_a_stream_writes(static_cast<void*>(nullptr)));
}

// Threads that log at once: lines may come in any order, but each one whole.
TEST(Logger, LinesOfConcurrentThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  const std::string out = capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // Every line carries 2.5e-05, so number formatting also runs in all threads at once.
        for (int i = 0; i < kLines; ++i) LOG(INFO) << "thread " << t << " line " << i << " Elapsed time: " << 2.5e-05;
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  const std::regex whole(std::string(R"(\[)") + kTime +
                         R"( INFO \.\./zorvel/tests/test_log\.cpp:\d+\] thread (\d) line (\d+) Elapsed time: 2\.5e-05)");
  // Holds, for each thread, the index of the line expected next from it.
  std::vector<int> next_line(kThreads, 0);
  std::istringstream lines(out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << "line " << count << ": " << line;
    const int thread = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), next_line[thread]++) << line;  // each thread's own lines keep their order
  }
  EXPECT_EQ(count, kThreads * kLines);
  // The output ends with a newline, so the last line was not cut short.
  EXPECT_EQ(out.back(), '\n');
}

// Standard output closed for one line, then open again: the line written
// meanwhile is lost, and every later line comes out.
TEST(Logger, AFailedWriteLosesItsOwnLineOnly) {
  const std::string out = capture_stdout([] {
    LOG(INFO) << "before";
    // Keeps a duplicate of standard output so it can be restored after closing.
    const int held = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    LOG(INFO) << "while closed";
    // dup2 puts the original stream back on descriptor 1 for the later lines.
    dup2(held, STDOUT_FILENO);
    close(held);
    LOG(INFO) << "after";
    LOG(INFO) << "and after";
  });
  EXPECT_NE(out.find("] before\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("while closed"), std::string::npos) << out;
  EXPECT_NE(out.find("] after\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] and after\n"), std::string::npos) << out;
}
