#pragma once

namespace orvantel::codec {

// Copies every extended attribute of the file at `from` (followed if a link: a /proc/self/fd path
// serves for a file open with O_PATH, whose mode may forbid reading it) onto the file open as `to`,
// the POSIX access ACL (system.posix_acl_access) included. Returns 0, or the errno of the step that
// failed; attributes that grant no access and that this process may not read or set (trusted.* for
// a user, a label the kernel sets itself) are skipped. When this fails the caller must assume an
// ACL was lost and not widen the file's permission bits.
[[nodiscard]] int copyExtendedAttributes(const char* from, int to) noexcept;

} // namespace orvantel::codec
