#pragma once

// "." and "..", the entries every listing may hold for the folder itself and its parent.

namespace dirsweep {

// 0 for ".", 1 for "..", 2 for any other name: the two come first, as NTFS lists them.
template <typename Char>
int dot_rank(const Char* name) noexcept
{
    if (name[0] != '.' || (name[1] != 0 && (name[1] != '.' || name[2] != 0))) {
        return 2;
    }
    return name[1] == 0 ? 0 : 1;
}

template <typename Char>
bool is_dot_entry(const Char* name) noexcept
{
    return dot_rank(name) < 2;
}

}  // namespace dirsweep
