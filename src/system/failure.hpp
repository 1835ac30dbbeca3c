#pragma once

// Why something failed, as values a caller can branch on: a cause, the errno where a system call
// said more, and where it matters the path it concerns. No text: messages.hpp words them all.

#include <array>
#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <string_view>

namespace dirsweep {

enum class Cause : unsigned char {
    none,
    system,           // a system call failed: `error` is its errno
    system_folder,    // the Windows directory or a system directory, which is never swept
    identity_unread,  // the folder's identity cannot be read, so it cannot be told from those
    not_a_folder,     // a trash folder that is a link or a file
    not_own_folder,   // a trash folder of another user's
    open_to_others,   // a trash folder at the top of a file system that others may enter
    trash_writable,   // a home trash folder that others may write in
    others_folder,    // a folder of another user's, in which no trash is made for this one
    inside_trash,     // the folder is one of this user's trashes, or inside one
    no_drive_letter,  // Windows: a folder that is not on a drive with a letter
    network_drive,
    removable_drive,
    other_drive,
    bin_unreadable,  // the Recycle Bin's items cannot be counted
    inexact_folder,  // a folder that the shell's plain paths cannot name exactly
    // A holding folder (--move-to) that may not hold the sweep's files:
    holding_not_a_folder,  // a link or a file
    holding_elsewhere,     // on another file system, where only a copy could move a file
    holding_inside,        // the swept folder or a folder inside it
    holding_not_own,       // another user's
    holding_open,          // others may write in it
    // A holding folder whose records a restore does not read:
    records_not_own,       // another user's
    records_open,          // others may write in it
    recycle_bin_restores,  // Windows: the Recycle Bin puts back its files itself
    // A folder below that a tree's restore does not enter to put a file back:
    folder_link,         // a link, which is never followed
    folder_other_mount,  // the top of another mount
    folder_replaced,     // no longer a folder
    // A plan (dirsweep-preview --plan, dirsweep-sorted --apply):
    not_a_plan,       // a file that is there and is no plan, which a new plan never takes over
    plan_elsewhere,   // the folder at the plan's path is not the one it was made for
    plan_unreadable,  // the plan's text is too large to hold
    plan_changed,     // the plan's file changed while it was applied
    plan_not_own,     // another user's file, which could hold his plan
    plan_open,        // a file others may write in
};

struct Failure {
    Cause cause = Cause::none;
    int error = 0;

    [[nodiscard]] bool failed() const noexcept { return cause != Cause::none; }
    [[nodiscard]] static Failure of_system(int error) noexcept { return {Cause::system, error}; }
};

// A new `T` for a handle's state, or null with ENOMEM in `failure`: where memory is short, the
// program says so rather than throw.
template <typename T>
[[nodiscard]] T* made_or_failed(Failure& failure) noexcept
{
    T* made = new (std::nothrow) T;
    if (made == nullptr) {
        failure = Failure::of_system(ENOMEM);
    }
    return made;
}

// The state `T` of the open `handle`, made with its `member` set to it; where memory is short,
// null with ENOMEM in `failure`, and the handle closed by `close`.
template <typename T, typename Handle, typename Close>
[[nodiscard]] T* state_of_open(Handle handle, Handle T::*member, Close close,
                               Failure& failure) noexcept
{
    T* made = made_or_failed<T>(failure);
    if (made == nullptr) {
        (void)close(handle);
        return nullptr;
    }
    made->*member = handle;
    return made;
}

// A path that a failure or a place concerns, as UTF-8 (on POSIX systems its own bytes), cut
// where it does not fit.
class PathText {
public:
    static constexpr std::size_t longest = 4096;

    void assign(std::string_view path) noexcept
    {
        length_ = path.copy(bytes_.data(), bytes_.size());
    }
    // The path `parts` make one after another.
    void assign_joined(std::initializer_list<std::string_view> parts) noexcept
    {
        length_ = 0;
        for (const std::string_view part : parts) {
            length_ += part.copy(bytes_.data() + length_, bytes_.size() - length_);
        }
    }
    [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), length_}; }

private:
    std::array<char, longest> bytes_{};
    std::size_t length_ = 0;
};

}  // namespace dirsweep
