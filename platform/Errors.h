#pragma once
// The error classes the program raises. Every failure is an exception with a message;
// the class name is what the crash log and the error boxes show.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    explicit Exception(const char* message) : std::runtime_error(message) {}
};

// A text that does not convert to the value asked for (a number, an address, a date).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A stream that could not take or give the bytes asked of it.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
