// The plugin's entry: a factory of LibreOffice servers.

#include "excel/backend.h"
#include "excel/libreoffice/server.h"

#include <QObject>

namespace PartkitLo {

class Factory : public QObject, public Excel::Backend::ServerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PartkitServerFactory_iid)
    Q_INTERFACES(Excel::Backend::ServerFactory)

public:
    std::unique_ptr<Excel::Backend::Server> start(QString *error, bool *ended) override {
        return LoServer::start(error, ended);
    }
};

} // namespace PartkitLo

#include "plugin.moc"
