#pragma once

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

enum LogLevel : int32_t { INFO = 0, WARNING = 1, ERROR = 2 };

// One log line on standard output. The constructor fixes the prefix
// "[<local time> <LEVEL> <file>:<line>] ", insertions append the message, and
// the destructor writes the whole line with its newline in one insertion,
// then flushes (write_line), so that lines of different threads never mix.
//
// Insertions format as a new std::ostringstream in the classic locale would
// (strings as they are; doubles in general notation with 6 significant
// digits), but strings, characters and numbers skip the stream machinery.
class Logger {
 public:
  Logger(LogLevel level, const char* file, int line);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  template <typename T>
  Logger& operator<<(const T& msg) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      text_.append(std::string_view(msg));
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
      text_.push_back(static_cast<char>(msg));
    } else if constexpr (std::is_same_v<T, bool>) {
      text_.push_back(msg ? '1' : '0');
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
      append_number(static_cast<double>(msg));
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> &&
                         !std::is_same_v<T, char32_t>) {
      if constexpr (std::is_signed_v<T>) {
        append_number(static_cast<long long>(msg));
      } else {
        append_number(static_cast<unsigned long long>(msg));
      }
    } else {
      std::ostringstream stream;
      stream << msg;
      text_ += stream.str();
    }
    return *this;
  }

  static std::string get_current_time();
  static std::string get_level_name(LogLevel level);

 private:
  void append_number(double value);
  void append_number(long long value);
  void append_number(unsigned long long value);

  LogLevel level_;
  const char* file_;  // not copied: callers pass string literals
  int line_;
  std::string text_;  // the line so far
};

// "%Y-%m-%d %H:%M:%S" of `when` in local time; a time that cannot be broken
// down prints as "0000-00-00 00:00:00" so that the prefix keeps its shape.
std::string format_local_time(std::time_t when);

// A temporary Logger for one statement, carrying the caller's file and line.
#define LOG(level) Logger(level, __FILE__, __LINE__)
