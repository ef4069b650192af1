// The install test's Qt style plugin probe: key "quorvaneprobe", loaded by a program whose
// environment has QT_PLUGIN_PATH=<dir with styles/> and QT_STYLE_OVERRIDE=quorvaneprobe. It hands
// back Qt's Fusion style, so the program runs on as usual; its loading is what is recorded.
#include "probe_log.h"

#include <QStyleFactory>
#include <QStylePlugin>

class ProbeStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "probe_keys.json")

  public:
    QStyle* create(const QString&) override { return QStyleFactory::create("Fusion"); }
};

#include "style_probe.moc"
