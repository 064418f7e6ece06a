#include "utils/log.h"

#include <charconv>
#include <iostream>
#include <utility>

#include "utils/write_line.h"

namespace {

constexpr char kUnknownTime[] = "0000-00-00 00:00:00";

// The local time of the current second, formatted once per second and
// thread: every line of that second shares it. A time zone set (and tzset)
// in the middle of a second shows from the next second on.
struct CachedSecond {
  std::time_t second = -1;
  char text[64] = {};
  size_t length = 0;
};

std::string_view current_time_text() {
  thread_local CachedSecond cached;
  const std::time_t now = std::time(nullptr);
  if (now != cached.second || cached.length == 0) {
    const std::string text = format_local_time(now);
    cached.length = text.copy(cached.text, sizeof cached.text);
    cached.second = now;
  }
  return std::string_view(cached.text, cached.length);
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case INFO:
      return "INFO";
    case WARNING:
      return "WARNING";
    case ERROR:
      return "ERROR";
  }
  return "UNKNOWN";
}

}  // namespace

Logger::Logger(LogLevel level, const char* file, int line) : level_(level), file_(file), line_(line) {
  text_.reserve(160);
  text_.push_back('[');
  text_.append(current_time_text());
  text_.push_back(' ');
  text_.append(level_name(level_));
  text_.push_back(' ');
  text_.append(file_);
  text_.push_back(':');
  append_number(static_cast<long long>(line_));
  text_.append("] ");
}

Logger::~Logger() { write_line(std::cout, std::move(text_)); }

// std::to_chars with a precision is printf's %.*g in the C locale: what a
// default stream in the classic locale writes.
void Logger::append_number(double value) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6).ptr;
  text_.append(digits, end);
}

void Logger::append_number(long long value) {
  char digits[24];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void Logger::append_number(unsigned long long value) {
  char digits[24];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string format_local_time(std::time_t when) {
  std::tm local_time{};
  char text[64];
  if (localtime_r(&when, &local_time) == nullptr) return kUnknownTime;
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local_time);
  if (length == 0) return kUnknownTime;
  return std::string(text, length);
}

std::string Logger::get_current_time() { return std::string(current_time_text()); }

std::string Logger::get_level_name(LogLevel level) { return std::string(level_name(level)); }
