#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class XClickLabel;

// The base of every tool window: the "功能" and "帮助" menus, the status label at
// the right of the status bar, and the hook through which the menu opens windows.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
    ~MainForm() override;

    // Builds the actions, menus and status label; the derived window calls it
    // once, after its own widgets.
    void initMenu();
    // Writes text to the log and shows it in the status label.
    void showMessage(const QString &text);
    // A new, shown top-level tool window for a window class name; null here.
    virtual MainForm *createForm(const QString &name);

    // The tool windows build on the frame, so the frame cannot make them: start-up
    // hands it the program's form factory, through which the tool windows' createForm
    // opens windows by name.
    using FormFactory = std::function<MainForm *(const QString &name)>;
    static void setFormFactory(FormFactory factory);
    // The window the registered factory makes for name; null while none is registered.
    static MainForm *fromFormFactory(const QString &name);

protected slots:
    void slot_atPartkit();
    void slot_atMergekit();
    void slot_atExit();
    void slot_atLog();
    void slot_atAbout();

protected:
    QMenu *menuFunc = nullptr;
    QAction *actSplit = nullptr;
    QAction *actJoin = nullptr;
    QAction *actExit = nullptr;
    QMenu *menuHelp = nullptr;
    QAction *actLog = nullptr;
    QAction *actAbout = nullptr;
    XClickLabel *labStatus = nullptr;

private:
    void openForm(const QString &name);
};
