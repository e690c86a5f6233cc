// Entry point of the program.
#include "app/command_line.h"
#ifdef MORVANE_HAVE_GTK
#include "app/shell_gtk.h"
#endif

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_GTK
  return RunCommandLine(argc, argv, &GtkShell);
#else
  return RunCommandLine(argc, argv, nullptr);
#endif
}
