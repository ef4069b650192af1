// dialog_shot: opens the configuration dialog, filled from a typical set of settings, and
// writes a picture of it to the PNG file given (default docs/config-dialog.png). With
// --rectangles it also prints each control's template rectangle (dialog units) beside the
// pixels it got, to compare the layout with the template. It leaves the dialog with Cancel:
// nothing is applied, no settings file is read or written, no clock is read or set. Runs on
// Qt's offscreen platform when there is no display. --points N and --family NAME set the
// application's font as a desktop's settings would, to see the dialog on another font.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock/settings.h"
#include "link/serial_port.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "resources/dialog_templates.h"
#include "ui/dialogs.h"

namespace {

void FillTypicalSettings(ConnectionRecord* record) {
    settings.machine = IbmAt;
    settings.os = NT;
    settings.country = 3;
    settings.dialType = Tone;
    SetSettingText(settings.command, kCommandSize, "AT&F");
    SetSettingText(settings.line, kLineSize, "0,");
    const char* hosts[kHostCount] = {"1-303-494-4774", "31-15-2617181", "32-2-3730320",
                                     "49-531-512038", "43-3-16472366"};
    for (int i = 0; i < kHostCount; ++i)
        SetSettingText(settings.host[i], kHostSize, hosts[i]);
    settings.interval = 7;
    settings.wait = 30;
    settings.interrupt = 5;
    settings.createLog = 1;
    settings.showError = 1;
    settings.showDialog = 1;
    settings.updateDate = 1;
    settings.dayOfWeekStyle = 2;
    settings.threeD = 1;
    settings.mmTimer = 1;
    record->PortNumber = 1;
    record->BaudRate = 9600;
    record->ServiceIndex = 3;
}

void PrintRectangles(QDialog* dialog) {
    const DialogTemplate* resource = FindDialogTemplate(kConfigurationDialogId);
    std::printf("dialog %dx%d px (template %dx%d), font %s %g pt, base units %.2f x %.2f\n",
                dialog->width(), dialog->height(), resource->width, resource->height,
                qPrintable(dialog->font().family()), dialog->font().pointSizeF(),
                dialog->property("quorvaneBaseX").toDouble(),
                dialog->property("quorvaneBaseY").toDouble());
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->property("quorvaneIndex").isValid()) continue;
        const DialogControl& c = resource->controls[child->property("quorvaneIndex").toInt()];
        const QRect r = child->geometry();
        std::printf("%5d %-34s du %3d,%3d %3dx%-3d px %3d,%3d %3dx%-3d\n", c.id,
                    c.text != nullptr ? c.text : "", c.x, c.y, c.width, c.height, r.x(), r.y(),
                    r.width(), r.height());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The device field shows a port's `Ports` entry of the settings file: a configuration
    // directory under /dev/null holds none, so every port shows its default device.
    setenv("XDG_CONFIG_HOME", "/dev/null", 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::string path = "docs/config-dialog.png";
    bool rectangles = false;
    QFont font = QApplication::font();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rectangles") == 0) {
            rectangles = true;
        } else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
            const int points = std::atoi(argv[++i]);
            if (points < 4 || points > 72) {
                std::fprintf(stderr, "dialog_shot: --points takes 4 to 72\n");
                return 2;
            }
            font.setPointSize(points);
        } else if (std::strcmp(argv[i], "--family") == 0 && i + 1 < argc) {
            font.setFamily(QString::fromLocal8Bit(argv[++i]));
        } else {
            path = argv[i];
        }
    }
    QApplication::setFont(font);

    static ConnectionRecord record;
    FillTypicalSettings(&record);
    bool written = false;
    QTimer::singleShot(300, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            written = dialog->grab().save(QString::fromStdString(path), "PNG");
            if (rectangles) PrintRectangles(dialog);
            dialog->reject(); // Cancel
        }
    });
    RunConfigurationDialog(nullptr, &record);
    if (!written) {
        std::fprintf(stderr, "dialog_shot: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
