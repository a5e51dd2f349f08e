// What a new file carries over from the file it replaces (attributes.cpp).
#pragma once

#include <sys/stat.h>

namespace Ini {

// Gives the temporary file `To` the owner, group, permission bits and extended attributes of `Old`.
// False when one of them cannot be given: the file is then written in place.
// `Made` describes the temporary file as it was created.
bool CarryOver(int From, const struct stat &Old, int To, const struct stat &Made);

} // namespace Ini
