#pragma once

class QCoreApplication;

// Installs Qt's own Chinese texts (file dialogs, standard buttons) for the
// whole program, whatever the user's locale: every other text of the program
// is Chinese. Without the translation file Qt's defaults stay.
void installQtTranslation(QCoreApplication *app);
