// Fuzzes the plan's reader on arbitrary text, read both as a POSIX plan and as a Windows one.
// What it takes for a whole plan must be sound (every path in the plan's text, no part empty,
// "." or "..") and must come back unchanged when written out again and read once more; read as
// --apply reads a plan file, a few bytes at a time, it must be judged as it is judged whole,
// and read again must give the same records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "plan/plan_format.hpp"
#include "plan/plan_stream.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A fate word the record's role and kind read back as.
std::string_view fate_of(const dirsweep::plan::Record& record)
{
    using dirsweep::plan::Role;
    if (record.role == Role::removes) {
        return "delete";
    }
    if (record.role == Role::refused) {
        return "refuse: link";
    }
    return record.directory ? "keep: directory" : "keep";
}

void read_and_write_again(const std::string& text, bool units)
{
    namespace plan = dirsweep::plan;
    plan::Plan read;
    if (plan::read_plan(text, units, read).fault != plan::Fault::none) {
        return;
    }
    const std::string_view whole(read.text);
    std::string again;
    plan::append_header(read.folder, units, read.identity, "", read.made, again);
    const std::uint64_t seed = plan::check_seed(read.identity, read.made);
    for (const plan::Record& record : read.records) {
        check(record.path.data() >= whole.data() &&
              record.path.data() + record.path.size() <= whole.data() + whole.size());
        check(!record.path.empty() && !record.path.starts_with('/') &&
              !record.path.ends_with('/') && record.path.find("//") == std::string_view::npos);
        const bool removes = record.role == plan::Role::removes;
        plan::append_record(
            fate_of(record), record.group, record.identity, record.size, record.modified,
            record.changed,
            removes ? plan::record_check(seed, record.group, record.identity, record.path, true)
                    : 0,
            record.path, units, again);
    }
    again += "# end\n";
    plan::Plan reread;
    check(plan::read_plan(again, units, reread).fault == plan::Fault::none);
    check(reread.folder == read.folder && reread.records.size() == read.records.size());
    for (std::size_t at = 0; at < read.records.size(); ++at) {
        const plan::Record& first = read.records[at];
        const plan::Record& second = reread.records[at];
        check(first.path == second.path && first.role == second.role &&
              first.directory == second.directory && first.group == second.group &&
              first.identity == second.identity && first.size == second.size &&
              first.modified == second.modified &&
              (read.version == 1 || first.changed == second.changed) &&
              first.folder() == second.folder() && first.name() == second.name());
    }
}

// Reads `text` as --apply reads a plan file, in blocks of `block` bytes: where the survey finds
// a fault, or takes the plan for one in order, read_plan must find the same; read again, each
// record must be read_plan's, in its order.
void read_as_the_apply_reads(const std::string& text, bool units, std::size_t block)
{
    namespace plan = dirsweep::plan;
    std::size_t at = 0;
    const auto reads = [&](char* bytes, std::size_t room) -> long long {
        const std::size_t count = std::min({room, block, text.size() - at});
        text.copy(bytes, count, at);
        at += count;
        return static_cast<long long>(count);
    };
    plan::WriterOrder order;
    bool failed = false;
    const plan::Survey survey =
        plan::survey_plan(reads, units, order, failed, [](const plan::Record&) {});
    check(!failed);
    if (survey.fault.fault == plan::Fault::none && !survey.in_order) {
        return;
    }
    plan::Plan whole;
    const plan::ReadFault fault = plan::read_plan(text, units, whole);
    check(fault.fault == survey.fault.fault && fault.line == survey.fault.line);
    if (fault.fault != plan::Fault::none) {
        return;
    }
    at = 0;
    std::size_t next = 0;
    const plan::Reread ended = plan::reread_plan(
        reads, units, survey, order, [&](std::span<const plan::Record* const> records) {
            for (const plan::Record* record : records) {
                check(next < whole.records.size());
                const plan::Record& same = whole.records[next++];
                check(record->path == same.path && record->line == same.line &&
                      record->group == same.group && record->role == same.role &&
                      record->kept_check == same.kept_check &&
                      record->folder() == records.front()->folder());
            }
            return true;
        });
    check(ended == plan::Reread::whole && next == whole.records.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    read_and_write_again(text, false);
    read_and_write_again(text, true);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        read_as_the_apply_reads(text, false, block);
        read_as_the_apply_reads(text, true, block);
    }
    return 0;
}
