#pragma once

// A plan read a block at a time, as --apply reads a plan file: the lines whole, and whether its
// records come in the order the preview writes them, in which they can be applied a folder at a
// time as they are read. No system call is made here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_format.hpp"

namespace dirsweep::plan {

// Reads what `read_some(bytes, room)` gives (how many bytes it read, 0 at the end, -1 where it
// failed) to its end into `buffer`, and calls `each(line, scanned)` for each line whole, as
// for_each_line does over a whole text. A block is taken up to its last line end; a line longer
// than the buffer grows it. The first fault of `each`, or none; `read_failed` where a read
// failed or memory ran short.
template <typename ReadSome, typename Each>
[[nodiscard]] ReadFault for_each_line_read(std::string& buffer, ReadSome read_some,
                                           bool& read_failed, Each each)
{
    constexpr std::size_t block = std::size_t{1} << 16U;
    read_failed = false;
    std::size_t held = 0;
    for (bool at_end = false; !at_end;) {
        try {
            if (buffer.size() < block) {
                buffer.resize(block);
            } else if (held == buffer.size()) {
                buffer.resize(buffer.size() * 2);
            }
        } catch (const std::bad_alloc&) {
            read_failed = true;
            return {};
        }
        const long long got = read_some(buffer.data() + held, buffer.size() - held);
        if (got < 0) {
            read_failed = true;
            return {};
        }
        at_end = got == 0;
        held += static_cast<std::size_t>(got);
        const std::size_t last_end = std::string_view(buffer.data(), held).rfind('\n');
        const std::size_t whole = at_end                               ? held
                                  : last_end == std::string_view::npos ? 0
                                                                       : last_end + 1;
        if (const ReadFault fault = for_each_line(buffer.data(), whole, each);
            fault.fault != Fault::none) {
            return fault;
        }
        if (whole != 0) {
            std::memmove(buffer.data(), buffer.data() + whole, held - whole);
            held -= whole;
        }
    }
    return {};
}

// Whether a plan's records come as the preview writes them: each folder's together and never
// again after another's, its groups in rising order, a group never in two folders, and the
// header before the first record. Such a plan can be applied a folder at a time as it is read,
// each group being whole in its folder; any other (lines moved by an edit) is read whole.
class WriterOrder {
public:
    // Takes the next record; whether it begins a folder, the first record included.
    bool take(const Record& record)
    {
        const bool same_folder = started_ && record.folder() == folder_;
        if (same_folder) {
            in_order_ = in_order_ && record.group >= group_;
        } else {
            in_order_ = in_order_ && (!started_ || record.group > group_);
            try {
                folder_.assign(record.folder());
                folders_.push_back(fnv_1a(0xcbf29ce484222325U, folder_));
            } catch (const std::bad_alloc&) {
                in_order_ = false;
            }
        }
        group_ = record.group;
        started_ = true;
        return !same_folder;
    }

    // Room for `count` folders.
    void reserve(std::size_t count) { folders_.reserve(count); }

    // Leaves the plan to be read whole: it holds what only the whole tells (a header line after
    // a record, a check that the header's last line may make right).
    void read_whole() noexcept { in_order_ = false; }

