#include "app/formfactory.h"

#include "join/exceljoinform.h"
#include "split/sheetcutform.h"

MainForm *createFormByName(const QString &name) {
    // Exact, case-sensitive: any other text, the empty one included, is a split window.
    MainForm *form = nullptr;
    if (name == QLatin1String("ExcelJoinForm"))
        form = new ExcelJoinForm(nullptr);
    else
        form = new SheetcutForm(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    form->setVisible(true);
    return form;
}
