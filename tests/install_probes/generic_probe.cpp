// The install test's Qt generic plugin probe: key "quorvaneprobe", loaded by a program whose
// environment has QT_PLUGIN_PATH=<dir with generic/> and QT_QPA_GENERIC_PLUGINS=quorvaneprobe.
// It makes nothing; its loading is what is recorded.
#include "probe_log.h"

#include <QGenericPlugin>

class ProbeGenericPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe_keys.json")

  public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "generic_probe.moc"
