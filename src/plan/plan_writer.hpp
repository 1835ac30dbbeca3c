#pragma once

// The plan dirsweep-preview --plan=FILE writes as it shows the sweep: the header, then a record
// for each entry as the preview decides it, then "# end" once every entry is written. What is
// written goes out in large blocks; the first write that fails ends the plan.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "choice/choice_options.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_file.hpp"
#include "plan/plan_format.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "text/preview_format.hpp"
#include "text/utf8.hpp"

namespace dirsweep {

// A name or a path from the plan's folder as a plan holds it: bytes, '/' between folders (on
// Windows its UTF-16 as plan_format.hpp says).
inline void plan_bytes(const NameChar* path, std::string& out)
{
    const std::basic_string_view<NameChar> units(path);
    if constexpr (sizeof(NameChar) == 1) {
        out.assign(units.begin(), units.end());
    } else {
        out.resize(4 * units.size() + 4);
        out.resize(utf8_of_units(units, std::span<char>(out)));
        std::ranges::replace(out, '\\', '/');
    }
}

// Undoes plan_bytes: `bytes` as the platform names it, with its own separator between
// folders where `path` (a path from the plan's folder; not the folder's own, which is as the
// platform wrote it); false for bytes it cannot name.
inline bool from_plan_bytes(std::string_view bytes, std::basic_string<NameChar>& out,
                            bool path = true)
{
    if constexpr (sizeof(NameChar) == 1) {
        out.assign(bytes.begin(), bytes.end());
        return true;
    } else {
        out.resize(bytes.size() + 1);
        const std::size_t length =
            units_of_utf8(bytes, std::span<NameChar>(out.data(), out.size()));
        if (length == std::string_view::npos) {
            return false;
        }
        out.resize(length);
        if (path) {
            std::ranges::replace(out, NameChar{'/'}, NameChar{'\\'});
        }
        return true;
    }
}

// The words a plan gives a fate: the preview's, but "delete" for every removal, however the
// apply removes it.
inline std::string_view plan_fate_text(Fate fate, Refusal reason, EntryKind kind) noexcept
{
    return fate == Fate::remove || fate == Fate::trash || fate == Fate::move
               ? plan::removal_word
               : fate_text(fate, reason, kind);
}

// "YYYY-MM-DDThh:mm:ssZ", now.
inline std::string plan_time_now()
{
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
    return {text.data(), length > 0 ? std::size_t(length) : 0};
}

// The options that decide a plan, as a plan's header names them: the choice options, and -r.
inline std::string decided_by(const ChoiceOptions& options, bool recursive)
{
    std::string text;
    std::string value;
    const auto add = [&](std::string_view option, std::span<const NameChar* const> values) {
        for (const NameChar* given : values) {
            plan_bytes(given, value);
            text.append(text.empty() ? "" : " ").append(option).append("=").append(value);
        }
    };
    add("--prefer", options.prefer.all());
    if (options.largest) {
        text.append(text.empty() ? "" : " ").append("--largest");
    }
    add("--protect", options.protect.all());
    add("--only", options.only.all());
    if (options.sets) {
        text.append(text.empty() ? "" : " ").append("--sets");
    }
    if (recursive) {
        text.append(text.empty() ? "" : " ").append("-r");
    }
    return text;
}

// Writes the whole plan `text` into a new file at `path`, or over an earlier plan, made durable.
[[nodiscard]] inline Failure write_plan_text(const NameChar* path, std::string_view text) noexcept
{
    Failure failure;
    PlanFile* file = create_plan_file(path, failure);
    if (file == nullptr) {
        return failure;
    }
    const bool written = write_plan_file(*file, text);
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    const Failure closed = close_plan_file(file);
    return error != 0 ? Failure::of_system(error) : closed;
}

class PlanWriter {
public:
    PlanWriter() noexcept = default;
    ~PlanWriter()
    {
        if (file_ != nullptr) {
            (void)close_plan_file(file_);
        }
    }
    PlanWriter(const PlanWriter&) = delete;
    PlanWriter& operator=(const PlanWriter&) = delete;
    PlanWriter(PlanWriter&&) = delete;
    PlanWriter& operator=(PlanWriter&&) = delete;

