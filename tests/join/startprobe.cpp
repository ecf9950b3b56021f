// The program's own start-up and shutdown, with a probe that prints the class of
// the first tool window and closes it once the event loop runs. With
// PARTKIT_GRAB set, it first renders the window into that PNG file; with
// PARTKIT_GRAB_FILES (paths separated by ';') it first fills the join window's
// list through its add-files button.

#include "app/partkitmain.h"
#include "frame/mainform.h"
#include "frame/xdialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void probe() {
    QTimer::singleShot(0, [] {
        const QString files = qEnvironmentVariable("PARTKIT_GRAB_FILES");
        const QString grab = qEnvironmentVariable("PARTKIT_GRAB");
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<MainForm *>(w);
            if (form == nullptr || !form->isVisible())
                continue;
            std::printf("%s\n", form->metaObject()->className());
            std::fflush(stdout);
            if (!files.isEmpty()) {
                if (auto *add = form->findChild<QPushButton *>(QStringLiteral("btAddFile"))) {
                    XDialogs::hooks().openFileNames = [files](QWidget *, const QString &,
                                                              const QString &, const QString &) {
                        return files.split(QLatin1Char(';'));
                    };
                    add->click();
                }
            }
            if (!grab.isEmpty())
                form->grab().save(grab);
            form->close();
        }
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(probe)

int main(int argc, char **argv) {
    return partkitMain(argc, argv);
}
