#include "app/partkitmain.h"

#include "app/arguments.h"
#include "app/formfactory.h"
#include "app/qttranslation.h"
#include "config/settingsnames.h"
#include "config/xcfg.h"
#include "frame/mainform.h"
#include "frame/xlog.h"
#include "tasks/filetasksign.h"

#include <QApplication>

namespace {
const QString kCfgPath = QStringLiteral("./sheetcut.cfg");
}

int partkitMain(int argc, char **argv) {
    // Qt 6 reads every literal and tr() text as UTF-8 whatever the locale, and the
    // sources are UTF-8, so there is no codec to set.

    // The log first, so every later message, Qt's own included, reaches it.
    XLogStore::create(0);
    qInstallMessageHandler(logMessageHandler);

    // The windows read the configuration in their constructors.
    XCfg::create(0);
    XCfg::get()->load(kCfgPath);
    setSettingsNames();

    int code = 0;
    {
        QApplication app(argc, argv);
        registerMetaTypes();
        installQtTranslation(&app);

        QMap<QString, QString> args;
        parseArguments(QCoreApplication::arguments(), args);
        QString name = args.value(QStringLiteral("frm"));
        if (name.isEmpty())
            name = XCfg::get()->form;
        // The windows' menus open further windows through the same factory.
        MainForm::setFormFactory(createFormByName);
        createFormByName(name);

        code = app.exec();

        XCfg::get()->save(kCfgPath);
        XCfg::release();
        // The handler stays installed; later messages find no store and are dropped.
        XLogStore::release();
    }
    return code;
}
