#pragma once

#include "codec/unique_fd.h"

namespace orvantel::cli {

using codec::UniqueFd;

} // namespace orvantel::cli
