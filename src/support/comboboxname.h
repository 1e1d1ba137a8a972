// Screen readers get a combo box's accessible name as its name. Qt 6.4 on Linux reports
// a combo box's current item as its name instead, so that "Mode" would be read as "One
// Shot"; the interface installed here names it by its accessibleName, where it has one,
// and keeps the current item as its value.
#pragma once

// Installs the interface for every QComboBox of the program; call it before any combo box
// is asked for its accessible interface. Calling it again does nothing.
void InstallComboBoxNames();
