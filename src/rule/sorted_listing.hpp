#pragma once

// A folder's whole listing, read first and then sorted in the order NTFS lists names, for the
// programs that sweep or show a folder in that order on any file system.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "rule/name_order.hpp"
#include "system/directory.hpp"

namespace dirsweep {

// Every name of a listing with the identity the listing gave its file, copied into a few large
// blocks (no allocation per name), and one pointer per name to sort.
class NameList {
public:
    // Keeps a copy of `name`, `identity` and the kind the listing gave, if it did; false when
    // memory is short.
    [[nodiscard]] bool add(const NameChar* name, FileIdentity identity,
                           const EntryKind* kind) noexcept
    {
        const std::size_t size = identity_length + 1 + std::char_traits<NameChar>::length(name) + 1;
        try {
            if (blocks_.empty() || used_ + size > block_length) {
                blocks_.push_back(std::make_unique_for_overwrite<NameChar[]>(block_length));
                used_ = 0;
            }
            NameChar* record = blocks_.back().get() + used_;
            std::memcpy(record, &identity, sizeof identity);
            record[identity_length] = kind == nullptr ? unknown_kind : static_cast<NameChar>(*kind);
            NameChar* copy = record + identity_length + 1;
            std::char_traits<NameChar>::copy(copy, name, size - identity_length - 1);
            used_ += size;
            names_.push_back(copy);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The identity kept with `name`, one of this list's names; no_identity once the listing's
    // identities are known not to hold.
    [[nodiscard]] FileIdentity identity_of(const NameChar* name) const noexcept
    {
        FileIdentity identity = no_identity;
        if (identities_hold_) {
            std::memcpy(&identity, name - 1 - identity_length, sizeof identity);
        }
        return identity;
    }

    // The kind the listing gave `name`, one of this list's names; false where it gave none.
    [[nodiscard]] static bool kind_of(const NameChar* name, EntryKind& kind) noexcept
    {
        if (name[-1] == unknown_kind) {
            return false;
        }
        kind = static_cast<EntryKind>(name[-1]);
        return true;
    }
    void set_identities_hold(bool hold) noexcept { identities_hold_ = hold; }
    [[nodiscard]] bool identities_hold() const noexcept { return identities_hold_; }

    // A merge sort: on listings of related names it makes far fewer comparisons than an
    // introsort, at the cost of one buffer of pointers while it runs.
    template <typename Less>
    void sort(Less less)
    {
        std::stable_sort(names_.begin(), names_.end(), less);
    }

    [[nodiscard]] std::span<const NameChar* const> names() const noexcept { return names_; }

private:
    // A mebibyte a block: far more than the longest name, and little left unused at the end.
    static constexpr std::size_t block_length = (std::size_t{1} << 20U) / sizeof(NameChar);
    static constexpr std::size_t identity_length = sizeof(FileIdentity) / sizeof(NameChar);
    static constexpr auto unknown_kind = static_cast<NameChar>(-1);
    static_assert(identity_length * sizeof(NameChar) == sizeof(FileIdentity));
    std::vector<std::unique_ptr<NameChar[]>> blocks_;
    std::size_t used_ = 0;
    std::vector<const NameChar*> names_;
    bool identities_hold_ = false;
};

// A name order made once for a run, and freed with it; null when memory was short.
class HeldNameOrder {
public:
    HeldNameOrder() noexcept : order_(make_name_order()) {}
    ~HeldNameOrder()
    {
        if (order_ != nullptr) {
            free_name_order(order_);
        }
    }
    HeldNameOrder(const HeldNameOrder&) = delete;
    HeldNameOrder& operator=(const HeldNameOrder&) = delete;
    HeldNameOrder(HeldNameOrder&&) = delete;
    HeldNameOrder& operator=(HeldNameOrder&&) = delete;

    [[nodiscard]] const NameOrder* get() const noexcept { return order_; }

private:
    NameOrder* order_;
};

// Reads the folder's whole listing into `list`, with the identities it gives where they hold,
// and sorts it in NTFS order by `order` (null: memory was short). A listing that broke off or
// memory that ran short is a failure; then `list` is incomplete and must not be swept.
inline Failure read_sorted_listing(Directory& directory, NameList& list, const NameOrder* order)
{
    if (order == nullptr) {
        return Failure::of_system(ENOMEM);
    }
    while (const NameChar* name = read_name(directory)) {
        EntryKind kind{};
        const bool kind_listed = listed_kind(directory, kind);
        if (!list.add(name, listed_identity(directory), kind_listed ? &kind : nullptr)) {
            return Failure::of_system(ENOMEM);
        }
    }
    if (const Failure failure = listing_failure(directory); failure.failed()) {
        return failure;
    }
    list.set_identities_hold(listed_identities_hold(directory));
    list.sort([order](const NameChar* a, const NameChar* b) { return sorts_before(*order, a, b); });
    return {};
}

// Hands out the names of a sorted listing one by one, as read_name hands out a listing's.
class SortedNames {
public:
    explicit SortedNames(const NameList& list) noexcept : names_(list.names()) {}
    const NameChar* operator()() noexcept
    {
        return next_ < names_.size() ? names_[next_++] : nullptr;
    }

private:
    std::span<const NameChar* const> names_;
    std::size_t next_ = 0;
};

}  // namespace dirsweep
