// The error classes of the program. Every failure is raised as one of them, carrying its message;
// the event dispatcher of the application reports it. The error classes, their root Exception among
// them, stay in the global namespace under the names the whole program knows them by, as TStringList
// does; the rest of this library is in the namespace Base.
#pragma once

#include <exception>
#include <string>
#include <vector>

class Exception : public std::exception {
public:
    explicit Exception(std::string Message);

    const std::string &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FMessage.c_str(); }

    // Return addresses of the stack at the point where the error was raised, innermost first.
    const std::vector<void *> &Frames() const noexcept { return FFrames; }

private:
    std::string FMessage;
    std::vector<void *> FFrames;
};

#define ROOMLAYOUT_ERROR_CLASS(Name, Base)                                                           \
    class Name : public Base {                                                                       \
    public:                                                                                          \
        using Base::Base;                                                                            \
    }

ROOMLAYOUT_ERROR_CLASS(EConvertError, Exception);    // text that is not a number
ROOMLAYOUT_ERROR_CLASS(EDivByZero, Exception);       // an integer division by zero
ROOMLAYOUT_ERROR_CLASS(EStringListError, Exception); // a string list index out of range
ROOMLAYOUT_ERROR_CLASS(EInvalidCast, Exception);     // an object of the wrong class
ROOMLAYOUT_ERROR_CLASS(EInOutError, Exception);      // a file system failure
ROOMLAYOUT_ERROR_CLASS(EStreamError, Exception);     // a file stream failure
ROOMLAYOUT_ERROR_CLASS(EFOpenError, EStreamError);   // a file that cannot be opened for reading
ROOMLAYOUT_ERROR_CLASS(EFCreateError, EStreamError); // a file that cannot be created or written
ROOMLAYOUT_ERROR_CLASS(EWriteError, EStreamError);   // data that cannot all be written
// Raised to end a handler quietly: the dispatcher discards it without a report.
ROOMLAYOUT_ERROR_CLASS(EAbort, Exception);

#undef ROOMLAYOUT_ERROR_CLASS
