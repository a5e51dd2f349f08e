// The process's own memory, as the INI store's memory test bounds it and the memory bench reports
// it: fields of /proc/self/status, and a reset of the peak.
#pragma once

#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
inline long StatusBytes(const std::string &Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.starts_with(Field + ":"))
            return std::stol(Line.substr(Field.size() + 1)) * 1024;
    return -1;
}

// Resets the peak to the present size; false where the kernel does not let us.
inline bool ResetPeak() {
    const int Fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const bool Done = ::write(Fd, "5", 1) == 1;
    ::close(Fd);
    return Done;
}
