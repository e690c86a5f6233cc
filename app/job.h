// Job: one recording decoded into its output folder. It opens the recording,
// makes the folder, opens Log.txt and the TAP sink, runs a session over them
// with the given observer, and closes every file however the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "app/window_shell.h"
#include "core/settings.h"

class CanvasObserver;

struct JobOptions {
  std::string Recording;        // path of the recording
  std::string OutputBase;       // folder that receives the output folder; empty: the current directory
  DecoderSettings Settings;
  bool EchoLog = false;         // copy log text to standard output
  bool ShowProgress = false;    // progress line on standard error
  CanvasObserver* View = nullptr;  // shows the run on the canvas; none: nothing is drawn
  bool PrepareCanvas = false;   // start the canvas afresh (false: keep the window's)
  const WindowShellBackend* Shell = &HeadlessShell;  // shows fatal errors
};

enum class JobStatus {
  Succeeded,  // decoded to the end into its folder
  Failed,     // could not be decoded (the message is shown), or a file is incomplete
  Stopped,    // the window asked to stop; what was written is whole on disk
};

JobStatus DecodeRecording(const JobOptions& options);

// The output folder for a recording: `base` joined with the recording's file
// name without its last extension. False with a message when the name has no
// extension or the path is too long.
bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error);

// The last part of a path, after its last separator ('/', and '\\' on Windows).
std::string FileNamePart(const std::string& path);
// A file name without its last extension.
std::string WithoutExtension(const std::string& name);
// `path` with `tag` inserted before its extension: shot.png, "-12" -> shot-12.png.
std::string PathWithTag(const std::string& path, const std::string& tag);
