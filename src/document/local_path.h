#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvantel {

// File names are bytes on Linux, and not every name is UTF-8 (one written on another system:
// "caf\xE9.kryp"). A path is carried in a QString, and through QUrl::fromLocalFile() and
// toLocalFile(), with every byte that is not part of valid UTF-8 kept as the lone surrogate
// U+DC00 + byte, so that the bytes of a name come back exactly for open() and for the save.
// QFile::decodeName() would put U+FFFD in their place, naming a file that does not exist.

// The path for the bytes of a file name or path.
QString localPathFromBytes(QByteArrayView bytes);

// The bytes for open(), stat() and the like: the inverse of localPathFromBytes().
QByteArray localPathBytes(const QString& path);

// The path or name as a person reads it: each byte that is not UTF-8 shown as U+FFFD.
QString readableName(const QString& path);

// A path a file dialog decoded (each byte that is not UTF-8 become U+FFFD) made the path of the file
// it names: when nothing stands at the path as it is, each of its folders and its name that does not
// exist as it stands is replaced by the bytes of the one entry of its folder that decodes to it,
// where there is exactly one; the rest of the path as it is.
QString existingLocalPath(const QString& decodedPath);

} // namespace orvantel
