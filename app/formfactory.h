#pragma once

#include <QString>

class MainForm;

// A new top-level tool window for a window class name, delete-on-close and shown:
// "ExcelJoinForm" gives the join window, every other name the split window.
// Never null.
MainForm *createFormByName(const QString &name);
