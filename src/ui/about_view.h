#pragma once

#include "ui/bundle_info.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvantel {

// The small panel naming the application, its version and its rights notice, with a Close button
// below in the platform's place for it. Its presenter closes it when asked (closeRequested).
class AboutView : public QWidget {
    Q_OBJECT

public:
    // Reads the application's own information dictionary.
    explicit AboutView(QWidget* parent = nullptr);
    // Reads `info` instead, for a build whose dictionary is not the compiled-in one.
    explicit AboutView(BundleInfo info, QWidget* parent = nullptr);

    // Reads the version afresh, as every rebuild of the panel does.
    void updateView();

    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* closeButton() const { return close_; }

signals:
    void closeRequested();

private:
    BundleInfo info_;
    bool usesMainBundle_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
    QLabel* notice_;
    QPushButton* close_;
};

} // namespace orvantel
