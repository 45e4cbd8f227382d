#include "app/frm_load.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "pictures/packaged_pictures.h"
#include "views/fonts.h"
#include "views/label.h"
#include "views/picture_box.h"
#include "views/window_centring.h"

namespace {
constexpr int kWindowFontPx = 11;
constexpr int kVersionFontPx = 13;
// How long paintNow waits for the window to be mapped. A splash that has not
// appeared by then is painted as soon as it is exposed.
constexpr int kMapWaitMs = 1000;
}  // namespace

// The window manager is bypassed: the window system maps the splash at once, so paintNow's wait
// for it is a round trip to the display rather than one through the window manager, which is
// what the start would otherwise spend on it. A splash needs nothing of the manager: it has no
// frame, takes no input and centres itself.
TfrmLoad::TfrmLoad(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("frmLoad"));
    setWindowTitle(QStringLiteral("frmLoad"));
    setAccessibleName(QStringLiteral("frmLoad"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(PixelFont(kSansFace, kWindowFontPx));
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
    Label1->setFont(PixelFont(kSansFace, kVersionFontPx));
    Label1->move(24, 120);
    Label1->setAutoSize(true);
    Label1->setCaption(QStringLiteral("Label1"));
    Label1->setAccessibleName(Label1->caption());

    // No main window exists when the splash is shown, so the screen is what it centres on.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        CentreWindowIn(*this, screen->geometry());
}

LoadSteps TfrmLoad::LoadAheadSteps() {
    const QString versionSample = QStringLiteral("V:0123456789.");
    return {DecodePictureStep(QStringLiteral("splash")),
            OpenFontStep(PixelFont(kSansFace, kVersionFontPx), versionSample),
            OpenFontStep(PixelFont(kSansFace, kWindowFontPx), versionSample)};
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
    QWindow* window = windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (window && !window->isExposed() && waited.elapsed() < kMapWaitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    repaint();
    // Hand the painted pixels to the window system now rather than at the next event loop turn.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::sync();
}
