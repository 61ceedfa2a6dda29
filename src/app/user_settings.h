#pragma once

namespace orvantel {

// The editor keeps nothing but the documents themselves. Qt's file dialog would record the folders
// it visited in the user's settings (a world-readable QtProject.conf in a usual home); user-scope
// settings are pointed at a place where no file can ever be made, so nothing is read or written.
void keepNoUserSettings();

} // namespace orvantel
