// Window shell backend for 32-bit Windows (USER, GDI, common dialogs). The
// canvas lives in a GDI memory device context (display/canvas_gdi.h); painting
// copies it into the client area at x = 1, y = 0.
#include "app/shell_win32.h"

#include <commdlg.h>

#include <cstring>

#include "app/resources/resource.h"
#include "display/canvas.h"
#include "display/canvas_gdi.h"

namespace {

constexpr int kLeft = 130, kTop = 4;
constexpr int kOuterWidth = 810, kOuterHeight = 731;
constexpr int kCanvasLeft = 1;
constexpr int kStringCapacity = 100;
constexpr DWORD kPathCapacity = 1024;
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;  // 0x1804
static_assert(kOpenFlags == 0x1804);

struct Win32State {
  HINSTANCE instance = nullptr;
  int showCommand = SW_SHOWNORMAL;
  HWND mainWindow = nullptr;
  Canvas* canvas = nullptr;  // the canvas the window shows
  MSG message{};
  bool quitRequested = false;
};
Win32State g_win;

INT_PTR CALLBACK AboutBox(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void PaintCanvas(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (g_win.canvas != nullptr) {
    SyncCanvasBitmap(*g_win.canvas);
    BitBlt(dc, kCanvasLeft, 0, CanvasWidth, CanvasHeight, CanvasDc(*g_win.canvas), 0, 0, SRCCOPY);
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_ABOUT:
          DialogBoxParamA(g_win.instance, MAKEINTRESOURCEA(IDD_ABOUT_BOX), window, AboutBox, 0);
          return 0;
        case IDM_EXIT:
          DestroyWindow(window);
          return 0;
        default:
          return DefWindowProcA(window, message, wParam, lParam);
      }
    case WM_PAINT:
      PaintCanvas(window);
      return 0;
    case WM_DESTROY:
      g_win.mainWindow = nullptr;  // decoding goes on, drawing only on the canvas
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RegisterWindowClass(const char* className) {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = g_win.instance;
  windowClass.hIcon = LoadIconA(g_win.instance, MAKEINTRESOURCEA(IDI_MORVANE));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = MAKEINTRESOURCEA(IDM_MAIN_MENU);
  windowClass.lpszClassName = className;
  windowClass.hIconSm = LoadIconA(g_win.instance, MAKEINTRESOURCEA(IDI_MORVANE_SMALL));
  RegisterClassExA(&windowClass);
}

// As on the other platforms, the results of registration and creation are not
// examined: without a window the recording is still decoded.
bool Win32CreateMainWindow(Canvas& canvas) {
  g_win.canvas = &canvas;
  if (g_win.instance == nullptr) g_win.instance = GetModuleHandleA(nullptr);
  char title[kStringCapacity] = "", className[kStringCapacity] = "";
  LoadStringA(g_win.instance, IDS_APP_TITLE, title, kStringCapacity);
  LoadStringA(g_win.instance, IDS_WINDOW_CLASS, className, kStringCapacity);
  RegisterWindowClass(className);
  g_win.mainWindow = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, kLeft, kTop, kOuterWidth, kOuterHeight,
                                     nullptr, nullptr, g_win.instance, nullptr);
  ShowWindow(g_win.mainWindow, g_win.showCommand);
  UpdateWindow(g_win.mainWindow);
  return true;
}

void Win32SetTitle(const char* title) { SetWindowTextA(g_win.mainWindow, title); }

// Paints the canvas at once. The rectangle covers the canvas where it is
// drawn, from x = 1, so that its last column is repainted too.
void Win32RefreshWindow() {
  if (g_win.mainWindow == nullptr) return;
  RECT canvas{kCanvasLeft, 0, kCanvasLeft + CanvasWidth, CanvasHeight};
  InvalidateRect(g_win.mainWindow, &canvas, FALSE);
  UpdateWindow(g_win.mainWindow);
}

// The quit message stops the run: what was written stays whole in the files
// (its job closes them); the block being decoded is lost.
bool Win32PumpOneMessage() {
  if (g_win.quitRequested) return false;
  if (!PeekMessageA(&g_win.message, nullptr, 0, 0, PM_NOREMOVE)) return true;
  // A failure to retrieve (-1) is dispatched like any message.
  if (GetMessageA(&g_win.message, nullptr, 0, 0) == 0) {
    g_win.quitRequested = true;
    if (g_win.mainWindow != nullptr) DestroyWindow(g_win.mainWindow);
    return false;
  }
  TranslateMessage(&g_win.message);
  DispatchMessageA(&g_win.message);
  return true;
}

// The program ends once the box is closed: the desktop decodes nothing more.
void Win32ShowFatalError(const char* text) {
  const std::string shown = Utf8ToCodePage1251(text);
  MessageBoxA(nullptr, shown.c_str(), "System Error!", MB_OK | MB_ICONERROR);
}

// The open dialog's filters: every kind of recording the program reads
// (audio files through libsndfile, raw dumps), then each on its own. Pairs of
// label and patterns, the list ending with an empty label.
constexpr char kRecordingFilters[] =
    "Recordings (WAV, FLAC, Ogg, Opus, AIFF, W64, RF64, CAF, AU, raw)\0"
    "*.wav;*.flac;*.ogg;*.oga;*.opus;*.aif;*.aiff;*.aifc;*.w64;*.rf64;*.caf;*.au;*.snd;*.raw;*.pcm\0"
    "WAV, W64, RF64 (*.wav, *.w64, *.rf64)\0*.wav;*.w64;*.rf64\0"
    "FLAC (*.flac)\0*.flac\0"
    "Ogg Vorbis, Opus (*.ogg, *.oga, *.opus)\0*.ogg;*.oga;*.opus\0"
    "AIFF (*.aif, *.aiff, *.aifc)\0*.aif;*.aiff;*.aifc\0"
    "CAF, AU (*.caf, *.au, *.snd)\0*.caf;*.au;*.snd\0"
    "Raw 48 kHz mono 16-bit (*.raw, *.pcm)\0*.raw;*.pcm\0"
    "All files: raw unless an audio file (*.*)\0*.*\0";

// The dialog may move the current directory to the chosen file's folder; the
// output folder belongs in the directory the program was started in.
std::string Win32AskRecording() {
  char startDirectory[kPathCapacity];
  const DWORD startLength = GetCurrentDirectoryA(kPathCapacity, startDirectory);

  char path[kPathCapacity] = "";
  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = g_win.mainWindow;
  dialog.lpstrFilter = kRecordingFilters;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = kPathCapacity;
  dialog.Flags = kOpenFlags;
  GetOpenFileNameA(&dialog);  // a cancelled dialog leaves the buffer empty
  if (startLength > 0 && startLength < kPathCapacity) SetCurrentDirectoryA(startDirectory);
  return path;
}

}  // namespace

void SetWin32Startup(HINSTANCE instance, int showCommand) {
  g_win.instance = instance;
  g_win.showCommand = showCommand;
}

std::string Utf8ToCodePage1251(const char* text) {
  const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (wideLength <= 0) return text;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), wideLength);
  const int length = WideCharToMultiByte(1251, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return text;
  std::string converted(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(1251, 0, wide.c_str(), -1, converted.data(), length, nullptr, nullptr);
  converted.resize(static_cast<size_t>(length - 1));  // the terminator
  return converted;
}

const WindowShellBackend Win32Shell = {
    "win32",           Win32CreateMainWindow, Win32SetTitle,      Win32RefreshWindow,
    Win32PumpOneMessage, Win32ShowFatalError,   Win32AskRecording,
};
