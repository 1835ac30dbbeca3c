#pragma once

// The one move with a record that the trash and the holding folder make, on every platform: the
// entry judged as it is just before it goes, its record written whole, the entry moved without
// replacing anything, what arrived checked to be the entry judged and anything else put back; a
// move that fails takes its record back, or says where it was left. Each place supplies its
// steps (posix/trash.cpp, posix/holding.cpp, windows/holding.cpp):
//
//     static constexpr int attempts              names tried, each taken one met only by chance
//                                                (one where a place does not say)
//     Judged judge(Directory&, name, identity, size, now)
//                                                the entry as it is: `removal` says why it may
//                                                not go (a refusal, or the errno of a call)
//     bool write_record(Judged&, name, attempt)  its record written whole, under the attempt's
//                                                name; false with errno set (EEXIST: taken),
//                                                nothing of it left
//     bool move(Judged&, name)                   the entry moved without replacing anything;
//                                                false with errno set (EEXIST: taken)
//     bool arrived_as_judged(const Judged&, name)  what arrived is the entry judged
//     bool put_back(Judged&, name)               what arrived goes back, replacing nothing
//     bool undo_record(Judged&)                  its record taken back; false with errno set
//                                                where it stays, left for the user to see
//     void release(Judged&)                      what the move held open is closed, once, as it
//                                                ends (a later attempt's write_record closes
//                                                what an earlier one left open)
//
// Every step is the place's own and noexcept.

#include <cerrno>
#include <cstdint>

#include "system/directory.hpp"
#include "system/name.hpp"

namespace dirsweep {

// For a place that judges an entry by its status (POSIX): the status read into `status`, or
// taken from `now`, the caller read just before; `size` set from it; why it may not go.
inline Refusal judged_by_status(Directory& directory, const NameChar* name, FileIdentity identity,
                                std::uint64_t* size, const EntryStatus* now,
                                EntryStatus& status) noexcept
{
    status = now != nullptr ? *now : entry_status(directory, name);
    if (size != nullptr && status.read) {
        *size = status.kind == EntryKind::file ? status.size : 0;
    }
    return refusal_from(status, identity);
}

// How many names `Place` tries.
template <typename Place>
constexpr int attempts_of() noexcept
{
    if constexpr (requires { Place::attempts; }) {
        return Place::attempts;
    } else {
        return 1;
    }
}

template <typename Place>
Removal move_with_record(Place& place, Directory& directory, const NameChar* name,
                         FileIdentity identity, std::uint64_t* size,
                         const EntryStatus* now) noexcept
{
    typename Place::Judged judged = place.judge(directory, name, identity, size, now);
    if (judged.removal.refusal != Refusal::none || judged.removal.error != 0) {
        return judged.removal;
    }
    for (int attempt = 0; attempt < attempts_of<Place>(); ++attempt) {
        if (!place.write_record(judged, name, attempt)) {
            const int error = errno;
            if (error == EEXIST) {
                continue;
            }
            place.release(judged);
            return {.error = error};
        }
        const bool moved = place.move(judged, name);
        const int move_error = moved ? 0 : errno;
        // Another entry took the name between the status and the move: it goes back; where it
        // cannot, it stays with its record, which says where it came from.
        if (moved && (place.arrived_as_judged(judged, name) || !place.put_back(judged, name))) {
            place.release(judged);
            return {.outcome = Outcome::removed};
        }
        if (!place.undo_record(judged)) {
            const int record_error = errno;
            place.release(judged);
            return {.error = move_error, .record_error = record_error};
        }
        if (moved || move_error != EEXIST) {
            place.release(judged);
            return moved ? Removal{.refusal = Refusal::replaced} : Removal{.error = move_error};
        }
    }
    place.release(judged);
    return {.error = EEXIST};
}

}  // namespace dirsweep
