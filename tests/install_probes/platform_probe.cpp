// The install test's Qt platform plugin probe: key "quorvaneprobe", loaded by a program whose
// environment has QT_QPA_PLATFORM_PLUGIN_PATH=<its dir> and QT_QPA_PLATFORM=quorvaneprobe. Qt
// reads the plugin's interface name and keys from its metadata and loads the library before it
// asks the plugin for a platform. The platform plugin class itself is Qt's private API (not
// installed here), so this is a plain object under the platform plugins' interface name: Qt then
// gets no platform from it and takes the next one of the list ("quorvaneprobe;offscreen").
#include "probe_log.h"

#include <QObject>

class ProbePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "probe_keys.json")
};

#include "platform_probe.moc"
