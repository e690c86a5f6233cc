// Modules of the Windows program: their code is linked into it, and it
// exports their tables by name (app/resources/morvane.def), so a table is
// found in the program itself, as a program that has a module linked in
// finds it on Linux.
#include "platform/module_loader.h"

#include <windef.h>
#include <winbase.h>

const void* LoadModule(const char* file, const char* entry, std::string& error) {
  if (const FARPROC table = GetProcAddress(GetModuleHandleA(nullptr), entry))
    return reinterpret_cast<const void*>(table);
  error = std::string("the module ") + file + " is not in this build of the program (no " + entry + ")";
  return nullptr;
}
