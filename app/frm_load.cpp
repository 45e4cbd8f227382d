#include "app/frm_load.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "pictures/packaged_pictures.h"
#include "views/fonts.h"
#include "views/label.h"
#include "views/picture_box.h"
#include "views/window_centring.h"

TfrmLoad::TfrmLoad(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmLoad"));
    setWindowTitle(QStringLiteral("frmLoad"));
    setAccessibleName(QStringLiteral("frmLoad"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(PixelFont(kSansFace, 11));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
    Image1->setAutoSize(true);
    Image1->setPicture(PackagedImage(QStringLiteral("splash")));

    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(PixelFont(kSansFace, 13));
    Label1->move(24, 120);
    Label1->setAutoSize(true);
    Label1->setCaption(QStringLiteral("Label1"));
    Label1->setAccessibleName(Label1->caption());

    // No main window exists when the splash is shown, so the screen is what it centres on.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        CentreWindowIn(*this, screen->geometry());
}

void TfrmLoad::setVersionText(const QString& text) {
    Label1->setCaption(text);
    Label1->setAccessibleName(text);
}

QString TfrmLoad::versionText() const {
    return Label1->caption();
}

void TfrmLoad::paintNow() {
    if (!isVisible())
        return;
    // The window system's events that are already here are taken, none is waited for: under
    // X11 the window manager maps the window while the main window is being built, and the
    // splash paints itself when that exposure is dispatched (the network waits of the main
    // window's construction dispatch events).
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QWindow* window = windowHandle();
    if (window == nullptr || !window->isExposed())
        return;
    repaint();
    // Hand the painted pixels to the window system now rather than at the next event loop turn.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::sync();
}
