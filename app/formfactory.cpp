#include "app/formfactory.h"

#include "app/placeholderform.h"

MainForm *createFormByName(const QString &name) {
    // Exact, case-sensitive: any other text, the empty one included, is a split window.
    MainForm *form = nullptr;
    if (name == QLatin1String("ExcelJoinForm"))
        form = new PlaceholderForm(QStringLiteral("ExcelJoinForm"));
    else
        form = new PlaceholderForm(QStringLiteral("SheetcutForm"));
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    form->setVisible(true);
    return form;
}
