#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace orvantel {

// Hands the files of the platform's file-open events (a document opened from the desktop where
// the platform sends QFileOpenEvent rather than starting the program with it) to `handler`.
class FileOpenEvents : public QObject {
public:
    using Handler = std::function<void(const QList<QUrl>&)>;

    // Watches the application object's events.
    explicit FileOpenEvents(Handler handler, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
};

} // namespace orvantel
