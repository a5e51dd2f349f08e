// Stack frames for the error log: captured where an error is raised, described when it is reported.
#pragma once

#include <string>
#include <vector>

namespace Base {

// The return addresses of the calling thread's stack, innermost first, without the `Skip`
// innermost frames of the caller (CaptureFrames itself is never included).
std::vector<void *> CaptureFrames(int Skip = 0);

// One line per frame: the address, the function's name where the symbol table has it, and the
// module it lies in, for example "$000055d0c3a1b2c4  TForm1::BT_CreateClick(TObject*)+0x4f (roomlayout)".
std::vector<std::string> DescribeFrames(const std::vector<void *> &Frames);

} // namespace Base
