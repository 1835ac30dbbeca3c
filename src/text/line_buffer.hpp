#pragma once

// The buffer every line the programs write is made in.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace dirsweep {

// Appends to a fixed buffer. Each piece goes in whole or not at all, and nothing after a piece
// that did not fit, so a line too long for the buffer is cut between its pieces (a character,
// an escape), never inside one; the end of the line always fits, after a mark of the cut.
class LineBuffer {
public:
    static constexpr std::string_view cut_mark = "...(cut)";
    static constexpr std::size_t content_capacity = 4096 - 16;  // what a line may hold

    void append(std::string_view text) noexcept
    {
        if (overflowed_ || text.size() > content_room - length_) {
            overflowed_ = true;
            return;
        }
        text.copy(buffer_.data() + length_, text.size());
        length_ += text.size();
    }
    // A character alone, without a copy's call.
    void append(char c) noexcept
    {
        if (overflowed_ || length_ == content_room) {
            overflowed_ = true;
            return;
        }
        buffer_[length_++] = c;
    }
    // A run of whole UTF-8 characters, each a piece of its own: as many as fit go in, in one
    // copy, and the line is cut after the last of them.
    void append_characters(std::string_view characters) noexcept
    {
        if (overflowed_) {
            return;
        }
        std::size_t taken = std::min(characters.size(), content_room - length_);
        if (taken < characters.size()) {
            overflowed_ = true;
            const auto continues = [&](std::size_t at) {
                return (static_cast<unsigned char>(characters[at]) & 0xC0U) == 0x80U;
            };
            while (taken > 0 && continues(taken)) {
                --taken;  // back to the start of the character that does not fit
            }
        }
        characters.copy(buffer_.data() + length_, taken);
        length_ += taken;
    }

    // Ends the line with `end` ("\n", "\r\n" or a NUL byte).
    void end_line(std::string_view end) noexcept
    {
        const std::string_view mark = overflowed_ ? cut_mark : std::string_view();
        mark.copy(buffer_.data() + length_, mark.size());
        length_ += mark.size();
        const std::size_t taken = std::min(end.size(), buffer_.size() - length_);
        end.copy(buffer_.data() + length_, taken);
        length_ += taken;
    }

    void clear() noexcept
    {
        length_ = 0;
        overflowed_ = false;
    }
    [[nodiscard]] std::string_view text() const noexcept { return {buffer_.data(), length_}; }

private:
    // A name of 259 UTF-16 units is at most 777 bytes of UTF-8, and an escape takes at most
    // four bytes for each of them.
    static constexpr std::size_t size = 4096;
    static constexpr std::size_t end_room = 16;  // the cut mark and the longest line end
    static constexpr std::size_t content_room = size - end_room;
    static_assert(content_room == content_capacity);
    std::array<char, size> buffer_{};
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

}  // namespace dirsweep
