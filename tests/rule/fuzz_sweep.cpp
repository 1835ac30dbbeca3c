// Fuzzes the walk on arbitrary listings against the plain statement of the rule in
// expected_sweep.hpp. The input is a listing of names, each ended by a '/', which no name can
// hold; a name's first byte is a flag whose low bit makes its deletion fail, and NUL bytes are
// dropped. The walk sees names of 0 to 255 bytes.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "rule/sweep.hpp"
#include "support/expected_sweep.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> listing;
    std::set<std::string> refused;
    std::string name;
    bool flagged = false;
    bool refuse = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = static_cast<char>(data[i]);
        if (!flagged) {
            refuse = (data[i] & 1U) != 0;
            flagged = true;
        } else if (byte == '/') {
            if (refuse) {
                refused.insert(name);
            }
            listing.push_back(name);
            name.clear();
            flagged = false;
        } else if (byte != '\0' && name.size() < NAME_MAX) {
            name += byte;
        }
    }
    const auto refuses = [&](const std::string& candidate) { return refused.contains(candidate); };

    std::vector<std::string> requests;
    std::vector<std::string> reports;
    std::size_t next = 0;
    dirsweep::sweep<char, NAME_MAX>(
        [&]() -> const char* { return next < listing.size() ? listing[next++].c_str() : nullptr; },
        [&](const char* candidate) {
            // The first entry is never handed to deletion, and the listing is read in order.
            check(next >= 2);
            check(listing[next - 1] == candidate);
            requests.emplace_back(candidate);
            return !refuses(candidate);
        },
        [&](const char* candidate) {
            check(!requests.empty() && requests.back() == candidate);
            reports.emplace_back(candidate);
        });

    const dirsweep::testing::ExpectedSweep expected =
        dirsweep::testing::expected_sweep(listing, refuses);
    check(requests == expected.deletion_requests);
    check(reports == expected.refusals);
    check(next == listing.size() || listing.empty());
    return 0;
}
