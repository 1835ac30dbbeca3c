#pragma once

// The records of the programs' forms for scripts, as a test reads them back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dirsweep::testing {

// The records of an output whose records each end with a NUL byte (the listing helper's, the
// preview's form for scripts). What follows the last NUL byte is no record.
inline std::vector<std::string> split_records(const std::string& out)
{
    std::vector<std::string> records;
    std::string::size_type start = 0;
    for (auto end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
        records.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

// One record of dirsweep-preview's form for scripts.
struct Record {
    std::string fate;
    std::string name;
};

// The records of the form for scripts: the fate, a tab, the name, a NUL byte.
inline std::vector<Record> preview_records(const std::string& out)
{
    EXPECT_TRUE(out.empty() || out.back() == '\0') << "a record without its NUL byte";
    std::vector<Record> all;
    for (const std::string& record : split_records(out)) {
        const auto tab = record.find('\t');
        EXPECT_NE(tab, std::string::npos) << record;
        all.push_back({record.substr(0, tab), record.substr(tab + 1)});
    }
    return all;
}

}  // namespace dirsweep::testing
