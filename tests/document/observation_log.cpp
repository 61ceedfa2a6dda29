/*
 * Turns the signals of a document state into text entries, in the order they arrive, and steps the
 * main queue so tests can check the log between turns. Each connected signal appends one entry,
 * its value formatted by a describe overload. Draining watches the log's length to decide when the
 * state has settled.
 */
#include "observation_log.h"

#include "document/main_queue.h"

#include <QEventLoop>

namespace orvantel::test {

QString describe(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString describe(const QString& value) {
    // Sizes count UTF-16 units: 60 are still quoted in full, 61 become "<61 characters>".
    if (value.size() > 60)
        return QStringLiteral("<%1 characters>").arg(value.size());
    return u'"' + value + u'"';
}

// Only the file name is logged, so entries do not depend on the temporary folder's path.
QString describe(const std::optional<QUrl>& value) { return value ? value->fileName() : QStringLiteral("absent"); }

QString describe(const std::optional<AppState::Question>& value) {
    if (!value)
        return QStringLiteral("absent");
    switch (value->kind) {
    case AppState::Question::Kind::unsavedChanges:
        return QStringLiteral("unsavedChanges");
    case AppState::Question::Kind::saveFailed:
        return QStringLiteral("saveFailed");
    case AppState::Question::Kind::fileChanged:
        return QStringLiteral("fileChanged");
    }
    return QString();
}

ObservationLog::ObservationLog(AppState& state) {
    // Builds one generic slot per field; the signal's argument type picks the describe overload.
    // The name is kept as a bare pointer, so it must be a string literal or live as long as the
    // connection.
    const auto record = [this](const char* field) {
        return
            [this, field](const auto& value) { append(QLatin1String(field) + QStringLiteral(": ") + describe(value)); };
    };
    connect(&state, &AppState::objectWillChange, this, [this] { append(QStringLiteral("will-change")); });
    connect(&state, &AppState::showAboutChanged, this, record("showAbout"));
    connect(&state, &AppState::showPasswordPromptChanged, this, record("showPasswordPrompt"));
    connect(&state, &AppState::textChanged, this, record("text"));
    connect(&state, &AppState::isMarkdownModeChanged, this, record("isMarkdownMode"));
    connect(&state, &AppState::currentFileURLChanged, this, record("currentFileURL"));
    connect(&state, &AppState::passwordErrorMessageChanged, this, record("passwordErrorMessage"));
    connect(&state, &AppState::isNewDocumentChanged, this, record("isNewDocument"));
    connect(&state, &AppState::windowTitleChanged, this, record("windowTitle"));
    connect(&state, &AppState::showSearchBarChanged, this, record("showSearchBar"));
    connect(&state, &AppState::searchTextChanged, this, record("searchText"));
    connect(&state, &AppState::questionChanged, this, record("question"));
}

QStringList ObservationLog::take() {
    QStringList taken;
    // Swapping leaves the log empty, so the next take returns only later entries.
    taken.swap(entries_);
    return taken;
}

void turnMainQueue() {
    QEventLoop loop;
    // The quit waits behind the tasks already queued, so those run before the loop ends.
    enqueueOnMainQueue(&loop, [&loop] { loop.quit(); });
    loop.exec();
}

void drainMainQueue(const ObservationLog& log) {
    // Ten turns at most, so tasks that keep logging and enqueueing cannot hold a test forever.
    for (int turn = 0; turn < 10; ++turn) {
        const qsizetype before = log.entries().size();
        turnMainQueue();
        if (log.entries().size() == before)
            return;
    }
}

} // namespace orvantel::test
