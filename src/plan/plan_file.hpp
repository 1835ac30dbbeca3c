#pragma once

// The little a plan needs of the platform: the plan's file made or read whole, and what tells
// the folder it is made for, its absolute path and an identity that outlasts a remount. Each
// platform implements it in a file of its own (posix/, windows/).

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

class PlanFile;

// Makes the plan's file at `path`: a new one, or in place of an earlier plan (a file that begins
// as one), never of anything else (Cause::not_a_plan) and never through a link. Null, with why
// in `failure`.
[[nodiscard]] PlanFile* create_plan_file(const NameChar* path, Failure& failure) noexcept;

// Writes `text` at the end of the plan; false, with errno set, when it could not be written.
[[nodiscard]] bool write_plan_file(PlanFile& file, std::string_view text) noexcept;

// Makes what was written durable and closes the file; why that failed, or no failure.
[[nodiscard]] Failure close_plan_file(PlanFile* file) noexcept;

// A plan open to be read: a file, or a pipe (as --apply=<(sed ... PLAN) gives one).
class PlanSource;

// Opens the plan at `path` to be read, a pipe's waiting for what its writer writes; null, with
// why in `failure`.
[[nodiscard]] PlanSource* open_plan_source(const NameChar* path, Failure& failure) noexcept;

// Reads up to `room` bytes of the plan into `bytes`: how many, 0 at its end, or -1 with
// `failure` set.
[[nodiscard]] long long read_plan_source(PlanSource& source, char* bytes, std::size_t room,
                                         Failure& failure) noexcept;

// The size the plan's file gives, 0 where it gives none (a pipe).
[[nodiscard]] std::size_t plan_source_size(const PlanSource& source) noexcept;

// Reads the plan from its start again; false for a pipe, which is read once.
[[nodiscard]] bool rewind_plan_source(PlanSource& source) noexcept;

void close_plan_source(PlanSource* source) noexcept;

// Reads into `text` what `read_some(bytes, room, failure)` gives, which gives how many bytes it
// read, 0 at the end, or -1 with `failure` set: straight into the text, sized first as the file
// says (`expected`, where known), then on in blocks as long as more comes (a file that grows
// while read, or one whose size says nothing). Text too large to hold is Cause::plan_unreadable.
template <typename ReadSome>
Failure read_all(std::string& text, std::size_t expected, ReadSome read_some)
{
    constexpr std::size_t block = 65536;
    Failure failure;
    try {
        std::size_t used = 0;
        text.resize(expected != 0 ? expected + 1 : block);
        for (;;) {
            if (used == text.size()) {
                text.resize(text.size() + block);
            }
            const long long got = read_some(text.data() + used, text.size() - used, failure);
            if (got <= 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        text.resize(used);
    } catch (const std::bad_alloc&) {
        failure = {Cause::plan_unreadable, 0};
    } catch (const std::length_error&) {
        failure = {Cause::plan_unreadable, 0};
    }
    return failure;
}

// The whole text of the plan open as `source`, from where it is read to its end.
inline Failure read_whole_plan_source(PlanSource& source, std::string& text)
{
    return read_all(text, plan_source_size(source),
                    [&](char* bytes, std::size_t room, Failure& failure) {
                        return read_plan_source(source, bytes, room, failure);
                    });
}

// The folder's absolute path, as bytes (Windows: its UTF-16 as in plan_format.hpp), and its
// identity: its file system's (POSIX: the file system's ID where it gives one, else the device;
// Windows: the volume's serial number) and its own number there.
[[nodiscard]] Failure plan_folder(const Directory& directory, std::string& path,
                                  std::string& identity);

}  // namespace dirsweep
