// The least a Qt Widgets program does to put a window like the main one on screen: the
// application object, the font substitutions, a window of the main window's size and one label
// in the Song face. bench/start/floor.sh times it from launch to the window on screen.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "views/fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterFontSubstitutions();
    QWidget window;
    window.setWindowTitle(QStringLiteral("zorvia-bare-window"));
    window.setFixedSize(818, 550);
    QLabel label(QString::fromUtf8("旗舰5G智能手机 ￥2599.00"), &window);
    label.setFont(PixelFont(kSongFace, 12));
    label.move(12, 12);
    window.show();
    return QApplication::exec();
}
