// face_shot: draws the clock face as the program shows it (Courier New bold, raised, in the
// palette's button colour) at 12:34:56 on Sunday 6 December 2026 and writes three PNG files
// into the directory given (default "docs"): face-normal.png (the time), face-run.png (a
// status word during a run) and face-date.png (with the date and the day name). Runs on Qt's
// offscreen platform when there is no display; it never reads or sets a clock.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "link/serial_port.h"
#include "platform/qt/qt_face_painter.h"
#include "platform/qt/qt_fonts.h"
#include "ui/clock_face.h"

namespace {

ConnectionRecord Record;

// Lays the face out for width x height, paints it and writes it to `path`.
bool Shoot(HWND window, int width, int height, const std::string& path) {
    LayoutFace(window, width, height);
    QImage image(width, height, QImage::Format_RGB32);
    {
        QPainter qp(&image);
        QtFacePainter painter(&qp);
        PaintFace(window, painter, Rect{0, 0, width, height});
    }
    if (!image.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "face_shot: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const std::string directory = argc > 1 ? argv[1] : "docs";

    // The window side: the fake's, with the palette's button colour as the system's.
    FakeWindow::Reset();
    FakeMessageBox::Reset();
    FakeMessageBox::SetButtonFace(ColorRefOf(QGuiApplication::palette().color(QPalette::Button)));
    HWND window = FakeWindow::Window();

    // The face as a first start leaves it: Courier New, weight 700, italic date, raised, in the
    // button face's colour.
    ResetEngineState();
    Record.FaceLogFont.lfHeight = 12;
    Record.FaceLogFont.lfWeight = 700;
    Record.FaceLogFont.lfItalic = 1;
    Record.FaceLogFont.lfCharSet = 128;
    Record.FaceLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::strcpy(Record.FaceLogFont.lfFaceName, "Courier New");
    Record.FaceColor = GetSysColor(COLOR_BTNFACE);
    SetConnectionOf(window, &Record);
    settings.threeD = 1;
    settings.showDate = 0;
    settings.dayOfWeekStyle = 2;
    settings.country = 0;

    FakeClock::Set(FakeClock::Time(2026, 12, 6, 12, 34, 56));
    Engine.NowSample.Store(FakeClock::Now());
    RefreshDisplay(window);

    bool ok = Shoot(window, 480, 160, directory + "/face-normal.png");
    Engine.OverrideText.Set("DIALING");
    ok = Shoot(window, 480, 160, directory + "/face-run.png") && ok;
    Engine.OverrideText.Clear();
    settings.showDate = 1;
    ok = Shoot(window, 480, 240, directory + "/face-date.png") && ok;

    DeleteFaceFonts(window);
    SetConnectionOf(window, nullptr);
    return ok ? 0 : 1;
}
