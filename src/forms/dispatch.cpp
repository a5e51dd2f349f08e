#include "dispatch.h"

#include "exceptions.h"
#include "stacktrace.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace Forms {

namespace {

TErrorReporter GReporter;

void Report(const std::string &Message, const std::vector<void *> &Frames) noexcept {
    if (GReporter)
        GReporter(Message, Frames);
    else
        std::fprintf(stderr, "error in an event handler: %s\n", Message.c_str());
}

} // namespace

void SetErrorReporter(TErrorReporter Reporter) { GReporter = std::move(Reporter); }

void Dispatch(const std::function<void()> &Handler) noexcept {
    try {
        Handler();
    } catch (const EAbort &) {
        // Ends the handler quietly.
    } catch (const Exception &E) {
        Report(E.Message(), E.Frames());
    } catch (const std::exception &E) {
        Report(E.what(), Base::CaptureFrames());
    } catch (...) {
        Report("Unknown error", Base::CaptureFrames());
    }
}

} // namespace Forms
