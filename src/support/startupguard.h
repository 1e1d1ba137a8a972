// The program's start on a machine where the window system cannot be reached.
//
// Qt ends with abort(), and so a core dump, when no platform plugin starts. The guard
// turns that into exit status 1: with QT_QPA_PLATFORM unset it says in one line which
// display could not be reached and how to run the program without one; with it set,
// Qt's own messages stand.
#pragma once

class StartupGuard {
public:
    // Install before the QApplication is created; `program` is how the program was started.
    explicit StartupGuard(const char* program);
    // Call once the main window is shown (some platforms fail only then): messages held
    // back until then are printed.
    void Started();
};
