#pragma once

namespace orvantel::supportLinks {

// The three pages of the Support menu, kept together so that they are changed in one place.
inline constexpr const char* documents = "https://orvantel.app/docs";
inline constexpr const char* appStore = "https://apps.apple.com/search?term=Orvantel";
inline constexpr const char* coffee = "https://orvantel.app/coffee";

} // namespace orvantel::supportLinks
