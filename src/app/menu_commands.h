#pragma once

class QAction;

namespace orvantel {

// The receiver of the menu's own commands (everything but the editing actions).
class MenuCommands {
public:
    virtual ~MenuCommands() = default;

    virtual void showAbout() = 0;
    virtual void openFile() = 0;
    virtual void saveFile() = 0;
    virtual void toggleSearchBar() = 0;
    virtual void toggleMode(QAction* sender) = 0;
    virtual void openDocuments() = 0;
    virtual void openAppStore() = 0;
    virtual void openCoffee() = 0;
    // Ends the process, once unsaved changes have been saved or discarded.
    virtual void quit() = 0;
};

} // namespace orvantel
