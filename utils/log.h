#pragma once

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>

enum LogLevel : int32_t { INFO = 0, WARNING = 1, ERROR = 2 };

// One log line on standard output. The constructor fixes the prefix
// "[<local time> <LEVEL> <file>:<line>] ", insertions append the message, and
// the destructor writes the whole line, a newline and a flush.
class Logger {
 public:
  Logger(LogLevel level, const char* file, int line);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  template <typename T>
  Logger& operator<<(const T& msg) {
    stream_ << msg;
    return *this;
  }

  static std::string get_current_time();
  static std::string get_level_name(LogLevel level);

 private:
  LogLevel level_;
  const char* file_;  // not copied: callers pass string literals
  int line_;
  std::ostringstream stream_;
};

// "%Y-%m-%d %H:%M:%S" of `when` in local time; a time that cannot be broken
// down prints as "0000-00-00 00:00:00" so that the prefix keeps its shape.
std::string format_local_time(std::time_t when);

// A temporary Logger for one statement, carrying the caller's file and line.
#define LOG(level) Logger(level, __FILE__, __LINE__)
