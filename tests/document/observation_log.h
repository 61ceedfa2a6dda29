#pragma once

#include "document/app_state.h"
#include "recording_window_list.h"

#include <QObject>
#include <QStringList>

namespace orvantel::test {

// What observers of a document state see, in order: "will-change" for every announcement, then
// "<field>: <value>" for every value a field's subscribers receive. The window list writes into
// the same log, so the order between the two is visible too.
class ObservationLog : public QObject {
public:
    explicit ObservationLog(AppState& state);

    void append(const QString& entry) { entries_.append(entry); }
    QStringList take();
    const QStringList& entries() const { return entries_; }

private:
    QStringList entries_;
};

QString describe(bool value);
QString describe(const QString& value);
QString describe(const std::optional<QUrl>& value);
QString describe(const std::optional<AppState::Question>& value);

// Runs the main-queue tasks enqueued so far (not those they enqueue), through a real event loop.
void turnMainQueue();

// Turns the main queue until a turn adds nothing to `log`.
void drainMainQueue(const ObservationLog& log);

} // namespace orvantel::test
