// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace mervak {

// Writes every byte, going on after short writes and interruptions. Returns
// 0 on success, else the errno of the write that failed (EIO for one that
// took nothing).
int write_all(int fd, std::string_view bytes);

}  // namespace mervak
