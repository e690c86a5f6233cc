// The names Windows keeps for devices: refused as recordings and as outputs
// there, whatever their case, extension or folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_files.h"

namespace {

TEST(WindowsFiles, DeviceNamesAreToldWhateverTheirCaseExtensionOrFolder) {
  struct Case {
    const char* path;
    bool device;
  } cases[] = {
      {"CON", true},           {"con.wav", true},         {"aux.wav", true},      {"Nul.tap", true},
      {"prn.tape.wav", true},  {"COM1.wav", true},        {"com9", true},         {"lpt5.log", true},
      {"dir\\aux.wav", true},  {"C:aux.wav", true},       {"out/CON .wav", true}, {"com0.wav", false},
      {"com10.wav", false},    {"console.wav", false},    {"aux_1.wav", false},   {"000_con.tap", false},
      {"con\\demo.wav", false}, {"lpt.wav", false},       {".wav", false},        {"demo.wav", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.path), c.device) << c.path;
}

}  // namespace