    // Whether every record taken came in order, and no folder came twice (told apart by a
    // hash: two folders that share one leave the plan to be read whole).
    [[nodiscard]] bool in_order() const
    {
        if (!in_order_) {
            return false;
        }
        try {
            std::vector<std::uint64_t> sorted = folders_;
            std::ranges::sort(sorted);
            return std::ranges::adjacent_find(sorted) == sorted.end();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // Whether the folder taken last is the one `surveyed` took at the same place.
    [[nodiscard]] bool folder_as_in(const WriterOrder& surveyed) const noexcept
    {
        const std::size_t at = folders_.size() - 1;
        return at < surveyed.folders_.size() && surveyed.folders_[at] == folders_[at];
    }

    // Whether the records taken so far came in order, a folder met again aside.
    [[nodiscard]] bool in_order_so_far() const noexcept { return in_order_; }

private:
    std::string folder_;
    std::uint64_t group_ = 0;
    bool started_ = false;
    bool in_order_ = true;
    std::vector<std::uint64_t> folders_;
};

// What a reading of a whole plan line by line found, holding none of its records.
struct Survey {
    ReadFault fault;  // none, or the fault read_plan finds in the same text
    Header header;
    // Whether it can be applied as it is read again; where not, only a reading of the whole
    // (read_plan) judges it.
    bool in_order = true;
    bool below = false;  // whether it reaches folders below its own
};

// Reads the plan that `read_some(bytes, room)` gives (as for_each_line_read takes it) line by
// line, and checks it as read_plan checks it whole, calling `each_record(record)` for each
// record; `order` is the writer's order it is read in, `read_failed` as for_each_line_read.
template <typename ReadSome, typename EachRecord>
[[nodiscard]] Survey survey_plan(ReadSome read_some, bool units, WriterOrder& order,
                                 bool& read_failed, EachRecord each_record)
{
    Survey survey;
    LineReader reader(units);
    Record record;
    std::string buffer;
    std::size_t bytes = 0;
    bool marked = false;  // begun by a byte order mark
    survey.fault = for_each_line_read(
        buffer, read_some, read_failed,
        [&](char* line, const detail::ScannedLine& scanned) -> ReadFault {
            if (bytes == 0) {
                marked = std::string_view(line, scanned.next).starts_with(byte_order_mark);
            }
            bytes += scanned.next;
            if (marked && bytes == byte_order_mark.size()) {
                return {};  // a byte order mark alone: an empty plan
            }
            bool is_record = false;
            const ReadFault taken = reader.take(line, scanned, record, is_record);
            if (taken.fault != Fault::none || !is_record) {
                return taken;
            }
            // Where the header is whole before the first record, a check that fails is the
            // fault read_plan finds after every line's; the whole tells the rest.
            if (reader.header_after_records() || reader.checked(record).fault != Fault::none) {
                order.read_whole();
            }
            (void)order.take(record);
            survey.below = survey.below || record.in_folder_below;
            each_record(record);
            return {};
        });
    if (survey.fault.fault == Fault::none) {
        const bool empty = bytes == (marked ? byte_order_mark.size() : 0);
        survey.fault = empty ? ReadFault{Fault::empty, 0} : reader.ended_whole();
    }
    survey.header = reader.header();
    survey.in_order = order.in_order() && !reader.header_after_records();
    return survey;
}

// How a reading of a plan again, to apply it, ended.
enum class Reread : unsigned char {
    whole,    // every folder given
    stopped,  // `each_folder` asked to stop
    changed,  // a line no longer what the survey read: the folders before it given
    failed,   // a read failed, or memory ran short
};

// Reads the plan that `read_some` gives again from its start, as `survey` found it in order
// (`surveyed`, the order it was read in), and calls `each_folder(records)` with each folder's
// records, in the plan's order, once the folder's last is read; true from it goes on. Each line
// is checked again as it is read, each folder against the survey's at its place, and a folder's
// records are held until it is given, no more.
template <typename ReadSome, typename EachFolder>
[[nodiscard]] Reread reread_plan(ReadSome read_some, bool units, const Survey& survey,
                                 const WriterOrder& surveyed, EachFolder each_folder)
{
    LineReader reader(units);
    WriterOrder order;
    Record record;
    // The folder's records, their paths one after another in `paths`.
    std::vector<Record> records;
    std::vector<std::size_t> path_starts;
    std::vector<const Record*> held;
    std::string paths;
    Reread ended = Reread::whole;
    const auto give_held = [&] {
        if (records.empty()) {
            return true;
        }
        held.clear();
        for (std::size_t index = 0; index < records.size(); ++index) {
            records[index].path =
                std::string_view(paths).substr(path_starts[index], records[index].path.size());
            held.push_back(&records[index]);
        }
        const bool going = each_folder(std::span<const Record* const>(held));
        records.clear();
        path_starts.clear();
        paths.clear();
        return going;
    };
    bool read_failed = false;
    try {
        std::string buffer;
        bool header_seen = false;  // and found as the survey found it
        (void)for_each_line_read(
            buffer, read_some, read_failed,
            [&](char* line, const detail::ScannedLine& scanned) -> ReadFault {
                bool is_record = false;
                ReadFault taken = reader.take(line, scanned, record, is_record);
                if (taken.fault == Fault::none && is_record &&
                    (reader.header_after_records() ||
                     (!header_seen && reader.header() != survey.header) ||
                     reader.checked(record).fault != Fault::none)) {
                    taken = {Fault::damaged, record.line};
                }
                header_seen = header_seen || is_record;
                const bool begins_folder =
                    taken.fault == Fault::none && is_record && order.take(record);
                if (begins_folder && !give_held()) {
                    ended = Reread::stopped;
                    return {Fault::after_end, record.line};  // no fault: the end asked for
                }
                if (taken.fault != Fault::none || !order.in_order_so_far() ||
                    (begins_folder && !order.folder_as_in(surveyed))) {
                    ended = Reread::changed;
                    return {Fault::damaged, reader.line()};
                }
                if (is_record) {
                    path_starts.push_back(paths.size());
                    paths.append(record.path);
                    records.push_back(record);
                }
                return {};
            });
    } catch (const std::bad_alloc&) {
        read_failed = true;
    }
    if (read_failed) {
        return Reread::failed;
    }
    // cppcheck-suppress knownConditionTrueFalse ; each line's call sets it
    if (ended != Reread::whole) {
        return ended;
    }
    if (reader.ended_whole().fault != Fault::none) {
        return Reread::changed;
    }
    return give_held() ? Reread::whole : Reread::stopped;
}

}  // namespace dirsweep::plan