    // Makes the plan's file at `path` and writes its header for the folder `directory`; false,
    // with why in `failure`.
    [[nodiscard]] bool open(const NameChar* path, const Directory& directory,
                            std::string_view options, Failure& failure)
    {
        std::string folder;
        failure = plan_folder(directory, folder, identity_);
        if (failure.failed()) {
            return false;
        }
        file_ = create_plan_file(path, failure);
        if (file_ == nullptr) {
            return false;
        }
        begin(folder, options);
        return true;
    }

    // The same, held whole in memory rather than written: for a plan that is asked about before
    // it is written or applied (-i).
    [[nodiscard]] bool open_in_memory(const Directory& directory, std::string_view options,
                                      Failure& failure)
    {
        std::string folder;
        failure = plan_folder(directory, folder, identity_);
        if (failure.failed()) {
            return false;
        }
        in_memory_ = true;
        begin(folder, options);
        return true;
    }

    // The next entry begins a group (numbered once it has one).
    void begin_group() noexcept { group_begun_ = true; }

    // The number of the group of the last entry written.
    [[nodiscard]] std::uint64_t group() const noexcept { return group_; }

    // A plan held in memory, once finished: its text.
    [[nodiscard]] std::string& text() noexcept { return text_; }

    // One entry of the group begun last, `path` its path from the plan's folder, with what its
    // status says of it (and where that gives no identity, `own`, and its change time `changed`).
    void entry(std::string_view fate, const EntryStatus& status, FileIdentity own,
               std::int64_t changed, const NameChar* path)
    {
        if (error_ != 0) {
            return;
        }
        if (group_begun_) {
            ++group_;
            group_begun_ = false;
        }
        try {
            plan_bytes(path, path_);
            const FileIdentity identity = status.identity != no_identity ? status.identity : own;
            const bool removes = fate == plan::removal_word;
            plan::append_record(fate, group_, identity, status.size, status.modified,
                                status.identity != no_identity ? status.changed : changed,
                                plan::record_check(seed_, group_, identity, path_, removes), path_,
                                units, text_);
        } catch (const std::bad_alloc&) {
            error_ = ENOMEM;
            return;
        }
        constexpr std::size_t block = std::size_t{1} << 16U;
        if (!in_memory_ && text_.size() >= block) {
            send();
        }
    }

    // Ends the plan with its last line, made durable; the errno of what failed, or 0.
    // A plan that is not `whole` (its folder's listing was not read) ends without it, so that
    // it is never applied.
    [[nodiscard]] int finish(bool whole) noexcept
    {
        if (error_ == 0 && whole) {
            try {
                text_.append(plan::last_line);
                text_.push_back('\n');
            } catch (const std::bad_alloc&) {
                error_ = ENOMEM;
            }
        }
        if (in_memory_) {
            return error_;
        }
        send();
        const Failure closed = close_plan_file(file_);
        file_ = nullptr;
        if (error_ == 0 && closed.failed()) {
            error_ = closed.error != 0 ? closed.error : EIO;
        }
        return error_;
    }

private:
    static constexpr bool units = sizeof(NameChar) > 1;

    // The header, made now, and the seed of the lines' checks.
    void begin(std::string_view folder, std::string_view options)
    {
        made_ = plan_time_now();
        plan::append_header(folder, units, identity_, options, made_, text_);
        seed_ = plan::check_seed(identity_, made_);
    }

    void send() noexcept
    {
        if (error_ == 0 && !write_plan_file(*file_, text_)) {
            error_ = errno != 0 ? errno : EIO;
        }
        text_.clear();
    }

    PlanFile* file_ = nullptr;
    std::string identity_;
    std::string made_;
    std::uint64_t seed_ = 0;
    std::string text_;
    std::string path_;
    std::uint64_t group_ = 0;
    bool group_begun_ = false;
    bool in_memory_ = false;
    int error_ = 0;
};

}  // namespace dirsweep
