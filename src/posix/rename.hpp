#pragma once

namespace dirsweep {

// Renames `name` in the folder open as `from` to `to_name` in `to`, without replacing what is
// there: EEXIST when the name is taken. Where the file system has no rename that refuses to
// replace, a file is linked to the new name (which fails rather than replaces) and its old name
// unlinked; a folder is renamed onto an empty folder made for it, which fails if anything was
// put inside. Where there are no links either, the name is reserved by an empty file made with
// O_EXCL and the file renamed onto it only while the reservation is still that empty file: that
// narrows the moment in which a file written there would be replaced, and cannot close it. A
// reservation is taken back only while it is still the one made.
//
// The link's second step unlinks `name` in `from`: a file renamed onto that name meanwhile would
// be lost, so this is for a `from` that is this user's own place alone (a trash's files/, a
// holding folder), where nothing else renames.
[[nodiscard]] bool rename_without_replacing(int from, const char* name, int to,
                                            const char* to_name) noexcept;

// The same, for a move out of a folder that others may change into this user's own place `to`:
// it never unlinks a name in `from`. Where the file system has no rename that refuses to
// replace, `to_name` is reserved by an empty entry of the source's kind, and whatever is at
// `name` at that instant is renamed onto it whole; the caller checks that what arrived is what
// it judged, and puts anything else back.
[[nodiscard]] bool move_out_without_replacing(int from, const char* name, int to,
                                              const char* to_name) noexcept;

}  // namespace dirsweep
