#include "codec/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace orvantel::codec {

namespace {

constexpr const char accessAcl[] = "system.posix_acl_access";

// The bytes of one list or value call, retried while the file changes under us.
template <typename Call>
int readGrowing(std::vector<char>& buffer, Call call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno;
        buffer.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return 0;
        const ssize_t got = call(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

} // namespace

int copyExtendedAttributes(const char* from, int to) noexcept try {
    std::vector<char> names;
    if (const int error = readGrowing(names,
                                      [from](char* out, std::size_t size) { return ::listxattr(from, out, size); });
        error != 0)
        return error == ENOTSUP ? 0 : error;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const int readError = readGrowing(
            value, [from, name](char* out, std::size_t size) { return ::getxattr(from, name, out, size); });
        if (readError == ENODATA || (readError == EPERM && std::string_view(name) != accessAcl))
            continue; // gone meanwhile, or not ours to read
        if (readError != 0)
            return readError;
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
            // A label the kernel sets itself (security.selinux) may refuse to be set, and a user may
            // not set trusted.*: neither grants anyone access to the file.
            if (std::string_view(name) == accessAcl)
                return errno;
            if (errno != EPERM && errno != ENOTSUP && errno != EACCES)
                return errno;
        }
    }
    return 0;
} catch (const std::bad_alloc&) {
    return ENOMEM;
}

} // namespace orvantel::codec
