/*
 * Captures the stack while an error is constructed, leaving out the constructor's own frame.
 */
#include "exceptions.h"

#include "stacktrace.h"

#include <utility>

Exception::Exception(std::string Message) : FMessage(std::move(Message)), FFrames(Base::CaptureFrames(1)) {}
