#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvantel::stress {

// Large document texts that differ from version to version at both ends and share one body, so a
// file can be told to hold exactly version N and nothing else. The body mixes one-, two-, three-
// and four-byte UTF-8 characters; every text is valid UTF-8 of about `bytes` bytes.
std::string versionedText(unsigned version, std::size_t bytes);

// The first line of every versionedText(version, ...).
std::string versionHeader(unsigned version);

// The version a text produced by versionedText() announces in its first line; nothing for any
// other text. The caller still compares the whole text against versionedText(version, ...).
std::optional<unsigned> announcedVersion(std::string_view text);

} // namespace orvantel::stress
