#pragma once

// The little that the sweep needs from the platform: a listing of the working directory, the
// deletion of one of its files, and the one failure message; and for the preview, a directory
// to enter and a way to print names. Each platform implements it in a file of its own.

#include <climits>
#include <cstddef>
#include <span>
#include <string_view>

namespace dirsweep {

#ifdef _WIN32
// Windows hands out names as the UTF-16 the file system holds; the narrow forms are lossy
// conversions that can name another file.
using NameChar = wchar_t;
// A find record holds MAX_PATH characters, terminator included.
inline constexpr std::size_t max_name_length = 259;
#else
using NameChar = char;
inline constexpr std::size_t max_name_length = NAME_MAX;
#endif

class Directory;

// Null when the working directory cannot be opened, or no longer exists (errno ENOENT).
[[nodiscard]] Directory* open_working_directory() noexcept;

// The next entry's name, valid until the next call; null when the listing ends or fails.
[[nodiscard]] const NameChar* read_name(Directory& directory) noexcept;

// The errno of a read that broke the listing off before its end, or 0. A directory removed
// while it was listed counts as broken off (ENOENT): its listing may have ended early.
[[nodiscard]] int listing_error(const Directory& directory) noexcept;

// Why an entry may not be deleted, as far as can be known without trying: from the listing's
// own record for the name just read, from the entry's status for a name met out of the
// listing's order (a sorted sweep), so that what changed since the listing is judged as it is.
enum class Refusal {
    none,
    directory,
    read_only,
    no_status,  // its status cannot be read, so it cannot be told safe to delete
};
[[nodiscard]] Refusal refusal(Directory& directory, const NameChar* name) noexcept;

// What an entry is, as far as its listing record or its status tells.
enum class EntryKind { file, directory, link, other };
[[nodiscard]] EntryKind entry_kind(Directory& directory, const NameChar* name) noexcept;

// Deletes the entry unless it is refused. True when the entry is gone.
[[nodiscard]] bool delete_entry(Directory& directory, const NameChar* name) noexcept;

// "nelze smazat: NAME" on standard error. On a terminal or a console the name is shown escaped,
// as a person must read it; elsewhere its bytes are written as they are, for scripts.
void report_failed_deletion(const NameChar* name) noexcept;

// Ends the listing and frees the directory; 0 on success.
int close_directory(Directory* directory) noexcept;

// What comparing names in the order NTFS lists them needs on this platform: Windows compares
// them itself; elsewhere an upcase table is built from the platform's case mapping. Null when
// memory is short.
class NameOrder;
[[nodiscard]] NameOrder* make_name_order() noexcept;
void free_name_order(NameOrder* order) noexcept;
// Below, equal or above 0 as `a` sorts before, with or after `b`, neither being "." nor "..".
[[nodiscard]] int compare_names(const NameOrder& order, const NameChar* a,
                                const NameChar* b) noexcept;

// For programs that take arguments and print. Makes `path` the working directory; false, with
// errno set, when it cannot be entered.
[[nodiscard]] bool change_directory(const NameChar* path) noexcept;

// A name as UTF-8, into `buffer`; POSIX names are bytes and pass as they are. Empty when it
// does not fit.
[[nodiscard]] std::string_view name_as_utf8(const NameChar* name, std::span<char> buffer) noexcept;

// Writes UTF-8 text to standard output as it is, or as UTF-16 to a Windows console. False, with
// errno set, when it could not be written.
[[nodiscard]] bool write_output(std::string_view text) noexcept;

// The same for a message on standard error, whose failure nothing can be done about.
void write_message(std::string_view text) noexcept;

}  // namespace dirsweep
