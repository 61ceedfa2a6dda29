#include "ui/about_view.h"

#include "ui/symbol_icon.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantel {
namespace {

QFont systemFontOfSize(int points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(points); // a point of the design is one logical pixel
    return font;
}

QFont titleFont() {
    // A title-sized font where the desktop defines no title style.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    // QFontInfo gives the resolved pixel size even where the font is specified in points. The
    // floor of 13 keeps the title at 17 pixels or more: 13 * 1.3 = 16.9, rounded.
    font.setPixelSize(qRound(std::max(QFontInfo(font).pixelSize(), 13) * 1.3));
    return font;
}

QColor grayAt(qreal opacity) {
    QColor gray = QColor(0x8E, 0x8E, 0x93);
    gray.setAlphaF(float(opacity));
    return gray;
}

void paintText(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// The flag turns true only after the delegated constructor has finished, so the first updateView()
// uses the info just read and later calls read it again.
AboutView::AboutView(QWidget* parent) : AboutView(mainBundleInfo(), parent) { usesMainBundle_ = true; }

AboutView::AboutView(BundleInfo info, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), usesMainBundle_(false), icon_(new QLabel), name_(new QLabel),
      version_(new QLabel), notice_(new QLabel), close_(nullptr) {
    icon_->setPixmap(applicationIconPixmap(devicePixelRatioF()));
    icon_->setAlignment(Qt::AlignCenter);

    name_->setText(tr("Orvantel"));
    name_->setFont(titleFont());
    name_->setAlignment(Qt::AlignCenter);

    version_->setFont(systemFontOfSize(12));
    version_->setAlignment(Qt::AlignCenter);
    version_->setTextFormat(Qt::PlainText);

    notice_->setText(tr("© 2026 Orvantel developers. All rights reserved."));
    notice_->setFont(systemFontOfSize(9));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // 240 x 160 for the content, centred, inside the default padding.
    auto* content = new QWidget(this);
    content->setFixedSize(240, 160);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addStretch(1);
    stack->addWidget(icon_, 0, Qt::AlignHCenter);
    stack->addWidget(name_, 0, Qt::AlignHCenter);
    stack->addWidget(version_, 0, Qt::AlignHCenter);
    stack->addWidget(notice_);
    stack->addStretch(1);

    // Qt's standard Close: its text, translation and place in the row follow the platform theme.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_ = buttons->button(QDialogButtonBox::Close);
    close_->setAutoDefault(true); // Return as well as Space, though the sheet is not a QDialog
    connect(buttons, &QDialogButtonBox::rejected, this, &AboutView::closeRequested);

    auto* padding = new QVBoxLayout(this);
    padding->addWidget(content, 0, Qt::AlignCenter);
    padding->addWidget(buttons);
    padding->setSizeConstraint(QLayout::SetFixedSize);

    paintText(version_, grayAt(0.8));
    paintText(notice_, grayAt(0.6));
    updateView();
}

void AboutView::updateView() {
    if (usesMainBundle_)
        info_ = mainBundleInfo();
    version_->setText(tr("Version %1").arg(bundleVersionText(info_)));
}

} // namespace orvantel
