#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QMimeData;

namespace orvantel {

// Takes drops of .kryp files anywhere on one window and hands the files on, before any child
// (the editor, the search field) can insert their paths as text. Other drops pass untouched.
class DocumentDropFilter : public QObject {
public:
    using Handler = std::function<void(const QList<QUrl>&)>;

    // Watches the application's events for `window`; `handler` runs after the drop has ended.
    DocumentDropFilter(QWidget& window, Handler handler);
    ~DocumentDropFilter() override;

    // The local .kryp files among the dragged data, in order.
    static QList<QUrl> documentUrls(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    Handler handler_;
};

} // namespace orvantel
