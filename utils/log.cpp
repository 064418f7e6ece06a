#include "utils/log.h"

#include <iomanip>
#include <iostream>

Logger::Logger(LogLevel level, const char* file, int line)
    : level_(level), file_(file), line_(line) {
  stream_ << "[" << get_current_time() << " " << get_level_name(level_) << " " << file_ << ":"
          << line_ << "] ";
}

Logger::~Logger() {
  std::cout << stream_.str();
  std::cout << std::endl;
}

std::string format_local_time(std::time_t when) {
  std::tm local_time{};
  if (localtime_r(&when, &local_time) == nullptr) return "0000-00-00 00:00:00";
  std::ostringstream oss;
  oss << std::put_time(&local_time, "%Y-%m-%d %H:%M:%S");
  return oss.str();
}

std::string Logger::get_current_time() { return format_local_time(std::time(nullptr)); }

std::string Logger::get_level_name(LogLevel level) {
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
