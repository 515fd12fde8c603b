#pragma once

#include <memory>

class QCoreApplication;

// For a program that links the platform's core only and shows widgets in some
// runs (the helper's integration commands): loads the desktop library then and
// makes the process's application with it.
namespace forms {

// Loads the desktop library (it installs its dialogs and window parts into the
// core as it loads) and makes a QApplication with the real message box
// installed. nullptr, with the reason on stderr, when the library cannot be
// loaded; the caller then makes a QCoreApplication. argc must outlive the
// application, as for QApplication itself.
std::unique_ptr<QCoreApplication> makeDesktopApplication(int& argc, char** argv);

// The library's entry point, a C name for dlsym.
using DesktopApplicationEntry = QCoreApplication* (*)(int* argc, char** argv);
inline constexpr char DesktopApplicationEntryName[] = "haulwise_desktop_application";

} // namespace forms
