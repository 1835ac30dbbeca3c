#pragma once

// What a sweep of a listing must do, written plainly and apart from the tool, so that tests can
// derive the outcome from whatever order a file system lists.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dirsweep::testing {

struct ExpectedSweep {
    std::vector<std::string> deletion_requests;  // in listing order
    std::vector<std::string> refusals;           // the requests that fail, in listing order
};

inline bool repeats(const std::string& reference, const std::string& name)
{
    const std::size_t bracket = reference.rfind(']');
    if (bracket == std::string::npos || bracket == 0) {
        return false;
    }
    return name.size() >= bracket && name.compare(0, bracket, reference, 0, bracket) == 0;
}

// `refuses(name)`: whether the deletion of `name` fails. `target_of(reference)`, where given: the
// name of the file in the folder that the reference leads to where it is a link, which stays
// while that link is the reference.
inline ExpectedSweep expected_sweep(
    const std::vector<std::string>& listing, const std::function<bool(const std::string&)>& refuses,
    const std::function<std::string(const std::string&)>& target_of = {})
{
    ExpectedSweep expected;
    if (listing.empty()) {
        return expected;
    }
    std::string reference = listing.front();
    for (std::size_t i = 1; i < listing.size(); ++i) {
        const std::string& name = listing[i];
        if (name == reference) {
            continue;  // the kept entry, listed again
        }
        if (!repeats(reference, name)) {
            reference = name;
            continue;
        }
        if (target_of && target_of(reference) == name) {
            continue;  // what the link kept leads to
        }
        expected.deletion_requests.push_back(name);
        if (refuses(name)) {
            expected.refusals.push_back(name);
        }
    }
    return expected;
}

}  // namespace dirsweep::testing
