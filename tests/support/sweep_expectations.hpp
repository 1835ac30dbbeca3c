#pragma once

// The checks that compare what a program did in a sandbox with the rule. A file system's listing
// order is not the test's to choose, so each case either uses groups whose outcome no order
// changes, or reads the order first and derives the outcome from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/expected_sweep.hpp"
#include "support/output_records.hpp"
#include "support/sandbox.hpp"

namespace dirsweep::testing {

// The lines of `text` in any order, without their line ends: for the output of a sorted sweep,
// which removes in the order of the files' numbers where that is faster.
inline std::multiset<std::string> lines_in_any_order(const std::string& text)
{
    std::multiset<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::size_t cut = end > at && text[end - 1] == '\r' ? end - 1 : end;
        found.insert(text.substr(at, cut - at));
        at = end + 1;
    }
    return found;
}

inline std::string messages(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += "nelze smazat: " + name + target().line_end();
    }
    return text;
}

// The line the preview adds after its summary, in the listing's order, when a sorted sweep of
// the folder would delete other entries than the `deleted` of a sweep in that order. The sorted
// sweep's deletions are read from dirsweep-preview --sorted, which its own cases hold to NTFS
// order.
inline std::string sorted_hint(const Sandbox& box, const std::set<std::string>& deleted)
{
    const ProcessResult sorted = box.preview({"--sorted", "-0"});
    EXPECT_EQ(sorted.exit_status, 0) << sorted.standard_error;
    std::set<std::string> sorted_deleted;
    for (const std::string& record : split_records(sorted.standard_output)) {
        if (record.starts_with("delete\t")) {
            sorted_deleted.insert(record.substr(record.find('\t') + 1));
        }
    }
    return sorted_deleted == deleted ? ""
                                     : "dirsweep-preview: dirsweep-sorted would delete " +
                                           std::to_string(sorted_deleted.size()) +
                                           " (see dirsweep-preview --sorted)" + target().line_end();
}

// Each listed entry is gone exactly when it was handed to deletion and not refused.
inline void expect_entries_as_swept(const Sandbox& box, const std::vector<std::string>& order,
                                    const ExpectedSweep& expected)
{
    const std::set<std::string> requested(expected.deletion_requests.begin(),
                                          expected.deletion_requests.end());
    const std::set<std::string> refused(expected.refusals.begin(), expected.refusals.end());
    for (const std::string& name : order) {
        if (name == "." || name == "..") {
            continue;
        }
        const bool deleted = requested.contains(name) && !refused.contains(name);
        EXPECT_EQ(box.exists(name), !deleted) << "'" << name << "'";
    }
}

// Sweeps the sandbox and checks the outcome against the order the platform lists, with
// `refuses` naming the entries whose deletion must fail.
inline ExpectedSweep expect_sweep_as_listed(const Sandbox& box,
                                            const std::function<bool(const std::string&)>& refuses,
                                            const std::vector<std::string>& args = {},
                                            const ProcessOptions& options = {})
{
    const std::vector<std::string> order = box.listing();
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), box.names_with_dots())
        << "the listing helper missed entries";
    ExpectedSweep expected = expected_sweep(order, refuses);
    const ProcessResult result = box.sweep(args, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, messages(expected.refusals));
    expect_entries_as_swept(box, order, expected);
    return expected;
}

inline const auto refuses_nothing = [](const std::string&) { return false; };

// Members of a group share the bytes before the same last ']', so each one listed right after
// another is a candidate for deletion. "." and ".." may be listed anywhere among them (ext4 does)
// and split a group into three runs at most: whatever the order, all but three members are
// candidates.
inline ExpectedSweep expect_group_swept(const Sandbox& box, const std::vector<std::string>& group,
                                        const std::function<bool(const std::string&)>& refuses,
                                        const std::vector<std::string>& args = {},
                                        const ProcessOptions& options = {})
{
    ExpectedSweep expected = expect_sweep_as_listed(box, refuses, args, options);
    EXPECT_GE(expected.deletion_requests.size() + 3, group.size());
    return expected;
}

inline std::size_t survivors(const Sandbox& box, const std::vector<std::string>& group)
{
    return static_cast<std::size_t>(std::count_if(
        group.begin(), group.end(), [&](const std::string& name) { return box.exists(name); }));
}

// For names that no order lets repeat each other: a quiet pass that keeps every one.
inline void expect_quiet_sweep_keeping_all(const Sandbox& box,
                                           const std::vector<std::string>& names)
{
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, names), names.size());
}

// One call of a program that reads a command line, and what it must answer.
struct CommandCall {
    std::vector<std::string> args;
    int status;
    const char* output_starts;  // null: no output at all
    const char* error_starts;   // null: no message at all, else one line that starts so
};

// Makes each call with `run` and checks its answer; none may delete anything from `box`, which
// holds "P [x].a" and "P [x].b" for the purpose.
inline void expect_command_answers(
    const Sandbox& box, const std::vector<CommandCall>& calls,
    const std::function<ProcessResult(const std::vector<std::string>&)>& run)
{
    box.files({"P [x].a", "P [x].b"});
    for (const CommandCall& call : calls) {
        SCOPED_TRACE(call.args.front());
        const ProcessResult result = run(call.args);
        EXPECT_EQ(result.exit_status, call.status);
        if (call.output_starts == nullptr) {
            EXPECT_EQ(result.standard_output, "");
        } else {
            EXPECT_EQ(result.standard_output.rfind(call.output_starts, 0), 0U)
                << result.standard_output;
        }
        if (call.error_starts == nullptr) {
            EXPECT_EQ(result.standard_error, "");
        } else {
            EXPECT_EQ(result.standard_error.rfind(call.error_starts, 0), 0U)
                << result.standard_error;
            EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'),
                      1)
                << "one line: " << result.standard_error;
        }
        EXPECT_TRUE(box.exists("P [x].b")) << "deleted by " << call.args.front();
    }
}

// The kind members of an expected sweep that were candidates; a case about one kind of entry
// asserts that it met one, whatever the order.
inline std::vector<std::string> candidates_among(const ExpectedSweep& expected,
                                                 const std::set<std::string>& kind)
{
    std::vector<std::string> met;
    for (const std::string& name : expected.deletion_requests) {
        if (kind.contains(name)) {
            met.push_back(name);
        }
    }
    return met;
}

}  // namespace dirsweep::testing
